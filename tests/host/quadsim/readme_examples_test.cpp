// The example runs of the README and of docs/running.md do what they promise: each completes its
// motion. (A paced or DDS run is left out: it takes wall-clock time or a network.)
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simulator_run.h"

namespace {

// A build without MuJoCo (the cross build) has no body for --physics.
#ifdef QUADSIM_HAVE_MUJOCO
constexpr bool kHaveBody = true;
#else
constexpr bool kHaveBody = false;
#endif

TEST(ReadmeExamplesTest, EveryExampleRunCompletesItsMotion) {
    const std::string program = "build/host/quadsim/quadsim ";
    int examples = 0;
    for (const char* document : {"/README.md", "/docs/running.md"}) {
        std::ifstream readme(std::string(QUADSIM_SOURCE_DIR) + document);
        ASSERT_TRUE(readme) << document;
        for (std::string line; std::getline(readme, line);) {
            if (!line.starts_with(program)) {
                continue;
            }
            std::istringstream words(line.substr(program.size(), line.find('#') - program.size()));
            std::vector<std::string> settings;
            for (std::string word; words >> word;) {
                settings.push_back(word);
            }
            if (settings.empty() || settings[0] == "decode" || settings[0] == "model" ||
                line.find("--realtime") != std::string::npos ||
                line.find("--dds") != std::string::npos ||
                (!kHaveBody && line.find("--physics") != std::string::npos)) {
                continue;
            }
            ++examples;
            const simulator_test::SimulatorRun run =
                simulator_test::RunSimulator("readme_" + std::to_string(examples), settings);
            EXPECT_EQ(run.exitCode, 0) << document << ": " << line << "\n" << run.out << run.err;
        }
    }
    EXPECT_GE(examples, 3);
}

}  // namespace
