// StanceDrill against the host's system objects and effector service: what DoInit prepares, and
// how the sequencer behaves when a reading, a buffer or the observer does not do what it should.
#include "behavior/stance_drill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <sstream>

#include "behavior/angle_encoding.h"
#include "behavior/stance_drill_module.h"
#include "behavior/stance_drill_program.h"
#include "booted_object.h"
#include "comm/vsubject.h"
#include "effector/effector_service.h"
#include "motion_figures.h"
#include "peers/observer_peer.h"
#include "stdout_capture.h"
#include "sysobjects/system_objects.h"
#include "wire/connection_records.h"

namespace {

using host::LifecycleCode;
using host::effector::EffectorService;
namespace motion = test_support::motion;
// Index 1 is joint 1, the joint the tests watch to tell that the motion got as far as its last
// posture.
const int32_t kFinalJoint1 = motion::FinalAngles()[1];
const int32_t kPostureAJoint0 = motion::Encoded(stance::kPostureA)[0];
// Turns a vector index into a frame index. Moves count from 0, so move 1 is B; its first vector
// number times the frames per vector is where B begins in the effector's played frames.
const std::size_t kFirstFrameOfMoveB = motion::FirstVectorOfMove(1) * motion::kFramesPerVector;

// Boots one StanceDrill against the system objects and lets the tests drive it by lifecycle
// events, injected faults and single deliveries. The usual order is boot, arm faults, Init,
// connect, Start, then run the kernel; a fault armed later than the call it aims at has no effect.
class StanceDrillTest : public testing::Test {
  protected:
    StanceDrillTest() { systemObjects_.AddToKernel(); }

    host::Kernel& Kernel() { return object_.Kernel(); }
    StanceDrill& Drill() { return *ProgramStanceDrill(); }
    int32_t Id() const { return object_.Id(); }

    // Faults aimed at Init must be armed between the boot and the Init, so tests that need them
    // spell out both steps instead of calling this. The ASSERT leaves only this helper, not the
    // calling test.
    void BootAndInit() {
        object_.Boot();
        ASSERT_EQ(object_.Lifecycle(LifecycleCode::Init), 0);
    }
    // Runs the kernel between connecting and starting, so that the effector is already an observer
    // when Start comes. Messages sent during Start are still queued on return; a test delivers
    // them with Run or DeliverNext.
    void ConnectAndStart() {
        manager_.MakeConnections();
        Kernel().Run();
        ASSERT_TRUE(effector_.IsConnected());
        ASSERT_EQ(object_.Lifecycle(LifecycleCode::Start), 0);
    }
    // The allocation of buffer `missing` fails; the other one carries every vector.
    void PlayWithOneBufferMissing(uint32_t missing) {
        object_.Boot();
        // A fault counts gate calls from the moment it is armed, starting at 1, so `missing` 0
        // fails the first region creation and 1 the second. It has to come before Init, which
        // creates both buffers.
        Kernel().Faults().FailGate(Id(), Gate::NewSharedMemoryRegion, missing + 1,
                                   host::kOutOfMemory);
        ASSERT_EQ(object_.Lifecycle(LifecycleCode::Init), 0);
        EXPECT_NE(systemLog_.str().find("StanceDrill::NewCommandVectorData() : "
                                        "VELOR::NewCommandVectorData() FAILED 5"),
                  std::string::npos)
            << systemLog_.str();
        ConnectAndStart();
        Kernel().Run();
        EXPECT_EQ(effector_.VectorsReceived(), motion::kVectors)
            << "the first two steps go one after the other";
        ASSERT_EQ(effector_.Played().size(), motion::kFrames);
        // Move B starts where move A ended, so its first frame must hold posture A. A step lost or
        // played twice on the single buffer would shift the frames and show here.
        EXPECT_EQ(effector_.Played()[kFirstFrameOfMoveB].angles[0], kPostureAJoint0);
        EXPECT_EQ(effector_.Played().back().angles[1], kFinalJoint1);
    }
    // A ready report from an observer the subject does not know: the subject refuses it, and
    // the sequencer still takes its next step.
    void SendStrayReady() {
        // Entry 99 of the robot is not a registered observer. Send only queues the report, so the
        // sequencer takes its step when the caller delivers it.
        host::wire::ReadyReport report{};
        report.type = host::wire::kTypeReadyReport;
        report.kind = host::wire::kKindReady;
        report.observerNotify = {robot_.Id(), 99};
        ASSERT_EQ(Kernel().Send(robot_.Id(), Id(), 5, &report, host::wire::ReadyReportSize(0)), 0);
    }
    // The regions StanceDrill created, in order.
    std::vector<int32_t> DrillRegions() const {
        std::vector<int32_t> regions;
        // Reads the creations back from the event capture, whose lines follow the order of the
        // calls. With both allocations successful, index 0 is therefore buffer 0 and index 1 is
        // buffer 1.
        std::istringstream capture(object_.CaptureText());
        const std::string mark =
            "{\"event\":\"region_create\",\"oid\":" + std::to_string(object_.Id()) + ",\"rid\":";
        for (std::string line; std::getline(capture, line);) {
            // A prefix test: rfind with position 0 can match at the start of the line only. The
            // comma after the object id in the mark keeps id 1 from matching id 12, and stoi stops
            // at the first character after the region id.
            if (line.rfind(mark, 0) == 0) {
                regions.push_back(std::stoi(line.substr(mark.size())));
            }
        }
        return regions;
    }

    // The declaration order matters: systemObjects_ is built from the kernel inside object_ and
    // writes to systemLog_, and the references below it are taken from systemObjects_. Destruction
    // runs the other way, so the system objects go before the log and the kernel they use.
    BootedObject object_{StanceDrillModule()};
    std::ostringstream systemLog_;
    host::sysobjects::SystemObjects systemObjects_{Kernel(), systemLog_};
    host::sysobjects::ServiceManager& manager_ = systemObjects_.ServiceManager();
    host::sysobjects::VirtualRobot& robot_ = systemObjects_.Robot();
    EffectorService& effector_ = systemObjects_.Effector();
};

// Selectors 4 and 6 are the control entries of the subject and of the observer. The rest checks
// the prepared buffers word by word as another object sees them, and then that a second Init
// leaves them alone.
TEST_F(StanceDrillTest, InitRegistersBothServicesAndPreparesBothBuffersOnce) {
    BootAndInit();
    const auto& services = manager_.Services();
    ASSERT_EQ(services.size(), 3u) << "the two of the object and the effector's";
    EXPECT_EQ(services.at(StanceDrill::kSubjectService).entry, (host::wire::ServiceEntry{Id(), 4}));
    EXPECT_EQ(services.at(StanceDrill::kObserverService).entry,
              (host::wire::ServiceEntry{Id(), 6}));

    const std::vector<int32_t> regions = DrillRegions();
    ASSERT_EQ(regions.size(), 2u);
    for (const int32_t region : regions) {
        void* base = nullptr;
        // Attached on behalf of the robot, so the bytes are read through another object's access
        // to the region and not through StanceDrill's own pointers.
        ASSERT_EQ(Kernel().AttachMemoryRegion(robot_.Id(), region, &base), 0);
        // 192 bytes of headers are 48 words, and 12 joint records of 8 words follow: 144 words, or
        // 576 bytes. That is exactly where the first data block begins, so the copy ends before
        // any frame.
        int32_t words[192 / 4 + 12 * 8];
        std::memcpy(words, base, sizeof words);
        // The region starts with a unit header, whose first word is the region id.
        EXPECT_EQ(words[0], region);
        EXPECT_EQ(words[8], 12) << "data in use";
        for (int32_t j = 0; j < 12; ++j) {
            // Record j starts at word 48 + 8 * j. Word 1 is the primitive id, and word 5 the
            // offset of the joint's data block from the start of the region. Blocks are 128 bytes
            // apart, 16 frames of 8 bytes, so joint 11's block starts at 576 + 1408 = 1984.
            const int32_t* info = words + 48 + 8 * j;
            EXPECT_EQ(info[0], 259);
            EXPECT_EQ(info[1], host::JointBank::PrimitiveIdOf(static_cast<std::size_t>(j)));
            EXPECT_EQ(info[3], 16);
            EXPECT_EQ(info[5], 576 + 128 * j);
        }
    }

    ASSERT_EQ(object_.Lifecycle(LifecycleCode::Init), 0);
    EXPECT_EQ(DrillRegions().size(), 2u) << "a second initialise builds nothing again";
    EXPECT_NE(systemLog_.str().find("StanceDrill::DoInit() : already initialised 0"),
              std::string::npos);
}

// Calls 1 and 2 go to the service manager and call 3 opens joint 0, so the failing call 2 + 4 = 6
// is the one that opens joint 3. Init still returns 0.
TEST_F(StanceDrillTest, AJointThatFailsToOpenIsLoggedAndTheOthersAreStillOpened) {
    object_.Boot();
    // Initialise calls the service manager twice, then opens joints 0 to 11.
    Kernel().Faults().FailGate(Id(), Gate::Call, 2 + 4, host::kUnknownObject);
    ASSERT_EQ(object_.Lifecycle(LifecycleCode::Init), 0);
    EXPECT_NE(systemLog_.str().find("StanceDrill::DoInit() : VELOR::OpenPrimitive() FAILED 2"),
              std::string::npos)
        << systemLog_.str();
    void* base = nullptr;
    ASSERT_EQ(Kernel().AttachMemoryRegion(robot_.Id(), DrillRegions().at(0), &base), 0);
    int32_t primitiveIds[12];
    for (int32_t j = 0; j < 12; ++j) {
        // Byte 4 of a 32-byte joint record is its primitive id. For joint 3 that is byte 192 + 96
        // + 4 = 292 of the region.
        std::memcpy(&primitiveIds[j], static_cast<const char*>(base) + 192 + 32 * j + 4, 4);
    }
    // The joint that did not open is marked with -1, and its neighbour 4 still gets its own id, so
    // a failure does not shift the later records.
    EXPECT_EQ(primitiveIds[3], -1);
    EXPECT_EQ(primitiveIds[4], host::JointBank::PrimitiveIdOf(4));
    EXPECT_EQ(primitiveIds[11], host::JointBank::PrimitiveIdOf(11));
}

// The record of joint 3 keeps primitive id -1, so its servo requests are refused by the robot and
// its angle never leaves 0, while the vector count stays that of a full motion.
TEST_F(StanceDrillTest, AJointThatDidNotOpenHoldsStillAndTheOthersPlayTheWholeMotion) {
    object_.Boot();
    Kernel().Faults().FailGate(Id(), Gate::Call, 2 + 4, host::kUnknownObject);  // joint 3
    ASSERT_EQ(object_.Lifecycle(LifecycleCode::Init), 0);
    std::ostringstream kernelLog;
    Kernel().SetLog(&kernelLog);
    ConnectAndStart();
    Kernel().Run();
    EXPECT_EQ(effector_.VectorsReceived(), motion::kVectors);
    ASSERT_EQ(effector_.Played().size(), motion::kFrames);
    EXPECT_EQ(effector_.Played().back().angles[1], kFinalJoint1) << "joint 1 reaches posture B";
    EXPECT_EQ(effector_.Played().back().angles[3], 0) << "joint 3 is not commanded";
    EXPECT_EQ(robot_.Joints()[3].angle, 0);
    // The servo results are not examined: the robot says why, the object says nothing.
    for (const char* what : {"servo start", "servo configuration"}) {
        EXPECT_NE(kernelLog.str().find(std::string("refused with status 8: ") + what +
                                       ": unknown primitive id -1\n"),
                  std::string::npos)
            << kernelLog.str();
    }
    // Searches for the word instead of expecting an empty log, because the failed open of joint 3
    // has already been written there during Init.
    EXPECT_EQ(systemLog_.str().find("Servo"), std::string::npos) << systemLog_.str();
}

TEST_F(StanceDrillTest, OnlyTheKernelMayStopOrDestroyTheObject) {
    BootAndInit();
    std::ostringstream kernelLog;
    Kernel().SetLog(&kernelLog);
    ConnectAndStart();
    // Ten deliveries put the motion under way before the peer interferes, so the final vector
    // count also shows that the refused events did not disturb a running sequence.
    for (int i = 0; i < 10; ++i) {
        Kernel().DeliverNext();
    }
    host::CallbackObject peer;
    const host::ObjectId peerId = Kernel().AddBuiltin("Peer", peer);
    const int32_t event[4] = {2, 0, 0, 0};
    int32_t reply[2] = {0, 0};
    // Selectors 0 to 3 take lifecycle events. Each is tried by all three ways of sending a
    // message, since a check on only one of them would leave the others open to a peer.
    for (uint32_t selector = 0; selector <= 3; ++selector) {
        EXPECT_EQ(Kernel().Call(peerId, Id(), selector, event, sizeof event, reply, sizeof reply),
                  host::kNotPermitted);
        EXPECT_EQ(Kernel().Send(peerId, Id(), selector, event, sizeof event), host::kNotPermitted);
        ReplyHandle handle{};
        EXPECT_EQ(Kernel().SendForReply(peerId, Id(), selector, event, sizeof event, &handle),
                  host::kNotPermitted);
    }
    Kernel().Run();
    EXPECT_EQ(effector_.VectorsReceived(), motion::kVectors) << "the motion plays on";
    EXPECT_NE(kernelLog.str().find("kernel: Call from object " + std::to_string(peerId) +
                                   " (Peer) to object " + std::to_string(Id())),
              std::string::npos)
        << kernelLog.str();
    EXPECT_NE(
        kernelLog.str().find("selector 2 refused: lifecycle events come from the kernel only"),
        std::string::npos);
}

TEST_F(StanceDrillTest, AFailedServoStartOrConfigurationIsNotExaminedAndTheOthersStillRun) {
    BootAndInit();
    // The start's current posture reads 12 joints; then, at the first ready, the servo of
    // joint 0 starts, is configured, then that of joint 1.
    Kernel().Faults().FailGate(Id(), Gate::Call, 12 + 1, host::kUnknownObject);
    // Counted from the arming, calls 1 to 12 read the joints, 13 and 14 start and configure the
    // servo of joint 0, and 15 starts that of joint 1. Call 12 + 4 = 16 is thus the configuration
    // of joint 1.
    Kernel().Faults().FailGate(Id(), Gate::Call, 12 + 4, host::kUnknownObject);
    ConnectAndStart();
    Kernel().Run();
    EXPECT_EQ(effector_.VectorsReceived(), motion::kVectors);
    // Joint 0 failed to start but was still configured; joint 1 started but kept parameter 0.
    // Neither failure cancels the request after it.
    EXPECT_FALSE(robot_.Joints()[0].servoOn);
    EXPECT_TRUE(robot_.Joints()[0].servoParameters[0] != 0);
    EXPECT_TRUE(robot_.Joints()[1].servoOn);
    EXPECT_EQ(robot_.Joints()[1].servoParameters[0], 0);
    EXPECT_EQ(systemLog_.str(), "") << "results are not examined";
}

TEST_F(StanceDrillTest, AFailedJointReadingSendsNothingMadeUpAndTheRepeatedReadyTriesAgain) {
    BootAndInit();
    manager_.MakeConnections();
    // The connection must settle before the fault is armed. Otherwise the count of 1 would not be
    // sure to fall on the first joint reading of Start.
    Kernel().Run();
    // The start finds the effector ready and reads joint 0 first.
    Kernel().Faults().FailGate(Id(), Gate::Call, 1, host::kNoAnswer);
    ASSERT_EQ(object_.Lifecycle(LifecycleCode::Start), 0);
    Kernel().DeliverNext();
    // One failed reading holds back the whole vector: no posture is sent with a substitute value
    // for joint 0, and the state stays where it was so that the next ready repeats the step.
    EXPECT_EQ(effector_.VectorsReceived(), 0u);
    EXPECT_EQ(Drill().SequencerState(), StanceDrill::StateSendCurrent) << "it tries again";
    EXPECT_NE(systemLog_.str().find("StanceDrill::Ready() : VELOR::ReadJointValue() FAILED 2"),
              std::string::npos)
        << systemLog_.str();
    // The sequencer moves only on a ready report, and the failed step sent no vector that could
    // lead to one. The effector's renewed report starts the retry, and the fault, which hit one
    // call, is spent by then.
    effector_.MotionStarted();
    Kernel().Run();
    EXPECT_EQ(effector_.VectorsReceived(), motion::kVectors) << "the effector's repeated report";
}

// The second creation fails, so buffer 0 carries every vector and each step waits until the
// effector has given it back.
TEST_F(StanceDrillTest, WithBuffer1MissingTheWholeMotionStillPlays) {
    PlayWithOneBufferMissing(1);
}

// The first creation fails. Choosing a buffer has to pass over the empty place 0 and use buffer 1
// for every step.
TEST_F(StanceDrillTest, WithBuffer0MissingTheWholeMotionStillPlays) {
    PlayWithOneBufferMissing(0);
}

TEST_F(StanceDrillTest, WithNoBufferNothingIsWrittenAndTheStepsWait) {
    object_.Boot();
    // Both faults are armed before any creation and count separately, so they hit the first and
    // the second buffer. Init still returns 0; the lack shows only when a step wants to write.
    Kernel().Faults().FailGate(Id(), Gate::NewSharedMemoryRegion, 1, host::kOutOfMemory);
    Kernel().Faults().FailGate(Id(), Gate::NewSharedMemoryRegion, 2, host::kOutOfMemory);
    ASSERT_EQ(object_.Lifecycle(LifecycleCode::Init), 0);
    ConnectAndStart();
    Kernel().Run();
    EXPECT_EQ(effector_.VectorsReceived(), 0u);
    EXPECT_EQ(Drill().SequencerState(), StanceDrill::StateSendCurrent);
    EXPECT_NE(systemLog_.str().find("StanceDrill::Ready() : no free command vector buffer 0"),
              std::string::npos)
        << systemLog_.str();
}

// The offsets in the joint records lie in shared memory, where another object can change them, so
// they are checked at each write. The block of joint 0 would end at 4000 + 128 = 4128, past 4096,
// and is skipped while joint 1 is still written.
TEST_F(StanceDrillTest, ADataBlockOffsetSpoiledInSharedMemoryIsNotWrittenThrough) {
    BootAndInit();
    void* base = nullptr;
    ASSERT_EQ(Kernel().AttachMemoryRegion(robot_.Id(), DrillRegions().at(0), &base), 0);
    auto* bytes = static_cast<unsigned char*>(base);
    const int32_t spoiled = 4000;  // joint 0's block would run past the 4096-byte region
    std::memcpy(bytes + 192 + 20, &spoiled, sizeof spoiled);
    // Readings are in millionths of a radian. A value other than 0 makes the written frames of
    // joint 1 stand out from untouched memory.
    robot_.Joints()[1].angle = 1000000;
    ConnectAndStart();
    EXPECT_NE(
        systemLog_.str().find("StanceDrill::WriteJointFrames() : data block outside the buffer 0"),
        std::string::npos)
        << systemLog_.str();
    int32_t word = -1;
    std::memcpy(&word, bytes + spoiled, sizeof word);
    EXPECT_EQ(word, 0) << "nothing was written at the spoiled offset";
    std::memcpy(&word, bytes + 576 + 128, sizeof word);
    // The tolerance of 1 allows for the conversion to degrees and back, which ends in a truncation
    // and can lose one unit.
    EXPECT_NEAR(word, 1000000, 1) << "joint 1 got the frames of its reading all the same";
}

// Joint 0's data block moved in shared memory to end exactly at the buffer's end, or one byte
// further, or before the buffer.
struct BlockOffsetCase {
    // In bytes from the start of the region; signed, so that a block before the region can be
    // expressed.
    int32_t offset;
    bool written;
};
// Printed by its fields: the record's padding bytes would otherwise show in the test's name.
void PrintTo(const BlockOffsetCase& c, std::ostream* out) {
    *out << "offset " << c.offset << (c.written ? ", written" : ", refused");
}
class DataBlockOffsetTest : public StanceDrillTest,
                            public testing::WithParamInterface<BlockOffsetCase> {};

// The offset is overwritten after Init and before Start, because Start writes the first vector.
// The log line and the memory must agree: either the frames are there and nothing is logged, or
// the block is reported and left untouched.
TEST_P(DataBlockOffsetTest, ABlockInsideTheBufferIsWrittenAndOneOutsideIsRefusedAndLogged) {
    const BlockOffsetCase c = GetParam();
    BootAndInit();
    void* base = nullptr;
    ASSERT_EQ(Kernel().AttachMemoryRegion(robot_.Id(), DrillRegions().at(0), &base), 0);
    auto* bytes = static_cast<unsigned char*>(base);
    std::memcpy(bytes + 192 + 20, &c.offset, sizeof c.offset);
    // Not 0, so that a first frame of 0 can only mean that the block was not written.
    robot_.Joints()[0].angle = 1000000;
    ConnectAndStart();
    const bool logged = systemLog_.str().find(
                            "StanceDrill::WriteJointFrames() : data block outside the buffer 0") !=
                        std::string::npos;
    EXPECT_EQ(logged, !c.written) << systemLog_.str();
    // Leaves out the offsets 4096 and -1. The unaligned 3969 is read too, which is why the words
    // go through memcpy.
    if (c.offset >= 0 && c.offset + 4 <= 4096) {  // the test reads only inside the region
        int32_t first = -1, last = -1;
        std::memcpy(&first, bytes + c.offset, sizeof first);
        EXPECT_EQ(first == 0, !c.written);
        if (c.written) {
            // Frame 15 is the last of the block's 16 and starts 15 * 8 = 120 bytes in, at byte
            // 4088 of the region for offset 3968.
            std::memcpy(&last, bytes + c.offset + 15 * 8, sizeof last);
            EXPECT_NEAR(last, 1000000, 1) << "the last frame fills the buffer's last bytes";
        }
    }
}

// A block is 128 bytes: from 3968 it ends at 4096 and just fits, from 3969 it ends at 4097 and is
// refused. 4096 starts at the end of the region, and -1 tests the lower bound.
INSTANTIATE_TEST_SUITE_P(Bounds, DataBlockOffsetTest,
                         testing::Values(BlockOffsetCase{4096 - 128, true},
                                         BlockOffsetCase{4096 - 127, false},
                                         BlockOffsetCase{4096, false}, BlockOffsetCase{-1, false}));

TEST_F(StanceDrillTest, AReadyReportOfKindNotReadyAdvancesTheSequencer) {
    BootAndInit();
    ConnectAndStart();  // the current posture goes out at once
    ASSERT_EQ(Drill().SequencerState(), StanceDrill::StateStartMoveA);
    host::wire::ReadyReport report{};
    report.type = host::wire::kTypeReadyReport;
    report.kind = host::wire::kKindNotReady;
    // The effector's own entry, so the subject knows the sender and only the kind of the report is
    // unusual.
    report.observerNotify = effector_.NotifyEntry();
    // Queued behind the current posture and ahead of the ready that the effector sends on
    // receiving it. The second delivery below is therefore this report, and the change of state is
    // its doing.
    ASSERT_EQ(Kernel().Send(robot_.Id(), Id(), 5, &report, host::wire::ReadyReportSize(0)), 0);
    Kernel().DeliverNext();  // the current posture reaches the effector
    Kernel().DeliverNext();  // the report of kind 4
    EXPECT_EQ(Drill().SequencerState(), StanceDrill::StateMoveA);
}

// A stop inside move A keeps the step count, so the next start sends the current posture and goes
// on with step 2. The step 1 that the stop dropped is not made up for.
TEST_F(StanceDrillTest, AStartAfterAStopDuringMoveAResumesIt) {
    BootAndInit();
    ConnectAndStart();       // the current posture goes out at once; the effector is pending again
    SendStrayReady();        // step 1 toward A waits in the subject's queue; buffer 0 is still out
    Kernel().DeliverNext();  // the current posture reaches the effector, which asks for more
    {
        // Catches what the subject prints about the observer it does not know, so that it stays
        // out of the test's output.
        StdoutCapture unknownObserver;
        Kernel().DeliverNext();
    }
    ASSERT_EQ(Drill().SequencerState(), StanceDrill::StateMoveA);
    ASSERT_EQ(object_.Lifecycle(LifecycleCode::Stop), 0);
    Kernel().Run();
    EXPECT_EQ(effector_.VectorsReceived(), 1u) << "the queued step was dropped, not sent";

    ASSERT_EQ(object_.Lifecycle(LifecycleCode::Start), 0);
    Kernel().Run();
    // The current posture, steps 2 to 24 of the same move A, then the moves after it.
    EXPECT_EQ(effector_.VectorsReceived(),
              1u + 1u + (stance::kStepsPerMove - 1u) +
                  static_cast<uint32_t>((stance::kMoveCount - 1) * stance::kStepsPerMove));
    // The second current posture takes the place of the dropped step 1: 1 + 1 + 23 vectors up to
    // the end of move A, as many as 1 + 24 without a stop. The total of frames is therefore that
    // of an undisturbed motion.
    ASSERT_EQ(effector_.Played().size(), motion::kFrames);
    // From step 2 of move A on, the frames of a motion that never stopped.
    const std::vector<motion::Angles> frames = motion::MotionFrames();
    // Vector 0 is the first posture and vector 1 the repeated one, where an undisturbed motion has
    // step 1. The comparison starts with vector 2, which is step 2 in both.
    for (std::size_t f = 2 * motion::kFramesPerVector; f < frames.size(); ++f) {
        ASSERT_EQ(effector_.Played()[f].angles, frames[f]) << "frame " << f;
    }
}

TEST_F(StanceDrillTest, AStartAfterMoveAIsCompleteRunsTheMotionAfresh) {
    BootAndInit();
    ConnectAndStart();
    // Until the sequencer is in the middle of move B, then a stop; then, once more, a whole run.
    while (Drill().SequencerState() != StanceDrill::StateMoveB ||
           effector_.VectorsReceived() < 30) {
        // Delivers one message at a time so that the loop can stop in the middle of a move. With
        // nothing to deliver, the right side moves the kernel's time on by 8 ms and yields true.
        // Vector 30 is well inside move B, as the posture and the 24 steps of move A make 25.
        ASSERT_TRUE(Kernel().DeliverNext() || (Kernel().Run(Kernel().NowMs() + 8), true));
    }
    ASSERT_EQ(object_.Lifecycle(LifecycleCode::Stop), 0);
    Kernel().Run();
    const uint32_t first = effector_.VectorsReceived();
    ASSERT_LT(first, motion::kVectors);
    // The first run follows a motion cut short in move B, the second a motion played to its end.
    // Both must begin again with the current posture and send the full number of vectors.
    for (int run = 1; run <= 2; ++run) {
        // The effector's counter runs on across stops, so each run is measured as a difference.
        const uint32_t before = effector_.VectorsReceived();
        effector_.MotionStarted();
        ASSERT_EQ(object_.Lifecycle(LifecycleCode::Start), 0);
        Kernel().Run();
        EXPECT_EQ(effector_.VectorsReceived() - before, motion::kVectors) << "run " << run;
        EXPECT_EQ(effector_.Played().back().angles[1], kFinalJoint1) << "run " << run;
        ASSERT_EQ(object_.Lifecycle(LifecycleCode::Stop), 0);
        Kernel().Run();
    }
}

// On the host an ExitFromEntry made inside a nested call would end the outer delivery unseen, so
// the next ExitFromEntry is made to fail: the kernel then names the entry that made it.
TEST_F(StanceDrillTest, TheControlEntryExitsForOtherObjectsAndReturnsToTheLoopback) {
    BootAndInit();
    manager_.MakeConnections();
    Kernel().Run();
    ASSERT_TRUE(effector_.IsConnected());
    EXPECT_EQ(object_.Log().find("without ExitFromEntry"), std::string::npos) << object_.Log();

    // Connects the object's subject to its own observer, so the control call to entry 6 arrives
    // while the object is itself making a call. The effector's connection above covered the case
    // of a different caller.
    ASSERT_TRUE(
        manager_.AddConnection(StanceDrill::kSubjectService, StanceDrill::kObserverService));
    Kernel().Faults().FailGate(Id(), Gate::ExitFromEntry, 1, host::kBadArgument);
    manager_.MakeConnections();
    Kernel().Run();
    // The effector and the object's own observer.
    EXPECT_EQ(Drill().Subject()->ObserverCount(), 2);
    EXPECT_NE(object_.Log().find("entry 6 of object"), std::string::npos)
        << "the nested control entry made no ExitFromEntry of its own\n"
        << object_.Log();
}

TEST_F(StanceDrillTest, WithTwoReadyObserversTheStartWaitsForTheNextReady) {
    BootAndInit();
    manager_.MakeConnections();
    Kernel().Run();  // the effector is connected and has reported ready
    host::peers::ObserverPeer second(Kernel());
    // The peer sends under the id that the kernel gave it, so it has to be added before it can
    // speak.
    second.SpeakAs(Kernel().AddBuiltin("SecondObserver", second));
    ASSERT_EQ(
        second.Control({Id(), StanceDrill::kSubjectControlSelector}, host::wire::kAddObserver), 0);
    ASSERT_EQ(second.SendReady(host::wire::kKindReady, {}), 0);
    Kernel().Run();  // idle: the ready only marks the observer

    // With a single ready observer Start sends the current posture at once, as other tests here
    // show. With two it only enters the state, and the next ready report triggers the send.
    ASSERT_EQ(object_.Lifecycle(LifecycleCode::Start), 0);
    EXPECT_EQ(Drill().SequencerState(), StanceDrill::StateSendCurrent);
    Kernel().Run();
    EXPECT_EQ(effector_.VectorsReceived(), 0u) << "two ready observers: nothing sent at start";
    EXPECT_TRUE(second.Notifies().empty());

    ASSERT_EQ(second.SendReady(host::wire::kKindReady, {}), 0);
    Kernel().Run();
    ASSERT_FALSE(second.Notifies().empty()) << "the next ready sends the current posture";
    EXPECT_GE(effector_.VectorsReceived(), 1u);
}

// With no observer connected, no one keeps a reference to a vector that was sent, so buffer 0 is
// free again for every step and buffer 1 is not needed.
TEST_F(StanceDrillTest, WithNobodyHoldingABufferBothFirstStepsGoIntoBuffer0) {
    BootAndInit();
    ASSERT_EQ(object_.Lifecycle(LifecycleCode::Start), 0);  // no observer: nothing sent yet
    {
        StdoutCapture unknownObserver;
        SendStrayReady();
        Kernel().Run();  // the current posture, into buffer 0
        SendStrayReady();
        Kernel().Run();  // steps 1 and 2 toward A
    }
    ASSERT_EQ(Drill().SequencerState(), StanceDrill::StateMoveA);
    const std::vector<int32_t> regions = DrillRegions();
    // Starts at -1 so that the 0 expected from buffer 1 must have been read from its region.
    int32_t frame1[2] = {-1, -1};
    for (std::size_t b = 0; b < 2; ++b) {
        void* base = nullptr;
        ASSERT_EQ(Kernel().AttachMemoryRegion(robot_.Id(), regions.at(b), &base), 0);
        // Byte 576 is the start of joint 0's block and 8 bytes further is frame 1. A move of 120
        // degrees in 24 steps gives 5 degrees a step, so step 1 would have left a value below 5
        // degrees here and step 2 leaves one above.
        std::memcpy(&frame1[b], static_cast<const char*>(base) + 576 + 8, sizeof frame1[b]);
    }
    // Joint 0 from a reading of 0 toward 120 degrees: step 2 runs from 5 to 10 degrees.
    EXPECT_EQ(frame1[0], stance::EncodeFrameAngle(stance::FrameDegrees(5.0, 10.0, 1)))
        << "step 2 over step 1";
    EXPECT_EQ(frame1[1], 0) << "buffer 1 never written";
}

TEST_F(StanceDrillTest, AStopRestsTheSequencerAndEveryRegionComesBack) {
    BootAndInit();
    ConnectAndStart();
    // Runs to a time within the motion; the two bounds on `received` make sure that the stop
    // really interrupts something.
    Kernel().Run(1000);
    const uint32_t received = effector_.VectorsReceived();
    ASSERT_GT(received, 2u);
    ASSERT_LT(received, motion::kVectors);
    ASSERT_EQ(object_.Lifecycle(LifecycleCode::Stop), 0);
    EXPECT_EQ(Drill().SequencerState(), StanceDrill::StateIdle);
    Kernel().Run();
    EXPECT_EQ(effector_.VectorsReceived(), received);
    EXPECT_EQ(effector_.QueuedFrames(), 0u);
    // No token outstanding means that every vector handed to the effector was given back,
    // including those it held when the stop came.
    EXPECT_EQ(Drill().Subject()->OutstandingTokens(), 0u);
}

// Readings turned into degrees and encoded again, each step one double operation in this order:
// degrees = ((reading / 1e6) * 180) / pi, frame = trunc(((degrees * pi) / 180) * 1e6). Other
// algebraically equal orders give a different frame for most of these readings.
TEST_F(StanceDrillTest, TheFirstVectorHoldsEachReadingConvertedInTheFixedOrder) {
    // The values are compared exactly. Where the double result falls just short of the whole
    // number, the truncation toward zero drops one unit: -1579854 comes back as -1579853, while
    // 2343907 returns unchanged.
    const struct {
        int32_t reading, frame;
    } golden[12] = {
        {-3140666, -3140666},
        {0, 0},
        {-1, -1},
        {3141592, 3141592},
        {-3141592, -3141592},
        {-1579854, -1579853},
        {-2790275, -2790274},
        {2343907, 2343907},
        {3056883, 3056882},
        {1888369, 1888368},
        {1213136, 1213135},
        {-2963480, -2963480},
    };
    for (std::size_t j = 0; j < 12; ++j) {
        // Set before Start, which reads the joints for the first vector.
        robot_.Joints()[j].angle = golden[j].reading;
    }
    BootAndInit();
    ConnectAndStart();
    Kernel().Run();
    ASSERT_GE(effector_.Played().size(), 16u);
    for (std::size_t j = 0; j < 12; ++j) {
        // The first vector holds the posture still, so all 16 frames of a joint repeat the one
        // converted reading.
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(effector_.Played()[i].angles[j], golden[j].frame)
                << "reading " << golden[j].reading << ", frame " << i;
        }
    }
}

}  // namespace
