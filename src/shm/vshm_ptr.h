// Counted pointers to RCRegions: each owns one reference to the region it holds.
#pragma once

#include <cstddef>

#include "rc_region.h"

class VShmPtrBase {
  public:
    VShmPtrBase() = default;
    // Holds `region` and retains it (null holds nothing).
    explicit VShmPtrBase(RCRegion* region);
    VShmPtrBase(const VShmPtrBase& other);
    // Assigning the region already held changes nothing; otherwise the old one is released first.
    VShmPtrBase& operator=(const VShmPtrBase& other);
    virtual ~VShmPtrBase();

    void Reset();
    RCRegion* Region() const { return region_; }

    // Copies up to `n` bytes of the data that `pointer` holds into `destination` and returns it.
    // Never reads past the region's data: a shorter region copies its size, none copies nothing.
    static void* CopyRegionData(void* destination, const VShmPtrBase& pointer, std::size_t n);

  protected:
    // Releases the held region, then holds a fresh unit of `size` bytes; holds nothing when no
    // unit can be had.
    void AllocateRegion(std::size_t size);

  private:
    RCRegion* region_ = nullptr;
};

template <typename T>
class VShmPtr : public VShmPtrBase {
  public:
    VShmPtr() = default;
    explicit VShmPtr(RCRegion* region) : VShmPtrBase(region) {}
    VShmPtr(const VShmPtr&) = default;
    VShmPtr& operator=(const VShmPtr&) = default;
    ~VShmPtr() override = default;

    T* Data() const {
        return Region() == nullptr ? nullptr : static_cast<T*>(Region()->DataAddress());
    }
    void Allocate(std::size_t size) { AllocateRegion(size); }
};
