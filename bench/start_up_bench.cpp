// Start-up: `quadsim --help` against a C++ program that does nothing, each started as a fresh
// process and waited for (wall time: the loader's work is what is measured).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void BM_StartUp(benchmark::State& state, const char* program, const char* option) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* const arguments[] = {const_cast<char*>(program), const_cast<char*>(option), nullptr};
    char* const environment[] = {nullptr};
    for (auto _ : state) {
        pid_t child = 0;
        int status = 0;
        if (posix_spawn(&child, program, &actions, nullptr, arguments, environment) != 0 ||
            waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not start and exit cleanly");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK_CAPTURE(BM_StartUp, quadsim_help, QUADSIM_BINARY, "--help")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartUp, empty_program, EMPTY_PROGRAM, nullptr)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
