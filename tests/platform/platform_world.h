// One loaded platform program among the host's system objects, each of which a test may leave
// out; the logger writes into a string.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "booted_object.h"
#include "capture_reader.h"
#include "platform_program.h"
#include "sysobjects/object_manager.h"
#include "sysobjects/service_manager.h"
#include "sysobjects/system_logger.h"
#include "sysobjects/virtual_robot.h"

struct CapturedMessage {
    std::string event;
    host::ObjectId from;
    host::ObjectId to;
    int selector;  // -1 for replies
    std::size_t size;
    std::string data;  // lower-case hex
};

// Lower-case hex of `size` bytes, as the capture writes them.
inline std::string Hex(const void* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

struct SystemObjectSet {
    bool serviceManager = true;
    bool objectManager = true;
    bool logger = true;
    bool robot = true;
};

class PlatformWorld {
  public:
    explicit PlatformWorld(SystemObjectSet present = {},
                           const ObjectModule& module = platform_program::Module())
        : object_(module),
          serviceManager_(object_.Kernel()),
          objectManager_(object_.Kernel()),
          logger_(object_.Kernel(), loggerOut_),
          robot_(object_.Kernel()) {
        platform_program::OnInit() = nullptr;
        platform_program::DestroyStatus() = 0;
        if (present.serviceManager)
            serviceManager_.AddToKernel();
        if (present.objectManager)
            objectManager_.AddToKernel();
        if (present.logger)
            logger_.AddToKernel();
        if (present.robot)
            robot_.AddToKernel();
    }
    ~PlatformWorld() { platform_program::OnInit() = nullptr; }

    host::ObjectId Boot() { return object_.Boot(); }
    host::Kernel& Kernel() { return object_.Kernel(); }
    BootedObject& Object() { return object_; }
    host::sysobjects::ServiceManager& ServiceManager() { return serviceManager_; }
    host::sysobjects::SystemLogger& Logger() { return logger_; }
    host::sysobjects::VirtualRobot& Robot() { return robot_; }
    std::string LoggerOutput() const { return loggerOut_.str(); }

    // The messages in the capture, in order.
    std::vector<CapturedMessage> Messages() const {
        std::vector<CapturedMessage> messages;
        for (const test_support::CaptureLine& line :
             test_support::ReadCapture(object_.CaptureText())) {
            if (line.seq < 0) {
                continue;  // an object or region line
            }
            messages.push_back(
                {line.event, static_cast<host::ObjectId>(line.from),
                 static_cast<host::ObjectId>(line.to), line.sel ? static_cast<int>(*line.sel) : -1,
                 static_cast<std::size_t>(line.size), Hex(line.data.data(), line.data.size())});
        }
        return messages;
    }
    // The messages one object sent (calls, sends and replies).
    std::vector<CapturedMessage> MessagesFrom(host::ObjectId from) const {
        std::vector<CapturedMessage> sent;
        for (const CapturedMessage& m : Messages()) {
            if (m.from == from) {
                sent.push_back(m);
            }
        }
        return sent;
    }

  private:
    std::ostringstream loggerOut_;
    BootedObject object_;
    host::sysobjects::ServiceManager serviceManager_;
    host::sysobjects::ObjectManager objectManager_;
    host::sysobjects::SystemLogger logger_;
    host::sysobjects::VirtualRobot robot_;
};
