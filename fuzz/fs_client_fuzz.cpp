// The object's file system client against a stand-in manager whose replies come from the input:
// replies of any size and contents, handles, counts and positions no request can have produced,
// requests left unanswered, and the client's gates failing on the way. Whatever the replies, every
// call gives its result or -1 with errno set, never more bytes than it was asked for, and touches
// nothing outside the caller's buffer (the sanitizers watch that: each buffer is exactly as large
// as the call is told).
#include <sys/stat.h>

#include <cerrno>
#include <sstream>
#include <vector>

#include "expect.h"
#include "gate_fault.h"
#include "kernel/kernel.h"
#include "probe_program.h"
#include "rtsupport/system_calls.h"
#include "script.h"
#include "scripted_manager.h"

namespace {

// The gates the client uses, any of which may fail.
constexpr Gate kClientGates[] = {Gate::Call, Gate::FindObjectByName, Gate::NewSharedMemoryRegion,
                                 Gate::AllowToAttachMemoryRegion, Gate::DeleteSharedMemoryRegion};
constexpr uint32_t kRequestCodes = 6;
constexpr std::size_t kMaxReply = 600;  // a little more than any reply record, with room to spare

// A result of `fd`-level call: -1 with errno set, or within what was asked.
void ExpectResult(int result, int most, const char* call) {
    if (result == -1) {
        fuzz::Expect(errno != 0, call);
    } else {
        fuzz::Expect(result >= 0 && result <= most, call);
    }
}

int Descriptor(fuzz::Script& script) {
    return script.Byte() % 40 - 2;  // the console's, the files', beyond the table, and negatives
}

// A byte count for a transfer: up to four buffers' worth, or negative.
int Count(fuzz::Script& script) {
    return static_cast<int16_t>(script.Word16()) * 2;
}

void Transfer(fuzz::Script& script, bool reading) {
    const int fd = Descriptor(script);
    const int n = Count(script);
    const bool nullBuffer = script.Byte() % 8 == 0;
    std::vector<uint8_t> buffer(static_cast<std::size_t>(n > 0 ? n : 0));
    void* data = nullBuffer ? nullptr : buffer.data();
    errno = 0;
    const int result = reading ? rtsupport::read(fd, data, n) : rtsupport::write(fd, data, n);
    ExpectResult(result, n > 0 ? n : 0, reading ? "read" : "write");
}

void Step(fuzz::Script& script, host::Kernel& kernel, host::ObjectId self,
          ScriptedManager& manager) {
    struct stat st {};
    errno = 0;
    switch (script.Byte() % 10) {
        case 0: {
            const uint32_t code = 1 + script.Byte() % kRequestCodes;
            const auto bytes = script.Take(script.Word16() % (kMaxReply + 1));
            manager.ThenBytes(code, {bytes.begin(), bytes.end()});
            break;
        }
        case 1:
            manager.ThenNoReply(1 + script.Byte() % kRequestCodes);
            break;
        case 2:
            fuzz::PlanGateFault(script, kernel, self, kClientGates);
            break;
        case 3: {
            const std::string path = script.Text(160);
            const int fd = rtsupport::open(path.c_str(), script.Word16());
            fuzz::Expect(fd == -1
                             ? errno != 0
                             : fd >= rtsupport::kConsoleDescriptors &&
                                   fd < rtsupport::kConsoleDescriptors + rtsupport::kOpenNameSlots,
                         "open");
            break;
        }
        case 4:
            ExpectResult(rtsupport::close(Descriptor(script)), 0, "close");
            break;
        case 5:
        case 6:
            Transfer(script, script.Byte() % 2 == 0);
            break;
        case 7: {
            const int fd = Descriptor(script);
            const int32_t offset = script.Word32();
            const int result = rtsupport::lseek(fd, offset, script.Byte() % 4);
            fuzz::Expect(result >= 0 || (result == -1 && errno != 0), "lseek");
            break;
        }
        case 8:
            ExpectResult(rtsupport::fstat(Descriptor(script), &st), 0, "fstat");
            break;
        default: {
            const std::string path = script.Text(160);
            ExpectResult(rtsupport::stat(path.c_str(), script.Byte() % 2 == 0 ? &st : nullptr), 0,
                         "stat");
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ostringstream log;
    std::istringstream consoleIn;
    std::ostringstream consoleOut;
    host::Kernel kernel;
    kernel.SetLog(&log);
    kernel.SetConsole(&consoleIn, &consoleOut);
    ScriptedManager manager(kernel);
    const host::ObjectId self = kernel.Load(probe_program::Module());
    fuzz::Script script({data, size});
    while (!script.Done()) {
        Step(script, kernel, self, manager);
    }
    kernel.Unload(self);
    return 0;
}
