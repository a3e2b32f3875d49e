#include "sandbox.h"

#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/net.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <vector>

#include "object_child.h"

namespace host::isolation {
namespace {

#if defined(__x86_64__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#elif defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABIO32
constexpr uint32_t kArchitecture = AUDIT_ARCH_MIPSEL;
#else
constexpr uint32_t kArchitecture = 0;  // no filter for a target not listed here
#endif

// The sanitizer builds (address and undefined behaviour together, in this project).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizers = true;
#else
constexpr bool kSanitizers = false;
#endif
#else
constexpr bool kSanitizers = false;
#endif

// What a rule lets through: the call with any arguments, or only when its first argument is
// one of two values.
enum class When {
    Always,
    OnTheSocket,           // the first argument is the child's socket
    OnStandardOutput,      // standard output or standard error
    OnItself,              // the child's own process id
    SendOrReceiveMessage,  // socketcall's sendmsg or recvmsg
};
enum class Answer { Allow, Refuse };  // Refuse: fails with EPERM, the process goes on

struct Rule {
    long call;
    When when;
    Answer answer;
};

// The allow-list. Every call not here ends the process (SIGSYS). The child reaches the kernel
// only through its socket; what it maps comes over the socket as descriptors; its heap is its
// own memory; its diagnostic text goes to standard output as on the robot.
constexpr Rule kRules[] = {
    // Its line to the kernel.
    {SYS_sendmsg, When::OnTheSocket, Answer::Allow},
    {SYS_recvmsg, When::OnTheSocket, Answer::Allow},
#ifdef SYS_sendto
    {SYS_sendto, When::OnTheSocket, Answer::Allow},
#endif
#ifdef SYS_recvfrom
    {SYS_recvfrom, When::OnTheSocket, Answer::Allow},
#endif
#ifdef SYS_poll
    {SYS_poll, When::Always, Answer::Allow},  // a wait on its own descriptors
#endif
    {SYS_ppoll, When::Always, Answer::Allow},
#ifdef SYS_ppoll_time64
    {SYS_ppoll_time64, When::Always, Answer::Allow},
#endif
    // Anonymous memory as a descriptor (no file behind it), bounded by the descriptor limit.
    {SYS_memfd_create, When::Always, Answer::Allow},
#ifdef SYS_socketcall
    {SYS_socketcall, When::SendOrReceiveMessage, Answer::Allow},  // 32-bit x86 has only this
#endif
    {SYS_close, When::Always, Answer::Allow},  // a region's descriptor once mapped
    // Memory: views of regions, heap blocks, the allocator.
    {SYS_mmap, When::Always, Answer::Allow},
#ifdef SYS_mmap2
    {SYS_mmap2, When::Always, Answer::Allow},
#endif
    {SYS_munmap, When::Always, Answer::Allow},
    {SYS_mremap, When::Always, Answer::Allow},
    {SYS_mprotect, When::Always, Answer::Allow},
    {SYS_madvise, When::Always, Answer::Allow},
    {SYS_brk, When::Always, Answer::Allow},
    {SYS_futex, When::Always, Answer::Allow},
#ifdef SYS_futex_time64
    {SYS_futex_time64, When::Always, Answer::Allow},
#endif
    // Diagnostic text. The undefined-behaviour sanitizer tests whether memory is readable by
    // writing it into a pipe of its own: in that build any descriptor.
    {SYS_write, kSanitizers ? When::Always : When::OnStandardOutput, Answer::Allow},
    {SYS_writev, When::OnStandardOutput, Answer::Allow},
    // Time.
    {SYS_clock_gettime, When::Always, Answer::Allow},
#ifdef SYS_clock_gettime64
    {SYS_clock_gettime64, When::Always, Answer::Allow},
#endif
    {SYS_gettimeofday, When::Always, Answer::Allow},
    {SYS_clock_nanosleep, When::Always, Answer::Allow},
#ifdef SYS_clock_nanosleep_time64
    {SYS_clock_nanosleep_time64, When::Always, Answer::Allow},
#endif
    {SYS_nanosleep, When::Always, Answer::Allow},
    {SYS_sched_yield, When::Always, Answer::Allow},
    // Signals to itself (abort, a fault's default action) and the end.
    {SYS_rt_sigaction, When::Always, Answer::Allow},
    {SYS_rt_sigprocmask, When::Always, Answer::Allow},
    {SYS_rt_sigreturn, When::Always, Answer::Allow},
#ifdef SYS_sigreturn
    {SYS_sigreturn, When::Always, Answer::Allow},
#endif
    {SYS_sigaltstack, When::Always, Answer::Allow},
    {SYS_restart_syscall, When::Always, Answer::Allow},
    {SYS_getpid, When::Always, Answer::Allow},
    {SYS_gettid, When::Always, Answer::Allow},
    {SYS_kill, When::OnItself, Answer::Allow},
    {SYS_tgkill, When::OnItself, Answer::Allow},
    {SYS_exit, When::Always, Answer::Allow},
    {SYS_exit_group, When::Always, Answer::Allow},
// What the C library asks of a stream before its first output: refused, it takes defaults.
#ifdef SYS_fstat
    {SYS_fstat, When::Always, Answer::Refuse},
#endif
#ifdef SYS_fstat64
    {SYS_fstat64, When::Always, Answer::Refuse},
#endif
#ifdef SYS_newfstatat
    {SYS_newfstatat, When::Always, Answer::Refuse},
#endif
#ifdef SYS_fstatat64
    {SYS_fstatat64, When::Always, Answer::Refuse},
#endif
    {SYS_statx, When::Always, Answer::Refuse},
    {SYS_ioctl, When::Always, Answer::Refuse},
    {SYS_lseek, When::Always, Answer::Refuse},
#ifdef SYS__llseek
    {SYS__llseek, When::Always, Answer::Refuse},
#endif
};

// Only in the sanitizer builds: the pipe of that readability test.
constexpr Rule kSanitizerRules[] = {
    {SYS_pipe2, When::Always, Answer::Allow},
#ifdef SYS_pipe
    {SYS_pipe, When::Always, Answer::Allow},
#endif
};

constexpr uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
constexpr uint32_t kFirstArgument = offsetof(seccomp_data, args);  // its low word (little-endian)

sock_filter Statement(uint16_t code, uint32_t k) {
    return BPF_STMT(code, k);
}
sock_filter Jump(uint32_t k, uint8_t ifEqual, uint8_t ifNot) {
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, ifEqual, ifNot);
}

// The two values a rule's first argument may take, when it looks at it.
bool ArgumentValues(When when, uint32_t* first, uint32_t* second) {
    switch (when) {
        case When::Always:
            return false;
        case When::OnTheSocket:
            *first = *second = kChildSocket;
            return true;
        case When::OnStandardOutput:
            *first = STDOUT_FILENO;
            *second = STDERR_FILENO;
            return true;
        case When::OnItself:
            *first = *second = static_cast<uint32_t>(getpid());
            return true;
        case When::SendOrReceiveMessage:
            *first = SYS_SENDMSG;
            *second = SYS_RECVMSG;
            return true;
    }
    return false;
}

std::vector<sock_filter> Program() {
    std::vector<sock_filter> program = {
        Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        Jump(kArchitecture, 1, 0),
        Statement(BPF_RET | BPF_K, kKill),
        Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
#if defined(__x86_64__)
    // The x32 numbering of the same calls.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1));
    program.push_back(Statement(BPF_RET | BPF_K, kKill));
#endif
    std::vector<Rule> rules(std::begin(kRules), std::end(kRules));
    if (kSanitizers) {
        rules.insert(rules.end(), std::begin(kSanitizerRules), std::end(kSanitizerRules));
    }
    for (const Rule& rule : rules) {
        const uint32_t action = rule.answer == Answer::Allow
                                    ? SECCOMP_RET_ALLOW
                                    : SECCOMP_RET_ERRNO | (static_cast<uint32_t>(EPERM) & 0xffff);
        uint32_t first = 0;
        uint32_t second = 0;
        if (!ArgumentValues(rule.when, &first, &second)) {
            program.push_back(Jump(static_cast<uint32_t>(rule.call), 0, 1));
            program.push_back(Statement(BPF_RET | BPF_K, action));
            continue;
        }
        // Five steps past the match; each ends in a return, so A still holds the number after.
        program.push_back(Jump(static_cast<uint32_t>(rule.call), 0, 5));
        program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, kFirstArgument));
        program.push_back(Jump(first, 2, 0));
        program.push_back(Jump(second, 1, 0));
        program.push_back(Statement(BPF_RET | BPF_K, kKill));
        program.push_back(Statement(BPF_RET | BPF_K, action));
    }
    program.push_back(Statement(BPF_RET | BPF_K, kKill));
    return program;
}

bool InstallFilter(std::vector<sock_filter> program) {
    if (kArchitecture == 0) {
        errno = ENOSYS;
        return false;
    }
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}

void LimitTo(int resource, rlim_t limit) {
    const rlimit value{limit, limit};
    if (setrlimit(resource, &value) != 0) {
        _exit(kChildNoSandbox);
    }
}

// The bytes of address space the process holds now.
rlim_t AddressSpaceInUse() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) {
        _exit(kChildNoSandbox);
    }
    std::fclose(statm);
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

FilterState EnterSandbox(pid_t parent) {
    if (geteuid() == 0) {
        const gid_t group = kChildUser;
        if (setgroups(1, &group) != 0 || setresgid(group, group, group) != 0 ||
            setresuid(kChildUser, kChildUser, kChildUser) != 0) {
            _exit(kChildNoSandbox);
        }
    }
    // A change of user clears the death signal and the dumpable flag, so they come after it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 ||
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        _exit(kChildNoSandbox);
    }
    if (getppid() != parent) {
        _exit(kChildLostKernel);
    }
    LimitTo(RLIMIT_NOFILE, kChildOpenFiles);
    LimitTo(RLIMIT_CORE, 0);
    LimitTo(RLIMIT_CPU, kChildCpuSeconds);
    if (AddressSpaceLimited()) {
        LimitTo(RLIMIT_AS, AddressSpaceInUse() + kChildExtraAddressSpace);
    }
    if (InstallFilter(Program())) {
        return FilterState::Installed;
    }
    // qemu-user has no seccomp for its guest (EINVAL); a kernel without it gives EINVAL too.
    if (errno == EINVAL || errno == ENOSYS) {
        return FilterState::Unavailable;
    }
    _exit(kChildNoSandbox);
}

bool SystemCallFilterAvailable() {
    const pid_t probe = fork();
    if (probe == 0) {
        const std::vector<sock_filter> allowAll = {Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
        _exit(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && InstallFilter(allowAll) ? 0 : 1);
    }
    int status = 0;
    return probe > 0 && waitpid(probe, &status, 0) == probe && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool AddressSpaceLimited() {
    return !kSanitizers;
}

}  // namespace host::isolation
