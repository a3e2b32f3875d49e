// The exact bytes of trace.csv and capture.jsonl for three settings. A change to either file must
// be a deliberate one: whoever makes it updates the digests here and says why in the commit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sha256.h"
#include "simulator_run.h"

namespace {

using test_support::Sha256Hex;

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
};

TEST(OutputDigestTest, TraceAndCaptureAreByteIdentical) {
    const DigestCase cases[] = {
        {"defaults",
         {},
         "3a91f074561f39e0420a54fb43a931484cbc2a2748f2d7fc737c8f1d29271497",
         "4ac0e8c995ed877de0c3ae1197922b5b998c00f9d84bc5331280766483eb8e7b"},
        {"angles_and_period",
         {"--initial-angles", "10,20,30,10,20,30,-10,20,30,-10,20,30", "--frame-ms", "4"},
         "731f0593fe2577ba676261eaa1600fad78e4e9742e908983b10a7dc30b4dbef0",
         "542fdec9eabf3a79d702832aa15ea55f3857f7ccad5c3318a6a500d52d93615f"},
        {"two_starts_connect_after_start",
         {"--starts", "2", "--connect-after-start"},
         "f17beb1043e227b587749cad2f224449d59ae765bf89e28fd9cdff4adec1f2b4",
         "24384f19ee0d02bbcf77b253e96a26aa95b2d6c844bc5b756da42ef1cc280b67"},
    };
    for (const DigestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const simulator_test::SimulatorRun run = simulator_test::RunSimulator(c.name, c.settings);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Sha256Hex(run.traceText), c.trace);
        EXPECT_EQ(Sha256Hex(run.captureText), c.capture);
    }
}

}  // namespace
