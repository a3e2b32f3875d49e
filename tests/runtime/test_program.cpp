/*
 * Defines a loadable object that writes its construction, lifecycle steps and destruction to a
 * journal. The stages construct two singletons and the object, then fill the entry table, which
 * routes selectors 0 to 3 to the runtime's lifecycle entries and the other three to the handlers
 * here. Tests steer the Do methods through NextStatuses, which must be set before the step runs,
 * and read results from LastAnswer and LastWaitStatus. These are process-wide and keep their
 * contents from one load to the next until something changes them.
 */
#include "test_program.h"

#include <cstring>

#include "runtime/kernel_services.h"
#include "runtime/program.h"
#include "runtime/static_instance.h"

namespace test_program {
namespace {

class TestObject : public VObject {
  public:
    TestObject() { Journal().push_back("construct object"); }
    ~TestObject() override { Journal().push_back("destroy object"); }
    VStatus DoInit(const LifecycleEvent&) override { return Record("DoInit", NextStatuses().init); }
    VStatus DoStart(const LifecycleEvent&) override {
        return Record("DoStart", NextStatuses().start);
    }
    VStatus DoStop(const LifecycleEvent&) override { return Record("DoStop", NextStatuses().stop); }
    VStatus DoDestroy(const LifecycleEvent&) override {
        return Record("DoDestroy", NextStatuses().destroy);
    }

  private:
    // Notes the step whatever its status, so a step told to fail still shows up in the journal.
    static VStatus Record(const char* what, VStatus status) {
        Journal().push_back(what);
        return status;
    }
};

struct Singleton {
    explicit Singleton(const char* name) : name_(name) {
        Journal().push_back(std::string("construct ") + name_);
    }
    ~Singleton() { Journal().push_back(std::string("destroy ") + name_); }
    // Only the pointer is kept, and the destructor reads it again, so the name must outlive the
    // instance; the stages pass string literals.
    const char* name_;
};

StaticInstance<Singleton> first;
StaticInstance<Singleton> second;
StaticInstance<TestObject> object;
// Exactly as many rows as `pairs` has, its end row included; a new entry needs a larger table.
EntryPair entryTable[8];

void EchoEntry(const void* message) {
    // The kernel buffer holds at least 256 bytes; the test sends at most that.
    kernel::Reply(message, 16);
    kernel::ExitFromEntry();
}

void ForwardEntry(const void* message) {
    int32_t target[2];
    // Copied out because an untyped pointer promises no alignment for int32_t. The two words stay
    // part of the 16 bytes passed on.
    std::memcpy(target, message, sizeof target);
    ReplyHandle handle;
    const int32_t sent =
        kernel::SendForReply(target[0], static_cast<uint32_t>(target[1]), message, 16, &handle);
    // Sized before the wait, which writes 16 bytes into it, and zeroed so that an earlier answer
    // cannot be taken for this one.
    LastAnswer().assign(16, 0);
    // If the send fails, its status is kept and the wait is skipped, as there is no reply to wait
    // for.
    LastWaitStatus() = sent != 0 ? sent : kernel::WaitForReply(handle, LastAnswer().data(), 16);
    kernel::ExitFromEntry();
}

void SilentEntry(const void*) {}

constexpr EntryPair pairs[] = {{0, InitEntry},
                               {1, StartEntry},
                               {2, StopEntry},
                               {3, DestroyEntry},
                               {kEchoSelector, EchoEntry},
                               {kForwardSelector, ForwardEntry},
                               {kSilentSelector, SilentEntry},
                               {kEntryTableEnd, nullptr}};
constexpr StaticStage entryTableStage = kEntryTableStage<entryTable, pairs>;

const StaticStage stages[] = {
    {[] { first.Construct("A"); }, [] { first.Destroy(); }},
    {[] { second.Construct("B"); }, [] { second.Destroy(); }},
    kInstanceStage<object>,
    {[] {
         entryTableStage.construct();
         Journal().push_back("fill entry table");
     },
     [] {
         entryTableStage.destroy();
         Journal().push_back("clear entry table");
     }},
};

// The lambda puts off Get() until the runtime asks for the object, since this image is initialised
// before any stage has constructed it.
const ProgramImage image{stages, entryTable, [] { return static_cast<VObject*>(object.Get()); }};

const ObjectModule module = ProgramModule<image>("TestObject");

}  // namespace

const ObjectModule& Module() {
    return module;
}

std::vector<std::string>& Journal() {
    // Created on first use, so it is ready for whoever writes first, whatever the order of static
    // initialisation.
    static std::vector<std::string> journal;
    return journal;
}

Statuses& NextStatuses() {
    static Statuses statuses;
    return statuses;
}

std::vector<unsigned char>& LastAnswer() {
    static std::vector<unsigned char> answer;
    return answer;
}

int32_t& LastWaitStatus() {
    static int32_t status = 0;
    return status;
}

}  // namespace test_program
