// quadsim links no DDS library: a run without --dds loads none, and a --dds run is handed to the
// program beside it that publishes, or refused with the reason when that program is not there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Outcome {
    int status;
    std::string output;
};

// `command` run by the shell, with its standard output and error.
Outcome RunShell(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(DdsHandOffTest, TheSimulatorLoadsNoDdsLibraryOfItsOwn) {
    // The loader lists what the program loads without running it.
    const Outcome listed = RunShell(std::string("LD_TRACE_LOADED_OBJECTS=1 ") + QUADSIM_BINARY);
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("libc.so"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("libddsc"), std::string::npos) << listed.output;
}

TEST(DdsHandOffTest, ADdsRunWithoutThePublishingProgramBesideItIsRefusedWithTheReason) {
    const std::filesystem::path alone = std::filesystem::path(testing::TempDir()) / "hand_off";
    std::filesystem::remove_all(alone);
    std::filesystem::create_directories(alone);
    std::filesystem::copy_file(QUADSIM_BINARY, alone / "quadsim");
    const Outcome run =
        RunShell((alone / "quadsim").string() + " --dds --out " + (alone / "out").string());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("--dds needs " + (alone / "quadsim-dds").string()), std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(alone / "out"));
    std::filesystem::remove_all(alone);
}

}  // namespace
