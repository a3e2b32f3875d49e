/*
 * Plays one fuzz input against a freshly built host and tears it down again. RunScenario adds the
 * system objects and two peers, brings the drill through Init, connection and Start, and then
 * reads the input as a series of steps. Each step either changes a peer's shared region or sends
 * one message to a target, and virtual time then advances so that its effects play out before the
 * next. Nothing but the scratch directory's path is kept in this code between runs.
 */
#include "host_scenario.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "behavior/stance_drill_module.h"
#include "kernel/kernel.h"
#include "script.h"
#include "sysobjects/system_objects.h"

namespace fuzz {
namespace {

constexpr std::size_t kRegionSize = 4096;
constexpr std::size_t kMaxMessage = 1024;
constexpr uint64_t kStepTimeMs = 40;  // virtual time each step lets pass: five frames

// A peer that answers whatever reaches it with a reply of eight zero bytes.
class Peer : public host::BuiltinObject {
  public:
    explicit Peer(host::Kernel& kernel) : kernel_(kernel) {}
    void Boot(host::ObjectId self) {
        self_ = self;
        void* base = nullptr;
        // The base pointer starts as null, and Write tests for that, so a peer without a region
        // ignores writes.
        kernel_.NewSharedMemoryRegion(self_, kRegionSize, 2, &region_, &base);
        kernel_.AllowToAttachMemoryRegion(self_, region_, 2);
        bytes_ = static_cast<uint8_t*>(base);
    }
    // No selector is turned away here, so Receive alone decides what happens to a message.
    bool HasEntry(uint32_t) const override { return true; }
    void Receive(const host::Delivery& delivery) override {
        if (delivery.expectsReply) {
            const uint8_t reply[8] = {};
            kernel_.Reply(self_, reply, sizeof reply);
        }
    }
    void Write(uint16_t offset, std::span<const uint8_t> data) {
        if (bytes_ == nullptr) {
            return;
        }
        // Any 16-bit offset is wrapped into the region and the data is cut at its end: offset 8180
        // becomes 4084, which leaves room for 12 bytes.
        const std::size_t at = offset % kRegionSize;
        std::memcpy(bytes_ + at, data.data(), std::min(data.size(), kRegionSize - at));
    }

  private:
    host::Kernel& kernel_;
    host::ObjectId self_ = 0;
    int32_t region_ = -1;
    uint8_t* bytes_ = nullptr;
};

}  // namespace

std::string ScratchDirectory() {
    // Worked out once per process; the process id keeps fuzzers running side by side out of each
    // other's files.
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quadsim_fuzz_" + std::to_string(::getpid()));
    return dir.string();
}

void RunScenario(std::span<const uint8_t> input, const std::vector<Target>& targets,
                 const ScenarioChecks& checks) {
    // Declared before the kernel, which is given its address, so that it is destroyed after it.
    std::ostringstream log;
    host::Kernel kernel;
    kernel.SetLog(&log);
    const std::filesystem::path scratch = ScratchDirectory();
    host::sysobjects::SystemObjects systemObjects(kernel, log);
    systemObjects.AddToKernel({.sandbox = scratch / "sandbox"});
    host::sysobjects::ServiceManager& manager = systemObjects.ServiceManager();
    host::effector::EffectorService& effector = systemObjects.Effector();
    Peer peerA(kernel), peerB(kernel);
    peerA.Boot(kernel.AddBuiltin("PeerA", peerA));
    peerB.Boot(kernel.AddBuiltin("PeerB", peerB));

    const host::ObjectId drill = kernel.Load(StanceDrillModule());
    int32_t status = 0;
    // The order matters: time passes after Init so that pending messages are delivered before
    // connections are made, and again before Start.
    kernel.SendLifecycle(drill, host::LifecycleCode::Init, &status);
    kernel.Run(kernel.NowMs() + kStepTimeMs);
    manager.MakeConnections();
    kernel.Run(kernel.NowMs() + kStepTimeMs);
    kernel.SendLifecycle(drill, host::LifecycleCode::Start, &status);
    effector.MotionStarted();

    const host::ObjectId senders[] = {*kernel.IdOf("PeerA"), *kernel.IdOf("PeerB"), manager.Id()};
    Peer* peers[] = {&peerA, &peerB};
    Script script(input);
    while (!script.Done()) {
        const uint8_t op = script.Byte();
        // The low two bits pick the action and the bits above them the peer or sender. An op of 7
        // writes to peerB's region; an op of 9 makes the service manager send for a reply.
        if (op % 4 == 3) {
            const uint16_t offset = script.Word16();
            peers[(op >> 2) & 1]->Write(offset, script.Take(script.Byte()));
        } else {
            const host::ObjectId from = senders[(op >> 2) % 3];
            const Target& target = targets[script.Byte() % targets.size()];
            const uint32_t selector = target.selectors[script.Byte() % target.selectors.size()];
            // Capped at 1024 bytes, whatever 16-bit length the script gives.
            const auto bytes = script.Take(std::min<std::size_t>(script.Word16(), kMaxMessage));
            const std::optional<host::ObjectId> to = kernel.IdOf(target.name);
            if (!to) {
                // The step's bytes are already consumed, so the script moves on, but no virtual
                // time passes for this step.
                continue;
            }
            if (op % 4 == 0) {
                kernel.Send(from, *to, selector, bytes.data(), bytes.size());
            } else if (op % 4 == 1) {
                // The handle is dropped; the step is there for the request itself, not its answer.
                ReplyHandle handle{};
                kernel.SendForReply(from, *to, selector, bytes.data(), bytes.size(), &handle);
            } else {
                uint8_t reply[256];
                kernel.Call(from, *to, selector, bytes.data(), bytes.size(), reply, sizeof reply);
            }
        }
        kernel.Run(kernel.NowMs() + kStepTimeMs);
    }
    // Stop and Destroy each get time to take effect before the drill is unloaded.
    kernel.SendLifecycle(drill, host::LifecycleCode::Stop, &status);
    kernel.Run(kernel.NowMs() + kStepTimeMs);
    kernel.SendLifecycle(drill, host::LifecycleCode::Destroy, &status);
    kernel.Run(kernel.NowMs() + kStepTimeMs);
    kernel.Unload(drill);
    // The check runs after the unload but while the kernel and system objects still exist. It
    // receives the sandbox's parent directory, not the sandbox.
    if (checks.afterRun != nullptr) {
        checks.afterRun(scratch.c_str());
    }
}

}  // namespace fuzz
