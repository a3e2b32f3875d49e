// The observer's records of data received from subjects and not yet given back: one record per
// region, filed under the subject that sent it, holding that region's first reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

#include "runtime/service_entry.h"

class RCRegion;

struct DataRecord {
    ServiceEntry subjectKey{-1, -1};
    RCRegion* region = nullptr;
    int32_t token = 0;
};

class DataManager {
  public:
    // Records held at most: an application that never releases what it receives (or a peer that
    // floods it) cannot grow the observer without bound. Twenty full notify batches.
    static constexpr std::size_t kCapacity = 260;

    DataManager();
    ~DataManager();
    DataManager(const DataManager&) = delete;
    DataManager& operator=(const DataManager&) = delete;

    // Files a new record at the front; the record takes over the region's reference.
    void Add(const ServiceEntry& subjectKey, RCRegion* region, int32_t token);
    void Rewind();
    // The next record of that subject, from the cursor on, whose region nobody else holds; it
    // leaves the list and its reference goes to the caller. The empty record when there is none.
    DataRecord TakeReleasable(const ServiceEntry& subjectKey);
    // Drops every record of that subject and gives their references back.
    void RemoveSubject(const ServiceEntry& subjectKey);
    // The subject of the first record that holds exactly this region, or (-1, -1).
    ServiceEntry FindSender(const RCRegion* region) const;
    // Gives the reference of every record back and drops all records.
    void ClearAll();

    std::size_t RecordCount() const { return records_.size(); }
    bool HasRoomFor(std::size_t records) const { return records <= kCapacity - records_.size(); }

  private:
    using RecordList = std::list<DataRecord>;
    RecordList::iterator Drop(RecordList::iterator record);

    RecordList records_;
    RecordList::iterator cursor_;
};
