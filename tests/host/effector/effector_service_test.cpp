// The effector service against a built-in subject that serves command vectors, connected by a
// stand-in service manager, all through the host kernel.
#include "effector/effector_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "command_vector_builder.h"
#include "kernel/kernel.h"

namespace {

using namespace effector_test;
using host::Delivery;
using host::ObjectId;
using host::effector::EffectorService;
namespace wire = host::wire;

constexpr uint32_t kControlSelector = 4;
constexpr uint32_t kReadySelector = 5;

// A subject of level 4 whose vectors each live in a region of their own. Frame k of joint j of
// vector v holds v * 1000 + j * 20 + k. Each KindReady gets the next `perNotify` vectors.
class VectorSubject : public host::CallbackObject {
  public:
    // The entries capture `this`, so the subject must stay at its address for as long as the
    // kernel may deliver to it.
    VectorSubject(host::Kernel& kernel, int vectors) : kernel_(kernel), vectorCount_(vectors) {
        SetEntry(kControlSelector, [this](const Delivery& d) { Control(d); });
        SetEntry(kReadySelector, [this](const Delivery& d) { Ready(d); });
    }
    // Apart from the constructor because the regions are made in the name of the object id, which
    // AddBuiltin gives out only once the object exists. Call it once, before the kernel runs a
    // connect; it fills `regions` and `bases`, both indexed by vector.
    void Boot(ObjectId self) {
        self_ = self;
        for (int v = 0; v < vectorCount_; ++v) {
            int32_t region = 0;
            void* base = nullptr;
            kernel_.NewSharedMemoryRegion(self_, 4096, 2, &region, &base);
            kernel_.AllowToAttachMemoryRegion(self_, region, 2);
            // k stays below 20 and j * 20 + k below 1000, so one angle tells its whole origin:
            // 2075 is vector 2, joint 3, frame 15.
            WriteRecord({static_cast<uint8_t*>(base), 4096}, region, 0, 4096,
                        [v](int32_t j, int32_t k) { return v * 1000 + j * 20 + k; });
            regions.push_back(region);
            bases.push_back(static_cast<uint8_t*>(base));
        }
    }
    // Tokens depend on the vector's index alone, not on its region, so two subjects use the same
    // numbers and a token sent back to the wrong one would show.
    static int32_t Token(int v) { return 100 + v; }

    // Upper bound for one answer; the last answer holds fewer if fewer vectors are left.
    int perNotify = 1;
    std::set<std::size_t> unanswered;  // indices of ready reports that get no vector
    // The status put into each control reply: 0 accepts the observer, another value refuses it.
    int32_t refuseWith = 0;
    int32_t level = wire::kLevelCurrent;
    std::vector<wire::ControlMessage> controls;
    std::vector<wire::ReadyReport> readies;
    // The tokens of all ready reports in the order they came back, whatever the kind of report and
    // whether or not it was answered.
    std::vector<int32_t> returned;
    std::vector<int32_t> regions;
    std::vector<uint8_t*> bases;
    std::vector<uint32_t> entrySizes;  // per vector; 4096 unless a test changes it
    // Index of the next vector to send. Answers to ready reports and unasked calls of Notify both
    // advance it, so no vector goes out twice.
    int next = 0;

  private:
    void Control(const Delivery& d) {
        // Adding and removing an observer get the same reply. It names the entry for ready
        // reports, which is how the effector learns where to ask for vectors.
        controls.push_back(wire::Read<wire::ControlMessage>(d.bytes));
        const wire::ControlReplyMessage reply{
            wire::kTypeControlReplyMessage, refuseWith, {self_, kReadySelector}, level};
        kernel_.Reply(self_, &reply, sizeof reply);
    }
    void Ready(const Delivery& d) {
        const auto report = wire::Read<wire::ReadyReport>(d.bytes);
        // Recorded before the decision to answer, so the index looked up in `unanswered` below is
        // this report's own: the first report is 0.
        readies.push_back(report);
        // Set before the early return, so that a test can leave a report unanswered and still send
        // vectors with Notify afterwards.
        observer = report.observerNotify;
        returned.insert(returned.end(), report.tokens, report.tokens + report.count);
        // Reports of another kind only bring tokens back. Once every vector is sent the subject
        // stays silent instead of sending an empty batch.
        if (report.kind != wire::kKindReady || next == vectorCount_ ||
            unanswered.contains(readies.size() - 1)) {
            return;
        }
        Notify(perNotify);
    }

  public:
    // The next `count` vectors in one batch to the observer of the last ready report, asked or
    // not.
    void Notify(int count) {
        // `count` must not exceed kMaxNotifyEntries, since the loop fills the batch's fixed array
        // without checking it. At least one ready report must have come before, or `observer` is
        // still zero and names no receiver.
        wire::NotifyBatch batch{};
        batch.type = wire::kTypeNotifyBatch;
        batch.subjectReady = {self_, kReadySelector};
        batch.units = 1;
        while (batch.count < count && next < vectorCount_) {
            // The size that the entry claims, which need not match the region: a test may name
            // 8192 bytes of a region that has 4096. Vectors beyond the end of entrySizes claim
            // 4096.
            const uint32_t size =
                entrySizes.size() > static_cast<std::size_t>(next) ? entrySizes[next] : 4096;
            batch.entries[batch.count++] = {Token(next), regions[next], 0, size};
            ++next;
        }
        // The batch is cut after its last used entry: 16 bytes of head and 16 for each entry, so
        // 32 bytes for one vector. The effector ignores a batch whose size does not match its
        // count.
        kernel_.Send(self_, observer.objectId, static_cast<uint32_t>(observer.selector), &batch,
                     wire::NotifyBatchSize(batch.count));
    }
    wire::ServiceEntry observer{};

  private:
    host::Kernel& kernel_;
    int vectorCount_;
    ObjectId self_ = 0;
};

class EffectorServiceTest : public testing::Test {
  protected:
    // Derived fixtures choose the number of vectors, at 16 frames each, and how many played frames
    // are recorded. The 8 is the frame period in milliseconds, which the expected times below are
    // multiples of.
    explicit EffectorServiceTest(int vectors = 3, std::size_t playedCapacity = 65536)
        : effector_(kernel_, joints_, 8, playedCapacity), subject_(kernel_, vectors) {
        kernel_.SetLog(&log_);
        // Answers to connects sent by the service manager collect here in the order they arrive;
        // another sender has to set a handler of its own.
        serviceManager_.SetReplyHandler([this](const host::ReplyDelivery& r) {
            answers_.push_back(wire::Read<wire::ReplyRecord>(r.data));
        });
        managerId_ = kernel_.AddBuiltin("VServiceManager", serviceManager_);
        effectorId_ = kernel_.AddBuiltin("VVirtualRobot", effector_);
        // The effector is built before it has an id, so it is told here which id it sends under.
        effector_.SpeakAs(effectorId_);
        subjectId_ = kernel_.AddBuiltin("Mover", subject_);
        // Boot fills the regions in the constructor, so a test body can still edit the records
        // through `bases` before the kernel runs.
        subject_.Boot(subjectId_);
        for (std::size_t j = 0; j < host::JointBank::kJointCount; ++j) {
            // A joint whose servo is off does not follow the frames, so all are switched on here
            // and a test switches off the one it wants to stand still.
            joints_[j].servoOn = true;
        }
    }

    // Only queues the request: nothing happens until the kernel runs or delivers the next message.
    // A zero `from` or `subject` stands for the service manager or the fixture's own subject.
    void SendConnect(int32_t command, ObjectId from = 0, ObjectId subject = 0) {
        wire::ConnectRequest request{};
        request.type = wire::kTypeConnectRequest;
        request.command = command;
        request.subjectControl = {subject == 0 ? subjectId_ : subject,
                                  static_cast<int32_t>(kControlSelector)};
        wire::CopyName(request.name, "Mover.Move.VCommandVectorData.S");
        ReplyHandle handle{};
        ASSERT_EQ(kernel_.SendForReply(from == 0 ? managerId_ : from, effectorId_,
                                       EffectorService::kConnectSelector, &request, sizeof request,
                                       &handle),
                  0);
    }

    // Members are destroyed in reverse order, so the log outlives the kernel that writes to it,
    // and the kernel and joints outlive the effector built on them.
    std::ostringstream log_;
    host::Kernel kernel_;
    host::JointBank joints_;
    EffectorService effector_;
    host::CallbackObject serviceManager_;
    VectorSubject subject_;
    std::vector<wire::ReplyRecord> answers_;
    ObjectId managerId_ = 0, effectorId_ = 0, subjectId_ = 0;
};

TEST_F(EffectorServiceTest, ConnectsPlaysEveryFrameInOrderAndReturnsEveryRegion) {
    joints_[3].servoOn = false;
    SendConnect(wire::kConnect);
    kernel_.Run();

    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].status, 0);
    ASSERT_EQ(subject_.controls.size(), 1u);
    const wire::ControlMessage& add = subject_.controls[0];
    EXPECT_EQ(add.command, wire::kAddObserver);
    EXPECT_EQ(add.observerNotify, (wire::ServiceEntry{effectorId_, 21}));
    EXPECT_EQ(add.skip, 0u);
    EXPECT_EQ(add.minUnits, 1u);
    EXPECT_EQ(add.maxUnits, 1u);
    EXPECT_STREQ(add.name, "Mover.Move.VCommandVectorData.S");

    const auto& played = effector_.Played();
    ASSERT_EQ(played.size(), 48u);
    // Frame 37, for example, is frame 5 of vector 2 (37 = 2 * 16 + 5). It plays at 8 * 38 = 304 ms
    // and puts joint 11 at 2000 + 220 + 5 = 2225. The first frame plays one period after the
    // start, not at 0.
    for (std::size_t f = 0; f < played.size(); ++f) {
        EXPECT_EQ(played[f].frame, f);
        EXPECT_EQ(played[f].timeMs, 8 * (f + 1));
        EXPECT_EQ(played[f].vector, f / 16);
        EXPECT_EQ(played[f].sub, f % 16);
        EXPECT_EQ(played[f].angles[11], static_cast<int32_t>((f / 16) * 1000 + 220 + f % 16));
    }
    // Joint 0 ends on vector 2's frame 15: 2000 + 0 + 15. Joint 3 is commanded to 2000 + 60 + 15 =
    // 2075 in the same frame, but its servo is off.
    EXPECT_EQ(joints_[0].angle, 2015) << "the last frame stands";
    EXPECT_EQ(joints_[3].angle, 0) << "a joint whose servo is off does not move";
    EXPECT_EQ(played.back().angles[3], 2075) << "the trace shows what was commanded";

    EXPECT_EQ(subject_.returned, (std::vector<int32_t>{100, 101, 102}));
    ASSERT_FALSE(subject_.readies.empty());
    EXPECT_EQ(subject_.readies[0].count, 0) << "the first report returns nothing";
    EXPECT_EQ(effector_.QueuedFrames(), 0u);
}

TEST_F(EffectorServiceTest, ServesSeveralSubjectsAtOnceEachAskedAndGivenItsOwnTokensBack) {
    // Declared in the test body and so destroyed before the fixture's kernel; nothing may be
    // delivered to it once the body has ended.
    VectorSubject second(kernel_, 2);
    const ObjectId secondId = kernel_.AddBuiltin("Second", second);
    second.Boot(secondId);
    SendConnect(wire::kConnect);
    SendConnect(wire::kConnect, 0, secondId);
    kernel_.Run();
    ASSERT_EQ(answers_.size(), 2u);
    EXPECT_EQ(answers_[0].status, 0);
    EXPECT_EQ(answers_[1].status, 0);
    // Three vectors of the first subject and two of the second make five, or 80 frames of 16 a
    // vector.
    EXPECT_EQ(effector_.VectorsReceived(), 5u);
    EXPECT_EQ(effector_.Played().size(), 80u);
    // Both number their regions from token 100: each gets back exactly its own.
    EXPECT_EQ(subject_.returned, (std::vector<int32_t>{100, 101, 102}));
    EXPECT_EQ(second.returned, (std::vector<int32_t>{100, 101}));

    std::array<host::CallbackObject, 3> others;  // alive as long as the kernel may call them
    // Two subjects are connected already, so the first two of these take the third and fourth
    // places and the last one is refused.
    for (int i = 0; i < 3; ++i) {
        host::CallbackObject& more = others[static_cast<std::size_t>(i)];
        wire::ConnectRequest request{};
        request.type = wire::kTypeConnectRequest;
        request.subjectControl = {kernel_.AddBuiltin("More" + std::to_string(i), more), 4};
        std::array<wire::ReplyRecord, 1> reply{};
        // The answer names the control entry as its ready entry too, so ready reports come to this
        // same lambda. It refers to this pass's request, and the Run that ends the pass delivers
        // what is queued while that request still exists.
        more.SetEntry(kControlSelector, [&](const Delivery&) {
            const wire::ControlReplyMessage answer{wire::kTypeControlReplyMessage, 0,
                                                   request.subjectControl, wire::kLevelCurrent};
            kernel_.Reply(request.subjectControl.objectId, &answer, sizeof answer);
        });
        // Call, unlike SendForReply, has the answer in `reply` when it returns, so the status can
        // be checked before anything else is run.
        kernel_.Call(managerId_, effectorId_, EffectorService::kConnectSelector, &request,
                     sizeof request, reply.data(), sizeof reply);
        EXPECT_EQ(reply[0].status, i < 2 ? 0 : 12) << "at most four subjects";
        kernel_.Run();
    }
}

TEST_F(EffectorServiceTest, AsksForMoreOnlyBelowTwoVectorsAndWithNothingOutstanding) {
    subject_.perNotify = 2;
    std::vector<std::size_t> queuedAtReady;
    effector_.OnFramePlayed([&](const host::effector::PlayedFrame&) {
        // Takes one sample at the first frame played after a new ready report has reached the
        // subject. The connect's report precedes any frame, so the first sample falls on the very
        // first frame.
        if (subject_.readies.size() > queuedAtReady.size()) {
            queuedAtReady.push_back(effector_.QueuedFrames());
        }
    });
    SendConnect(wire::kConnect);
    kernel_.Run();
    ASSERT_EQ(effector_.Played().size(), 48u);
    // Connect: a report with 0 queued gets vectors 0 and 1 (32 frames); the next report goes out
    // when the first frame below 32 is played.
    ASSERT_GE(subject_.readies.size(), 2u);
    // Both tokens come back with the second report although most of the two vectors' frames still
    // wait: the angles are copied when a vector arrives, so its region is not held until it has
    // played.
    EXPECT_EQ(subject_.readies[1].count, 2);
    ASSERT_FALSE(queuedAtReady.empty());
    // 31 and not 32, since a frame has left the queue by the time the callback runs.
    EXPECT_EQ(queuedAtReady[0], 31u);
}

class EffectorFloodTest : public EffectorServiceTest {
  protected:
    // 39 vectors are three full batches of 13. Their 624 frames are more than the 512 the queue
    // takes.
    EffectorFloodTest() : EffectorServiceTest(39) {}
};

TEST_F(EffectorFloodTest, VectorsSentUnaskedBeyondTheQueuesRoomAreSkippedAndStillReturned) {
    // The connect's report gets no vector, so the queue is empty when the batches below are sent
    // and only unasked vectors fill it.
    subject_.unanswered = {0};
    SendConnect(wire::kConnect);
    kernel_.Run();
    ASSERT_TRUE(effector_.IsConnected());
    for (int batch = 0; batch < 3; ++batch) {
        // All three batches are sent before the kernel runs again, so they are taken in before
        // frames have played and made room.
        subject_.Notify(wire::kMaxNotifyEntries);  // 39 vectors of 16 frames, unasked
    }
    kernel_.Run();
    // Vectors 0 to 31 fill the queue exactly, 32 * 16 = 512 frames. The last seven are skipped
    // whole, so the last frame played is vector 31's, with joint 11 at 31235.
    ASSERT_EQ(effector_.Played().size(), EffectorService::kMaxQueuedFrames);
    EXPECT_EQ(effector_.VectorsReceived(), 32u);
    EXPECT_EQ(effector_.Played().back().angles[11], 31 * 1000 + 220 + 15);
    EXPECT_EQ(subject_.returned.size(), 39u) << "a skipped vector's region goes back too";
    EXPECT_NE(log_.str().find("a vector of 16 frames skipped: 512 frames wait"), std::string::npos)
        << log_.str();
}

TEST_F(EffectorServiceTest, MalformedVectorsAreSkippedUnplayedAndStillReturned) {
    // 192 + 32 * 1000 = 32192 bytes of info records, far past the 4096 the region has. Vector 0
    // fails in its contents, vector 1 already in the size its entry claims.
    HeaderOf({subject_.bases[0], 4096})->infoCount = 1000;  // info records past the region
    subject_.entrySizes = {4096, 8192};                     // vector 1 reaches past its region
    SendConnect(wire::kConnect);
    kernel_.Run();
    const auto& played = effector_.Played();
    ASSERT_EQ(played.size(), 16u);
    EXPECT_EQ(played[0].vector, 0u) << "skipped vectors take no index";
    // Joint 0 at 2000 shows that the frames are those of the subject's vector 2, though it counts
    // as the first vector played.
    EXPECT_EQ(played[0].angles[0], 2000);
    EXPECT_EQ(subject_.returned, (std::vector<int32_t>{100, 101, 102}));
    EXPECT_NE(log_.str().find("effector: vector in region"), std::string::npos);
    EXPECT_NE(log_.str().find("lies outside region"), std::string::npos);
}

// A vector's angles are copied as its tracks are checked, while the vector before it still waits
// to be played; one refused at any of its tracks leaves no frame and no angle behind.
struct SpoiledTrack {
    const char* what;
    int32_t track;
    // A plain function pointer, so the cases below can be lambdas as long as they capture nothing.
    void (*spoil)(CommandInfo&);

    // GoogleTest finds this when it prints a parameter and shows the case's name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const SpoiledTrack& c, std::ostream* out) { *out << c.what; }
};

class EffectorRefusedTrackTest : public EffectorServiceTest,
                                 public testing::WithParamInterface<SpoiledTrack> {
  protected:
    EffectorRefusedTrackTest() : EffectorServiceTest(4) {}
};

TEST_P(EffectorRefusedTrackTest, AVectorRefusedAtAnyTrackLeavesTheQueueAsItWas) {
    // Vector 1, spoiled, comes while vector 0's 16 frames wait; 2 and 3 follow it.
    const SpoiledTrack& c = GetParam();
    // Spoiled before the kernel runs, since the effector reads the record when the notify arrives
    // and not when its frames play.
    c.spoil(*InfoOf({subject_.bases[1], 4096}, c.track));
    SendConnect(wire::kConnect);
    kernel_.Run();
    const auto& played = effector_.Played();
    ASSERT_EQ(played.size(), 48u);
    for (std::size_t f = 0; f < played.size(); ++f) {
        const auto vector = static_cast<int32_t>(f / 16);
        // The refused vector takes no index, so from index 1 on the data is one vector ahead.
        // Frame 20 has index 1 but comes from the subject's vector 2, and its joint 3 stands at
        // 2000 + 60 + 4 = 2064.
        const int32_t data = vector == 0 ? 0 : vector + 1;  // the subject's vector it came from
        ASSERT_EQ(played[f].vector, static_cast<uint32_t>(vector)) << "frame " << f;
        // Every joint is compared, because a vector refused at track 11 has had eleven good tracks
        // before it. An angle left behind by one of them would show as a 1000 where a 2000
        // belongs.
        for (int32_t j = 0; j < kJoints; ++j) {
            ASSERT_EQ(played[f].angles[static_cast<std::size_t>(j)],
                      data * 1000 + j * 20 + static_cast<int32_t>(f % 16))
                << "frame " << f << " joint " << j;
        }
    }
    EXPECT_EQ(subject_.returned, (std::vector<int32_t>{100, 101, 102, 103}));
    // The log line must name the spoiled track, so a record refused for some other track does not
    // pass.
    EXPECT_NE(log_.str().find("skipped: info record " + std::to_string(c.track) + ": "),
              std::string::npos)
        << log_.str();
}

// The tracks are the first, a middle and the last one, so the refusal comes after none, six or
// eleven good tracks. The names become part of the test names and must be made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    SpoiledTracks, EffectorRefusedTrackTest,
    testing::Values(
        SpoiledTrack{"TooManyFrames", 11, [](CommandInfo& i) { i.frameCount = 17; }},
        SpoiledTrack{"BlockPastTheRecord", 11, [](CommandInfo& i) { i.dataOffset = 5000; }},
        SpoiledTrack{"NegativeBlockSize", 6, [](CommandInfo& i) { i.dataSize = -1; }},
        SpoiledTrack{"NegativeFrameCount", 0, [](CommandInfo& i) { i.frameCount = -1; }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(EffectorServiceTest, ATrackForAnUnknownJointIsNotPlayedButTheOthersAre) {
    // Only vector 0 is changed. Vectors 1 and 2 still command joint 4, so its standing still is
    // checked in frame 0.
    InfoOf({subject_.bases[0], 4096}, 4)->primitiveId = 999;
    SendConnect(wire::kConnect);
    kernel_.Run();
    ASSERT_EQ(effector_.Played().size(), 48u);
    EXPECT_EQ(effector_.Played()[0].angles[4], 0) << "joint 4 stays where it stood";
    EXPECT_EQ(effector_.Played()[0].angles[5], 100);
    EXPECT_NE(log_.str().find("unknown primitive 999"), std::string::npos);
}

TEST_F(EffectorServiceTest, AShortTrackCommandsOnlyItsFramesAndALaterTrackOfAJointWins) {
    // Track 5 is cut to frames 0 to 3, and record 3 is made to name joint 2. Joint 2 then has two
    // tracks in vector 0 and joint 3 has none.
    InfoOf({subject_.bases[0], 4096}, 5)->frameCount = 4;
    InfoOf({subject_.bases[0], 4096}, 3)->primitiveId = host::JointBank::PrimitiveIdOf(2);
    SendConnect(wire::kConnect);
    kernel_.Run();
    const auto& played = effector_.Played();
    ASSERT_EQ(played.size(), 48u) << "the longest track sets the vector's frames";
    for (int32_t k = 0; k < 16; ++k) {
        const auto& angles = played[static_cast<std::size_t>(k)].angles;
        // Track 2 would give 40 + k; the 60 + k of track 3 replaces it because its info record
        // comes later.
        EXPECT_EQ(angles[2], 60 + k) << "frame " << k << ": track 3 comes after track 2";
        EXPECT_EQ(angles[3], 0) << "frame " << k << ": no track commands joint 3";
        // The angle goes 100, 101, 102, 103 and then stays at 103 to the vector's end.
        EXPECT_EQ(angles[5], 100 + std::min(k, 3)) << "frame " << k << ": joint 5 holds after 4";
        EXPECT_EQ(angles[6], 120 + k) << "frame " << k;
    }
}

class EffectorWrapTest : public EffectorServiceTest {
  protected:
    EffectorWrapTest() : EffectorServiceTest(34) {}
};

TEST_F(EffectorWrapTest, AVectorAcrossTheRingsEndPlaysWholeWithItsShortTracks) {
    // Vector 0 is 4 frames long, so vector 33 starts at frame 516 and the ring's 528 slots (512
    // frames, and the spare ones for the next vector's angles) wrap after its 12th frame; its track
    // for joint 5 ends 2 frames past the wrap, joint 6's before it.
    for (int32_t j = 0; j < kJoints; ++j) {
        // Every track has to be shortened: one left at 16 frames would keep the whole vector at
        // 16.
        InfoOf({subject_.bases[0], 4096}, j)->frameCount = 4;
    }
    // Vector 33 covers frames 516 to 531, and 528 - 516 = 12 of them lie before the wrap. A track
    // of 14 frames therefore ends past it and one of 10 ends before it.
    InfoOf({subject_.bases[33], 4096}, 5)->frameCount = 14;
    InfoOf({subject_.bases[33], 4096}, 6)->frameCount = 10;
    // Must mirror the frame counts written above, since the expected angles are worked out from
    // it.
    const auto framesOf = [](uint32_t vector, std::size_t joint) {
        return vector == 0                  ? 4
               : vector == 33 && joint == 5 ? 14
               : vector == 33 && joint == 6 ? 10
                                            : 16;
    };
    SendConnect(wire::kConnect);
    kernel_.Run();
    const auto& played = effector_.Played();
    ASSERT_EQ(played.size(), 4u + 33 * 16) << "the longest track sets a vector's frames";
    for (std::size_t f = 0; f < played.size(); ++f) {
        // The first four frames are vector 0; after them 16 frames make a vector. Frame 516 gives
        // 1 + 512 / 16 = 33 and sub 0, the start of the vector that wraps.
        const auto vector = static_cast<uint32_t>(f < 4 ? 0 : 1 + (f - 4) / 16);
        const auto sub = static_cast<int32_t>(f < 4 ? f : (f - 4) % 16);
        ASSERT_EQ(played[f].vector, vector) << "frame " << f;
        ASSERT_EQ(played[f].sub, static_cast<uint32_t>(sub)) << "frame " << f;
        for (std::size_t j = 0; j < host::JointBank::kJointCount; ++j) {
            // Past the end of its track a joint stands where its last frame put it.
            const int32_t frame = std::min(sub, framesOf(vector, j) - 1);
            ASSERT_EQ(played[f].angles[j], static_cast<int32_t>(vector * 1000 + j * 20) + frame)
                << "frame " << f << " joint " << j;
        }
    }
}

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(EffectorServiceTest, TracksOfAJointThatDidNotOpenAreIgnoredWithOneLinePerMotion) {
    // All three vectors carry such a track, so a line written for each vector would be counted
    // three times.
    for (int v = 0; v < 3; ++v) {
        InfoOf({subject_.bases[v], 4096}, 4)->primitiveId = -1;
    }
    SendConnect(wire::kConnect);
    kernel_.Run();
    ASSERT_EQ(effector_.Played().size(), 48u) << "the other joints play the whole motion";
    EXPECT_EQ(effector_.Played()[47].angles[4], 0);
    EXPECT_EQ(effector_.Played()[47].angles[5], 2000 + 100 + 15);
    EXPECT_EQ(Occurrences(log_.str(), "primitive -1"), 1u) << log_.str();
}

// Both sides of the ring's last frame: with 511 of its 512 frames waiting a vector of one frame
// fits; with all 512 waiting it is skipped, and its region still goes back.
class EffectorRingEdgeTest : public EffectorServiceTest, public testing::WithParamInterface<bool> {
  protected:
    EffectorRingEdgeTest() : EffectorServiceTest(33) {}
};

TEST_P(EffectorRingEdgeTest, AOneFrameVectorFitsTheLastFreeFrameAndNotAFullRing) {
    const bool full = GetParam();
    for (int32_t j = 0; j < kJoints; ++j) {
        // Vectors 0 to 31 hold 32 * 16 = 512 frames when full, or 15 + 31 * 16 = 511 when not.
        // Vector 32 then brings a single frame, which is the one under test.
        InfoOf({subject_.bases[0], 4096}, j)->frameCount = full ? 16 : 15;
        InfoOf({subject_.bases[32], 4096}, j)->frameCount = 1;
    }
    subject_.unanswered = {0};
    SendConnect(wire::kConnect);
    kernel_.Run();
    ASSERT_TRUE(effector_.IsConnected());
    for (int batch = 0; batch < 3; ++batch) {
        // The batches carry 13, 13 and 7 vectors, since the last call finds only seven left.
        subject_.Notify(wire::kMaxNotifyEntries);  // all 33 vectors, unasked
    }
    kernel_.Run();
    EXPECT_EQ(effector_.VectorsReceived(), full ? 32u : 33u);
    // 512 in both cases, with the last frame coming from vector 31 or from vector 32; the vector's
    // index below is what tells the two apart.
    EXPECT_EQ(effector_.Played().size(), 512u);
    EXPECT_EQ(effector_.Played().back().vector, full ? 31u : 32u);
    EXPECT_EQ(subject_.returned.size(), 33u);
    // Compared with `full`, so the line must be there when the ring is full and must be missing
    // when one frame is free.
    EXPECT_EQ(log_.str().find("a vector of 1 frames skipped: 512 frames wait") != std::string::npos,
              full)
        << log_.str();
}

INSTANTIATE_TEST_SUITE_P(RingEdges, EffectorRingEdgeTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Full" : "OneFree"; });

class EffectorRetryTest : public EffectorServiceTest {
  protected:
    EffectorRetryTest() : EffectorServiceTest(4) {}
};

TEST_F(EffectorRetryTest, AReadyReportThatGetsNoVectorIsSentAgainAndTheMotionGoesOn) {
    // Report 0 (at the connect) gets vector 0; report 1, sent at once since 16 frames are below the
    // low-water mark, is lost.
    subject_.unanswered = {1};
    SendConnect(wire::kConnect);
    kernel_.Run();
    EXPECT_EQ(effector_.Played().size(), 64u) << "every vector is played";
    EXPECT_EQ(effector_.VectorsReceived(), 4u);
    // Report 2 is the repeat. The subject did receive report 1 and noted its token before leaving
    // it unanswered, so the repeat has nothing to return. The 128 ms in the log are 16 frames of 8
    // ms.
    ASSERT_GE(subject_.readies.size(), 3u);
    EXPECT_EQ(subject_.readies[2].kind, wire::kKindReady);
    EXPECT_EQ(subject_.readies[2].count, 0) << "the first report took the token back already";
    EXPECT_NE(log_.str().find("for 128 ms; ready report sent again (1 of 3)"), std::string::npos)
        << log_.str();
    EXPECT_EQ(subject_.returned, (std::vector<int32_t>{100, 101, 102, 103}));
}

TEST_F(EffectorRetryTest, AMotionWhoseVectorsHaveAllComeWaitsWithoutFaultLines) {
    // Four vectors of a motion of four: the repeated reports go out as ever, but say no fault.
    effector_.MotionStarted(4);
    SendConnect(wire::kConnect);
    kernel_.Run();
    EXPECT_EQ(effector_.Played().size(), 64u);
    EXPECT_EQ(effector_.Retries(), 3u) << "the reports are repeated as ever";
    EXPECT_EQ(effector_.LastFrameMs(), 64u * 8u);
    // The whole log is compared, so a repeat logged in the usual way would fail the test. The 5 in
    // the line is kReadySelector.
    EXPECT_EQ(log_.str(), "effector: the motion's 4 command vectors have all played; (" +
                              std::to_string(subjectId_) +
                              ",5) has nothing more to send, as expected (ready report repeated "
                              "3 times)\n");
}

TEST_F(EffectorRetryTest, AfterTheQueueIsDroppedNoVectorPlaysAndEveryRegionGoesBack) {
    // A run being stopped: vectors still on their way are not played, their regions return.
    effector_.DropQueue();
    SendConnect(wire::kConnect);
    kernel_.Run();
    EXPECT_TRUE(effector_.Played().empty());
    EXPECT_EQ(effector_.QueuedFrames(), 0u);
    // This subject sends one vector for each report that asks, so four tokens back also mean that
    // the effector goes on asking and returning until the subject has no more.
    EXPECT_EQ(subject_.returned, (std::vector<int32_t>{100, 101, 102, 103}));
    EXPECT_EQ(effector_.Retries(), 0u) << "nothing is asked again for a stopped run";
}

TEST_F(EffectorRetryTest, AMotionShortOfItsVectorsLogsEveryRepeatAsAFault) {
    // The subject has only four vectors, so the fifth stays missing and the wait at the end counts
    // as a fault, unlike in a motion of four.
    effector_.MotionStarted(5);
    SendConnect(wire::kConnect);
    kernel_.Run();
    EXPECT_EQ(effector_.Played().size(), 64u);
    EXPECT_EQ(Occurrences(log_.str(), "ready report sent again"), 3u) << log_.str();
    EXPECT_NE(log_.str().find("after 3 repeated ready reports; stops asking"), std::string::npos);
}

TEST_F(EffectorRetryTest, WithRepeatsOffAnUnansweredReportWaitsForTheSubjectToSend) {
    effector_.RepeatReadyReports(false);
    subject_.unanswered = {1};
    SendConnect(wire::kConnect);
    kernel_.Run();
    // Vector 0 plays out and then the kernel has nothing left to do: with repeats off no timer
    // asks for vector 1.
    EXPECT_EQ(effector_.Played().size(), 16u);
    EXPECT_EQ(effector_.Retries(), 0u);
    EXPECT_EQ(log_.str().find("ready report sent again"), std::string::npos) << log_.str();
    // Goes to the observer that the unanswered report named. Vector 1 plays, and the reports that
    // follow it fetch vectors 2 and 3.
    subject_.Notify(1);
    kernel_.Run();
    EXPECT_EQ(effector_.Played().size(), 64u) << "a vector sent unasked is played and asks again";
}

TEST_F(EffectorRetryTest, GivesUpAfterThreeRetriesAndAsksAgainOnlyAfterTheNextVector) {
    // Report 0 brings vector 0, report 1 is the one for the low queue, and 2 to 4 are its three
    // repeats, so the subject stays silent until the effector gives up.
    subject_.unanswered = {1, 2, 3, 4};
    SendConnect(wire::kConnect);
    kernel_.Run();
    ASSERT_EQ(effector_.Played().size(), 16u);
    EXPECT_EQ(subject_.readies.size(), 5u) << "the connect's, the low queue's and three retries";
    EXPECT_EQ(effector_.Retries(), 3u);
    EXPECT_EQ(Occurrences(log_.str(), "ready report sent again"), 3u);
    EXPECT_NE(log_.str().find("after 3 repeated ready reports; stops asking"), std::string::npos);
    // Report 1 went out at 0 ms; retries at 128, 256 and 384 ms (16 frames of 8 ms apart), the
    // give-up at 512 ms; then no timer is left and the kernel idles.
    EXPECT_EQ(kernel_.NowMs(), 4 * 128u);

    // A vector the subject sends by itself starts a new motion with fresh retries.
    subject_.unanswered.clear();
    // A ready report sent in the effector's name makes the subject send vector 1 without the
    // effector having asked. It must carry the effector's own notify entry, because the subject
    // sends its batch to whatever entry the report names. It returns no tokens.
    wire::ReadyReport nudge{};
    nudge.type = wire::kTypeReadyReport;
    nudge.kind = wire::kKindReady;
    nudge.observerNotify = effector_.NotifyEntry();
    kernel_.Send(effectorId_, subjectId_, kReadySelector, &nudge, wire::ReadyReportSize(0));
    kernel_.Run();
    // The 16 frames from before the pause and the 48 of the three vectors that now follow each
    // other.
    EXPECT_EQ(effector_.Played().size(), 64u);
}

// Three gaps in one motion, the last as long as the retries allow: each vector that arrives
// gives the next gap all its retries again, and the frames resume one period after each answer.
// (After the last vector the subject has no more: those retries run out, as at every motion's end.)
TEST_F(EffectorRetryTest, EveryGapOfAMotionGetsAllItsRetries) {
    // Even reports up to 4 bring vectors 0, 1 and 2, and the report after each is lost. The first
    // two gaps end with one repeat, reports 2 and 4. The third needs all three, reports 6, 7 and
    // 8, and 8 brings vector 3.
    subject_.unanswered = {1, 3, 5, 6, 7};
    SendConnect(wire::kConnect);
    kernel_.Run();
    EXPECT_EQ(effector_.Played().size(), 64u) << log_.str();
    EXPECT_EQ(effector_.Retries(), 1u + 1u + 3u + 3u);
    // "(1 of 3)" appears once for each of the three gaps and once after the last vector. "(3 of
    // 3)" appears only for the third gap and the end, and only the end gives up.
    EXPECT_EQ(Occurrences(log_.str(), "(1 of 3)"), 4u) << log_.str();
    EXPECT_EQ(Occurrences(log_.str(), "(3 of 3)"), 2u) << log_.str();
    EXPECT_EQ(Occurrences(log_.str(), "stops asking"), 1u) << log_.str();
    std::vector<uint64_t> starts;  // when each vector's first frame played
    for (const auto& frame : effector_.Played()) {
        if (frame.sub == 0) {
            starts.push_back(frame.timeMs);
        }
    }
    // The repeats that are answered go out at 128, 256 and 640 ms, and the first frame plays 8 ms
    // later. The third gap begins at 256 ms and takes three periods of 128 ms.
    EXPECT_EQ(starts, (std::vector<uint64_t>{8, 136, 264, 648})) << log_.str();
}

// With nothing to play and no retry running, a ready report the kernel does not take is tried
// again by a retry of its own: no frame tick and no retry would ever do it.
TEST_F(EffectorRetryTest, AReportNotSentWithNothingLeftToPlayIsSentAgain) {
    kernel_.Faults().FailGate(effectorId_, Gate::Send, 1, host::kQueueFull);  // the connect's
    SendConnect(wire::kConnect);
    kernel_.Run();
    ASSERT_EQ(effector_.Played().size(), 64u) << log_.str();
    EXPECT_NE(log_.str().find("not sent: kernel status -16"), std::string::npos) << log_.str();
    // One repeat period and then one frame period. Without the failed send the first frame would
    // have played at 8 ms.
    EXPECT_EQ(effector_.Played()[0].timeMs, 128u + 8u) << log_.str();
}

TEST_F(EffectorRetryTest, BeforeAStartNothingIsRepeatedAfterItTheUnansweredReportIs) {
    subject_.unanswered = {0};
    SendConnect(wire::kConnect);
    kernel_.Run();
    EXPECT_EQ(subject_.readies.size(), 1u) << "a subject not started yet is not pestered";
    // The clock has not moved, so no timer was set while the effector waited for the start.
    EXPECT_EQ(kernel_.NowMs(), 0u);
    EXPECT_EQ(log_.str(), "");

    // Started without a number of vectors. The clock still stands at 0 here, so the repeat goes
    // out at 128 ms and the first frame plays at 136 ms.
    effector_.MotionStarted();  // and the start found nothing to send
    kernel_.Run();
    ASSERT_EQ(effector_.Played().size(), 64u);
    EXPECT_EQ(effector_.Played()[0].timeMs, 128u + 8u) << "the repeat went out one period later";
    ASSERT_GE(subject_.readies.size(), 2u);
    EXPECT_EQ(subject_.readies[1].kind, wire::kKindReady);
}

class EffectorPlayedRecordTest : public EffectorServiceTest {
  protected:
    // Three vectors give 48 frames, while the record has room for 20.
    EffectorPlayedRecordTest() : EffectorServiceTest(3, 20) {}
};

TEST_F(EffectorPlayedRecordTest, FramesBeyondTheRecordsCapacityArePlayedButNotRecorded) {
    std::vector<host::effector::PlayedFrame> seen;
    effector_.OnFramePlayed(
        [&seen](const host::effector::PlayedFrame& frame) { seen.push_back(frame); });
    SendConnect(wire::kConnect);
    kernel_.Run();
    ASSERT_EQ(effector_.Played().size(), 20u);
    EXPECT_EQ(effector_.FramesPlayed(), 48u);
    // The record keeps the first frames, 0 to 19, and does not drop old ones to make room for new
    // ones.
    EXPECT_EQ(effector_.Played()[19].frame, 19u) << "what was recorded stays";
    EXPECT_EQ(joints_[0].angle, 2015) << "the joints still get every frame";
    // Unrecorded frames still reach the callback whole, just as recorded ones do.
    ASSERT_EQ(seen.size(), 48u);
    EXPECT_EQ(seen[19].angles, effector_.Played()[19].angles);
    EXPECT_EQ(seen[47].frame, 47u);
    EXPECT_EQ(seen[47].vector, 2u);
    EXPECT_EQ(seen[47].sub, 15u);
    EXPECT_EQ(seen[47].angles[0], 2015);
    // 28 frames go unrecorded, but only the first of them, frame 20, is logged.
    EXPECT_EQ(Occurrences(log_.str(), "record of played frames is full at 20 frames; frame 20"), 1u)
        << log_.str();
}

TEST_F(EffectorPlayedRecordTest, ARecordSinkGetsTheRecordedFramesAndNothingIsKept) {
    std::vector<host::effector::PlayedFrame> recorded, seen;
    // With a sink set, the frames go there instead of into the list that Played() returns.
    effector_.RecordInto(
        [&recorded](const host::effector::PlayedFrame& frame) { recorded.push_back(frame); });
    effector_.OnFramePlayed(
        [&seen](const host::effector::PlayedFrame& frame) { seen.push_back(frame); });
    SendConnect(wire::kConnect);
    kernel_.Run();
    EXPECT_TRUE(effector_.Played().empty());
    ASSERT_EQ(recorded.size(), 20u) << "the capacity still bounds the record";
    ASSERT_EQ(seen.size(), 48u);
    // The sink and the callback must agree frame by frame; the callback goes on to frame 47 after
    // the sink has stopped at 19.
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        EXPECT_EQ(recorded[i].frame, i);
        EXPECT_EQ(recorded[i].angles, seen[i].angles) << i;
    }
    EXPECT_EQ(Occurrences(log_.str(), "record of played frames is full at 20 frames; frame 20"), 1u)
        << log_.str();
}

TEST_F(EffectorServiceTest, RefusesConnectsItShouldNotTakeAndPlaysNothingThen) {
    host::CallbackObject stranger;
    const ObjectId strangerId = kernel_.AddBuiltin("Stranger", stranger);
    std::vector<wire::ReplyRecord> strangerAnswers;
    stranger.SetReplyHandler([&](const host::ReplyDelivery& r) {
        strangerAnswers.push_back(wire::Read<wire::ReplyRecord>(r.data));
    });
    SendConnect(wire::kConnect, strangerId);
    kernel_.Run();
    ASSERT_EQ(strangerAnswers.size(), 1u);
    EXPECT_EQ(strangerAnswers[0].status, 12);
    // Refused before the subject is asked anything, so a connect from a stranger leaves no trace
    // there.
    EXPECT_TRUE(subject_.controls.empty());

    subject_.refuseWith = 7;
    SendConnect(wire::kConnect);
    kernel_.Run();
    // One answer only: the stranger's refusal went to the stranger's own handler. Status 7 comes
    // from the subject, where the effector's own refusals carry 12.
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].status, 7) << "the subject's refusal is passed on";
    EXPECT_FALSE(effector_.IsConnected());
    EXPECT_TRUE(subject_.readies.empty());
    EXPECT_TRUE(effector_.Played().empty());
}

TEST_F(EffectorServiceTest, ServesOneSubjectAtATimeAndOnlyOfTheCurrentLevel) {
    // The subject accepts with status 0 here, so the level in its reply is the one reason for the
    // refusal.
    subject_.level = -1;
    SendConnect(wire::kConnect);
    kernel_.Run();
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].status, 12) << "a subject of the old level is refused";
    EXPECT_FALSE(effector_.IsConnected());

    subject_.level = wire::kLevelCurrent;
    SendConnect(wire::kConnect);
    // Delivers the connect request alone. The exchange with the subject is over when it returns,
    // but the vectors have yet to come, so the next connect meets a live connection.
    kernel_.DeliverNext();
    ASSERT_TRUE(effector_.IsConnected());
    SendConnect(wire::kConnect);
    kernel_.Run();
    ASSERT_EQ(answers_.size(), 3u);
    // This connect names the subject that is connected already. Other subjects can be connected
    // beside it, up to four in all.
    EXPECT_EQ(answers_[2].status, 12) << "a second connect while connected";
    // One control message from the refused level and one from the connect that was accepted.
    EXPECT_EQ(subject_.controls.size(), 2u) << "the second connect sends no control message";
    EXPECT_EQ(effector_.Played().size(), 48u) << "the first connection plays on";
}

TEST_F(EffectorServiceTest, IgnoresNotifiesFromAnythingButItsSubject) {
    SendConnect(wire::kConnect);
    kernel_.DeliverNext();  // the connect request; the ready report is still queued
    ASSERT_TRUE(effector_.IsConnected());
    wire::NotifyBatch forged{};
    forged.type = wire::kTypeNotifyBatch;
    // The batch names the real subject's entry although the manager sends it, so the effector has
    // to go by the sender and not by what the message says.
    forged.subjectReady = {subjectId_, static_cast<int32_t>(kReadySelector)};
    forged.count = 1;
    forged.entries[0] = {VectorSubject::Token(0), subject_.regions[0], 0, 4096};
    // 32 bytes is the right size for one entry, which leaves the sender as the only thing wrong
    // with this batch.
    kernel_.Send(managerId_, effectorId_, EffectorService::kNotifySelector, &forged, 32);
    forged.count = 14;  // from the subject, but more entries than the format has
    kernel_.Send(subjectId_, effectorId_, EffectorService::kNotifySelector, &forged, sizeof forged);
    kernel_.Run();
    EXPECT_EQ(effector_.VectorsReceived(), 3u) << "only the subject's own notifies count";
    EXPECT_NE(log_.str().find("not the connected subject"), std::string::npos);
    EXPECT_NE(log_.str().find("notify with 14 entries"), std::string::npos);
}

TEST_F(EffectorServiceTest, NotifyBatchesWhoseCountDoesNotMatchTheirSizeAreIgnored) {
    SendConnect(wire::kConnect);
    kernel_.DeliverNext();  // the connect request; the ready report is still queued
    ASSERT_TRUE(effector_.IsConnected());
    // The right size is 16 + 16 * count for counts of 1 to 13. Some cases miss it, by a byte (31
    // for 32, 223 for 224) or by a whole entry. Counts 0 and 14 match their sizes but lie outside
    // the range.
    const struct {
        int16_t count;
        std::size_t size;
    } cases[] = {{1, 31}, {1, 48}, {2, 32}, {0, 16}, {-1, 16}, {13, 223}, {12, 224}, {14, 240}};
    wire::NotifyBatch forged{};
    forged.type = wire::kTypeNotifyBatch;
    forged.subjectReady = {subjectId_, static_cast<int32_t>(kReadySelector)};
    for (int i = 0; i < wire::kMaxNotifyEntries; ++i) {
        // Tokens from 900 up do not occur among the subject's own, so one taken from these batches
        // would show in `returned`.
        forged.entries[i] = {900 + i, subject_.regions[0], 0, 4096};
    }
    for (const auto& c : cases) {
        forged.count = c.count;
        uint8_t bytes[256] = {};  // room for sizes beyond the record
        std::memcpy(bytes, &forged, sizeof forged);
        // The kernel must accept each message, so that it is the effector which turns it away.
        ASSERT_EQ(
            kernel_.Send(subjectId_, effectorId_, EffectorService::kNotifySelector, bytes, c.size),
            0);
    }
    kernel_.Run();
    EXPECT_EQ(effector_.VectorsReceived(), 3u) << "only the subject's well-formed notifies";
    EXPECT_EQ(subject_.returned, (std::vector<int32_t>{100, 101, 102})) << "no forged token back";
    // Count and size together name one case, so each of the eight has to have its own line in the
    // log.
    for (const auto& c : cases) {
        const std::string line = "notify with " + std::to_string(c.count) + " entries in " +
                                 std::to_string(c.size) + " bytes ignored";
        EXPECT_NE(log_.str().find(line), std::string::npos) << line;
    }
}

TEST_F(EffectorServiceTest, DisconnectRemovesTheObserverAndForgetsTheSubject) {
    SendConnect(wire::kConnect);
    kernel_.DeliverNext();
    // Queued behind the ready report. The subject still answers that report, but its vector
    // reaches the effector after the disconnect.
    SendConnect(wire::kDisconnect);
    kernel_.Run();
    ASSERT_EQ(answers_.size(), 2u);
    EXPECT_EQ(answers_[1].status, 0);
    ASSERT_EQ(subject_.controls.size(), 2u);
    EXPECT_EQ(subject_.controls[1].command, wire::kRemoveObserver);
    EXPECT_FALSE(effector_.IsConnected());
    EXPECT_EQ(effector_.VectorsReceived(), 0u) << "a notify after the disconnect is not taken";
}

}  // namespace

// A body that takes each frame's set points, moves each commanded joint halfway there, and gives
// up at a chosen frame, as a diverging simulation does.
class HalfwayBody : public host::JointBody {
  public:
    // A `failAt` beyond the last frame of the run gives a body that does not fail.
    explicit HalfwayBody(uint64_t failAt) : failAt_(failAt) {}
    bool PlayFrame(uint64_t frame, uint64_t, const host::JointTargets& targets,
                   host::JointBank& joints) override {
        // Noted before the check, so the frame it fails in is the last entry. The joints are left
        // as they were in that frame.
        frames.push_back(frame);
        if (frame == failAt_) {
            return false;
        }
        for (std::size_t j = 0; j < host::JointBank::kJointCount; ++j) {
            if (targets[j]) {
                // Keeps each joint's latest set point; a joint that was given none stays empty.
                targetsSeen[j] = *targets[j];
                // A joint's angle is a whole number of millionths of the set point's unit. A set
                // point of 0.002235 is 2235, and half of it is cut to 1117.
                joints[j].angle = static_cast<int32_t>(*targets[j] * 1e6 / 2);
            }
        }
        return true;
    }
    std::vector<uint64_t> frames;
    std::array<std::optional<double>, host::JointBank::kJointCount> targetsSeen{};

  private:
    uint64_t failAt_;
};

TEST_F(EffectorServiceTest, ABodyTakesTheSetPointsOfServosThatAreOnAndTheJointsReadIt) {
    HalfwayBody body(1000);
    // The effector gets a pointer to a local object, so no frame may be played once the test body
    // has ended.
    effector_.PlayInto(&body);
    joints_[3].servoOn = false;
    SendConnect(wire::kConnect);
    kernel_.Run();
    ASSERT_EQ(effector_.Played().size(), 48u);
    EXPECT_EQ(body.frames.size(), 48u);
    // 2000 + 220 + 15 = 2235. The doubles are compared exactly, so the set point must equal the
    // whole number divided by 1e6 to the last bit.
    EXPECT_EQ(body.targetsSeen[11], 2235 / 1e6);  // vector 2's last frame of joint 11
    EXPECT_FALSE(body.targetsSeen[3]) << "a servo that is off gets no set point";
    EXPECT_EQ(joints_[11].angle, 2235 / 2) << "the joint reads where the body has it";
    EXPECT_EQ(effector_.Played().back().angles[11], 2235) << "the trace keeps the command";
    EXPECT_FALSE(effector_.Halted());
}

// More vectors than the effector asks for before the body stops, so that one is left to send.
class EffectorBodyTest : public EffectorServiceTest {
  protected:
    EffectorBodyTest() : EffectorServiceTest(6) {}
};

TEST_F(EffectorBodyTest, ABodyThatCannotGoOnStopsThePlayAndTheRequests) {
    // Frame 20 is frame 4 of the second vector, so the body stops with frames still queued behind
    // it.
    HalfwayBody body(20);
    effector_.PlayInto(&body);
    SendConnect(wire::kConnect);
    kernel_.Run();
    EXPECT_TRUE(effector_.Halted());
    EXPECT_EQ(body.frames.back(), 20u) << "nothing is played after the frame the body stopped in";
    // Frames 0 to 20: the one the body stopped in is counted.
    EXPECT_EQ(effector_.FramesPlayed(), 21u);
    EXPECT_EQ(effector_.QueuedFrames(), 0u);
    // No timer and no message is left, so neither a frame nor a repeated report can follow.
    EXPECT_FALSE(kernel_.HasPending());
    const std::size_t reports = subject_.readies.size();
    // Without a vector left, Notify would send an empty batch and the checks after it would prove
    // nothing.
    ASSERT_LT(subject_.next, 6);
    subject_.Notify(1);  // a vector sent unasked is not taken
    kernel_.Run();
    EXPECT_EQ(subject_.readies.size(), reports);
    EXPECT_EQ(effector_.FramesPlayed(), 21u);
    EXPECT_NE(log_.str().find("effector: the body cannot go on"), std::string::npos) << log_.str();
}

TEST_F(EffectorBodyTest, TheFrameTheBodyStoppedInIsRecordedButNotReportedAsPlayed) {
    HalfwayBody body(20);
    effector_.PlayInto(&body);
    std::vector<uint64_t> recorded, seen;
    effector_.RecordInto(
        [&](const host::effector::PlayedFrame& f) { recorded.push_back(f.frame); });
    effector_.OnFramePlayed([&](const host::effector::PlayedFrame& f) { seen.push_back(f.frame); });
    SendConnect(wire::kConnect);
    kernel_.Run();
    // The sink gets frames 0 to 20 and the callback 0 to 19. What was commanded in the last frame
    // is kept, but whoever listens for played frames does not hear of it.
    ASSERT_EQ(recorded.size(), 21u);
    EXPECT_EQ(recorded.back(), 20u);
    EXPECT_EQ(seen.size(), 20u);
}
