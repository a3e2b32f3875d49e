// One directory that every path is resolved inside: no path, whether through "..", an absolute
// name or a symbolic link, reaches anything outside it. A leading "/" names the sandbox's root.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace host::fs {

// How a path is resolved beneath the root: by the kernel (openat2), falling back to the walk one
// component at a time where the kernel lacks it (Linux before 5.6, qemu-user) or keeps giving
// EAGAIN (renames racing the lookup), or always by that walk.
enum class Resolution { kKernel, kStepwise };

class Sandbox {
  public:
    // Creates the directory when it is missing.
    explicit Sandbox(const std::filesystem::path& root,
                     Resolution resolution = Resolution::kKernel);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Why the root could not be opened; empty when it is usable.
    const std::string& Problem() const { return problem_; }

    // Opens `path` with the host's open(2) `flags` (and mode 0644 on creation); the descriptor, or
    // -1 with errno set (EXDEV for a path that leads outside).
    int Open(const char* path, int flags) const;
    // stat(2) of `path`; false with errno set.
    bool Stat(const char* path, struct stat* info) const;

  private:
    int rootFd_ = -1;
    // Cleared at the first ENOSYS: the kernel will not learn openat2 while we run.
    mutable bool kernelResolves_;
    std::string problem_;
};

// The status for an errno of the host's file calls.
int32_t StatusFromErrno(int error);

}  // namespace host::fs
