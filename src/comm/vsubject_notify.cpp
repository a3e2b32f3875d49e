// Notify messages to ready observers and the ready reports that return what they were sent.
#include <algorithm>
#include <iostream>

#include "entry_form.h"
#include "runtime/kernel_services.h"
#include "shm/rc_region.h"
#include "vsubject.h"

VStatus VSubject::SendUnits(ObserverRecord& record) {
    const bool current = record.level == LevelCurrent;
    // Whole units from the front while the message, and for tokens the table, has room for all
    // of them; a unit is never split. Each region taken goes into the message at once: only a
    // new hand-out takes room in the table, so none of them runs short of a token.
    const uint32_t room =
        current ? std::min<uint32_t>(kMaxNotifyEntries, tokens_.Room()) : kMaxNotifyEntries;
    if (!current) {
        notifyMessage_.Reset();
    }
    uint32_t entries = 0;
    uint32_t units = 0;
    uint32_t position = 0;
    while (units < record.queuedUnits) {
        const uint32_t length = record.UnitLength(position);
        if (entries + length > room) {
            break;
        }
        for (uint32_t i = 0; i < length; ++i) {
            RCRegion* region = record.queue[position + i];
            if (current) {
                // The queue's reference moves to the token table, named by the token sent.
                notifyBatch_.entries[entries] = {tokens_.HandOut(region, &record),
                                                 region->RegionID(), region->DataOffset(),
                                                 region->DataSize()};
            } else {
                notifyMessage_.SetData(region->RegionID(), region->DataOffset());
            }
            ++entries;
        }
        position += length + 1;
        ++units;
    }
    if (entries == 0) {
        return kVStatusOK;
    }

    int32_t sent;
    if (current) {
        notifyBatch_.count = static_cast<int16_t>(entries);
        notifyBatch_.units = static_cast<int16_t>(units);
        sent = kernel::Send(record.notifyEntry.objectId,
                            static_cast<uint32_t>(record.notifyEntry.selector), &notifyBatch_,
                            NotifyBatch::SizeFor(static_cast<int32_t>(entries)));
    } else {
        sent = kernel::Send(record.notifyEntry.objectId,
                            static_cast<uint32_t>(record.notifyEntry.selector), &notifyMessage_,
                            notifyMessage_.Size());
    }

    VStatus status = kVStatusOK;
    if (sent != 0) {
        std::cout << "Error ! VSubject" << EntryForm{readyEntry_} << "::SendNotify()\n"
                  << "\tSend() failed.[" << sent << "]" << std::endl;
        status = kNotifyNotSent;
        // The observer never learns of these regions, so nobody would give them back.
        if (current) {
            for (uint32_t i = 0; i < entries; ++i) {
                tokens_.Return(notifyBatch_.entries[i].token);
            }
        } else {
            ForQueuedRegions(record, position, [](RCRegion* region) { region->Release(); });
        }
    } else if (!current) {
        ForQueuedRegions(record, position, [&](RCRegion* region) {
            lockedRegions_.push_front({region, &record});
        });
    }
    record.RemoveFront(position);
    record.queuedUnits -= units;
    record.readyState = ReadyPending;
    return status;
}

bool VSubject::ReadyCountInRange(int32_t type, int32_t count) const {
    const int32_t limit = type == TypeReadyReport ? kMaxReadyTokens : kMaxReadyPairs;
    if (count <= limit) {
        return true;
    }
    std::cout << "Error ! VSubject" << EntryForm{readyEntry_} << "::ReadyHandler()" << std::endl
              << "\tReturned data count out of range [" << count << "]" << std::endl;
    return false;
}

VStatus VSubject::ReadyHandler(const void* message) {
    if (message == nullptr) {
        return kWrongMessage;
    }
    const int32_t type = TypeOf(message);
    if (type == TypeOldReadyMessage) {
        std::cout << "VSubject" << EntryForm{readyEntry_} << "::ReadyHandler()\n"
                  << "\tChatterbus version mismatch ! VObserver"
                  << EntryForm{ReadRecord<ReadyReport>(message).observerNotify}
                  << " version 2.1 is connected to VSubject version 2.2." << std::endl;
        return kWrongMessage;
    }
    if (type != TypeReadyReport && type != TypeReadyReportV10) {
        std::cout << "Error ! VSubject" << EntryForm{readyEntry_} << "::ReadyHandler()" << std::endl
                  << "\tWrong Message Type [" << static_cast<uint32_t>(type) << "]" << std::endl;
        return kWrongMessage;
    }
    // A count beyond the format is a broken message: nothing of it is taken, and every reference
    // it may have meant to return stays with the subject.
    const ReadyReport head = ReadRecord<ReadyReport>(message);
    if (!ReadyCountInRange(type, head.count)) {
        return kWrongMessage;
    }
    const auto record = findObserver(head.observerNotify);
    if (record == observers_.end()) {
        std::cout << EntryForm{readyEntry_} << "Error:Cannot find Observer["
                  << EntryForm{head.observerNotify} << "] !!" << std::endl;
        return kUnknownObserver;
    }
    if (head.kind == KindReady) {
        record->readyState = ReadyGranted;
        SendNotify(*record);
    } else if (head.kind == KindNotReady) {
        record->readyState = ReadyRefused;
        DropQueue(*record);
    }
    if (type == TypeReadyReport) {
        ReleaseReturnedTokens(*record, head);
    } else {
        ReadyHandlerV10(*record, ReadRecord<ReadyReportV10>(message));
    }
    return kVStatusOK;
}

// Only the observer a region was sent to gives it back: a reference held for another observer
// stays until that one returns it.
void VSubject::ReleaseReturnedTokens(const ObserverRecord& record, const ReadyReport& report) {
    for (int32_t i = 0; i < report.count; ++i) {
        const int32_t token = report.tokens[i];
        const bool returned = tokens_.ReturnIf(token, [&](const void* holder) {
            return static_cast<const ObserverRecord*>(holder)->notifyEntry == record.notifyEntry;
        });
        if (!returned) {
            std::cout << "ReadyHandler::Recceived invalid returned data." << std::endl;
        }
    }
}

void VSubject::ReadyHandlerV10(const ObserverRecord& record, const ReadyReportV10& report) {
    for (int32_t i = 0; i < report.count; ++i) {
        const RegionPair pair = report.pairs[i];
        if (pair.regionId == kInvalidPair.regionId && pair.dataOffset == kInvalidPair.dataOffset) {
            std::cout << "Error ! VSubject" << EntryForm{readyEntry_} << "::ReadyHandler()"
                      << std::endl
                      << "\tInvalid unlock information from observer" << std::endl;
            continue;
        }
        // The newest region sent to this observer with that id and offset.
        auto locked = lockedRegions_.begin();
        while (locked != lockedRegions_.end() &&
               (locked->holder->notifyEntry != record.notifyEntry ||
                locked->region->RegionID() != pair.regionId ||
                locked->region->DataOffset() != pair.dataOffset)) {
            ++locked;
        }
        if (locked == lockedRegions_.end()) {
            std::cout << "Error ! VSubject" << EntryForm{readyEntry_} << "::ReadyHandlerV10()\n"
                      << "\tUnknow region(" << AsPointer(pair.regionId) << ", "
                      << AsPointer(static_cast<int32_t>(pair.dataOffset)) << ")" << std::endl;
            continue;
        }
        locked->region->Release();
        lockedRegions_.erase(locked);
    }
}
