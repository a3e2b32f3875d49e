// The kernel's lines in the host log. Every refusal writes one, so a failing status always has
// its reason next to it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace host {

class KernelLog {
  public:
    explicit KernelLog(std::ostream* stream) : stream_(stream) {}

    void Line(const std::string& line) const {
        if (stream_ != nullptr) {
            *stream_ << "kernel: " << line << '\n';
        }
    }
    // Logs why and gives the status back, so a refusal is one statement.
    int32_t Refuse(int32_t status, const std::string& line) const {
        Line(line);
        return status;
    }

    // The stream itself, for parts that write their own lines and follow a change of stream.
    std::ostream*& Stream() { return stream_; }
    std::ostream* Stream() const { return stream_; }

  private:
    std::ostream* stream_;
};

}  // namespace host
