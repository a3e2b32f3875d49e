// Shared-memory regions backed by memfds. Every object that has a view maps the region at an
// address of its own, so creator and attachers see different base addresses, as on the robot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

#include "capture.h"
#include "kernel_status.h"
#include "object_image.h"

namespace host {

class SharedMemory {
  public:
    SharedMemory(Capture& capture, std::ostream*& log);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    static std::size_t PageSize();

    int32_t Create(ObjectId creator, std::size_t size, int32_t* regionId, void** base);
    int32_t AllowAttach(ObjectId caller, int32_t regionId, int32_t mode);
    // `size`, when not null, is given the view's length.
    int32_t Attach(ObjectId caller, int32_t regionId, void** base, std::size_t* size = nullptr);
    int32_t Detach(ObjectId caller, int32_t regionId);
    int32_t Delete(ObjectId caller, int32_t regionId);

    // Drops every view and region of an object that goes away.
    void ForgetObject(ObjectId object);
    // The object's views live in `image`'s address space (null: in this process).
    void SetImage(ObjectId object, ObjectImage* image);

    // The caller's view of a region, if it has one: where it starts and how long it is.
    bool ViewOf(ObjectId object, int32_t regionId, void** base, std::size_t* size) const;
    std::size_t RegionCount() const { return regions_.size(); }

  private:
    struct View {
        ObjectId object = 0;
        void* base = nullptr;
        uint32_t attachments = 0;
        ObjectImage* image = nullptr;  // where the view is mapped, when not in this process
    };
    struct Region {
        ObjectId creator = 0;
        std::size_t size = 0;
        int fd = -1;
        // 0: only the creator; 1: others may attach to read; 2: others may attach to read and
        // write.
        int32_t attachMode = 0;
        bool deleted = false;
        // One per object that has the region mapped: the creator and a few attachers, so a list
        // searched in order costs less than a tree.
        std::vector<View> views;
    };

    // A view of `region` for `object`, where that object's memory is; null when it cannot map.
    void* MapView(ObjectId object, int32_t regionId, int fd, std::size_t size, bool writable);
    static void UnmapView(const View& view, int32_t regionId, std::size_t size);
    void Unmap(Region& region, int32_t regionId, ObjectId object);
    // A deleted region keeps only the views of objects still attached.
    void UnmapIdleViews(Region& region, int32_t regionId);
    void ReleaseIfUnused(int32_t regionId);
    Region* Find(int32_t regionId, bool includeDeleted) {
        Region* region = Lookup(regionId);
        if (region == nullptr || (region->deleted && !includeDeleted)) {
            return nullptr;
        }
        return region;
    }
    // The region of that id, deleted or not; null when there is none. The one last found is kept
    // at hand, inline: an attacher asks about one region several times in a row (attach, detach).
    Region* Lookup(int32_t regionId) {
        if (last_ != nullptr && lastId_ == regionId) [[likely]] {
            return last_;
        }
        return LookUpAnew(regionId);
    }
    Region* LookUpAnew(int32_t regionId);
    // A new view of `region` for `caller`, kept with the region; null when it cannot map.
    View* AddView(Region& region, ObjectId caller, int32_t regionId, bool writable);
    const Region* Lookup(int32_t regionId) const;  // uses what is at hand, keeps nothing
    // The view `object` has of `region`, if any; const as the region is. A plain loop: the list
    // is a view or two long, shorter than what an unrolled search sets up.
    template <typename R>
    static auto* ViewIn(R& region, ObjectId object) {
        for (auto& view : region.views) {
            if (view.object == object) {
                return &view;
            }
        }
        return static_cast<decltype(&region.views.front())>(nullptr);
    }
    // Checked here as well as in the capture: on every attach and detach the call costs more.
    void CaptureRegion(RegionEvent event, ObjectId object, int32_t regionId, std::size_t size) {
        if (capture_.IsOn()) {
            capture_.Region(event, object, regionId, size);
        }
    }
    ObjectImage* ImageOf(ObjectId object) const {
        const auto found = images_.find(object);
        return found == images_.end() ? nullptr : found->second;
    }
    int32_t Refuse(int32_t status, const char* operation, ObjectId caller, int32_t regionId,
                   const char* why);

    Capture& capture_;
    std::ostream*& log_;
    std::map<int32_t, Region> regions_;
    int32_t lastId_ = 0;  // of last_, when it is not null
    Region* last_ = nullptr;
    int32_t nextRegionId_ = 1;
    std::map<ObjectId, ObjectImage*> images_;
};

}  // namespace host
