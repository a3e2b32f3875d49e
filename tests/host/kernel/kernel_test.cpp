// Messaging semantics of the host kernel, with built-in peers and the loaded test object.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "booted_object.h"
#include "kernel/gate_bindings.h"
#include "kernel/log_streaks.h"
#include "test_program.h"

namespace {

using host::Delivery;
using host::Kernel;
using host::ObjectId;

// Answers selector 1 with its first 8 bytes; records what it got on selector 2.
class Echo : public host::CallbackObject {
  public:
    // The handlers capture this and read id when they run, not when they are set. The owner
    // therefore has to store the id that AddBuiltin returned before the first delivery, and an
    // Echo must stay where it was built.
    explicit Echo(Kernel& kernel) : kernel_(kernel) {
        // Eight bytes go back whatever the request's size. A shorter request still gives eight
        // readable bytes, since a delivery's buffer is zero-filled to at least 256.
        SetEntry(1, [this](const Delivery& d) { kernel_.Reply(id, d.bytes.data(), 8); });
        SetEntry(2, [this](const Delivery& d) {
            // d.bytes includes the zeros after the message, so the copy stops at d.size. The whole
            // buffer's length is kept apart in bufferSizes, which lets a test check the padding.
            received.emplace_back(d.bytes.begin(), d.bytes.begin() + d.size);
            bufferSizes.push_back(d.bytes.size());
        });
        // Returns without replying, so a Call to this selector ends in kNoAnswer and a wait on a
        // request to it fails.
        SetEntry(3, [](const Delivery&) {});
        // Gets the end of a request that no wait has taken: the answer's bytes with status 0, or
        // empty data with a failure status. Both vectors grow together, so the same index in each
        // belongs to one request.
        SetReplyHandler([this](const host::ReplyDelivery& r) {
            replies.emplace_back(r.data.begin(), r.data.end());
            replyStatuses.push_back(r.status);
        });
    }
    Kernel& kernel_;
    // Zero until the test stores what AddBuiltin returned; real ids are above zero.
    ObjectId id = 0;
    std::vector<std::vector<uint8_t>> received;
    std::vector<std::size_t> bufferSizes;
    std::vector<std::vector<uint8_t>> replies;
    std::vector<int32_t> replyStatuses;
};

// Members are built in the order declared, so the log and the kernel exist before the two echoes
// that refer to the kernel, and go away after them. The constructor body registers EchoA first and
// EchoB second, which gives them ids 1 and 2 in a fresh kernel. BadCallsAreStatusesAndLogLines
// writes those numbers out, so a new registration ahead of these would break it.
class KernelTest : public testing::Test {
  protected:
    KernelTest() {
        kernel_.SetLog(&log_);
        a_.id = kernel_.AddBuiltin("EchoA", a_);
        b_.id = kernel_.AddBuiltin("EchoB", b_);
    }
    std::ostringstream log_;
    Kernel kernel_;
    Echo a_{kernel_};
    Echo b_{kernel_};
};

TEST_F(KernelTest, ObjectIdsAreNeverZeroOrMinusOneAndNamesFindThem) {
    EXPECT_GT(a_.id, 0);
    EXPECT_NE(a_.id, b_.id);
    int32_t found = -1;
    EXPECT_EQ(kernel_.FindObjectByName(a_.id, "EchoB", &found), 0);
    EXPECT_EQ(found, b_.id);
    EXPECT_EQ(kernel_.FindObjectByName(a_.id, "Nobody", &found), host::kNameNotFound);
    EXPECT_EQ(found, b_.id) << "a failed lookup writes nothing";
}

TEST_F(KernelTest, AMissedNameIsOneLinePerStreakNamingWhoAskedAndForWhat) {
    int32_t found = -1;
    const auto miss = [](const std::string& who, const std::string& name) {
        return "kernel: FindObjectByName from object " + who + " found no object named \"" + name +
               "\" (further misses are not logged until it is found)\n";
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(kernel_.FindObjectByName(a_.id, "Nobody", &found), host::kNameNotFound);
    }
    EXPECT_EQ(kernel_.FindObjectByName(b_.id, "Nobody", &found), host::kNameNotFound);
    // Line feed, quote and DEL must come out as \x0a, \x22 and \x7f, which keeps the log line
    // whole and its quoted name unambiguous.
    EXPECT_EQ(kernel_.FindObjectByName(a_.id, "Bad\n\"name\x7f", &found), host::kNameNotFound);
    // Still the first streak of EchoA and "Nobody": neither another object's miss nor a miss for
    // another name ends it. Six misses in all thus give three lines.
    EXPECT_EQ(kernel_.FindObjectByName(a_.id, "Nobody", &found), host::kNameNotFound);
    const std::string a = std::to_string(a_.id) + " (EchoA)";
    const std::string b = std::to_string(b_.id) + " (EchoB)";
    EXPECT_EQ(log_.str(), miss(a, "Nobody") + miss(b, "Nobody") + miss(a, "Bad\\x0a\\x22name\\x7f"))
        << "one line per object and name; the name cannot break the line";

    // Found at last: the streak is over (LogStreaksTest shows that a new miss is said again).
    Echo late{kernel_};
    late.id = kernel_.AddBuiltin("Nobody", late);
    EXPECT_EQ(kernel_.FindObjectByName(a_.id, "Nobody", &found), 0);
    EXPECT_EQ(found, late.id);
}

// Fails returns true when the failure should be logged. A key it remembers as failing gives false
// until Succeeds or ForgetIf drops that key.
TEST(LogStreaksTest, SaysTheFirstFailureOfEachStreakAndEveryFailureOnceFull) {
    host::LogStreaks<int> streaks;
    EXPECT_TRUE(streaks.Fails(1));
    EXPECT_FALSE(streaks.Fails(1));
    EXPECT_TRUE(streaks.Fails(2));
    streaks.Succeeds(1);
    EXPECT_TRUE(streaks.Fails(1)) << "a success ends the streak";
    streaks.ForgetIf([](int key) { return key == 2; });
    EXPECT_TRUE(streaks.Fails(2));
    // Keys 1 and 2 are remembered already, so going on from 3 up to kMaxStreaks fills the table
    // exactly, with each of these still new and so reported. Key -1 is then the first one without
    // room.
    for (int key = 3; key <= static_cast<int>(host::LogStreaks<int>::kMaxStreaks); ++key) {
        EXPECT_TRUE(streaks.Fails(key));
    }
    EXPECT_FALSE(streaks.Fails(3));
    EXPECT_TRUE(streaks.Fails(-1)) << "full: a new key is said";
    EXPECT_TRUE(streaks.Fails(-1)) << "and said again, as it cannot be remembered";
}

TEST_F(KernelTest, SendCopiesTheMessageAndDeliversInFifoOrder) {
    uint8_t message[4] = {1, 2, 3, 4};
    ASSERT_EQ(kernel_.Send(a_.id, b_.id, 2, message, 4), 0);
    message[0] = 9;  // the sender may reuse its buffer at once
    // Sends the first two bytes of the changed buffer, {9, 2}. The first message must still read
    // {1, 2, 3, 4}, which holds only if Send copied it before returning.
    ASSERT_EQ(kernel_.Send(a_.id, b_.id, 2, message, 2), 0);
    EXPECT_TRUE(b_.received.empty()) << "Send only queues";
    kernel_.Run();
    ASSERT_EQ(b_.received.size(), 2u);
    EXPECT_EQ(b_.received[0], (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(b_.received[1], (std::vector<uint8_t>{9, 2}));
    EXPECT_EQ(b_.bufferSizes[0], 256u) << "zero-filled to at least 256 bytes";
}

// The search goes on one character after each hit, so overlapping matches are counted too.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST_F(KernelTest, AFullFifoRefusesNewMessagesWithOneLinePerStreakAndLosesNothingQueued) {
    const uint8_t message[4] = {1, 2, 3, 4};
    std::vector<std::vector<uint8_t>> refusedSends;  // what the queue-full watcher is shown
    kernel_.SetQueueFullWatcher(
        [&](ObjectId from, ObjectId to, uint32_t selector, std::span<const uint8_t> bytes) {
            EXPECT_EQ(std::tuple(from, to, selector), std::tuple(a_.id, b_.id, 2u));
            refusedSends.emplace_back(bytes.begin(), bytes.end());
        });
    // Nothing is delivered during the loop, so the queue ends up holding exactly its bound and the
    // next Send is the first one refused.
    for (std::size_t i = 0; i < host::kMaxPendingDeliveries; ++i) {
        ASSERT_EQ(kernel_.Send(a_.id, b_.id, 2, message, 4), 0) << i;
    }
    EXPECT_EQ(kernel_.Send(a_.id, b_.id, 2, message, 4), host::kQueueFull);
    ReplyHandle handle{};
    // This refusal falls in the streak the Send above began, so the log still has one line. The
    // request must also be undone in the kernel's own books, or it would count as in flight with
    // no message to answer it.
    EXPECT_EQ(kernel_.SendForReply(a_.id, b_.id, 2, message, 4, &handle), host::kQueueFull);
    EXPECT_EQ(kernel_.RequestsInFlight(), 0u) << "a refused request leaves nothing behind";
    EXPECT_EQ(Count(log_.str(), "messages wait for delivery already"), 1u) << log_.str();

    // Delivering one message makes room for one. The Send accepted into that room ends the streak,
    // so the refusal after it is logged again.
    ASSERT_TRUE(kernel_.DeliverNext());
    EXPECT_EQ(kernel_.Send(a_.id, b_.id, 2, message, 4), 0) << "room for one again";
    EXPECT_EQ(kernel_.Send(a_.id, b_.id, 2, message, 4), host::kQueueFull);
    EXPECT_EQ(Count(log_.str(), "messages wait for delivery already"), 2u) << "a new streak";
    EXPECT_EQ(refusedSends, std::vector<std::vector<uint8_t>>(2, {1, 2, 3, 4}))
        << "every refused Send is shown, no accepted one and no refused request";
    kernel_.Run();
    // The extra one is the message accepted after DeliverNext; the refused ones add nothing.
    EXPECT_EQ(b_.received.size(), host::kMaxPendingDeliveries + 1);
}

// Call needs no Run: the target's entry has finished when it returns. Echo replies with 8 bytes
// and the caller has room for 4, so bytes 1 to 4 arrive and the status is still 0; a cut reply is
// not an error.
TEST_F(KernelTest, CallRunsTheTargetAtOnceAndCutsTheReplyToTheCallersBuffer) {
    const uint8_t request[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t reply[4] = {};
    ASSERT_EQ(kernel_.Call(a_.id, b_.id, 1, request, 8, reply, 4), 0);
    EXPECT_EQ(std::memcmp(reply, request, 4), 0);
}

TEST_F(KernelTest, BadCallsAreStatusesAndLogLines) {
    uint8_t buffer[8] = {};
    struct Case {
        ObjectId from, to;
        uint32_t selector;
        std::size_t size;
        int32_t status;
        const char* log;
    };
    // Ids 1 and 2 are EchoA and EchoB by the fixture's order of registration, and 99 belongs to
    // nobody. Selector 7 has no entry in Echo, while selector 3 has one that stays silent. The
    // last size is one byte over the limit of 65536.
    const std::vector<Case> cases = {
        {1, 99, 1, 8, host::kUnknownObject, "no such object"},
        {1, 2, 7, 8, host::kUnknownSelector, "no such entry"},
        {1, 1, 1, 8, host::kCallToSelf, "to itself"},
        {1, 2, 3, 8, host::kNoAnswer, "without replying"},
        {1, 2, 1, 64 * 1024 + 1, host::kMessageTooLarge, "more than 64 KiB"},
    };
    // As long as the largest case, so that every size passed to Call can really be read from it.
    std::vector<uint8_t> big(64 * 1024 + 1);
    for (const Case& c : cases) {
        // Emptied for each case, so that a line from an earlier one cannot satisfy the search
        // below.
        log_.str("");
        EXPECT_EQ(kernel_.Call(c.from, c.to, c.selector, big.data(), c.size, buffer, 8), c.status)
            << c.log;
        EXPECT_NE(log_.str().find(c.log), std::string::npos) << log_.str();
    }
    // Send has the same size limit as Call, and a message it refuses must not be left in the
    // queue.
    EXPECT_EQ(kernel_.Send(1, 2, 1, big.data(), big.size()), host::kMessageTooLarge);
    EXPECT_FALSE(kernel_.HasPending());
}

TEST_F(KernelTest, ReplyWithNothingToAnswerIsRefused) {
    EXPECT_EQ(kernel_.Reply(a_.id, "x", 1), host::kNothingToReply);
    EXPECT_NE(log_.str().find("nothing to answer"), std::string::npos);
}

TEST_F(KernelTest, ACallIntoAnObjectInTheMiddleOfAnEntryIsRefused) {
    int32_t nested = 0;
    host::CallbackObject c;
    const ObjectId cId = kernel_.AddBuiltin("C", c);
    // Set after AddBuiltin, since the entry needs the id that call returns; an object may gain
    // entries once it is registered.
    c.SetEntry(1, [&](const Delivery& d) {
        uint8_t reply[8];
        nested = kernel_.Call(cId, d.from, 1, "ab", 2, reply, 8);  // d.from is still in its Call
        kernel_.Reply(cId, "ok", 2);
    });
    // a_ calls c, which calls back into a_ while a_ waits on the call: refused, not deadlocked.
    a_.SetEntry(4, [&](const Delivery&) {
        uint8_t reply[2];
        kernel_.Call(a_.id, cId, 1, "q", 1, reply, 2);
    });
    // Starts the chain from the queue: EchoA's entry calls C, and C's entry calls back to d.from,
    // which is EchoA.
    ASSERT_EQ(kernel_.Send(b_.id, a_.id, 4, "", 0), 0);
    kernel_.Run();
    EXPECT_EQ(nested, host::kTargetBusy);
    EXPECT_NE(log_.str().find("in the middle of an entry"), std::string::npos);
}

TEST_F(KernelTest, SendForReplyAnswersReachABuiltinInFifoOrder) {
    // The -1 shows that the kernel filled in the handle: SendForReply must replace it.
    ReplyHandle handle{{-1, 0}};
    ASSERT_EQ(kernel_.SendForReply(a_.id, b_.id, 1, "12345678", 8, &handle), 0);
    EXPECT_NE(handle.word[0], -1);
    // Nobody waits on the handle, so the answer goes to EchoA's reply handler once the request has
    // been delivered and answered.
    kernel_.Run();
    ASSERT_EQ(a_.replies.size(), 1u);
    EXPECT_EQ(a_.replies[0], (std::vector<uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8'}));
}

// A request can end without an answer in two ways: its entry runs and says nothing, or its target
// is aborted first. In both the asker's reply handler must be told once, with kNoAnswer and no
// data, and the request must stop counting as in flight.
TEST_F(KernelTest, ABuiltinIsToldWhenItsRequestCanNoLongerBeAnswered) {
    struct Case {
        const char* what;
        bool abortTarget;
        const char* log;
    };
    for (const Case& c : {Case{"silent entry", false, "the entry returned without replying"},
                          Case{"aborted target", true, "the object was aborted"}}) {
        host::CallbackObject target;
        target.SetEntry(3, [](const Delivery&) {});
        const ObjectId targetId = kernel_.AddBuiltin(c.what, target);
        // The lists and the log belong to the fixture and outlive a pass, so they are emptied for
        // the single status and line expected from this one.
        a_.replies.clear();
        a_.replyStatuses.clear();
        log_.str("");
        ReplyHandle handle{{-1, 0}};
        ASSERT_EQ(kernel_.SendForReply(a_.id, targetId, 3, "q", 1, &handle), 0);
        if (c.abortTarget) {
            // Run has not started, so the request is still queued and it is the abort that settles
            // it, not a silent return.
            kernel_.AbortObject(targetId);
        }
        kernel_.Run();
        ASSERT_EQ(a_.replyStatuses, std::vector<int32_t>{host::kNoAnswer}) << c.what;
        EXPECT_TRUE(a_.replies[0].empty()) << c.what;
        EXPECT_EQ(kernel_.RequestsInFlight(), 0u) << c.what;
        EXPECT_NE(log_.str().find(c.log), std::string::npos) << log_.str();
    }
}

TEST_F(KernelTest, ABuiltinWaitingInsideAnEntryGetsItsAnswerThere) {
    std::vector<uint8_t> answer(8, 0);
    // Starts at 1 so that a 0 afterwards can come only from the wait.
    int32_t waited = 1;
    a_.SetEntry(4, [&](const Delivery&) {
        ReplyHandle handle{{-1, 0}};
        // In a lambda ASSERT_EQ leaves the lambda alone, not the test. waited would then stay 1
        // and the check after Run would fail as well.
        ASSERT_EQ(kernel_.SendForReply(a_.id, b_.id, 1, "abcdefgh", 8, &handle), 0);
        // The request is only queued so far. The wait itself delivers it to EchoB from inside
        // EchoA's entry and copies the reply into answer before it returns.
        waited = kernel_.WaitForReply(a_.id, handle, answer.data(), answer.size(), nullptr);
    });
    ASSERT_EQ(kernel_.Send(b_.id, a_.id, 4, "", 0), 0);
    kernel_.Run();
    EXPECT_EQ(waited, 0);
    EXPECT_EQ(answer, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
    EXPECT_TRUE(a_.replies.empty()) << "an answer taken by the wait is not delivered again";
}

TEST_F(KernelTest, AMessageToAnObjectInTheMiddleOfAnEntryWaitsUntilTheEntryEnds) {
    // a_ waits for b_, which sends to a_ and then waits for c: a_ gets it only after its entry.
    const auto askAndWait = [this](ObjectId self, ObjectId target) {
        // The waiter wants to know only that the answer came, so it passes no buffer. Statuses are
        // not looked at here; the empty log expected at the end shows that nothing was refused.
        ReplyHandle handle{{-1, 0}};
        kernel_.SendForReply(self, target, 6, "q", 1, &handle);
        kernel_.WaitForReply(self, handle, nullptr, 0, nullptr);
    };
    host::CallbackObject c;
    const ObjectId cId = kernel_.AddBuiltin("C", c);
    c.SetEntry(6, [&](const Delivery&) { kernel_.Reply(cId, "ok", 2); });
    b_.SetEntry(6, [&](const Delivery&) {
        kernel_.Send(b_.id, a_.id, 5, "", 0);  // queued ahead of the request that b_ waits for
        askAndWait(b_.id, cId);
        kernel_.Reply(b_.id, "ok", 2);
    });
    bool waitOver = false;
    // One element for each delivery, so comparing with {true} proves both that the message came
    // after the wait and that it came once.
    std::vector<bool> waitOverWhenDelivered;
    a_.SetEntry(4, [&](const Delivery&) {
        askAndWait(a_.id, b_.id);
        waitOver = true;
    });
    a_.SetEntry(5, [&](const Delivery&) { waitOverWhenDelivered.push_back(waitOver); });
    ASSERT_EQ(kernel_.Send(b_.id, a_.id, 4, "", 0), 0);
    kernel_.Run();
    EXPECT_EQ(waitOverWhenDelivered, std::vector<bool>{true});
    // Passing over a message for a busy object is ordinary work, not a failure, and so leaves no
    // line.
    EXPECT_EQ(log_.str(), "");
}

TEST_F(KernelTest, DeliveringPassesOverTheFrontWhileItsTargetIsBusyAndKeepsTheRestInOrder) {
    // Inside a_'s entry, a_ is busy: the loop there delivers b_'s messages around a_'s.
    std::vector<std::string> order;
    // Labels a delivery with its receiver and the message's first byte: "2" arriving at EchoB is
    // recorded as "b2".
    const auto record = [&order](const char* who) {
        return [&order, who](const Delivery& d) {
            order.push_back(who + std::string(reinterpret_cast<const char*>(d.bytes.data()), 1));
        };
    };
    a_.SetEntry(5, record("a"));
    b_.SetEntry(5, record("b"));
    a_.SetEntry(4, [&](const Delivery&) {
        kernel_.Send(b_.id, a_.id, 5, "1", 1);
        kernel_.Send(a_.id, b_.id, 5, "2", 1);
        kernel_.Send(b_.id, a_.id, 5, "3", 1);
        kernel_.Send(a_.id, b_.id, 5, "4", 1);
        // The queue holds 1 and 3 for the busy EchoA, 2 and 4 for EchoB. DeliverNext hands out 2,
        // then 4, then returns false although 1 and 3 are still pending, so this loop ends. Those
        // two come after "end", once the entry has returned, in the order they were sent.
        while (kernel_.DeliverNext()) {
        }
        order.push_back("end");
    });
    ASSERT_EQ(kernel_.Send(b_.id, a_.id, 4, "", 0), 0);
    kernel_.Run();
    EXPECT_EQ(order, (std::vector<std::string>{"b2", "b4", "end", "a1", "a3"}));
}

TEST_F(KernelTest, VirtualTimeJumpsToTheNextTimerOnlyWhenIdle) {
    std::vector<uint64_t> ticks;
    int32_t timer = 0;
    // The callback captures timer by reference because the id is known only when AddTimer returns.
    // Cancelling in the third tick, at 3 * 8 = 24 ms, leaves nothing more to do, so Run returns
    // without a limit.
    timer = kernel_.AddTimer(8, [&] {
        ticks.push_back(kernel_.NowMs());
        if (ticks.size() == 3) {
            kernel_.CancelTimer(timer);
        }
    });
    kernel_.Run();
    EXPECT_EQ(ticks, (std::vector<uint64_t>{8, 16, 24}));
    EXPECT_EQ(kernel_.NowMs(), 24u);
}

TEST_F(KernelTest, ATickKeepsItsOwnStateWhileTimersComeAndGoUnderIt) {
    std::vector<std::string> ticks;
    int32_t timer = 0;
    // The count lives in the callback itself. Were a fresh copy run at each tick, it would start
    // again from 0 and record "1@16" instead of "2@16".
    timer = kernel_.AddTimer(8, [&, calls = 0]() mutable {
        ticks.push_back(std::to_string(++calls) + "@" + std::to_string(kernel_.NowMs()));
        // Timers added and cancelled while it runs: the list grows and moves under it.
        std::vector<int32_t> added;
        // These would be due 1 ms later. All sixteen are cancelled before the tick returns, so
        // "cancelled" must not show up in the list.
        for (int k = 0; k < 16; ++k) {
            added.push_back(kernel_.AddTimer(1, [&] { ticks.push_back("cancelled"); }));
        }
        for (const int32_t id : added) {
            kernel_.CancelTimer(id);
        }
        if (calls == 3) {
            kernel_.CancelTimer(timer);
        }
    });
    // The limit lies past the cancel at 24 ms, so a timer that kept running would add ticks at 32
    // and 40 and be noticed.
    kernel_.Run(40);
    EXPECT_EQ(ticks, (std::vector<std::string>{"1@8", "2@16", "3@24"}));
}

TEST_F(KernelTest, TimersDueTogetherFireInTheOrderAddedWithEachTicksMessagesFirst) {
    // Timer 2 is added first but due later at first; from 12 ms on both are due together.
    std::vector<std::string> order;
    kernel_.AddTimer(12, [&] {
        order.push_back("slow@" + std::to_string(kernel_.NowMs()));
        kernel_.Send(a_.id, b_.id, 2, "s", 1);
    });
    kernel_.AddTimer(6, [&] {
        order.push_back("fast@" + std::to_string(kernel_.NowMs()));
        kernel_.Send(a_.id, b_.id, 2, "f", 1);
    });
    // Replaces the entry Echo set for selector 2, so deliveries land in the same list as the
    // ticks.
    b_.SetEntry(2, [&](const Delivery& d) {
        order.push_back(std::string("got ") + static_cast<char>(d.bytes[0]));
    });
    // At 12 ms both timers are due. The slow one goes first as it was added first, and its message
    // is delivered before the fast one fires. The limit is inclusive: what is due at 24 ms still
    // runs.
    kernel_.Run(24);
    EXPECT_EQ(order, (std::vector<std::string>{"fast@6", "got f", "slow@12", "got s", "fast@12",
                                               "got f", "fast@18", "got f", "slow@24", "got s",
                                               "fast@24", "got f"}));
}

TEST_F(KernelTest, RealTimeModePacesVirtualTimeToTheWallClock) {
    kernel_.SetRealTime(true);
    kernel_.AddTimer(20, [] {});
    const auto start = std::chrono::steady_clock::now();
    kernel_.Run(40);
    // Checked from below only: a busy machine can make the run longer, but it must not finish
    // before 40 ms of real time have passed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_EQ(kernel_.NowMs(), 40u);
}

TEST_F(KernelTest, RunStopsAtTheTimeLimit) {
    int ticks = 0;
    kernel_.AddTimer(10, [&] { ++ticks; });
    // Ticks fall at 10, 20 and 30 ms; the next would be at 40, past the limit.
    kernel_.Run(35);
    EXPECT_EQ(ticks, 3);
}

TEST_F(KernelTest, TheFaultPlanFailsTheNthUseOfAGate) {
    // Counted from here, the second Send gives 77 and the third succeeds again, as a planned fault
    // is spent when it fires.
    kernel_.Faults().FailGate(a_.id, Gate::Send, 2, 77);
    EXPECT_EQ(kernel_.Send(a_.id, b_.id, 2, "x", 1), 0);
    EXPECT_EQ(kernel_.Send(a_.id, b_.id, 2, "x", 1), 77);
    EXPECT_EQ(kernel_.Send(a_.id, b_.id, 2, "x", 1), 0);
    EXPECT_EQ(kernel_.Send(b_.id, a_.id, 2, "x", 1), 0) << "other objects are not affected";
}

TEST_F(KernelTest, TheFaultPlanReachesEveryGateAndSystemCallOfALoadedObject) {
    KernelGateTable table{};
    host::BindGates(table, kernel_, a_.id);
    // All zero, as the planned status has to come back before a gate makes any use of its
    // arguments.
    const KernelWord noArguments[kGateArgumentCount] = {};
    // Lowered before each use, so each fault has a status of its own, from -101 on. A result left
    // over from an earlier gate or call cannot pass for the right one.
    int32_t status = -100;
    std::size_t bound = 0;
    for (std::size_t gate = 0; gate < kGateCount; ++gate) {
        // An unbound gate is a null pointer and is skipped. The total after the loop catches one
        // that has lost its binding, so that number has to change along with the set of bound
        // gates.
        if (table.gate[gate] == nullptr) {
            continue;
        }
        ++bound;
        kernel_.Faults().FailGate(a_.id, static_cast<Gate>(gate), 1, --status);
        EXPECT_EQ(table.gate[gate](table.context[0], table.context[1], noArguments), status)
            << "gate " << gate;
    }
    EXPECT_EQ(bound, 19u) << "every gate of the seam is bound";
    // A system call reports its result twice, as the return value and in one word of its block.
    // resultWord is that word's index, which depends on the call.
    struct Case {
        int32_t callClass, function;
        std::size_t resultWord;
    };
    for (const Case& c :
         {Case{kSysClassRuntime, kSysRegisterEntryTable, 2},
          Case{kSysClassRuntime, kSysEntryTableReady, 2}, Case{kSysClassRuntime, kSysWaitReply, 6},
          Case{kSysClassConsole, kSysConsoleWrite, 3},
          Case{kSysClassConsole, kSysConsoleRead, 3}}) {
        kernel_.Faults().FailSystemCall(a_.id, c.callClass, c.function, 1, --status);
        KernelWord block[10] = {};
        // Set to a value no planned status has, so the check below proves that the failure was
        // written here too.
        block[c.resultWord] = 1;
        EXPECT_EQ(
            table.systemCall(table.context[0], table.context[1], c.callClass, c.function, block),
            status)
            << c.callClass << "/" << c.function;
        EXPECT_EQ(static_cast<int32_t>(block[c.resultWord]), status) << "the result word says so";
    }
}

TEST_F(KernelTest, CaptureRecordsObjectsSendsAndReplies) {
    std::ostringstream capture;
    // A kernel of its own, because the fixture's has registered its objects already. Here the
    // capture stream is in place before the first AddBuiltin, so both object lines are recorded
    // and ids start at 1.
    Kernel kernel;
    kernel.SetLog(&log_);
    kernel.CaptureLog().SetStream(&capture);
    Echo echo{kernel};
    echo.id = kernel.AddBuiltin("Echo", echo);
    host::CallbackObject caller;
    const ObjectId callerId = kernel.AddBuiltin("Caller \"1\"", caller);
    ReplyHandle handle;
    // The data has a zero byte in the middle, so the capture must go by the size given. In the
    // reply's line "re":1 points back to this request's "seq":1.
    kernel.SendForReply(callerId, echo.id, 1, "\x01\xab\x00\xff\x10\x20\x30\x40", 8, &handle);
    int32_t timer = 0;
    // Sends from a tick at 8 ms so that a line with a time other than 0 is covered, then cancels
    // itself to let Run end.
    timer = kernel.AddTimer(8, [&] {
        kernel.Send(callerId, echo.id, 2, "\x7f", 1);
        kernel.CancelTimer(timer);
    });
    kernel.Run();
    EXPECT_EQ(capture.str(),
              "{\"event\":\"object\",\"oid\":1,\"name\":\"Echo\"}\n"
              "{\"event\":\"object\",\"oid\":2,\"name\":\"Caller \\\"1\\\"\"}\n"
              "{\"seq\":1,\"t_ms\":0,\"event\":\"send_for_reply\",\"from\":2,\"to\":1,\"sel\":1,"
              "\"size\":8,\"data\":\"01ab00ff10203040\"}\n"
              "{\"seq\":2,\"t_ms\":0,\"event\":\"reply\",\"from\":1,\"to\":2,\"size\":8,"
              "\"data\":\"01ab00ff10203040\",\"re\":1}\n"
              "{\"seq\":3,\"t_ms\":8,\"event\":\"send\",\"from\":2,\"to\":1,\"sel\":2,"
              "\"size\":1,\"data\":\"7f\"}\n");
}

TEST_F(KernelTest, ConsoleWritesOutputAndReadsOneCharacterPerCall) {
    std::istringstream in("hi");
    std::ostringstream out;
    kernel_.SetConsole(&in, &out);
    // Word 1 is the text's address and word 2 its length. Word 3 is the result word, as in the
    // console cases of the fault plan test.
    KernelWord write[4] = {0, reinterpret_cast<KernelWord>("abc"), 3, 1};
    EXPECT_EQ(kernel_.SystemCall(a_.id, kSysClassConsole, kSysConsoleWrite, write), 3);
    EXPECT_EQ(out.str(), "abc");
    char c = 0;
    KernelWord read[4] = {0, reinterpret_cast<KernelWord>(&c), 1, 1};
    EXPECT_EQ(kernel_.SystemCall(a_.id, kSysClassConsole, kSysConsoleRead, read), 1);
    EXPECT_EQ(c, 'h');
    EXPECT_EQ(kernel_.SystemCall(a_.id, kSysClassConsole, kSysConsoleRead, read), 1);
    // The first two reads used up "hi", so at the end of the input the call returns 0 characters.
    EXPECT_EQ(kernel_.SystemCall(a_.id, kSysClassConsole, kSysConsoleRead, read), 0);
}

TEST_F(KernelTest, MemoryBlocksArePageGranularAndOwnedByTheirObject) {
    std::size_t page = 0;
    ASSERT_EQ(kernel_.GetPageSize(a_.id, &page), 0);
    EXPECT_GE(page, 4096u);
    void* block = nullptr;
    // Asks for 100 bytes and gets at least a whole page, which the write below relies on.
    ASSERT_EQ(kernel_.NewMemoryBlock(a_.id, 100, &block), 0);
    std::memset(block, 0x5a, page);  // the whole page is ours
    // A refusal must leave the block with its owner: EchoA can still delete it afterwards, and a
    // second delete fails because the block is gone.
    EXPECT_EQ(kernel_.DeleteMemoryBlock(b_.id, block), host::kBadArgument);
    EXPECT_EQ(kernel_.DeleteMemoryBlock(a_.id, block), 0);
    EXPECT_EQ(kernel_.DeleteMemoryBlock(a_.id, block), host::kBadArgument);
}

// --- With the loaded test object ---------------------------------------------------------------

TEST(LoadedObjectKernelTest, ReplyWaitDeliversToOthersUntilTheAnswerIsThere) {
    BootedObject object{test_program::Module()};
    Echo echo{object.Kernel()};
    echo.id = object.Kernel().AddBuiltin("Echo", echo);
    // Echo is registered before the boot, and its id is the target written into the message below.
    object.Boot();
    // The forward entry sends its message to (echo, 1) with SendForReply and waits for it.
    int32_t message[4] = {echo.id, 1, 0x1234, 0x5678};
    ASSERT_EQ(object.Kernel().Send(echo.id, object.Id(), test_program::kForwardSelector, message,
                                   sizeof message),
              0);
    object.Kernel().Run();
    EXPECT_EQ(test_program::LastWaitStatus(), 0);
    int32_t answer[2];
    std::memcpy(answer, test_program::LastAnswer().data(), 8);
    // Echo returns the first 8 bytes it received. These are the two address words, so the object
    // forwards the message whole, with target and selector still in front.
    EXPECT_EQ(answer[0], echo.id);
    EXPECT_EQ(answer[1], 1);
}

TEST(LoadedObjectKernelTest, ReplyWaitFailsWhenNothingCanAnswer) {
    BootedObject object{test_program::Module()};
    Echo echo{object.Kernel()};
    echo.id = object.Kernel().AddBuiltin("Echo", echo);
    object.Boot();
    int32_t message[4] = {echo.id, 3, 0, 0};  // selector 3 never answers
    object.Kernel().Send(echo.id, object.Id(), test_program::kForwardSelector, message,
                         sizeof message);
    object.Kernel().Run();
    // The object's wait reports kWaitFailed here, where a built-in's reply handler would be told
    // kNoAnswer.
    EXPECT_EQ(test_program::LastWaitStatus(), host::kWaitFailed);
    EXPECT_NE(object.Log().find("nothing left that could answer"), std::string::npos);
}

TEST(LoadedObjectKernelTest, ReplyWaitEndsAsSoonAsTheEntryWithTheRequestReturnsSilently) {
    BootedObject object{test_program::Module()};
    Kernel& kernel = object.Kernel();
    host::CallbackObject silent, bystander;
    int32_t waitStatusSeenByBystander = 0;
    const ObjectId bystanderId = kernel.AddBuiltin("Bystander", bystander);
    bystander.SetEntry(
        2, [&](const Delivery&) { waitStatusSeenByBystander = test_program::LastWaitStatus(); });
    const ObjectId silentId = kernel.AddBuiltin("Silent", silent);
    // Leaves a message for the bystander in the queue and returns without a reply. The request is
    // dead at that point even though something is still left to deliver.
    silent.SetEntry(1, [&](const Delivery&) { kernel.Send(silentId, bystanderId, 2, "", 0); });
    object.Boot();
    // A marker the wait overwrites when it ends. Had the bystander's message been delivered from
    // inside the wait, the bystander would have seen 12345 instead of kWaitFailed.
    test_program::LastWaitStatus() = 12345;
    int32_t message[4] = {silentId, 1, 0, 0};
    kernel.Send(silentId, object.Id(), test_program::kForwardSelector, message, sizeof message);
    kernel.Run();
    EXPECT_EQ(test_program::LastWaitStatus(), host::kWaitFailed);
    EXPECT_EQ(waitStatusSeenByBystander, host::kWaitFailed)
        << "the wait stopped before delivering messages that cannot answer it";
    EXPECT_EQ(kernel.RequestsInFlight(), 0u);
}

TEST(LoadedObjectKernelTest, UnloadingAnObjectSettlesTheRequestsToAndFromIt) {
    BootedObject object{test_program::Module()};
    Kernel& kernel = object.Kernel();
    Echo echo{kernel};
    echo.id = kernel.AddBuiltin("Echo", echo);
    object.Boot();
    ReplyHandle toObject{{-1, 0}};
    ASSERT_EQ(
        kernel.SendForReply(echo.id, object.Id(), test_program::kEchoSelector, "m", 1, &toObject),
        0);
    ReplyHandle fromObject{{-1, 0}};
    // Made in the object's name from outside, since SendForReply takes the sender's id as an
    // argument. One request now goes each way.
    ASSERT_EQ(kernel.SendForReply(object.Id(), echo.id, 1, "12345678", 8, &fromObject), 0);
    // Run has not started, so neither request has been answered when the object goes. Echo must
    // hear of its own one exactly once.
    kernel.Unload(object.Id());
    kernel.Run();
    EXPECT_EQ(echo.replyStatuses, std::vector<int32_t>{host::kNoAnswer})
        << "the unloaded object's message was never delivered";
    EXPECT_EQ(kernel.RequestsInFlight(), 0u) << "the answer to the unloaded object went nowhere";
    EXPECT_NE(object.Log().find("the object was unloaded"), std::string::npos);
}

TEST(LoadedObjectKernelTest, AnObjectInTheMiddleOfAnEntryIsNotUnloaded) {
    BootedObject object{test_program::Module()};
    Kernel& kernel = object.Kernel();
    host::CallbackObject unloader;
    const ObjectId unloaderId = kernel.AddBuiltin("Unloader", unloader);
    unloader.SetEntry(1, [&](const Delivery& d) {
        // Runs inside the object's wait, which is inside its forward entry. The kernel must refuse
        // with a log line, or the wait would return into an object that is gone.
        kernel.Unload(object.Id());  // the object waits in its forward entry for this answer
        kernel.Reply(unloaderId, d.bytes.data(), 8);
    });
    object.Boot();
    int32_t message[4] = {unloaderId, 1, 0, 0};
    kernel.Send(unloaderId, object.Id(), test_program::kForwardSelector, message, sizeof message);
    kernel.Run();
    // The reply sent after the refused Unload still reached the waiting entry.
    EXPECT_EQ(test_program::LastWaitStatus(), 0);
    EXPECT_NE(object.Log().find("Unload of object"), std::string::npos) << object.Log();
    EXPECT_EQ(object.Lifecycle(host::LifecycleCode::Init), 0) << "still loaded";
}

TEST(LoadedObjectKernelTest, AbortedObjectsGetNoMoreDeliveries) {
    BootedObject object{test_program::Module()};
    object.Boot();
    EXPECT_EQ(object.Kernel().AbortObject(object.Id()), 0);
    EXPECT_TRUE(object.Kernel().IsAborted(object.Id()));
    // The lifecycle call is turned away with a status of its own instead of entering the object.
    EXPECT_EQ(object.Lifecycle(host::LifecycleCode::Init), host::kTargetAborted);
    EXPECT_NE(object.Log().find("aborted itself"), std::string::npos);
}

}  // namespace
