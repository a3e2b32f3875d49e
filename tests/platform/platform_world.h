// One loaded platform program among the host's system objects, each of which a test may leave
// out; the logger writes into a string.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "booted_object.h"
#include "capture_reader.h"
#include "platform_program.h"
#include "sysobjects/system_objects.h"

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

class PlatformWorld {
  public:
    explicit PlatformWorld(host::sysobjects::SystemObjectSet present = {},
                           const ObjectModule& module = platform_program::Module())
        : object_(module), systemObjects_(object_.Kernel(), loggerOut_) {
        platform_program::OnInit() = nullptr;
        platform_program::DestroyStatus() = 0;
        present.effector = false;  // the platform program drives no joints
        systemObjects_.AddToKernel(present);
    }
    ~PlatformWorld() { platform_program::OnInit() = nullptr; }

    host::ObjectId Boot() { return object_.Boot(); }
    host::Kernel& Kernel() { return object_.Kernel(); }
    BootedObject& Object() { return object_; }
    host::sysobjects::ServiceManager& ServiceManager() { return systemObjects_.ServiceManager(); }
    host::sysobjects::SystemLogger& Logger() { return systemObjects_.Logger(); }
    host::sysobjects::VirtualRobot& Robot() { return systemObjects_.Robot(); }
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
    host::sysobjects::SystemObjects systemObjects_;
};
