/*
 * Keeps the record of each object in a vector indexed by id, so finding one by id is a bounds
 * check, while finding one by name or gate table is a scan. The gates at the end only set flags in
 * the caller's record or in its running delivery and return; nothing here stops the code that
 * called them. Slots of erased objects are null, which is why the scans test the pointer first.
 */
#include "object_table.h"

#include "delivery.h"

namespace host {

// The first match in table order wins if a selector is listed twice. A record without a table has
// a count of 0, so the null table is not read.
EntryFunction KernelObject::LoadedEntry(uint32_t selector) const {
    for (int32_t i = 0; i < entryCount; ++i) {
        if (static_cast<uint32_t>(entryTable[i].selector) == selector) {
            return entryTable[i].entry;
        }
    }
    return nullptr;
}

KernelObject& ObjectTable::Add(std::string name, BuiltinObject* builtin,
                               const ObjectModule* module) {
    auto record = std::make_unique<KernelObject>();
    // The id equals the index the record gets below: the vector starts with one empty slot and the
    // counter at 1, and both grow by one here. Anything else that pushed to the vector would break
    // Find.
    record->id = nextObjectId_++;
    record->name = std::move(name);
    record->builtin = builtin;
    record->module = module;
    KernelObject& added = *record;
    objects_.push_back(std::move(record));
    // The reference outlives later additions, since the vector moves only the owning pointers when
    // it grows.
    return added;
}

void ObjectTable::Erase(ObjectId id) {
    // Id 0 is left out because its slot stands for the kernel. The slot is emptied rather than
    // removed, or later ids would point at the wrong records.
    if (id > 0 && static_cast<std::size_t>(id) < objects_.size()) {
        objects_[static_cast<std::size_t>(id)].reset();
    }
}

const KernelObject* ObjectTable::LoadedFrom(const KernelGateTable* gateTable) const {
    for (const auto& object : objects_) {
        if (object && object->module != nullptr && object->module->gateTable == gateTable) {
            return object.get();
        }
    }
    return nullptr;
}

std::optional<ObjectId> ObjectTable::IdOf(std::string_view name) const {
    for (const auto& record : objects_) {
        if (record && record->name == name) {
            return record->id;
        }
    }
    return std::nullopt;
}

std::string ObjectTable::NameOf(ObjectId object) const {
    if (object == kKernelObjectId) {
        return "kernel";
    }
    const KernelObject* record = Find(object);
    return record == nullptr ? std::string() : record->name;
}

std::string ObjectTable::Describe(ObjectId object) const {
    const std::string name = NameOf(object);
    // Object 3 named "walk" gives "3 (walk)"; an object with an empty name gives just "3", as an
    // erased one does.
    return name.empty() ? std::to_string(object) : std::to_string(object) + " (" + name + ")";
}

std::vector<ObjectId> ObjectTable::LoadedObjects() const {
    std::vector<ObjectId> loaded;
    for (const auto& record : objects_) {
        if (record && (record->module != nullptr || record->image != nullptr)) {
            loaded.push_back(record->id);
        }
    }
    return loaded;
}

bool ObjectTable::IsAborted(ObjectId object) const {
    const KernelObject* record = Find(object);
    return record != nullptr && record->aborted;
}

int32_t ObjectTable::ExitFromEntry(ObjectId caller) {
    KernelObject* record = Find(caller);
    if (record == nullptr || record->current == nullptr) {
        return log_.Refuse(kBadArgument, "ExitFromEntry outside an entry");
    }
    // The mark goes on the delivery, not the object, so it ends with this one message.
    record->current->exited = true;
    return kKernelOk;
}

int32_t ObjectTable::ExitFromPrologue(ObjectId caller) {
    KernelObject* record = Find(caller);
    if (record == nullptr || !record->inPrologue) {
        return log_.Refuse(kBadArgument, "ExitFromPrologue outside the prologue");
    }
    record->prologueDone = true;
    return kKernelOk;
}

int32_t ObjectTable::AbortObject(ObjectId caller) {
    KernelObject* record = Find(caller);
    if (record == nullptr) {
        return log_.Refuse(kUnknownObject,
                           "AbortObject by unknown object " + std::to_string(caller));
    }
    // The record stays in the table with its name and id, so the object can still be found and
    // described after the abort.
    record->aborted = true;
    log_.Line("object " + Describe(caller) + " aborted itself");
    return kKernelOk;
}

}  // namespace host
