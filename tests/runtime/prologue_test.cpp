// The prologue and static construction, observed through a recording gate table.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "runtime/kernel_services.h"
#include "runtime/lifecycle_event.h"
#include "runtime/program.h"
#include "test_program.h"

namespace {

// Holds gates and system calls in order. Named gates also go into the program's journal, where
// they interleave with construction and destruction; system calls appear only here.
std::vector<std::string> gateCalls;
std::vector<std::vector<int32_t>> replies;
// The answer the fake kernel gives to a table registration; anything but 0 is a refusal.
KernelWord registrationResult = 0;

int32_t RecordGate(const char* name) {
    gateCalls.emplace_back(name);
    test_program::Journal().push_back(std::string("gate ") + name);
    return 0;
}

int32_t RecordSystemCall(KernelWord, KernelWord, int32_t callClass, int32_t function,
                         KernelWord* block) {
    // Gives text such as "sys 0/14 {13,7}". For a registration the second word is the table's
    // address, which differs between runs, so the word "table" replaces it.
    const std::string call =
        "sys " + std::to_string(callClass) + "/" + std::to_string(function) + " {" +
        std::to_string(block[0]) + "," +
        (function == kSysRegisterEntryTable ? std::string("table") : std::to_string(block[1])) +
        "}";
    gateCalls.push_back(call);
    // The outcome travels in the third word of the block, while the return value says only that
    // the call was made. A refused registration therefore still returns 0.
    block[2] = function == kSysRegisterEntryTable ? registrationResult : 0;
    return 0;
}

class PrologueTest : public testing::Test {
  protected:
    void SetUp() override {
        // These records are globals that outlive a test, so leftovers from the one before would
        // spoil the exact comparisons.
        gateCalls.clear();
        replies.clear();
        test_program::Journal().clear();
        registrationResult = 0;
        kernelGateTable = KernelGateTable{};
        auto& gate = kernelGateTable.gate;
        // None of these lambdas captures anything, so they convert to the plain function pointers
        // the table holds; what they record has to go into globals.
        gate[static_cast<int>(Gate::RuntimeSetUp)] = [](KernelWord, KernelWord, auto&) {
            return RecordGate("RuntimeSetUp");
        };
        gate[static_cast<int>(Gate::RuntimeTearDown)] = [](KernelWord, KernelWord, auto&) {
            return RecordGate("RuntimeTearDown");
        };
        // The first argument word carries the address of the caller's result; 0x2c is the id later
        // expected in the program object.
        gate[static_cast<int>(Gate::GetMyObjectID)] = [](KernelWord, KernelWord, auto& a) {
            *reinterpret_cast<int32_t*>(a[0]) = 0x2c;
            return RecordGate("GetMyObjectID");
        };
        gate[static_cast<int>(Gate::ExitFromPrologue)] = [](KernelWord, KernelWord, auto&) {
            return RecordGate("ExitFromPrologue");
        };
        gate[static_cast<int>(Gate::Reply)] = [](KernelWord, KernelWord, auto& a) {
            const auto* words = reinterpret_cast<const int32_t*>(a[0]);
            // The second argument is a length in bytes, so a reply of 8 bytes is stored as two
            // words. The words are copied because the sender's buffer may be gone by the time of
            // the check.
            replies.emplace_back(words, words + a[1] / sizeof(int32_t));
            return 0;
        };
        kernelGateTable.systemCall = RecordSystemCall;
    }
    void TearDown() override {
        // Must precede the reset of the table, since teardown still calls the RuntimeTearDown
        // gate. It also runs after tests that have already torn the program down.
        RunStaticTeardown();
        kernelGateTable = KernelGateTable{};
    }
    void Boot(uint32_t minimumHeap = 16384) {
        // The start block lives only for this call, so the prologue has to take what it needs from
        // it before returning.
        const StartBlock block{minimumHeap};
        test_program::Module().prologue(&block);
    }
};

TEST_F(PrologueTest, RuntimeSetUpComesFirstAndSingletonsAreBuiltInOrder) {
    Boot();
    // The id is fetched between the singletons and the object because the object's base asks for
    // it during construction. The entry table is filled only once the object exists, and leaving
    // the prologue comes last.
    const std::vector<std::string> expected = {
        "gate RuntimeSetUp", "construct A",      "construct B",          "gate GetMyObjectID",
        "construct object",  "fill entry table", "gate ExitFromPrologue"};
    EXPECT_EQ(test_program::Journal(), expected);
}

TEST_F(PrologueTest, RegistersTheTableWithItsCountThenActivatesIt) {
    Boot();
    // The 7 beside the table is its entry count. Activation is a separate system call and follows
    // only after the registration was accepted.
    const std::vector<std::string> expected = {"RuntimeSetUp", "GetMyObjectID",
                                               "sys 0/20 {7,table}", "sys 0/14 {13,7}",
                                               "ExitFromPrologue"};
    EXPECT_EQ(gateCalls, expected);
}

TEST_F(PrologueTest, RefusedRegistrationSkipsActivationButStillExits) {
    registrationResult = 1;
    Boot();
    // Only the activation call is missing. The exit gate is still called, so the prologue ends in
    // the same way in both cases.
    const std::vector<std::string> expected = {"RuntimeSetUp", "GetMyObjectID",
                                               "sys 0/20 {7,table}", "ExitFromPrologue"};
    EXPECT_EQ(gateCalls, expected);
}

TEST_F(PrologueTest, RecordsTheMinimumHeapRequestFromTheStartBlock) {
    Boot(65536);
    EXPECT_EQ(minimumHeapRequest, 65536u);
    // The second boot must replace the recorded 65536 with its own value and not keep the larger
    // one.
    RunStaticTeardown();
    Boot();
    EXPECT_EQ(minimumHeapRequest, 16384u);
}

TEST_F(PrologueTest, StaticDestructionRunsInReverseThenTearsTheRuntimeDown) {
    Boot();
    test_program::Journal().clear();
    RunStaticTeardown();
    // The entry table is cleared before the object is destroyed, so no entry can be found for an
    // object that is already gone. The runtime goes last because the destructors may still need
    // it.
    const std::vector<std::string> expected = {"clear entry table", "destroy object", "destroy B",
                                               "destroy A", "gate RuntimeTearDown"};
    EXPECT_EQ(test_program::Journal(), expected);
    EXPECT_EQ(ProgramObject(), nullptr);
}

TEST_F(PrologueTest, ABootOverARunningProgramEndsThatOneFirst) {
    Boot();
    test_program::Journal().clear();
    // No teardown is called between the two boots: the second prologue ends the running program
    // completely before it sets the runtime up again. The journal was emptied after the first
    // boot, so it starts with that ending.
    Boot();
    RunStaticTeardown();
    const std::vector<std::string> expected = {
        "clear entry table",    "destroy object",    "destroy B",        "destroy A",
        "gate RuntimeTearDown", "gate RuntimeSetUp", "construct A",      "construct B",
        "gate GetMyObjectID",   "construct object",  "fill entry table", "gate ExitFromPrologue",
        "clear entry table",    "destroy object",    "destroy B",        "destroy A",
        "gate RuntimeTearDown"};
    EXPECT_EQ(test_program::Journal(), expected);
}

TEST_F(PrologueTest, FirstUseStateGoesAfterTheStagesAndBeforeTheRuntime) {
    Boot();
    ASSERT_TRUE(AtProgramEnd([] { test_program::Journal().push_back("first-use state 1"); }));
    ASSERT_TRUE(AtProgramEnd([] { test_program::Journal().push_back("first-use state 2"); }));
    test_program::Journal().clear();
    RunStaticTeardown();
    // The two functions run in reverse order of registration, so later state can rely on earlier
    // state to the end. Both still run with the runtime up.
    const std::vector<std::string> expected = {
        "clear entry table", "destroy object",    "destroy B",           "destroy A",
        "first-use state 2", "first-use state 1", "gate RuntimeTearDown"};
    EXPECT_EQ(test_program::Journal(), expected);
}

// A registered function takes no argument and cannot capture a number, so each recorder carries
// its index as a template parameter.
template <std::size_t I>
void RecordProgramEnd() {
    test_program::Journal().push_back("end " + std::to_string(I));
}

// Expands the index sequence into a table of distinct functions; for three indexes it holds the
// recorders for 0, 1 and 2. A loop can then pick one by a run-time index.
template <std::size_t... I>
constexpr std::array<void (*)(), sizeof...(I)> ProgramEndRecorders(std::index_sequence<I...>) {
    return {&RecordProgramEnd<I>...};
}

TEST_F(PrologueTest, ProgramEndTakesExactlyItsCapacityAndUnwindsInReverse) {
    Boot();
    // One recorder more than fits, so that the refusal can be tested with a valid function.
    const auto recorders = ProgramEndRecorders(std::make_index_sequence<kProgramEndCapacity + 1>());
    for (std::size_t i = 0; i < kProgramEndCapacity; ++i) {
        ASSERT_TRUE(AtProgramEnd(recorders[i])) << i;
    }
    // A refused function is not kept: its index does not appear in the expected journal, and those
    // accepted earlier still run.
    EXPECT_FALSE(AtProgramEnd(recorders[kProgramEndCapacity])) << "one more than the capacity";
    test_program::Journal().clear();
    RunStaticTeardown();

    std::vector<std::string> expected = {"clear entry table", "destroy object", "destroy B",
                                         "destroy A"};
    // The test comes before the decrement, so the body sees the capacity minus 1 down to 0, and
    // the unsigned counter ends the loop without a pass at a wrapped value.
    for (std::size_t i = kProgramEndCapacity; i-- > 0;) {
        expected.push_back("end " + std::to_string(i));
    }
    expected.push_back("gate RuntimeTearDown");
    EXPECT_EQ(test_program::Journal(), expected);
}

TEST(EntryTableTest, CountsThePairsBeforeTheTerminator) {
    const EntryPair onlyTerminator[] = {{kEntryTableEnd, nullptr}};
    // The terminator is recognised by its selector alone, even when it carries a function.
    // Counting stops there, so the pair with selector 5 behind it is left out and the result is 3.
    const EntryPair three[] = {{0, &InitEntry},
                               {4, &InitEntry},
                               {9, &InitEntry},
                               {kEntryTableEnd, &InitEntry},
                               {5, &InitEntry}};
    EXPECT_EQ(CountEntries(onlyTerminator), 0);
    EXPECT_EQ(CountEntries(three), 3);
    // A missing table counts as an empty one.
    EXPECT_EQ(CountEntries(nullptr), 0);
}

TEST_F(PrologueTest, FindEntryWalksTheTableUpToTheTerminator) {
    // Before the first boot the lookup meets no entries and answers null, so asking early is
    // allowed.
    EXPECT_EQ(FindEntry(0), nullptr) << "no table before static construction";
    Boot();
    EXPECT_EQ(FindEntry(0), &InitEntry);
    EXPECT_NE(FindEntry(test_program::kEchoSelector), nullptr);
    EXPECT_EQ(FindEntry(8), nullptr);
    EXPECT_EQ(FindEntry(-1), nullptr);
}

TEST_F(PrologueTest, ObjectBaseFetchesItsIdAtConstruction) {
    Boot();
    ASSERT_NE(ProgramObject(), nullptr);
    EXPECT_EQ(ProgramObject()->ObjectId(), 0x2cu);
}

using ObjectBaseTest = PrologueTest;

TEST_F(ObjectBaseTest, AnObjectThatOverridesNothingAnswersEveryEventWithTagTwoAndZero) {
    struct Plain : VObject {};
    // No boot is needed: the gates set in SetUp are enough for the base to fetch its id and to
    // send replies.
    Plain plain;
    const int32_t message[4] = {};
    const LifecycleEvent event(message);
    plain.Init(event);
    plain.Start(event);
    plain.Stop(event);
    plain.Destroy(event);
    const std::vector<int32_t> answer = {2, 0};
    // Four events give four separate replies, so a sender waiting on an event gets an answer even
    // from an object that ignores it.
    EXPECT_EQ(replies, (std::vector<std::vector<int32_t>>(4, answer)));
}

TEST(LifecycleEventTest, ReadsWordsAAndBAndHidesTheBodyWhenWordBIsZero) {
    // Word 1 is A, word 2 is B and the body starts at word 3; the 99 in word 0 shows up in
    // neither. With B at 0 the body is reported as null although the 42 is there.
    const int32_t message[4] = {99, 7, 0, 42};
    const LifecycleEvent event(message);
    EXPECT_EQ(event.WordA(), 7);
    EXPECT_EQ(event.WordB(), 0);
    EXPECT_EQ(event.Body(), nullptr);
    EXPECT_TRUE(event.IsWordBZero());

    const int32_t withBody[4] = {0, 0, 2, 42};
    const LifecycleEvent second(withBody);
    // The body is a pointer into the message itself and not a copy, so the message must outlive
    // the event.
    EXPECT_EQ(second.Body(), &withBody[3]);
    EXPECT_TRUE(second.IsWordBOneOrTwo());
}

TEST(KernelServicesTest, EmptyGatesReportMissingInsteadOfCrashing) {
    // This test has no fixture, so it empties the table itself and does not depend on what ran
    // before.
    kernelGateTable = KernelGateTable{};
    int32_t id = 5;
    EXPECT_EQ(kernel::GetMyObjectID(&id), kernel::kGateMissing);
    // The result variable keeps its old value when the gate is missing, so callers have to check
    // the returned code first.
    EXPECT_EQ(id, 5);
    KernelWord block[3] = {0, 0, 1};
    EXPECT_EQ(kernel::SystemCall(0, 20, block), kernel::kGateMissing);
}

}  // namespace
