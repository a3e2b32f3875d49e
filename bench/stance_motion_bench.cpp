// The whole stance motion on the host: kernel, system objects, the loaded object and the
// effector, from initialise to destroy, with the trace, capture and plot written.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "quadsim/simulator.h"

namespace {

void BM_WholeStanceMotion(benchmark::State& state) {
    const std::string out =
        (std::filesystem::temp_directory_path() / "quadsim_bench_motion").string();
    const std::vector<std::string_view> arguments = {"--out", out};
    for (auto _ : state) {
        std::istringstream in;
        std::ostringstream console, errors;
        if (host::sim::Main(arguments, {in, console, errors}) != 0) {
            state.SkipWithError("the simulation failed");
            break;
        }
    }
    std::filesystem::remove_all(out);
}
BENCHMARK(BM_WholeStanceMotion)->Unit(benchmark::kMillisecond);

}  // namespace
