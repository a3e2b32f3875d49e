// The platform's proxies against stand-in system objects whose replies come from the input: the
// service manager, object manager and virtual robot proxies and the system logger client, each
// stand-in there or not, answering with any bytes or not at all, and the object's gates failing
// on the way. The sanitizers watch every buffer a reply is copied into (each exactly as large as
// the call is told); a failed lookup or open must leave its documented "none" behind.
#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "expect.h"
#include "gate_fault.h"
#include "kernel/builtin_object.h"
#include "kernel/kernel.h"
#include "platform/object_manager_proxy.h"
#include "platform/service_manager_proxy.h"
#include "platform/system_log.h"
#include "platform/velor.h"
#include "platform/virtual_robot_proxy.h"
#include "platform_program.h"
#include "script.h"

namespace {

constexpr const char* kSystemObjects[] = {"VServiceManager", "VObjectManager", "VSystemLogger",
                                          "VVirtualRobot"};
constexpr Gate kProxyGates[] = {Gate::Call, Gate::Send, Gate::FindObjectByName,
                                Gate::GetMyObjectID};
constexpr std::size_t kMaxReply = 600;  // more than any reply record
constexpr uint64_t kStepTimeMs = 8;     // lets the sends of a step reach their stand-in

// A system object that answers each request with the next reply of its script; unscripted, with
// zeros (success in every reply record).
class StandIn : public host::BuiltinObject {
  public:
    explicit StandIn(host::Kernel& kernel) : kernel_(kernel) {}
    void Add(const char* name) { id_ = kernel_.AddBuiltin(name, *this); }
    void Then(std::optional<std::vector<uint8_t>> reply) { script_.push_back(std::move(reply)); }

    bool HasEntry(uint32_t) const override { return true; }
    void Receive(const host::Delivery& delivery) override {
        if (!delivery.expectsReply) {
            return;
        }
        std::optional<std::vector<uint8_t>> reply = std::vector<uint8_t>(kMaxReply);
        if (!script_.empty()) {
            reply = std::move(script_.front());
            script_.pop_front();
        }
        if (reply) {
            kernel_.Reply(id_, reply->data(), reply->size());
        }
    }

  private:
    host::Kernel& kernel_;
    host::ObjectId id_ = 0;
    std::deque<std::optional<std::vector<uint8_t>>> script_;
};

// Bytes of the input for a request, `null` when the script says so.
struct Data {
    std::vector<uint8_t> bytes;
    bool null = false;
    const void* Pointer() const { return null ? nullptr : bytes.data(); }
};

Data TakeData(fuzz::Script& script, std::size_t most) {
    const uint8_t shape = script.Byte();
    const auto taken = script.Take(script.Byte() % (most + 1));
    return {{taken.begin(), taken.end()}, shape % 8 == 0};
}

// A name field's text: NULs, any bytes, and lengths on both sides of the field's size.
std::optional<std::string> Name(fuzz::Script& script) {
    if (script.Byte() % 8 == 0) {
        return std::nullopt;
    }
    std::string name = script.Text(140);
    if (script.Byte() % 2 == 0) {
        name.append(script.Byte(), 'x');
    }
    return name;
}

const char* Pointer(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

void RobotStep(fuzz::Script& script, uint8_t op) {
    VVirtualRobotProxy& robot = virtualRobotProxy();
    const VRobotPair pair{script.Word32(), script.Word32()};
    switch (op % 6) {
        case 0: {
            const auto locator = Name(script);
            constexpr int32_t kUntouched = 12345;
            int32_t id = kUntouched;
            const bool noId = script.Byte() % 8 == 0;
            const VStatus status = robot.OpenPrimitive(Pointer(locator), noId ? nullptr : &id);
            // A failed lookup leaves the id as it was (callers preset it); every other failure
            // makes it -1.
            const bool lookupFailed = status == VVirtualRobotProxy::kNotFound && id == kUntouched;
            fuzz::Expect(status == kVStatusOK || noId || id == -1 || lookupFailed,
                         "a failed open left an id");
            break;
        }
        case 1: {
            const int32_t code = script.Word32();
            const Data request = TakeData(script, 200);
            std::vector<uint8_t> reply(script.Byte());
            robot.CallPrimitive(code, request.Pointer(), request.bytes.size(),
                                reply.empty() && script.Byte() % 2 == 0 ? nullptr : reply.data(),
                                reply.size());
            break;
        }
        case 2:
            robot.CallWord(script.Word32());
            break;
        case 3: {
            const uint32_t selector = 5 + script.Byte() % 5;
            const int32_t count = script.Byte() % 11 - 1;
            std::vector<VRobotItem> items(static_cast<std::size_t>(count > 0 ? count : 0));
            for (VRobotItem& item : items) {
                for (int32_t& word : item.word) {
                    word = script.Word32();
                }
            }
            int32_t requestId = 0;
            robot.SendItems(selector, pair, script.Byte() % 8 == 0 ? nullptr : items.data(), count,
                            script.Byte() % 8 == 0 ? nullptr : &requestId);
            break;
        }
        case 4: {
            const int32_t code = script.Word32();
            const Data payload = TakeData(script, 200);
            int32_t requestId = 0;
            robot.SendPayload(code, pair, payload.Pointer(), payload.bytes.size(),
                              script.Byte() % 8 == 0 ? nullptr : &requestId);
            break;
        }
        default: {
            VJointValue value{};
            VELOR::ReadJointValue(script.Word32(), script.Byte() % 8 == 0 ? nullptr : &value);
            break;
        }
    }
}

void Step(fuzz::Script& script, host::Kernel& kernel, host::ObjectId self,
          std::vector<StandIn>& standIns) {
    const uint8_t op = script.Byte();
    switch (op % 10) {
        case 0: {
            StandIn& standIn = standIns[script.Byte() % standIns.size()];
            const auto bytes = script.Take(script.Word16() % (kMaxReply + 1));
            standIn.Then(std::vector<uint8_t>(bytes.begin(), bytes.end()));
            break;
        }
        case 1:
            standIns[script.Byte() % standIns.size()].Then(std::nullopt);
            break;
        case 2:
            fuzz::PlanGateFault(script, kernel, self, kProxyGates);
            break;
        case 3:
            if (op & 0x10) {
                serviceManagerProxy->Connect();
            } else {
                serviceManagerProxy->Disconnect();
            }
            break;
        case 4: {
            const ServiceEntry entry{script.Word32(), script.Word32()};
            serviceManagerProxy->RegisterServiceEntry(entry, Pointer(Name(script)));
            break;
        }
        case 5:
            serviceManagerProxy->CleanUpServiceEntriesOf(script.Word32());
            break;
        case 6:
            if (objectManagerProxy->FindSystemObject() != kVStatusOK) {
                fuzz::Expect(objectManagerProxy->Entry() == ServiceEntry{-1, -1},
                             "a failed lookup left an entry");
            }
            break;
        case 7:
        case 8:
            RobotStep(script, script.Byte());
            break;
        default: {
            const int32_t priority = static_cast<int8_t>(script.Byte());
            const std::string text = script.Text(255);
            SystemLog(priority, "%s", text.c_str());
            break;
        }
    }
    kernel.Run(kernel.NowMs() + kStepTimeMs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Script script({data, size});
    std::ostringstream log;
    host::Kernel kernel;
    kernel.SetLog(&log);
    // Which system objects are there, and whether the object is the logger itself.
    const uint8_t present = script.Byte();
    std::vector<StandIn> standIns(std::size(kSystemObjects), StandIn(kernel));
    for (std::size_t i = 0; i < standIns.size(); ++i) {
        if ((present >> i & 1) == 0) {
            standIns[i].Add(kSystemObjects[i]);
        }
    }
    const bool asLogger = (present & 0x14) == 0x14;  // only when no logger stand-in is there
    const host::ObjectId self = kernel.Load(asLogger ? platform_program::ModuleNamedAsLogger()
                                                     : platform_program::Module());
    while (!script.Done()) {
        Step(script, kernel, self, standIns);
    }
    kernel.Unload(self);
    return 0;
}
