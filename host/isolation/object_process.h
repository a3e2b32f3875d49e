// The kernel's side of an isolated object: the child process that runs the object's module, the
// socket to it, and the service of its gate calls and system calls against the real kernel.
#pragma once

#include <sys/types.h>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call_shapes.h"
#include "channel.h"
#include "kernel/object_image.h"
#include "modules/object_file.h"

namespace host::isolation {

// How long the kernel waits for a child's next frame while the child is running (prologue, entry,
// teardown, or a mapping the kernel asked for) before it kills the child and treats it as crashed.
inline constexpr int kDefaultAnswerTimeoutMs = 5000;

class ObjectProcess final : public ObjectImage {
  public:
    // Forks the process that will run `module`; null, with the reason in `error`, when it cannot.
    // Fork before any region exists where possible: the child drops inherited region views, but
    // the rest of the parent's memory at this moment is in its (private) copy.
    // The process has reported the module's record when this returns.
    static std::unique_ptr<ObjectProcess> Spawn(const ObjectModule& module, int answerTimeoutMs,
                                                std::string* error);
    // The same for the object file at `path`, loaded in the child alone; `error` is then also
    // the child's reason when the file does not load.
    static std::unique_ptr<ObjectProcess> SpawnFile(const std::string& path, int answerTimeoutMs,
                                                    std::string* error);
    ~ObjectProcess() override;
    ObjectProcess(const ObjectProcess&) = delete;
    ObjectProcess& operator=(const ObjectProcess&) = delete;

    // The module's name and its entries' names, as the child reported them.
    const std::string& Name() const { return name_; }
    const modules::ModuleDescription& Description() const { return description_; }
    pid_t Pid() const { return pid_; }
    // Why the process ended before its teardown ("killed by signal 11 (Segmentation fault)");
    // empty while it runs and after a clean end.
    const std::string& CrashReport() const { return crash_; }

    void Start(Kernel& kernel, ObjectId id, const StartBlock& block) override;
    void Enter(uint32_t selector, std::span<const uint8_t> bytes) override;
    void ResumeWait() override;
    void End() override;
    void* NewBlock(std::size_t size) override;
    void DeleteBlock(void* address, std::size_t size) override;
    void* MapRegion(int32_t regionId, int descriptor, std::size_t size, bool writable) override;
    void UnmapRegion(int32_t regionId, void* base, std::size_t size) override;

  private:
    ObjectProcess(std::string name, pid_t pid, int socket, int answerTimeoutMs);
    static std::unique_ptr<ObjectProcess> Fork(const std::function<void(int, pid_t)>& runChild,
                                               int answerTimeoutMs, std::string* error);
    static constexpr std::size_t kMaxRefusalLength = 512;

    bool Running() const { return pid_ > 0 && crash_.empty() && !ended_; }
    // Serves the child's gate calls and system calls until it sends `done` or its reply wait is
    // suspended; false when the child is gone.
    bool Serve(FrameKind done);
    void ServeGate(const FrameHead& head);
    void ServeSystemCall(const FrameHead& head);
    void ServeEntryTable(const FrameHead& head);
    // Points the buffer words of `words` at local copies of what the child sent; false when the
    // payload does not match the shape.
    bool UnpackBuffers(const CallShape& shape, KernelWord* words);
    void Answer(int32_t status, const CallShape& shape, const KernelWord* words);
    // The next frame, which must be of `kind` (the child is doing what the kernel asked).
    bool Expect(FrameKind kind, FrameHead& head);
    bool Receive(FrameHead& head);
    void Send(const FrameHead& head, std::span<const uint8_t> payload = {}, int descriptor = -1);
    // The child is gone or must go: killed if still there, reaped, reported to the kernel.
    void Lost(const std::string& why);
    // Kills the child's process group and reaps the child; its wait status.
    int KillAndReap();

    std::string name_;
    modules::ModuleDescription description_;
    pid_t pid_;
    Channel channel_;
    int answerTimeoutMs_;
    Kernel* kernel_ = nullptr;
    ObjectId id_ = 0;
    KernelGateTable gates_{};
    std::list<std::vector<EntryPair>> entryTables_;  // the kernel keeps pointers into these
    std::string crash_;
    bool ended_ = false;
    // A reply wait the kernel suspended: the call, kept as served, to be made again on resume.
    struct SuspendedWait {
        int32_t callClass = 0;
        int32_t function = 0;
        const CallShape* shape = nullptr;
        KernelWord block[kFrameArguments] = {};
    };
    std::optional<SuspendedWait> suspended_;
    FrameHead head_{};
    std::vector<uint8_t> payload_;
    std::vector<uint8_t> local_[2];
    std::vector<uint8_t> answer_;
};

}  // namespace host::isolation
