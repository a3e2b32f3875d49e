// The kernel's objects: ids handed out from 1, names, what each is (built-in or loaded from a
// module) and where it is in its life (prologue, entry, reply wait, aborted).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtin_object.h"
#include "kernel_log.h"
#include "kernel_status.h"
#include "object_image.h"
#include "runtime/kernel_gate_table.h"

namespace host {

struct PendingDelivery;

struct KernelObject {
    ObjectId id = 0;
    std::string name;
    BuiltinObject* builtin = nullptr;
    const ObjectModule* module = nullptr;
    ObjectImage* image = nullptr;  // a loaded object that runs elsewhere (its own process)
    const EntryPair* entryTable = nullptr;
    int32_t entryCount = 0;
    bool entriesReady = false;
    bool inPrologue = false;
    bool prologueDone = false;
    bool aborted = false;
    bool dead = false;  // its image is gone
    bool waiting = false;
    PendingDelivery* current = nullptr;  // the delivery whose entry is running

    bool Busy() const { return current != nullptr || inPrologue || waiting; }
    bool HasEntry(uint32_t selector) const {
        return builtin != nullptr ? builtin->HasEntry(selector)
                                  : entriesReady && LoadedEntry(selector) != nullptr;
    }
    // The loaded object's entry for `selector`, or null.
    EntryFunction LoadedEntry(uint32_t selector) const;
};

class ObjectTable {
  public:
    explicit ObjectTable(const KernelLog& log) : log_(log) {}

    // A new object with the next id; it is `builtin` or, when that is null, loaded from `module`.
    KernelObject& Add(std::string name, BuiltinObject* builtin, const ObjectModule* module);
    // Only once nothing pending names the object: a pending delivery holds its target's record.
    void Erase(ObjectId id);
    ObjectId NextId() const { return nextObjectId_; }

    // Inline: every message looks up its target.
    KernelObject* Find(ObjectId id) {
        // A negative id converts to a huge index, and slot 0 stays empty: neither finds one.
        const auto index = static_cast<std::size_t>(id);
        return index < objects_.size() ? objects_[index].get() : nullptr;
    }
    const KernelObject* Find(ObjectId id) const { return const_cast<ObjectTable*>(this)->Find(id); }
    // The object loaded from the program image whose gate table is `gateTable`, if any.
    const KernelObject* LoadedFrom(const KernelGateTable* gateTable) const;

    std::optional<ObjectId> IdOf(std::string_view name) const;
    std::string NameOf(ObjectId object) const;
    // "id (name)" for log lines, or the bare id of an object that is gone.
    std::string Describe(ObjectId object) const;
    std::vector<ObjectId> LoadedObjects() const;
    bool IsAborted(ObjectId object) const;

    // The gates an object uses about itself.
    int32_t ExitFromEntry(ObjectId caller);
    int32_t ExitFromPrologue(ObjectId caller);
    int32_t AbortObject(ObjectId caller);

  private:
    const KernelLog& log_;
    // Indexed by id (slot 0 stays empty: that id is the kernel's); an erased object leaves its
    // slot empty, as ids are never handed out again.
    std::vector<std::unique_ptr<KernelObject>> objects_ =
        std::vector<std::unique_ptr<KernelObject>>(1);
    ObjectId nextObjectId_ = 1;
};

}  // namespace host
