// A reply wait made in an entry no longer holds the kernel's stack when its object runs in a
// process of its own. Two requests made in one pass: B asks X and waits; meanwhile A asks B and
// waits. X answers B, but in process B's wait sits under A's on one stack, so A's wait runs out of
// messages first and fails. Isolated, B resumes as soon as X has answered and then answers A.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "isolation/object_process.h"
#include "kernel/kernel.h"
#include "peers/exchange.h"
#include "runtime/kernel_services.h"
#include "runtime/program.h"

namespace {

using host::CallbackObject;
using host::Delivery;
using host::Kernel;
using host::ObjectId;

constexpr uint32_t kAskSelector = 4;     // ask the object and selector named, report the status
constexpr uint32_t kAnswerSelector = 5;  // reply at once
constexpr uint32_t kReportSelector = 1;

struct Ask {
    int32_t target;
    int32_t selector;
    int32_t reporter;
};

// Asker: a loaded object that asks and waits inside its entry, and answers what it is asked.
void AskEntry(const void* message) {
    Ask ask{};
    std::memcpy(&ask, message, sizeof ask);
    ReplyHandle handle{{-1, 0}};
    int32_t status =
        kernel::SendForReply(ask.target, static_cast<uint32_t>(ask.selector), "?", 1, &handle);
    char answer[8] = {};
    if (status == 0) {
        status = kernel::WaitForReply(handle, answer, sizeof answer);
    }
    kernel::Send(ask.reporter, kReportSelector, &status, sizeof status);
    kernel::ExitFromEntry();
}
void AnswerEntry(const void*) {
    kernel::Reply("answered", 8);
    kernel::ExitFromEntry();
}
constexpr EntryPair pairs[] = {
    {kAskSelector, AskEntry}, {kAnswerSelector, AnswerEntry}, {kEntryTableEnd, nullptr}};
EntryPair EntryTable[std::size(pairs)];
const StaticStage stages[] = {kEntryTableStage<EntryTable, pairs>};
const ProgramImage image{stages, EntryTable, [] { return static_cast<VObject*>(nullptr); }};
const ObjectModule askerModule = ProgramModule<image>("Asker");

// The built-ins around the askers: X answers at once, the reporter keeps each asker's status.
struct Bystanders {
    explicit Bystanders(Kernel& kernel) : kernel(kernel) {
        answerer.SetEntry(
            1, [&kernel](const Delivery&) { kernel.Reply(*kernel.IdOf("X"), "from X!", 8); });
        x = kernel.AddBuiltin("X", answerer);
        reporter.SetEntry(kReportSelector, [this](const Delivery& delivery) {
            int32_t status = 0;
            std::memcpy(&status, delivery.bytes.data(), sizeof status);
            reported[delivery.from] = status;
        });
        reporterId = kernel.AddBuiltin("Reporter", reporter);
    }
    void SendAsk(ObjectId asker, ObjectId target, uint32_t selector) {
        const Ask ask{target, static_cast<int32_t>(selector), reporterId};
        ASSERT_EQ(kernel.Send(reporterId, asker, kAskSelector, &ask, sizeof ask), 0);
    }

    Kernel& kernel;
    CallbackObject answerer, reporter;
    ObjectId x = 0, reporterId = 0;
    std::map<ObjectId, int32_t> reported;
};

TEST(SuspendedWaitTest, InProcessTheInnerWaitFailsForAnAnswerHeldUnderIt) {
    Kernel kernel;
    std::ostringstream log;
    kernel.SetLog(&log);
    Bystanders around(kernel);
    const ObjectId b = kernel.Load(askerModule);
    // A second loaded object cannot share this process, so A is a built-in that waits the same way.
    CallbackObject asker;
    ObjectId a = 0;
    asker.SetEntry(kAskSelector, [&](const Delivery& delivery) {
        Ask ask{};
        std::memcpy(&ask, delivery.bytes.data(), sizeof ask);
        char answer[8];
        const int32_t status = host::peers::Exchange(kernel, a, {ask.target, ask.selector}, "?", 1,
                                                     answer, sizeof answer);
        kernel.Send(a, ask.reporter, kReportSelector, &status, sizeof status);
    });
    a = kernel.AddBuiltin("A", asker);
    around.SendAsk(b, around.x, 1);
    around.SendAsk(a, b, kAnswerSelector);
    kernel.Run();
    EXPECT_EQ(around.reported.at(b), 0);
    EXPECT_EQ(around.reported.at(a), host::kWaitFailed);
    EXPECT_NE(log.str().find("reply wait of object " + std::to_string(a) +
                             " (A) failed: nothing "
                             "left that could answer"),
              std::string::npos)
        << log.str();
    kernel.Unload(b);
}

struct Isolated {
    Isolated() {
        kernel.SetLog(&log);
        for (const char* name : {"B", "A"}) {
            std::string error;
            processes.push_back(host::isolation::ObjectProcess::Spawn(askerModule, 5000, &error));
            EXPECT_NE(processes.back(), nullptr) << error;
            ids[name] = kernel.LoadImage(name, *processes.back());
        }
    }
    ~Isolated() {
        for (const auto& [name, id] : ids) {
            kernel.Unload(id);
        }
    }

    Kernel kernel;
    std::ostringstream log;
    Bystanders around{kernel};
    std::vector<std::unique_ptr<host::isolation::ObjectProcess>> processes;
    std::map<std::string, ObjectId> ids;
};

TEST(SuspendedWaitTest, IsolatedBothWaitsEndWithTheirAnswers) {
    Isolated run;
    const ObjectId a = run.ids.at("A"), b = run.ids.at("B");
    run.around.SendAsk(b, run.around.x, 1);
    run.around.SendAsk(a, b, kAnswerSelector);
    run.kernel.Run();
    EXPECT_EQ(run.around.reported.at(b), 0) << run.log.str();
    EXPECT_EQ(run.around.reported.at(a), 0) << run.log.str();
    EXPECT_EQ(run.kernel.RequestsInFlight(), 0u);
    EXPECT_FALSE(run.kernel.HasPending());
}

// Each waiting for the other is a deadlock the robot would have too: the newest wait is given up
// once nothing is left to deliver, and that lets the other one end with its answer.
TEST(SuspendedWaitTest, IsolatedAMutualWaitGivesUpTheNewestWaitOnly) {
    Isolated run;
    const ObjectId a = run.ids.at("A"), b = run.ids.at("B");
    run.around.SendAsk(b, a, kAnswerSelector);
    run.around.SendAsk(a, b, kAnswerSelector);
    run.kernel.Run();
    EXPECT_EQ(run.around.reported.at(b), 0) << run.log.str();
    EXPECT_EQ(run.around.reported.at(a), host::kWaitFailed) << run.log.str();
    EXPECT_NE(run.log.str().find("reply wait of object " + std::to_string(a) +
                                 " (A) failed: nothing left that could answer"),
              std::string::npos)
        << run.log.str();
    EXPECT_EQ(run.kernel.RequestsInFlight(), 0u);
}

}  // namespace
