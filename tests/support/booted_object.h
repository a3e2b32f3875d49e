// A fresh host kernel with one loaded object, booted through its prologue and unloaded (static
// destruction included) when the fixture goes, so tests share no state.
#pragma once

#include <memory>
#include <sstream>

#include "kernel/kernel.h"

class BootedObject {
  public:
    explicit BootedObject(const ObjectModule& module, uint32_t minimumHeapRequest = 16384)
        : kernel_(std::make_unique<host::Kernel>()) {
        kernel_->SetLog(&log_);
        kernel_->CaptureLog().SetStream(&capture_);
        module_ = &module;
        heap_ = minimumHeapRequest;
    }
    ~BootedObject() { kernel_.reset(); }

    // Built-in objects are added before the object is loaded, as on the robot.
    host::ObjectId Boot() {
        id_ = kernel_->Load(*module_, heap_);
        return id_;
    }

    int32_t Lifecycle(host::LifecycleCode code) {
        int32_t status = -1;
        const int32_t result = kernel_->SendLifecycle(id_, code, &status);
        return result != 0 ? result : status;
    }

    host::Kernel& Kernel() { return *kernel_; }
    host::ObjectId Id() const { return id_; }
    std::string Log() const { return log_.str(); }
    std::string CaptureText() const { return capture_.str(); }

  private:
    std::ostringstream log_;
    std::ostringstream capture_;
    std::unique_ptr<host::Kernel> kernel_;
    const ObjectModule* module_ = nullptr;
    uint32_t heap_ = 16384;
    host::ObjectId id_ = 0;
};
