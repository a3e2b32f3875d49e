// Runs a program and prints its peak resident memory in KiB, then exits with its status.
//
// A process's peak counts the memory of what ran in it before exec, so a program started straight
// from the benchmark script would be charged with the script's interpreter. This one is small and
// forks (not vfork, which would lend it the caller's memory) before the program is executed.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) {
        std::fprintf(stderr, "peak_memory: %s did not run and exit\n", argv[1]);
        return 1;
    }
    std::printf("%ld\n", usage.ru_maxrss);
    return WEXITSTATUS(status);
}
