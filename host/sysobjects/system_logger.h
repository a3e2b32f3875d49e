// "VSystemLogger": writes the log records objects send it to the host's log, stamped with the
// name the kernel knows the sender by.
#pragma once

#include <ostream>

#include "system_object.h"

namespace host::sysobjects {

class SystemLogger : public SystemObject {
  public:
    // `out` must outlive the logger.
    SystemLogger(Kernel& kernel, std::ostream& out)
        : SystemObject(kernel, std::string(wire::kSystemLogger)), out_(out) {}

    void Receive(const Delivery& delivery) override;

  private:
    std::ostream& out_;
};

}  // namespace host::sysobjects
