/*
 * Keeps received regions in a list, newest first, with a cursor that remembers how far a release
 * pass has come. Rewind starts a pass, and repeated TakeReleasable calls carry it on until they
 * return the empty record.
 */
#include "data_manager.h"

#include "shm/rc_region.h"

DataManager::DataManager() : cursor_(records_.end()) {}

DataManager::~DataManager() {
    ClearAll();
}

void DataManager::Add(const ServiceEntry& subjectKey, RCRegion* region, int32_t token) {
    // A record added during a pass lies in front of the cursor, so it is not looked at before the
    // next Rewind.
    records_.push_front(DataRecord{subjectKey, region, token});
}

void DataManager::Rewind() {
    cursor_ = records_.begin();
}

DataRecord DataManager::TakeReleasable(const ServiceEntry& subjectKey) {
    for (; cursor_ != records_.end(); ++cursor_) {
        if (cursor_->subjectKey == subjectKey && cursor_->region->RefCount() == 1) {
            const DataRecord taken = *cursor_;
            // Erasing yields the following record, so the next call resumes there.
            cursor_ = records_.erase(cursor_);
            return taken;
        }
    }
    return DataRecord{};
}

DataManager::RecordList::iterator DataManager::Drop(RecordList::iterator record) {
    // Compared before the erase, which invalidates the iterator; a cursor left on the dropped
    // record would dangle.
    const bool atCursor = cursor_ == record;
    record->region->Release();
    const auto next = records_.erase(record);
    if (atCursor) {
        cursor_ = next;
    }
    return next;
}

void DataManager::RemoveSubject(const ServiceEntry& subjectKey) {
    for (auto record = records_.begin(); record != records_.end();) {
        record = record->subjectKey == subjectKey ? Drop(record) : std::next(record);
    }
}

ServiceEntry DataManager::FindSender(const RCRegion* region) const {
    for (const DataRecord& record : records_) {
        if (record.region == region) {
            return record.subjectKey;
        }
    }
    return ServiceEntry{-1, -1};
}

void DataManager::ClearAll() {
    // The attachments belong to the region table, which detaches a region once no data points into
    // it; detaching here as well would undo attachments that the table still counts.
    while (!records_.empty()) {
        Drop(records_.begin());
    }
    cursor_ = records_.end();
}
