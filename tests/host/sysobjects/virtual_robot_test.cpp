/*
 * Sends raw requests from a peer to a virtual robot in a host kernel, then checks reply words,
 * joint state and log lines. Selector 4 turns a locator into a primitive id, which then goes first
 * in the payload of the selector 9 requests that start, configure or read a joint. Malformed
 * variants differ from a good request in one detail, so a refusal can be pinned to that detail.
 * The last tests attach an effector, which handles selectors and replies that the robot does not
 * serve itself.
 */
#include "sysobjects/virtual_robot.h"

#include "system_object_fixture.h"

namespace {

using host::JointBank;
using namespace host::sysobjects;

// The locator sits in a 128-byte field behind one word, so a request is 4 + 128 = 132 bytes. The
// zero padding ends any locator of up to 127 characters with a NUL.
std::vector<uint8_t> OpenRequest(const std::string& locator) {
    return Bytes({1024}, locator, 132);
}

// The declared payloadSize is written as given, not worked out from the payload, so a test can
// claim sizes that are too small, too large or negative.
std::vector<uint8_t> PrimitiveRequest(int32_t code, std::initializer_list<int32_t> payload,
                                      int32_t payloadSize) {
    // Eight words make a 32-byte head, which leaves 224 - 32 = 192 bytes for the payload field.
    std::vector<uint8_t> bytes = Bytes({1027, 1, code, -1, -1, 0, payloadSize, 0});
    const std::vector<uint8_t> words = Bytes(payload);
    bytes.insert(bytes.end(), words.begin(), words.end());
    bytes.resize(224, 0);
    return bytes;
}

class VirtualRobotTest : public SystemObjectFixture {
  protected:
    // Ask sends from the peer's id, which stays -1 until AddPeer has run.
    VirtualRobotTest() {
        robot_.AddToKernel();
        AddPeer();
    }
    // The kernel is a member of the base class, so it is built before the robot and destroyed
    // after it.
    VirtualRobot robot_{kernel_};
};

TEST_F(VirtualRobotTest, OpensEachJointByItsLocator) {
    for (std::size_t i = 0; i < JointBank::kJointCount; ++i) {
        const Answer answer =
            Ask(robot_.Id(), 4, OpenRequest(std::string(JointBank::kLocators[i])), 3);
        EXPECT_EQ(answer.words, (std::vector<int32_t>{1025, 0, JointBank::PrimitiveIdOf(i)}));
    }
}

TEST_F(VirtualRobotTest, RefusedOpensGiveAStatusAndIdMinusOne) {
    // 4 + 128 bytes is the right total, but the text fills its field and leaves no room for a NUL.
    std::vector<uint8_t> unterminated = Bytes({1024}, std::string(128, 'P'));
    struct Case {
        std::vector<uint8_t> request;
        int32_t status;
    };
    // In order: a locator no joint has, an empty one, one without a NUL, a request one byte short
    // of 132, and a wrong first word.
    const std::vector<Case> cases = {
        {OpenRequest("PRM:/r4/c1-Joint2:49"), kUnknownLocator},
        {OpenRequest(""), kMalformedRequest},
        {unterminated, kMalformedRequest},
        {Bytes({1024}, "PRM:/r4/c1-Joint2:41", 131), kMalformedRequest},
        {Bytes({1023}, "PRM:/r4/c1-Joint2:41", 132), kMalformedRequest},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        robot_.EndLogStreak();  // like refusals in a row would be one line
        log_.str("");
        const Answer answer = Ask(robot_.Id(), 4, cases[i].request, 3);
        EXPECT_EQ(answer.words, (std::vector<int32_t>{1025, cases[i].status, -1})) << "case " << i;
        EXPECT_EQ(LogLines().size(), 1u) << "case " << i;
    }
}

TEST_F(VirtualRobotTest, PrimitiveRequestsDriveTheJoint) {
    const int32_t id = JointBank::PrimitiveIdOf(5);
    // The angle is set directly in the joint, so that the reading below has a distinctive value to
    // bring back.
    robot_.Joints()[5].angle = 1234567;
    EXPECT_EQ(Ask(robot_.Id(), 9, PrimitiveRequest(8, {id}, 4)).words,
              (std::vector<int32_t>{1027, 0}));
    // Six 16-bit parameters behind the id: 1, 2, 3, 4, 5, 6.
    EXPECT_EQ(
        Ask(robot_.Id(), 9, PrimitiveRequest(11, {id, 0x00020001, 0x00040003, 0x00060005}, 16))
            .words[1],
        0);
    // Twelve words are asked for because the reading starts at word 8, beyond the two words Ask
    // takes by default.
    const Answer reading = Ask(robot_.Id(), 9, PrimitiveRequest(14, {id}, 4), 12);
    EXPECT_EQ(reading.words[1], 0);
    EXPECT_EQ(reading.words[8], 1234567) << "the reading's first word is the angle";
    EXPECT_TRUE(robot_.Joints()[5].servoOn);
    // The low half of each word comes first: 0x00020001 yields 1, then 2. With the 4-byte id, the
    // six parameters make up the 16 bytes declared.
    EXPECT_EQ(robot_.Joints()[5].servoParameters, (std::array<uint16_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(robot_.Joints()[4].servoOn);
}

TEST_F(VirtualRobotTest, RefusesUnknownCodesAndPrimitivesAndMalformedRequests) {
    const int32_t id = JointBank::PrimitiveIdOf(0);
    const int32_t id3 = JointBank::PrimitiveIdOf(3);
    std::vector<uint8_t> shortRequest = PrimitiveRequest(8, {id}, 4);
    // Everything in this request is valid except its length, one byte under 224.
    shortRequest.resize(223);
    // Each refusal is one line; a refused servo request says which servo and, when the request
    // names one, which joint.
    struct Case {
        std::vector<uint8_t> request;
        int32_t status;
        std::string why;
    };
    const std::vector<Case> cases = {
        {PrimitiveRequest(9, {id}, 4), kUnknownCode, "unknown request code 9"},
        {PrimitiveRequest(8, {JointBank::PrimitiveIdOf(12)}, 4), kUnknownPrimitive,
         "servo start: unknown primitive id " + std::to_string(JointBank::PrimitiveIdOf(12))},
        {PrimitiveRequest(11, {-1}, 16), kUnknownPrimitive,
         "servo configuration: unknown primitive id -1"},
        {PrimitiveRequest(14, {-1}, 4), kUnknownPrimitive, "unknown primitive id -1"},
        {PrimitiveRequest(11, {id3}, 4), kMalformedRequest,
         "servo configuration of joint j3 (PRM:/r2/c1-Joint2:21): payload of 4 bytes for code 11"},
        {PrimitiveRequest(8, {id}, 193), kMalformedRequest,
         "servo start: payload of 193 bytes for code 8"},
        {PrimitiveRequest(8, {id}, -4), kMalformedRequest,
         "servo start: payload of -4 bytes for code 8"},
        {shortRequest, kMalformedRequest, "not a 224-byte primitive request"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        robot_.EndLogStreak();  // like refusals in a row would be one line
        log_.str("");
        EXPECT_EQ(Ask(robot_.Id(), 9, cases[i].request).words[1], cases[i].status) << "case " << i;
        const std::vector<std::string> lines = LogLines();
        ASSERT_EQ(lines.size(), 1u) << "case " << i;
        // Only the end of the line is compared, so the text in front of the status is left open.
        EXPECT_TRUE(lines[0].ends_with("refused with status " + std::to_string(cases[i].status) +
                                       ": " + cases[i].why))
            << lines[0];
    }
    // A refusal must leave the joints as they were, including the two that the refused requests
    // named.
    EXPECT_FALSE(robot_.Joints()[0].servoOn);
    EXPECT_EQ(robot_.Joints()[3].servoParameters, (std::array<uint16_t, 6>{}));
}

TEST_F(VirtualRobotTest, EachCodeTakesPayloadsFromItsExactSizeToTheField) {
    const int32_t id = JointBank::PrimitiveIdOf(2);
    // Codes 8 and 14 need just the 4-byte id; code 11 needs the id and six 16-bit parameters, 4 +
    // 12 = 16 bytes.
    const struct { int32_t code, needed; } codes[] = {{8, 4}, {11, 16}, {14, 4}};
    for (const auto& c : codes) {
        // For code 11 this tries 15, 16, 192 and 193 bytes: both edges of the accepted range and
        // the first value outside each.
        const struct {
            int32_t payloadSize, status;
        } sizes[] = {
            {c.needed - 1, kMalformedRequest}, {c.needed, 0}, {192, 0}, {193, kMalformedRequest}};
        for (const auto& s : sizes) {
            // EndLogStreak is not needed here, since no two refusals in a row share both code and
            // size.
            log_.str("");
            EXPECT_EQ(Ask(robot_.Id(), 9, PrimitiveRequest(c.code, {id, 0, 0, 0}, s.payloadSize))
                          .words[1],
                      s.status)
                << "code " << c.code << ", payload " << s.payloadSize;
            EXPECT_EQ(LogLines().size(), s.status == 0 ? 0u : 1u) << "code " << c.code;
        }
    }
}

TEST_F(VirtualRobotTest, FurtherOperationsAreAcceptedOnceChecked) {
    EXPECT_EQ(Ask(robot_.Id(), 5, Bytes({1025, 1, 9})).words, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(Ask(robot_.Id(), 5, Bytes({1025, 1})).words[1], kMalformedRequest);
    // Drops what the refused request above logged, so the empty-log check covers the sends alone.
    log_.str("");
    for (const uint32_t selector : {6u, 7u, 8u}) {
        EXPECT_EQ(kernel_.Send(peer_, robot_.Id(), selector,
                               Bytes({1026, 0, 0, 1, 8}, "", 148).data(), 148),
                  0);
    }
    EXPECT_EQ(kernel_.Send(peer_, robot_.Id(), 10, PrimitiveRequest(3, {}, 0).data(), 224), 0);
    kernel_.Run();
    EXPECT_EQ(log_.str(), "");
    // These repeat the accepted sends with one value changed: a last word of 9 for 8, and a
    // payload size of 200, over the 192-byte field. A send brings back no answer words, so the log
    // shows the refusal.
    kernel_.Send(peer_, robot_.Id(), 6, Bytes({1026, 0, 0, 1, 9}, "", 148).data(), 148);
    kernel_.Send(peer_, robot_.Id(), 10, PrimitiveRequest(3, {}, 200).data(), 224);
    kernel_.Run();
    EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(VirtualRobotTest, TheEffectorsSelectorsAndAnswersGoToTheEffector) {
    host::CallbackObject effector;
    std::vector<host::ObjectId> reachedAs;
    std::vector<int32_t> answers;
    host::CallbackObject subject;
    const host::ObjectId subjectId = kernel_.AddBuiltin("Subject", subject);
    subject.SetEntry(4, [&](const host::Delivery&) {
        const int32_t reply[2] = {2, 42};
        kernel_.Reply(subjectId, reply, sizeof reply);
    });
    // The effector sends under the robot's id, so the subject's reply is addressed to the robot
    // and has to be passed on to the effector's reply handler.
    effector.SetEntry(20, [&](const host::Delivery& delivery) {
        reachedAs.push_back(delivery.to);
        ReplyHandle handle{};
        kernel_.SendForReply(robot_.Id(), subjectId, 4, "x", 1, &handle);
    });
    // Byte 4 is the low byte of the reply's second word, hence 42.
    effector.SetReplyHandler(
        [&](const host::ReplyDelivery& reply) { answers.push_back(reply.data[4]); });
    EXPECT_EQ(kernel_.Send(peer_, robot_.Id(), 20, "x", 1), host::kUnknownSelector)
        << "no effector yet";
    robot_.AttachEffector(effector);
    EXPECT_EQ(kernel_.Send(peer_, robot_.Id(), 20, "x", 1), 0);
    // Attaching an effector opens only the selectors it has entries for; 21 has none.
    EXPECT_EQ(kernel_.Send(peer_, robot_.Id(), 21, "x", 1), host::kUnknownSelector);
    kernel_.Run();
    EXPECT_EQ(reachedAs, (std::vector<host::ObjectId>{robot_.Id()}));
    EXPECT_EQ(answers, (std::vector<int32_t>{42}));
}

// The effector claims selectors 4 and 9, which the robot serves itself. Its counter must stay at 0
// while both requests still get the robot's own answers.
TEST_F(VirtualRobotTest, AnEffectorCannotTakeOverTheJointRequests) {
    host::CallbackObject effector;
    int taken = 0;
    effector.SetEntry(4, [&](const host::Delivery&) { ++taken; });
    effector.SetEntry(9, [&](const host::Delivery&) { ++taken; });
    robot_.AttachEffector(effector);
    EXPECT_EQ(Ask(robot_.Id(), 4, OpenRequest("PRM:/r4/c1-Joint2:41"), 3).words,
              (std::vector<int32_t>{1025, 0, JointBank::PrimitiveIdOf(0)}));
    EXPECT_EQ(Ask(robot_.Id(), 9, PrimitiveRequest(8, {JointBank::PrimitiveIdOf(0)}, 4)).words[1],
              0);
    EXPECT_EQ(taken, 0);
    EXPECT_TRUE(robot_.Joints()[0].servoOn);
}

}  // namespace
