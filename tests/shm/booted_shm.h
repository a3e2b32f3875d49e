// A booted object with the shared-memory stages and a built-in peer that creates regions of its
// own and maps the object's regions in its own view.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "booted_object.h"
#include "kernel/kernel.h"
#include "shm_program.h"

class BootedShm : public testing::Test {
  protected:
    BootedShm() : booted_(shm_program::Module()) {
        peer_ = booted_.Kernel().AddBuiltin("Peer", peerObject_);
        object_ = booted_.Boot();
    }

    host::Kernel& Kernel() { return booted_.Kernel(); }

    // A region of the peer's that the object may attach.
    int32_t PeerRegion(void** peerBase = nullptr) {
        int32_t region = 0;
        void* base = nullptr;
        EXPECT_EQ(Kernel().NewSharedMemoryRegion(peer_, 4096, 2, &region, &base), 0);
        EXPECT_EQ(Kernel().AllowToAttachMemoryRegion(peer_, region, 1), 0);
        if (peerBase != nullptr) {
            *peerBase = base;
        }
        return region;
    }

    // Region events of the capture ("region_attach", "region_detach", ...) by the object.
    int CountRegionEvents(const std::string& event) {
        const std::string needle =
            "{\"event\":\"" + event + "\",\"oid\":" + std::to_string(object_) + ",";
        int count = 0;
        const std::string capture = booted_.CaptureText();
        for (auto at = capture.find(needle); at != std::string::npos;
             at = capture.find(needle, at + 1)) {
            ++count;
        }
        return count;
    }

    bool ObjectHasView(int32_t region) {
        void* base = nullptr;
        std::size_t size = 0;
        return booted_.Kernel().Regions().ViewOf(object_, region, &base, &size);
    }

    host::CallbackObject peerObject_;  // outlives the kernel that knows it
    BootedObject booted_;
    host::ObjectId peer_ = 0;
    host::ObjectId object_ = 0;
};
