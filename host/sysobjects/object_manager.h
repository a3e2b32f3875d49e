// "VObjectManager": found by name; every request it gets is answered with status 0.
#pragma once

#include "system_object.h"

namespace host::sysobjects {

class ObjectManager : public SystemObject {
  public:
    explicit ObjectManager(Kernel& kernel)
        : SystemObject(kernel, std::string(wire::kObjectManager)) {}

    void Receive(const Delivery& delivery) override { ReplyStatus(delivery, 0); }
};

}  // namespace host::sysobjects
