/*
 * Drives the service manager through a kernel and checks its replies, its log and its tables of
 * services and connections. Requests go in as byte messages from a peer object, while direct calls
 * to Register enter services for other objects, since a message may only speak for its sender.
 * MakeConnections then pairs subjects, whose names end in .S, with observers, whose names end in
 * .O, and sends connect requests. Observers answer only when the kernel runs, so the tests call
 * kernel_.Run() before they look at what became of a connection.
 */
#include "sysobjects/service_manager.h"

#include "system_object_fixture.h"
#include "wire/connection_records.h"

namespace {

using namespace host::sysobjects;
namespace wire = host::wire;

constexpr const char* kEffectorObserver = "VVirtualRobot.Effector.VCommandVectorData.O";
constexpr const char* kMoveSubject = "Walker.Move.VCommandVectorData.S";

// Lays out a request of three words, 9, the object and the selector, then the name, padded with
// zeros to 140 bytes. The words take 12 bytes, so 128 are left for the name and its NUL, and the
// longest name that fits is 127 characters. The resize would cut a longer one without notice.
std::vector<uint8_t> Registration(int32_t objectId, int32_t selector, const std::string& name) {
    std::vector<uint8_t> bytes = Bytes({9, objectId, selector}, name);
    bytes.resize(140, 0);
    return bytes;
}

// An observer end that records the connect requests it gets and answers each with `status`.
class Observer : public host::CallbackObject {
  public:
    // The handler captures `this`, so an Observer must stay where it was built for as long as the
    // kernel may deliver to it. Tests register it with selector 20 because that is the entry set
    // here.
    Observer(host::Kernel& kernel, const std::string& name) : kernel_(kernel) {
        id = kernel.AddBuiltin(name, *this);
        SetEntry(20, [this](const host::Delivery& delivery) {
            requests.push_back(wire::Read<wire::ConnectRequest>(delivery.bytes));
            sizes.push_back(delivery.size);
            // The status is read at delivery, not at construction, so a test can set a refusal at
            // any time before the kernel runs. The leading 2 is the same first word that the
            // manager's own replies carry.
            const int32_t reply[2] = {2, status};
            kernel_.Reply(id, reply, sizeof reply);
        });
    }
    host::ObjectId id;
    // Zero accepts the connection; another value refuses it.
    int32_t status = 0;
    std::vector<wire::ConnectRequest> requests;
    // Kept beside the requests because a decoded ConnectRequest no longer shows how many bytes
    // were delivered.
    std::vector<std::size_t> sizes;

  private:
    host::Kernel& kernel_;
};

class ServiceManagerTest : public SystemObjectFixture {
  protected:
    // The manager has to be in the kernel before a test can send it requests, and the peer gives
    // those requests a sender.
    ServiceManagerTest() {
        manager_.AddToKernel();
        AddPeer("Walker");
    }
    // Returns the status, which is the second word of the reply; the first is 2.
    int32_t RegisterFromPeer(int32_t selector, const std::string& name) {
        return Ask(manager_.Id(), 4, Registration(peer_, selector, name)).words[1];
    }
    // The fixture's kernel is a base class member, so it is built before the manager that refers
    // to it and outlives it.
    ServiceManager manager_{kernel_};
};

TEST_F(ServiceManagerTest, KeepsEachObjectsEntriesByName) {
    EXPECT_EQ(RegisterFromPeer(4, kMoveSubject), 0);
    EXPECT_EQ(RegisterFromPeer(6, "Walker.Dummy.DoNotConnect.O"), 0);
    // Three registrations leave two entries: the repeated name keeps one, whose selector goes from
    // 4 to 5.
    EXPECT_EQ(RegisterFromPeer(5, kMoveSubject), 0) << "its own name again: the entry is replaced";
    ASSERT_EQ(manager_.Services().size(), 2u);
    EXPECT_EQ(manager_.Services().at(kMoveSubject).entry, (wire::ServiceEntry{peer_, 5}));
    EXPECT_EQ(log_.str(), "");
}

TEST_F(ServiceManagerTest, ANameStaysWithTheObjectThatRegisteredItFirst) {
    host::CallbackObject other;
    const host::ObjectId otherId = kernel_.AddBuiltin("Other", other);
    // Registered by direct call, since a message from the peer could not name another object as
    // owner.
    ASSERT_EQ(manager_.Register(kMoveSubject, {otherId, 4}), 0);
    EXPECT_EQ(RegisterFromPeer(4, kMoveSubject), kNameTaken);
    // The refused attempt must leave the first owner's entry as it was.
    EXPECT_EQ(manager_.Services().at(kMoveSubject).entry, (wire::ServiceEntry{otherId, 4}));
    EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(ServiceManagerTest, AnObjectSpeaksOnlyForItself) {
    host::CallbackObject other;
    const host::ObjectId otherId = kernel_.AddBuiltin("Other", other);
    // The message is well formed and the name is free; it is refused only because the object in it
    // is not the sender.
    EXPECT_EQ(Ask(manager_.Id(), 4, Registration(otherId, 4, kMoveSubject)).words[1],
              kNotTheSender);
    ASSERT_EQ(manager_.Register("Other.Out.S", {otherId, 4}), 0);
    // Clean-up has the same rule, so one object can't remove another's entries: the service
    // registered above is still there afterwards.
    EXPECT_EQ(Ask(manager_.Id(), 5, Bytes({4, otherId})).words[1], kNotTheSender);
    EXPECT_EQ(manager_.Services().size(), 1u);
    EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(ServiceManagerTest, RefusesMalformedRequestsWithAStatusAndALogLine) {
    std::vector<uint8_t> shortRegistration = Registration(peer_, 4, kMoveSubject);
    // Leaves 139 bytes, one short of a registration.
    shortRegistration.pop_back();
    struct Case {
        uint32_t selector;
        std::vector<uint8_t> request;
    };
    // In order: one byte short; first word 8 instead of 9; a 128-character name that leaves no
    // room for its NUL; an empty name; a clean-up of 12 bytes instead of 8; a clean-up starting
    // with 3 instead of 4; selector 6 with two words instead of one; selector 7 with a 1 where 0
    // is accepted.
    const std::vector<Case> cases = {
        {4, shortRegistration},
        {4, Bytes({8, peer_, 4}, kMoveSubject, 140)},
        {4, Bytes({9, peer_, 4}, std::string(128, 'n'))},
        {4, Registration(peer_, 4, "")},
        {5, Bytes({4, peer_, 0})},
        {5, Bytes({3, peer_})},
        {6, Bytes({0, 0})},
        {7, Bytes({1})},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        manager_.EndLogStreak();  // like refusals in a row would be one line
        // Cleared after the streak has ended, so that nothing written at its end counts towards
        // this case.
        log_.str("");
        const Answer answer = Ask(manager_.Id(), cases[i].selector, cases[i].request);
        EXPECT_EQ(answer.words, (std::vector<int32_t>{2, kMalformedRequest})) << "case " << i;
        EXPECT_EQ(LogLines().size(), 1u) << "case " << i;
    }
    EXPECT_TRUE(manager_.Services().empty());
    // The well-formed versions of the last two cases, which shows that it was their contents and
    // not their selectors that were refused.
    EXPECT_EQ(Ask(manager_.Id(), 6, Bytes({0})).words, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(Ask(manager_.Id(), 7, Bytes({0})).words, (std::vector<int32_t>{2, 0}));
}

TEST_F(ServiceManagerTest, ConnectsACommandVectorSubjectToTheEffectorOnce) {
    Observer effector(kernel_, "VVirtualRobot");
    ASSERT_EQ(manager_.Register(kEffectorObserver, {effector.id, 20}), 0);
    ASSERT_EQ(RegisterFromPeer(4, kMoveSubject), 0);
    // Another .O name, there to show that the subject is connected to the effector alone.
    ASSERT_EQ(RegisterFromPeer(6, "Walker.Dummy.DoNotConnect.O"), 0);
    manager_.MakeConnections();
    // The request is out but the observer has not run yet, so the connection is still open.
    EXPECT_FALSE(manager_.AllConnectionsAnswered());
    kernel_.Run();
    EXPECT_TRUE(manager_.AllConnectionsAnswered());

    ASSERT_EQ(effector.requests.size(), 1u);
    EXPECT_EQ(effector.sizes[0], 144u);
    const wire::ConnectRequest& request = effector.requests[0];
    EXPECT_EQ(request.type, wire::kTypeConnectRequest);
    EXPECT_EQ(request.command, wire::kConnect);
    // The observer is given the subject's own registered entry, here the peer with selector 4.
    EXPECT_EQ(request.subjectControl, (wire::ServiceEntry{peer_, 4}));
    EXPECT_STREQ(request.name, kMoveSubject);
    EXPECT_EQ(
        manager_.Connections(),
        (std::vector<std::pair<std::string, std::string>>{{kMoveSubject, kEffectorObserver}}));

    manager_.MakeConnections();
    kernel_.Run();
    EXPECT_EQ(effector.requests.size(), 1u) << "a connected pair is not asked again";
    EXPECT_EQ(log_.str(), "");
}

TEST_F(ServiceManagerTest, KeepsApartWhatTheTableDoesNotPair) {
    Observer effector(kernel_, "VVirtualRobot");
    Observer other(kernel_, "Other");
    ASSERT_EQ(manager_.Register(kEffectorObserver, {effector.id, 20}), 0);
    ASSERT_EQ(manager_.Register("Other.In.O", {other.id, 20}), 0);
    // This name ends like a command vector subject, but the DoNotConnect part keeps it from being
    // paired by default.
    ASSERT_EQ(RegisterFromPeer(4, "Walker.Quiet.DoNotConnect.VCommandVectorData.S"), 0);
    ASSERT_EQ(RegisterFromPeer(5, "Walker.Data.VOtherData.S"), 0);
    manager_.MakeConnections();
    kernel_.Run();
    EXPECT_TRUE(effector.requests.empty());
    EXPECT_TRUE(other.requests.empty());

    // A pair is turned down when the subject lacks its .S, and in the next line when the observer
    // lacks its .O.
    EXPECT_FALSE(manager_.AddConnection("Walker.Data.VOtherData", "Other.In.O"));
    EXPECT_FALSE(manager_.AddConnection("Walker.Data.VOtherData.S", "Other.In"));
    // A pair added by name connects even a DoNotConnect subject. It takes effect at the next
    // MakeConnections.
    EXPECT_TRUE(manager_.AddConnection("Walker.Quiet.DoNotConnect.VCommandVectorData.S",
                                       kEffectorObserver));
    EXPECT_TRUE(manager_.AddConnection("Walker.Data.VOtherData.S", "Other.In.O"));
    manager_.MakeConnections();
    kernel_.Run();
    ASSERT_EQ(effector.requests.size(), 1u);
    EXPECT_STREQ(effector.requests[0].name, "Walker.Quiet.DoNotConnect.VCommandVectorData.S");
    ASSERT_EQ(other.requests.size(), 1u);
    EXPECT_EQ(other.requests[0].subjectControl, (wire::ServiceEntry{peer_, 5}));
}

TEST_F(ServiceManagerTest, LogsARefusedConnectionAndDoesNotAskAgain) {
    Observer effector(kernel_, "VVirtualRobot");
    effector.status = 5;
    ASSERT_EQ(manager_.Register(kEffectorObserver, {effector.id, 20}), 0);
    ASSERT_EQ(RegisterFromPeer(4, kMoveSubject), 0);
    manager_.MakeConnections();
    kernel_.Run();
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_NE(LogLines()[0].find("refused with status 5"), std::string::npos) << LogLines()[0];
    EXPECT_TRUE(manager_.Connections().empty());
    // A refusal is an answer too: nothing is left waiting, though no connection was made.
    EXPECT_TRUE(manager_.AllConnectionsAnswered());
    manager_.MakeConnections();
    kernel_.Run();
    EXPECT_EQ(effector.requests.size(), 1u);
}

TEST_F(ServiceManagerTest, AnObserverThatCannotBeReachedIsLogged) {
    ASSERT_EQ(manager_.Register(kEffectorObserver, {peer_, 30}), 0);
    host::CallbackObject subject;
    const host::ObjectId subjectId = kernel_.AddBuiltin("Mover", subject);
    ASSERT_EQ(manager_.Register(kMoveSubject, {subjectId, 4}), 0);
    manager_.MakeConnections();
    // Holds without a kernel run: a request that could not be sent is settled at once, so nobody
    // waits for an answer that can't come.
    EXPECT_TRUE(manager_.AllConnectionsAnswered());
    EXPECT_NE(log_.str().find("VServiceManager: connect request 0 for observer"), std::string::npos)
        << log_.str();
}

TEST_F(ServiceManagerTest, AnObserverThatReturnsWithoutAnsweringIsLoggedAsNoAnswer) {
    host::CallbackObject silent;
    const host::ObjectId silentId = kernel_.AddBuiltin("VVirtualRobot", silent);
    // The entry exists and takes the request, so sending succeeds; only the missing reply makes
    // the connection fail.
    silent.SetEntry(20, [](const host::Delivery&) {});
    ASSERT_EQ(manager_.Register(kEffectorObserver, {silentId, 20}), 0);
    ASSERT_EQ(RegisterFromPeer(4, kMoveSubject), 0);
    manager_.MakeConnections();
    kernel_.Run();
    EXPECT_TRUE(manager_.AllConnectionsAnswered());
    EXPECT_TRUE(manager_.Connections().empty());
    EXPECT_NE(log_.str().find("no answer for"), std::string::npos) << log_.str();
}

TEST_F(ServiceManagerTest, CleaningUpAnObjectTakesDownItsConnections) {
    Observer effector(kernel_, "VVirtualRobot");
    ASSERT_EQ(manager_.Register(kEffectorObserver, {effector.id, 20}), 0);
    ASSERT_EQ(RegisterFromPeer(4, kMoveSubject), 0);
    manager_.MakeConnections();
    kernel_.Run();
    ASSERT_EQ(manager_.Connections().size(), 1u);

    EXPECT_EQ(Ask(manager_.Id(), 5, Bytes({4, peer_})).words, (std::vector<int32_t>{2, 0}));
    kernel_.Run();
    // The first request made the connection and the second takes it down, with the same subject
    // entry and name, although that entry has left the table by then.
    ASSERT_EQ(effector.requests.size(), 2u);
    const wire::ConnectRequest& request = effector.requests[1];
    EXPECT_EQ(request.command, wire::kDisconnect);
    EXPECT_EQ(request.subjectControl, (wire::ServiceEntry{peer_, 4}));
    EXPECT_STREQ(request.name, kMoveSubject);
    EXPECT_TRUE(manager_.Connections().empty());
    EXPECT_TRUE(manager_.AllConnectionsAnswered());
    // Only the peer's entries go; the observer's registration stays and can be paired again.
    ASSERT_EQ(manager_.Services().size(), 1u);
    EXPECT_TRUE(manager_.Services().contains(kEffectorObserver));
}

}  // namespace

namespace {

TEST_F(ServiceManagerTest, AConnectionAnsweredAfterItsSubjectWasCleanedUpIsTakenDownAgain) {
    Observer effector(kernel_, "VVirtualRobot");
    ASSERT_EQ(manager_.Register(kEffectorObserver, {effector.id, 20}), 0);
    ASSERT_EQ(RegisterFromPeer(4, kMoveSubject), 0);
    manager_.MakeConnections();
    // No kernel run comes between MakeConnections and this clean-up, so the subject goes while its
    // connection is still being made.
    EXPECT_EQ(Ask(manager_.Id(), 5, Bytes({4, peer_})).words, (std::vector<int32_t>{2, 0}));
    kernel_.Run();
    ASSERT_EQ(effector.requests.size(), 2u);
    EXPECT_EQ(effector.requests[0].command, wire::kConnect);
    // The observer accepted a subject that is gone, so the manager follows with a disconnect
    // instead of recording the connection.
    EXPECT_EQ(effector.requests[1].command, wire::kDisconnect);
    EXPECT_EQ(effector.requests[1].subjectControl, (wire::ServiceEntry{peer_, 4}));
    EXPECT_TRUE(manager_.Connections().empty());
    EXPECT_TRUE(manager_.AllConnectionsAnswered());
}

// A built-in observer whose ready report the kernel refused for room repeats it itself (the
// effector does): it stays on its subject, and nothing is sent or logged for it.
TEST_F(ServiceManagerTest, ABuiltInObserverWhoseReadyReportWasRefusedStaysOnItsSubject) {
    Observer observer(kernel_, "Watcher");
    wire::ControlMessage add{};
    add.type = wire::kTypeControlMessage;
    add.command = wire::kAddObserver;
    add.observerNotify = {static_cast<int32_t>(observer.id), 21};
    const auto* addBytes = reinterpret_cast<const uint8_t*>(&add);
    // The manager is shown the traffic directly: observer, receiving peer, selector 30 and the
    // bytes. Nothing passes through the kernel, so whatever is pending later would be the
    // manager's own doing.
    manager_.WatchRequest(observer.id, peer_, 30, {addBytes, sizeof add});
    wire::ReadyReport ready{};
    ready.type = wire::kTypeReadyReport;
    // The same object and selector 21 as in the add request, which ties the refused report to that
    // observer.
    ready.observerNotify = add.observerNotify;
    const auto* readyBytes = reinterpret_cast<const uint8_t*>(&ready);
    manager_.WatchQueueFull(observer.id, peer_, 30, {readyBytes, sizeof ready});
    kernel_.Run();
    EXPECT_EQ(log_.str().find("taken off"), std::string::npos) << log_.str();
    EXPECT_FALSE(kernel_.HasPending());
}

}  // namespace
