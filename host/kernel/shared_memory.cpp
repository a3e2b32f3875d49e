/*
 * Creates memfd-backed regions and maps one view per object, either in this process or through the
 * object's image. Create makes the region with its creator's view, AllowAttach opens it to others,
 * and Attach adds a view or counts up on the one already there. Detach counts down but leaves the
 * view mapped while the region lives. Delete only marks the region once attachers remain; the
 * descriptor and record go with the last view, through ReleaseIfUnused.
 */
#include "shared_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace host {

SharedMemory::SharedMemory(Capture& capture, std::ostream*& log) : capture_(capture), log_(log) {}

SharedMemory::~SharedMemory() {
    for (auto& [id, region] : regions_) {
        for (const View& view : region.views) {
            UnmapView(view, id, region.size);
        }
        close(region.fd);
    }
}

// Applies to views mapped from now on. Existing views carry the image they were mapped through and
// are unmapped there, whatever is set here later.
void SharedMemory::SetImage(ObjectId object, ObjectImage* image) {
    if (image == nullptr) {
        images_.erase(object);
    } else {
        images_[object] = image;
    }
}

// Turns both kinds of failure into null, so callers need one test whether the view is local or in
// an image.
void* SharedMemory::MapView(ObjectId object, int32_t regionId, int fd, std::size_t size,
                            bool writable) {
    if (const auto image = images_.find(object); image != images_.end()) {
        return image->second->MapRegion(regionId, fd, size, writable);
    }
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* mapped = mmap(nullptr, size, protection, MAP_SHARED, fd, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

void SharedMemory::UnmapView(const View& view, int32_t regionId, std::size_t size) {
    if (view.image != nullptr) {
        view.image->UnmapRegion(regionId, view.base, size);
    } else {
        munmap(view.base, size);
    }
}

std::size_t SharedMemory::PageSize() {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Create passes region 0, as no id has been given out at that point; real ids start at 1. The
// status comes back even when there is no stream to write to.
int32_t SharedMemory::Refuse(int32_t status, const char* operation, ObjectId caller,
                             int32_t regionId, const char* why) {
    if (log_ != nullptr) {
        *log_ << "kernel: " << operation << " of region " << regionId << " by object " << caller
              << " refused: " << why << '\n';
    }
    return status;
}

SharedMemory::Region* SharedMemory::LookUpAnew(int32_t regionId) {
    const auto found = regions_.find(regionId);
    if (found == regions_.end()) {
        return nullptr;
    }
    lastId_ = regionId;
    // Keeping a pointer into the map is sound because std::map does not move its elements when
    // others are added or removed. Only erasing this region ends it, and ReleaseIfUnused clears
    // the pointer then.
    last_ = &found->second;
    return last_;
}

const SharedMemory::Region* SharedMemory::Lookup(int32_t regionId) const {
    if (last_ != nullptr && lastId_ == regionId) {
        return last_;
    }
    const auto found = regions_.find(regionId);
    return found == regions_.end() ? nullptr : &found->second;
}

int32_t SharedMemory::Create(ObjectId creator, std::size_t size, int32_t* regionId, void** base) {
    if (regionId == nullptr || base == nullptr || size == 0 || size > (std::size_t{1} << 30)) {
        return Refuse(kBadArgument, "NewSharedMemoryRegion", creator, 0, "bad size or out pointer");
    }
    const std::size_t page = PageSize();
    // A size of 4097 with 4096-byte pages becomes 8192. The rounded size is what the region keeps
    // and reports to attachers, not the size asked for.
    const std::size_t rounded = (size + page - 1) / page * page;
    const int fd = memfd_create("quadsim-region", MFD_CLOEXEC);
    // A new memfd has length zero, and touching mapped pages beyond the end of the file raises
    // SIGBUS, so it is sized before anything maps it.
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(rounded)) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return Refuse(kOutOfMemory, "NewSharedMemoryRegion", creator, 0, "no memory");
    }
    const int32_t id = nextRegionId_;
    // Mapped before the region is recorded: on failure there is only the descriptor to close, and
    // the id has not been used up.
    void* mapped = MapView(creator, id, fd, rounded, true);
    if (mapped == nullptr) {
        close(fd);
        return Refuse(kOutOfMemory, "NewSharedMemoryRegion", creator, 0, "cannot map");
    }
    ++nextRegionId_;
    Region& region = regions_[id];
    region.creator = creator;
    region.size = rounded;
    region.fd = fd;
    // The creator's view starts with 0 attachments, so creating does not count as attaching.
    // Detach and Delete both rely on this.
    region.views.push_back(View{creator, mapped, 0, ImageOf(creator)});
    *regionId = id;
    *base = mapped;
    CaptureRegion(RegionEvent::Create, creator, id, rounded);
    return kKernelOk;
}

int32_t SharedMemory::AllowAttach(ObjectId caller, int32_t regionId, int32_t mode) {
    Region* region = Find(regionId, false);
    if (region == nullptr) {
        return Refuse(kNoSuchRegion, "AllowToAttachMemoryRegion", caller, regionId,
                      "no such region");
    }
    if (region->creator != caller) {
        return Refuse(kNotPermitted, "AllowToAttachMemoryRegion", caller, regionId,
                      "only the creator may allow attaching");
    }
    // Mode 0 is refused, so a permission once given can be switched between 1 and 2 but not
    // withdrawn. A change affects only views mapped later, since Attach reuses an existing view
    // with the protection it has.
    if (mode != 1 && mode != 2) {
        return Refuse(kBadArgument, "AllowToAttachMemoryRegion", caller, regionId, "bad mode");
    }
    region->attachMode = mode;
    return kKernelOk;
}

int32_t SharedMemory::Attach(ObjectId caller, int32_t regionId, void** base, std::size_t* size) {
    Region* region = Find(regionId, false);
    if (region == nullptr) {
        return Refuse(kNoSuchRegion, "AttachMemoryRegion", caller, regionId, "no such region");
    }
    if (base == nullptr) {
        return Refuse(kBadArgument, "AttachMemoryRegion", caller, regionId, "null out pointer");
    }
    const bool creator = region->creator == caller;
    if (!creator && region->attachMode == 0) {
        return Refuse(kNotPermitted, "AttachMemoryRegion", caller, regionId,
                      "the creator has not allowed attaching");
    }
    View* view = ViewIn(*region, caller);
    if (view == nullptr) {
        // Mode 1 lets others read only: no peer can write into the bookkeeping the creator keeps
        // in its region (the unit allocator's headers live there).
        view = AddView(*region, caller, regionId, creator || region->attachMode == 2);
        if (view == nullptr) {
            return Refuse(kOutOfMemory, "AttachMemoryRegion", caller, regionId, "cannot map");
        }
    }
    // Attachments nest: after two attaches it takes two detaches to bring the count back to 0.
    // Both attaches return the same base.
    ++view->attachments;
    *base = view->base;
    if (size != nullptr) {
        *size = region->size;
    }
    CaptureRegion(RegionEvent::Attach, caller, regionId, region->size);
    return kKernelOk;
}

// Out of line: only the first attach of each object maps, so the attach itself stays small.
SharedMemory::View* SharedMemory::AddView(Region& region, ObjectId caller, int32_t regionId,
                                          bool writable) {
    void* mapped = MapView(caller, regionId, region.fd, region.size, writable);
    if (mapped == nullptr) {
        return nullptr;
    }
    // The view starts at 0 and Attach counts it. Adding to the vector may move the other views, so
    // a View pointer must not be kept across this call.
    return &region.views.emplace_back(View{caller, mapped, 0, ImageOf(caller)});
}

int32_t SharedMemory::Detach(ObjectId caller, int32_t regionId) {
    // Deleted regions are included, or an object still attached when the creator deletes the
    // region could never let go of it.
    Region* region = Find(regionId, true);
    if (region == nullptr) {
        return Refuse(kNoSuchRegion, "DetachMemoryRegion", caller, regionId, "no such region");
    }
    View* view = ViewIn(*region, caller);
    if (view == nullptr) {
        return Refuse(kNoSuchRegion, "DetachMemoryRegion", caller, regionId, "not attached");
    }
    // The creator's own view never goes by a detach; others keep theirs while the region lives,
    // so no detach pulls memory out from under data still in use.
    if (view->attachments == 0) {
        // With the count at 0, a creator's detach is accepted and changes nothing, while any other
        // object has one detach too many and is refused.
        if (caller != region->creator) {
            return Refuse(kNoSuchRegion, "DetachMemoryRegion", caller, regionId, "not attached");
        }
    } else {
        --view->attachments;
    }
    CaptureRegion(RegionEvent::Detach, caller, regionId, region->size);
    // In a live region the view stays mapped at count 0, ready for the next attach. In a deleted
    // one the last detach unmaps it: an object with count 2 keeps its memory after the first
    // detach and loses it with the second.
    if (region->deleted && view->attachments == 0) {
        Unmap(*region, regionId, caller);
        // This may erase the region, so neither the region nor the view pointer may be used
        // afterwards.
        ReleaseIfUnused(regionId);
    }
    return kKernelOk;
}

int32_t SharedMemory::Delete(ObjectId caller, int32_t regionId) {
    Region* region = Find(regionId, false);
    if (region == nullptr) {
        return Refuse(kNoSuchRegion, "DeleteSharedMemoryRegion", caller, regionId,
                      "no such region");
    }
    if (region->creator != caller) {
        return Refuse(kNotPermitted, "DeleteSharedMemoryRegion", caller, regionId,
                      "only the creator may delete a region");
    }
    // From here on Find hides the region from AllowAttach, Attach and a second Delete, which get
    // kNoSuchRegion. The flag must be set before ReleaseIfUnused, which skips regions not marked
    // deleted.
    region->deleted = true;
    CaptureRegion(RegionEvent::Delete, caller, regionId, region->size);
    // The creator's view goes even if it still has attachments counted; the other objects keep
    // theirs until they detach.
    Unmap(*region, regionId, caller);
    UnmapIdleViews(*region, regionId);
    ReleaseIfUnused(regionId);
    return kKernelOk;
}

void SharedMemory::ForgetObject(ObjectId object) {
    // The ids are collected first because ReleaseIfUnused erases from the map, which would
    // invalidate the loop's iterator if done while walking it.
    std::vector<int32_t> touched;
    for (auto& [id, region] : regions_) {
        if (region.creator == object) {
            region.deleted = true;
        }
        if (ViewIn(region, object) != nullptr || region.deleted) {
            touched.push_back(id);
        }
    }
    for (const int32_t id : touched) {
        Region& region = regions_.at(id);
        // Drops the view whatever its count, as the object will not detach any more. Views in an
        // image are unmapped through it, so the image must still exist at this point.
        Unmap(region, id, object);
        if (region.deleted) {
            UnmapIdleViews(region, id);
        }
        ReleaseIfUnused(id);
    }
}

// Also answers for a deleted region and for a view with no attachments, as long as it is mapped.
// The out pointers must not be null, and they are written only when the result is true.
bool SharedMemory::ViewOf(ObjectId object, int32_t regionId, void** base, std::size_t* size) const {
    const Region* region = Lookup(regionId);
    if (region == nullptr) {
        return false;
    }
    const View* view = ViewIn(*region, object);
    if (view == nullptr) {
        return false;
    }
    *base = view->base;
    *size = region->size;
    return true;
}

void SharedMemory::Unmap(Region& region, int32_t regionId, ObjectId object) {
    if (View* view = ViewIn(region, object)) {
        UnmapView(*view, regionId, region.size);
        // Subtracting the start of the vector turns the pointer into the index that erase needs.
        // Later views shift down, so pointers to them are stale after this.
        region.views.erase(region.views.begin() + (view - region.views.data()));
    }
}

void SharedMemory::UnmapIdleViews(Region& region, int32_t regionId) {
    // The predicate unmaps as it decides, so a view leaves the list exactly when its mapping goes.
    std::erase_if(region.views, [&region, regionId](const View& view) {
        if (view.attachments != 0) {
            return false;
        }
        UnmapView(view, regionId, region.size);
        return true;
    });
}

void SharedMemory::ReleaseIfUnused(int32_t regionId) {
    const auto found = regions_.find(regionId);
    // All three must hold: a live region stays even without views, and a deleted one keeps its
    // descriptor until its last view is gone.
    if (found != regions_.end() && found->second.deleted && found->second.views.empty()) {
        close(found->second.fd);
        // Without this the next Lookup of the same id would return a pointer to the erased region.
        if (last_ == &found->second) {
            last_ = nullptr;
        }
        regions_.erase(found);
    }
}

}  // namespace host
