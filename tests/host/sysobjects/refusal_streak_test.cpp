// A flood of like refusals is one log line as it starts and one with its count as it ends.
#include "sysobjects/service_manager.h"
#include "system_object_fixture.h"

namespace {

using host::sysobjects::ServiceManager;
namespace wire = host::wire;
constexpr uint32_t kRegisterSelector =
    wire::SelectorOf(wire::kServiceManager, "RegisterServiceEntry");
constexpr uint32_t kCleanUpSelector =
    wire::SelectorOf(wire::kServiceManager, "CleanUpServiceEntriesOf");

class RefusalStreakTest : public SystemObjectFixture {
  protected:
    RefusalStreakTest() {
        manager_.AddToKernel();
        AddPeer();
    }
    // Each refusal has the same selector and bytes, so one call adds `times` like refusals to a
    // streak. Calls that differ in either start a streak of their own.
    void Refused(int times, std::vector<uint8_t> bytes, uint32_t selector) {
        for (int i = 0; i < times; ++i) {
            Ask(manager_.Id(), selector, bytes);
        }
    }
    ServiceManager manager_{kernel_};
};

TEST_F(RefusalStreakTest, EachStreakIsOneLineAndItsCountWhenItEnds) {
    // One word is 4 bytes, far short of the 140 a registration needs, so the log line says
    // "request 4 of 4 bytes": selector 4, size 4.
    const std::vector<uint8_t> shortRegistration = Bytes({9});
    const std::string registrationRefused = "VServiceManager: request 4 of 4 bytes from object " +
                                            std::to_string(peer_) +
                                            " (Peer) refused with status 3: not a 140-byte "
                                            "registration with a NUL-terminated name";
    Refused(1000, shortRegistration, kRegisterSelector);
    // Another request refused: a streak of its own.
    Refused(1, Bytes({10, peer_ + 1}), kCleanUpSelector);
    // Three words take 12 bytes and the name with its zero padding the other 128, which makes the
    // 140 bytes that are accepted.
    std::vector<uint8_t> good = Bytes({9, peer_, 4}, "Walker.Move.VCommandVectorData.S");
    good.resize(140, 0);
    Refused(2, shortRegistration, kRegisterSelector);
    Ask(manager_.Id(), kRegisterSelector, good);  // accepted: the streak ends
    // The text equals that of the streak before, yet it is logged afresh because an accepted
    // request came between.
    Refused(1, shortRegistration, kRegisterSelector);
    Refused(3, Bytes({10, peer_ + 1}), kCleanUpSelector);
    // No later request ends the last streak, so its count would be missing from the log without
    // this call.
    manager_.EndLogStreak();

    const std::string cleanUpRefused =
        "VServiceManager: request 5 of 8 bytes from object " + std::to_string(peer_) +
        " (Peer) refused with status 3: not an 8-byte clean-up request";
    // The count includes the refusal already logged: 1000 refusals give the first line and "(1000
    // times in a row)". A streak of one gives its line alone, as the single clean-up and the
    // single registration after the accepted one show.
    const std::vector<std::string> expected = {
        registrationRefused, registrationRefused + " (1000 times in a row)", cleanUpRefused,
        registrationRefused, registrationRefused + " (2 times in a row)",    registrationRefused,
        cleanUpRefused,      cleanUpRefused + " (3 times in a row)",
    };
    EXPECT_EQ(LogLines(), expected);
}

}  // namespace
