// The exact bytes of trace.csv and capture.jsonl for three settings, and of joints.svg. A change to
// any of them must be a deliberate one: whoever makes it updates the digests here and says why in
// the commit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "first_difference.h"
#include "motion_figures.h"
#include "robot/degrees.h"
#include "sha256.h"
#include "simulator_run.h"

namespace {

using test_support::Sha256Hex;
namespace motion = test_support::motion;

TEST(Sha256Test, KnownDigests) {
    // Empty, one block, and a message whose padding needs a second block.
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

struct DigestCase {
    const char* name;
    std::vector<std::string> settings;
    const char* trace;
    const char* capture;
    // The motion the trace must show, so that a changed trace says which line changed.
    motion::Degrees initialDegrees = {};
    uint32_t starts = 1;
    uint64_t framePeriodMs = motion::kDefaultFramePeriodMs;
};

motion::Angles Readings(const motion::Degrees& degrees) {
    motion::Angles angles{};
    for (std::size_t j = 0; j < angles.size(); ++j) {
        angles[j] = host::MicroRadiansOf(degrees[j]);
    }
    return angles;
}

TEST(OutputDigestTest, TraceAndCaptureAreByteIdentical) {
    const DigestCase cases[] = {
        {"defaults",
         {},
         "3a91f074561f39e0420a54fb43a931484cbc2a2748f2d7fc737c8f1d29271497",
         "76210274d896da3818fef8753d524a2823bc54efcce68021a1d414c90778de11"},
        {"angles_and_period",
         {"--initial-angles", "10,20,30,10,20,30,-10,20,30,-10,20,30", "--frame-ms", "4"},
         "731f0593fe2577ba676261eaa1600fad78e4e9742e908983b10a7dc30b4dbef0",
         "298e4a58da7527f88c5d26f308e904a5cdc36da62de997d2a51db971720a9140",
         {10, 20, 30, 10, 20, 30, -10, 20, 30, -10, 20, 30},
         1,
         4},
        {"two_starts_connect_after_start",
         {"--starts", "2", "--connect-after-start"},
         "9755330c4de1a9eeaf7e28830114e8fb972a1bb416af141926c2c5d466c391a2",
         "6b57ac453fb3a22b357046f34fe178e13e6e8ceb2041bde778c975f30b565428",
         {},
         2},
    };
    for (const DigestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const simulator_test::SimulatorRun run = simulator_test::RunSimulator(c.name, c.settings);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string traceChange = test_support::FirstDifference(
            motion::TraceText(Readings(c.initialDegrees), c.starts, c.framePeriodMs),
            run.traceText);
        EXPECT_EQ(traceChange, "") << "the trace is not the motion of the posture table";
        EXPECT_EQ(Sha256Hex(run.traceText), c.trace) << traceChange;
        EXPECT_EQ(Sha256Hex(run.captureText), c.capture);
    }
}

// The plot is formatted by hand for speed: its bytes as they were, over both grid steps, negative
// and positive angles, and another frame period.
TEST(OutputDigestTest, TheJointPlotIsByteIdentical) {
    const struct {
        const char* name;
        std::vector<std::string> settings;
        const char* plot;
    } cases[] = {
        {"plot_defaults", {}, "71dd74aa3fac1355237c2ec8eeeef42f27894682ca2e754971b5ecc642834314"},
        {"plot_angles_and_period",
         {"--initial-angles", "10,20,30,10,20,30,-10,20,30,-10,20,30", "--frame-ms", "4"},
         "6b8f8801fe007ff7db6a92b3b634c2250cebc438a6141beae90ed7d01c6dc1b1"},
        {"plot_wide_angles",
         {"--initial-angles", "-170,170,-170,170,-170,170,0,0,0,90,-90,45"},
         "15f93a304dafa5a3609dc15e2a5ddcc5a27434f8e30a00aa0527aa088530e4aa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> settings = c.settings;
        settings.insert(settings.end(), {"--no-mcap", "--no-viewer"});
        const simulator_test::SimulatorRun run = simulator_test::RunSimulator(c.name, settings);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Sha256Hex(run.plotText), c.plot);
    }
}

}  // namespace
