// One loaded platform program among the host's system objects, each of which a test may leave
// out; the logger writes into a string.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "booted_object.h"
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
        static const std::regex message(
            R"re(\{"seq":\d+,"t_ms":\d+,"event":"(\w+)","from":(-?\d+),"to":(-?\d+),(?:"sel":(\d+),)?"size":(\d+),"data":"([0-9a-f]*)")re");
        std::vector<CapturedMessage> messages;
        std::istringstream capture(object_.CaptureText());
        for (std::string line; std::getline(capture, line);) {
            std::smatch m;
            if (std::regex_search(line, m, message)) {
                messages.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]),
                                    m[4].matched ? std::stoi(m[4]) : -1,
                                    static_cast<std::size_t>(std::stoul(m[5])), m[6]});
            }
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
