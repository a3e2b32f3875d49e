// The probe object booted on a fresh kernel with a console of strings, a temporary sandbox
// directory, and the requests the object sent read back from the kernel's capture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "booted_object.h"
#include "probe_program.h"

// A directory of its own for one test, removed with everything in it.
class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// One Call as the kernel captured it.
struct CapturedCall {
    int32_t to;
    uint32_t selector;
    std::vector<uint8_t> bytes;

    int32_t Word(std::size_t offset) const;
};

class BootedProbe {
  public:
    explicit BootedProbe(uint32_t minimumHeapRequest = 16384)
        : booted_(probe_program::Module(), minimumHeapRequest) {
        booted_.Kernel().SetConsole(&consoleIn_, &consoleOut_);
    }
    void Boot() { booted_.Boot(); }

    host::Kernel& Kernel() { return booted_.Kernel(); }
    host::ObjectId Id() const { return booted_.Id(); }
    std::string Log() const { return booted_.Log(); }
    std::istringstream& ConsoleIn() { return consoleIn_; }
    std::string ConsoleOut() const { return consoleOut_.str(); }
    // The Calls the object made to `target` with `selector` so far, in order.
    std::vector<CapturedCall> CallsTo(int32_t target, uint32_t selector) const;

  private:
    std::istringstream consoleIn_;
    std::ostringstream consoleOut_;
    BootedObject booted_;
};
