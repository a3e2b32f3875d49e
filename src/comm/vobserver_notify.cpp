// Notify messages received by VObserver, and the ready reports that give their regions back.
#include <cstring>
#include <iostream>

#include "entry_form.h"
#include "runtime/kernel_services.h"
#include "shm/rc_region.h"
#include "vnotify_message.h"
#include "vobserver.h"

namespace {

int32_t ItemWord(const uint8_t* items, int32_t position) {
    int32_t word;
    std::memcpy(&word, items + position, sizeof word);
    return word;
}

// Walks the items of a message whose header has been checked; gives false at the first item
// that runs past the item length (or when the items end before the count does). An item of unknown
// kind ends the walk: it and every later item read the same bytes and yield nothing.
template <typename Each>
bool WalkItems(const VNotifyMessage& message, Each each) {
    const int32_t length = message.ItemBytes();
    int32_t position = 0;
    for (int32_t i = 0; i < message.ItemCount(); ++i) {
        const int32_t left = length - position;
        if (left < 4) {
            return false;
        }
        const int32_t kind = ItemWord(message.Items(), position);
        if (kind == ItemRegion) {
            if (left < VNotifyMessage::kRegionItemSize) {
                return false;
            }
            each(i, kind, position);
            position += VNotifyMessage::kRegionItemSize;
        } else if (kind == ItemInline) {
            if (left < VNotifyMessage::kInlineItemHead) {
                return false;
            }
            const int32_t size = ItemWord(message.Items(), position + 4);
            if (size < 0 || size > left - VNotifyMessage::kInlineItemHead) {
                return false;
            }
            each(i, kind, position);
            position += VNotifyMessage::kInlineItemHead + size;
        } else {
            break;
        }
    }
    return true;
}

}  // namespace

VStatus VObserver::NotifyHandler(const void* message, ReceivedNotification* record) {
    const int32_t type = message == nullptr ? 0 : TypeOf(message);
    if (type != TypeNotifyBatch && type != TypeVNotifyMessage) {
        std::cout << "Error ! VObserver" << EntryForm{notifyEntry_} << "::NotifyHandler()"
                  << std::endl
                  << "\tWrong type of message[" << static_cast<uint32_t>(type) << "]" << std::endl;
        return kWrongMessage;
    }
    // Only a subject that accepted this observer may make it map regions and file data.
    const ServiceEntry sender = ReadRecord<NotifyBatch>(message).subjectReady;
    if (FindSubject(sender) == nullptr) {
        std::cout << "Error ! VObserver" << EntryForm{notifyEntry_} << "::NotifyHandler()"
                  << std::endl
                  << "\tNotification from a subject that is not connected: " << EntryForm{sender}
                  << std::endl;
        return kUnconnectedSender;
    }
    if (!FitsRecord(message, type)) {
        std::cout << "Error ! VObserver" << EntryForm{notifyEntry_} << "::NotifyHandler()"
                  << std::endl
                  << "\tMalformed notification: its items do not fit the message." << std::endl;
        return kWrongMessage;
    }
    if (!HasRoomFor(message, type)) {
        return kDataFull;
    }
    if (type == TypeNotifyBatch) {
        DecodeNotifyBatch(message, record);
    } else {
        DecodeVNotifyMessage(message, record);
    }
    return kVStatusOK;
}

// Counts bounded by the formats and the record's slots, and every item inside the item length.
bool VObserver::FitsRecord(const void* message, int32_t type) const {
    if (type == TypeNotifyBatch) {
        const int16_t count = ReadRecord<NotifyBatch>(message).count;
        return count >= 0 && count <= kMaxNotifyEntries;
    }
    const VNotifyMessage notify = VNotifyMessage::From(message);
    return notify.ItemCount() >= 0 && notify.ItemCount() <= ReceivedNotification::kSlots &&
           notify.ItemBytes() >= 0 && notify.ItemBytes() <= VNotifyMessage::kItemArea &&
           WalkItems(notify, [](int32_t, int32_t, int32_t) {});
}

// Nothing of a refused notification is mapped or copied, so it holds no reference; what is filed
// already stays. One line for a whole streak of refusals.
bool VObserver::HasRoomFor(const void* message, int32_t type) {
    const int32_t entries = type == TypeNotifyBatch ? ReadRecord<NotifyBatch>(message).count
                                                    : VNotifyMessage::From(message).ItemCount();
    if (dataManager_.HasRoomFor(static_cast<std::size_t>(entries))) {
        refusingData_ = false;
        return true;
    }
    if (!refusingData_) {
        refusingData_ = true;
        std::cout << "Error ! VObserver" << EntryForm{notifyEntry_} << "::NotifyHandler()"
                  << std::endl
                  << "\tData refused: " << dataManager_.RecordCount() << " of "
                  << DataManager::kCapacity << " records are not released yet." << std::endl;
    }
    return false;
}

RCRegion* VObserver::MapRegion(int32_t regionId, uint32_t offset, uint32_t size) {
    void* base = nullptr;
    if (shManager_.GetBaseAddress(regionId, &base) != kVStatusOK) {
        // Nothing to point at; the region is still filed so that it goes back to the subject.
        return new RCRegion(regionId, offset, nullptr, 0);
    }
    return new RCRegion(regionId, offset, static_cast<uint8_t*>(base) + offset, size);
}

namespace {

RCRegion* SlotFor(RCRegion* region) {
    return region->DataAddress() == nullptr ? nullptr : region;
}

}  // namespace

void VObserver::DecodeNotifyBatch(const void* message, ReceivedNotification* record) {
    const auto batch = ReadRecord<NotifyBatch>(message);
    record->sender = batch.subjectReady;
    record->level = LevelCurrent;
    record->count = batch.count;
    record->units = batch.units;
    for (int32_t i = 0; i < batch.count; ++i) {
        const NotifyBatchEntry& entry = batch.entries[i];
        RCRegion* region = MapRegion(entry.regionId, entry.dataOffset, entry.dataSize);
        dataManager_.Add(batch.subjectReady, region, entry.token);
        record->slots[i] = SlotFor(region);
    }
}

void VObserver::DecodeVNotifyMessage(const void* message, ReceivedNotification* record) {
    const VNotifyMessage notify = VNotifyMessage::From(message);
    record->sender = notify.Sender();
    record->level = LevelV10;
    record->units = 1;
    record->count = notify.ItemCount();
    for (int32_t i = 0; i < notify.ItemCount(); ++i) {
        record->slots[i] = nullptr;
    }
    WalkItems(notify, [&](int32_t i, int32_t kind, int32_t position) {
        const uint8_t* item = notify.Items() + position;
        RCRegion* region;
        if (kind == ItemRegion) {
            region = MapRegion(ItemWord(item, 4), static_cast<uint32_t>(ItemWord(item, 8)), 0);
        } else {
            const auto size = static_cast<uint32_t>(ItemWord(item, 4));
            region = new RCRegion(size);
            if (region->DataAddress() == nullptr) {
                region->Release();  // no unit for the copy: nothing to file
                return;
            }
            std::memcpy(region->DataAddress(), item + VNotifyMessage::kInlineItemHead, size);
        }
        dataManager_.Add(notify.Sender(), region, 0);
        record->slots[i] = SlotFor(region);
    });
}

VStatus VObserver::SendReady(int32_t kind, const ConnectedSubject& subject) {
    return subject.level == LevelCurrent ? SendReadyReport(kind, subject.key)
                                         : SendReadyReportV10(kind, subject.key);
}

VStatus VObserver::SendReadyTo(int32_t kind, const ServiceEntry& subjectKey) {
    const ConnectedSubject* subject = FindSubject(subjectKey);
    return subject == nullptr ? kNoSubject : SendReady(kind, *subject);
}

VStatus VObserver::SendReadyToAll(int32_t kind) {
    if (subjects_.empty()) {
        return kNoSubject;
    }
    for (const ConnectedSubject& subject : subjects_) {
        SendReady(kind, subject);
    }
    return kVStatusOK;
}

// Takes the releasable records of one subject after a Rewind, gives each reference back and lists
// at most 13 of them in `report` (each one `list` accepts), then sends the filled report.
template <typename Report, typename List>
VStatus VObserver::FillAndSendReady(int32_t kind, const ServiceEntry& key, Report& report,
                                    List list) {
    int32_t count = 0;
    dataManager_.Rewind();
    while (count < kMaxReadyListed) {
        const DataRecord record = dataManager_.TakeReleasable(key);
        if (record.region == nullptr) {
            break;
        }
        count += list(record, count) ? 1 : 0;
        record.region->Release();
    }
    report.kind = kind;
    report.count = count;
    return ReportSend(kernel::Send(key.objectId, static_cast<uint32_t>(key.selector), &report,
                                   Report::SizeFor(count)));
}

VStatus VObserver::SendReadyReport(int32_t kind, const ServiceEntry& key) {
    return FillAndSendReady(kind, key, readyReport_, [this](const DataRecord& record, int32_t n) {
        readyReport_.tokens[n] = record.token;
        return true;
    });
}

VStatus VObserver::SendReadyReportV10(int32_t kind, const ServiceEntry& key) {
    return FillAndSendReady(
        kind, key, readyReportV10_, [this](const DataRecord& record, int32_t n) {
            // A local copy is released without being listed: the subject never sent that region.
            if (record.region->IsOwnUnit()) {
                return false;
            }
            readyReportV10_.pairs[n] = {record.region->RegionID(), record.region->DataOffset()};
            return true;
        });
}

VStatus VObserver::ReportSend(int32_t sent) const {
    if (sent == 0) {
        return kVStatusOK;
    }
    std::cout << "Error ! VObserver" << EntryForm{notifyEntry_} << "::SendReady()" << std::endl
              << "\tSending Ready failed. sError = " << sent << std::endl;
    return kReadyNotSent;
}
