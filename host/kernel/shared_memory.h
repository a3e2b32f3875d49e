// Shared-memory regions backed by memfds. Every object that has a view maps the region at an
// address of its own, so creator and attachers see different base addresses, as on the robot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>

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
    int32_t Attach(ObjectId caller, int32_t regionId, void** base);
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
        std::map<ObjectId, View> views;
    };

    // A view of `region` for `object`, where that object's memory is; null when it cannot map.
    void* MapView(ObjectId object, int32_t regionId, int fd, std::size_t size, bool writable);
    static void UnmapView(const View& view, int32_t regionId, std::size_t size);
    void Unmap(Region& region, int32_t regionId, ObjectId object);
    // A deleted region keeps only the views of objects still attached.
    void UnmapIdleViews(Region& region, int32_t regionId);
    void ReleaseIfUnused(int32_t regionId);
    Region* Find(int32_t regionId, bool includeDeleted);
    ObjectImage* ImageOf(ObjectId object) const {
        const auto found = images_.find(object);
        return found == images_.end() ? nullptr : found->second;
    }
    int32_t Refuse(int32_t status, const char* operation, ObjectId caller, int32_t regionId,
                   const char* why);

    Capture& capture_;
    std::ostream*& log_;
    std::map<int32_t, Region> regions_;
    int32_t nextRegionId_ = 1;
    std::map<ObjectId, ObjectImage*> images_;
};

}  // namespace host
