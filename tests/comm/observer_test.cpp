// The observer of the loaded test object: connect requests from a stand-in service manager,
// exchanges with a built-in subject of either level and with the object's own subject through the
// loopback, notify decoding and ready reports, and every refusal text.
#include <cstring>

#include "comm/loopback.h"
#include "comm_fixture.h"

namespace {

// Requests go through the connector peer and so reach ConnectHandler by way of the object's
// connect entry, as a real delivery would. The two vectors stay empty until a test calls
// RecordNotifications.
class ObserverTest : public CommFixture {
  protected:
    // The result tells whether the request was answered, not whether a subject was added: a
    // refused add still gives 0 here. Look at SubjectCount, the printed text or the connector's
    // last reply for the outcome.
    int32_t Connect(const wire::ServiceEntry& subjectControl,
                    std::string_view name = "Test.Subject.S") {
        return connector.Request(ObserverConnect(), wire::kConnect, subjectControl, name);
    }
    int32_t Disconnect(const wire::ServiceEntry& subjectControl) {
        return connector.Request(ObserverConnect(), wire::kDisconnect, subjectControl);
    }
    ServiceEntry PeerKey() const { return Entry(subjectPeer.ReadyEntry()); }
    // A region of the subject peer with bytes 0, 1, 2, ... in it.
    int32_t PeerRegion(uint8_t** base = nullptr) {
        uint8_t* mapped = nullptr;
        const int32_t region = subjectPeer.CreateRegion(4096, &mapped);
        // The byte at offset n is n modulo 256, so the first byte of a view tells its offset: a
        // view at 64 starts with 64.
        for (int i = 0; i < 4096; ++i) {
            mapped[i] = static_cast<uint8_t>(i);
        }
        if (base != nullptr) {
            *base = mapped;
        }
        return region;
    }
    std::vector<int32_t> ReturnedTokens(std::size_t report) const {
        // at() throws when fewer reports have arrived, which fails the test instead of reading
        // past the end.
        const wire::ReadyReport& ready = subjectPeer.readies.at(report);
        return std::vector<int32_t>(ready.tokens, ready.tokens + ready.count);
    }
    // Keeps what the notify entry filled in and what NotifyHandler returned.
    void RecordNotifications() {
        // The copies take no reference to their regions, so slots must be looked at before a ready
        // report or a disconnect releases the records.
        comm_test::OnNotify() = [this](const ReceivedNotification& record, VStatus status) {
            received.push_back(record);
            statuses.push_back(status);
        };
    }
    std::vector<ReceivedNotification> received;
    std::vector<VStatus> statuses;
};

TEST_F(ObserverTest, ConnectsToASubjectOfTheCurrentLevel) {
    // All three level words in the reply must be taken as the current level; the old level is told
    // by -1, as the next test shows.
    for (int32_t levelWord : {4, 0, 9}) {
        subjectPeer.replyLevel = levelWord;
        ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
        EXPECT_EQ(connector.LastReply().tag, 2);
        EXPECT_EQ(connector.LastReply().status, 0);
        const VObserver::ConnectedSubject* subject = observer().FindSubject(PeerKey());
        ASSERT_NE(subject, nullptr);
        EXPECT_EQ(subject->level, LevelCurrent);
        ASSERT_EQ(Disconnect(subjectPeer.ControlEntry()), 0);
    }
    // Three rounds of one add and one remove.
    ASSERT_EQ(subjectPeer.controls.size(), 6u);
    const wire::ControlMessage& add = subjectPeer.controls[0];
    EXPECT_EQ(add.type, wire::kTypeControlMessage);
    EXPECT_EQ(add.command, wire::kAddObserver);
    EXPECT_EQ(add.observerNotify, ObserverNotify());
    EXPECT_EQ(add.skip, 0u);
    EXPECT_EQ(add.minUnits, 1u);
    EXPECT_EQ(add.maxUnits, 1u);
    EXPECT_STREQ(add.name, "Test.Subject.S");
    EXPECT_EQ(subjectPeer.controls[1].command, wire::kRemoveObserver);
    EXPECT_EQ(subjectPeer.sizes, std::vector<std::size_t>(6, 156));  // always sent whole
    EXPECT_EQ(observer().SubjectCount(), 0);
}

TEST_F(ObserverTest, ASubjectOfTheOldLevelIsAddedAgainWithTheOldCommand) {
    // The reply to the first add reveals the old level, so the observer sends a second add with
    // the old command and keeps the level for the remove later on.
    subjectPeer.replyLevel = -1;
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    ASSERT_EQ(subjectPeer.controls.size(), 2u);
    EXPECT_EQ(subjectPeer.controls[0].command, wire::kAddObserver);
    EXPECT_EQ(subjectPeer.controls[1].command, wire::kAddObserverV10);
    ASSERT_NE(observer().FindSubject(PeerKey()), nullptr);
    EXPECT_EQ(observer().FindSubject(PeerKey())->level, LevelV10);

    ASSERT_EQ(Disconnect(subjectPeer.ControlEntry()), 0);
    EXPECT_EQ(subjectPeer.controls.back().command, wire::kRemoveObserverV10);
    EXPECT_EQ(observer().SubjectCount(), 0);
}

TEST_F(ObserverTest, ARefusingSubjectRecordsNothing) {
    // Any reply status other than 0 is to be a refusal. It is printed but not passed on: the
    // connector still gets the user's status, which is 0.
    subjectPeer.replyStatus = 3;
    StdoutCapture out;
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    EXPECT_EQ(out.Take(), "Error ! VObserver" + ObserverName() +
                              "::ConnectHandler\n\tAddObserver refused by Subject. VStatus = 3\n");
    EXPECT_EQ(connector.LastReply().status, 0);
    EXPECT_EQ(observer().SubjectCount(), 0);
    EXPECT_EQ(subjectPeer.controls.size(), 1u);
}

// A user status of 4 keeps the second connect from reaching the subject, yet a disconnect under
// the same status still sends the remove and forgets the subject. The two control messages in all
// are the first add and that remove.
TEST_F(ObserverTest, AReplyStatusSkipsTheAddButNotTheRemove) {
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    comm_test::ConnectReplyStatus() = 4;
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    EXPECT_EQ(connector.LastReply().status, 4);
    EXPECT_EQ(subjectPeer.controls.size(), 1u);
    EXPECT_EQ(observer().SubjectCount(), 1);
    ASSERT_EQ(Disconnect(subjectPeer.ControlEntry()), 0);
    EXPECT_EQ(connector.LastReply().status, 4);
    EXPECT_EQ(subjectPeer.controls.back().command, wire::kRemoveObserver);
    EXPECT_EQ(observer().SubjectCount(), 0);
    ASSERT_EQ(connector.Request(ObserverConnect(), 5, subjectPeer.ControlEntry()), 0);
    EXPECT_EQ(connector.LastReply().status, 4);  // any other command is only answered
    EXPECT_EQ(subjectPeer.controls.size(), 2u);
}

TEST_F(ObserverTest, TheNotifyEntryIsFixedOnceConnected) {
    // Without a connection the entry may be changed freely; the next line puts it back, since the
    // expected texts print it.
    EXPECT_EQ(observer().SetNotify({id, 9}), 0);
    EXPECT_EQ(observer().SetNotify({id, comm_test::kNotifySelector}), 0);
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    StdoutCapture out;
    // A connected subject already has the old entry and would go on sending there, so the change
    // is refused with 7 and the entry stays.
    EXPECT_EQ(observer().SetNotify({id, 9}), 7);
    EXPECT_EQ(out.Take(), "Error ! VObserver" + ObserverName() +
                              "::SetNotify()\n\tCannot set entry after connection is "
                              "established.\n");
    EXPECT_EQ(observer().NotifyEntry(), (ServiceEntry{id, comm_test::kNotifySelector}));
}

TEST_F(ObserverTest, RequestsThatCannotBeHandledGetNoReply) {
    {
        StdoutCapture out;
        // The last argument replaces the message type with 7. A request that gets no reply makes
        // the connector's call return something other than 0.
        EXPECT_NE(connector.Request(ObserverConnect(), wire::kConnect, subjectPeer.ControlEntry(),
                                    "x", 7),
                  0);
        EXPECT_EQ(out.Take(), "Fatal Error ! VObserver" + ObserverName() +
                                  "::ConnectHandler()\n\tWrong type of message\n");
    }
    // -1 in both fields marks an entry that is not set; the expected text prints it as unsigned.
    observer().SetNotify({-1, -1});
    StdoutCapture out;
    EXPECT_NE(Connect(subjectPeer.ControlEntry()), 0);
    EXPECT_EQ(out.Take(),
              "Error ! VObserver(OID:0xffffffff ,Sel:4294967295)::ConnectHandler()\n\tNotifyEntry "
              "is not set yet.\n");
    EXPECT_TRUE(subjectPeer.controls.empty());
}

// Calls the handler directly, outside any delivery, to see the statuses that the connect entry
// drops: 12 for a wrong type or a null message, 16 for a failed reply and 18 for a notify entry
// that is not set.
TEST_F(ObserverTest, ConnectHandlerStatuses) {
    ConnectRequest request{};
    request.type = 5;
    request.command = ConnectObserverCommand;
    {
        StdoutCapture out;
        EXPECT_EQ(observer().ConnectHandler(&request, 0), 12);
        EXPECT_EQ(observer().ConnectHandler(nullptr, 0), 12);
    }
    request.type = TypeConnectRequest;
    request.command = 5;  // answered and nothing else
    // Makes the object's next Reply gate fail with -9. The command is one that is answered and
    // nothing else, so the failed reply is the sole cause of the status.
    kernel.Faults().FailGate(id, Gate::Reply, 1, -9);
    {
        StdoutCapture out;
        EXPECT_EQ(observer().ConnectHandler(&request, 0), 16);
        EXPECT_EQ(out.Take(), "Fatal Error ! VObserver" + ObserverName() +
                                  "::ConnectHandler()\n\tReply for ServiceManager failed.\n");
    }
    // A selector of -1 is enough for the entry to count as not set, even with a valid object id.
    observer().SetNotify({id, -1});
    StdoutCapture out;
    EXPECT_EQ(observer().ConnectHandler(&request, 0), 18);
    EXPECT_TRUE(subjectPeer.controls.empty());
}

TEST_F(ObserverTest, DisconnectFindsTheSubjectByItsControlEntry) {
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    // The object is the right one but selector 40 is not its control entry, so nothing is sent and
    // the subject stays.
    ASSERT_EQ(Disconnect({subjectPeer.ControlEntry().objectId, 40}), 0);  // names no subject
    EXPECT_EQ(subjectPeer.controls.size(), 1u);
    EXPECT_EQ(observer().SubjectCount(), 1);

    RCRegion* kept = nullptr;
    // Retains the first region inside the hook, while the observer's record still holds it; the
    // count of 1 checked later is this reference.
    comm_test::OnNotify() = [&kept](const ReceivedNotification& record, VStatus) {
        kept = record.RegionAt(0);
        kept->Retain();
    };
    // Two separate regions, so that the held one and the unheld one can be detached at different
    // times.
    const wire::NotifyBatchEntry entries[] = {{1, PeerRegion(), 0, 8}, {2, PeerRegion(), 0, 8}};
    subjectPeer.SendBatch(ObserverNotify(), entries);
    kernel.Run();
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(observer().Data().RecordCount(), 2u);

    // The subject answers the remove with an error. The observer prints it but must still drop the
    // subject and its data.
    subjectPeer.replyStatus = 5;
    StdoutCapture out;
    ASSERT_EQ(Disconnect(subjectPeer.ControlEntry()), 0);
    EXPECT_EQ(out.Take(), "Error! VObserver" + ObserverName() +
                              "::ConnectHandler()\n\tRemoveObserver subject status abnormal.\n"
                              "\tstatus = 5\n");
    EXPECT_EQ(connector.LastReply().status, 0);
    EXPECT_EQ(observer().SubjectCount(), 0);  // forgotten all the same
    // Its data records went with it and gave their references back; the unheld region is
    // detached, the one the user still holds stays mapped until the user lets it go.
    EXPECT_EQ(observer().Data().RecordCount(), 0u);
    EXPECT_EQ(kept->RefCount(), 1);
    const std::string detach = "\"region_detach\",\"oid\":" + std::to_string(id) + ",\"rid\":";
    // Counts the detaches of this object in the kernel's capture. Starting the next search one
    // character on is enough, as the text cannot overlap itself.
    const auto detaches = [this, &detach] {
        const std::string capture = booted_.CaptureText();
        std::size_t found = 0;
        for (auto at = capture.find(detach); at != std::string::npos;
             at = capture.find(detach, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(detaches(), 1u);
    // The view starts at offset 0, so its byte 7 holds 7; reading it shows that the memory is
    // still mapped.
    EXPECT_EQ(static_cast<const uint8_t*>(kept->DataAddress())[7], 7);
    kept->Release();
    EXPECT_EQ(detaches(), 2u);
}

// Connecting twice makes two records with the same key, the older at the old level and the newer
// at the current one. Lookup and disconnect must both pick the newer, so the remove goes out with
// the current command and the old-level record is left.
TEST_F(ObserverTest, OfTwoRecordsOfOneSubjectTheNewestGoesFirst) {
    subjectPeer.replyLevel = -1;
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    subjectPeer.replyLevel = 4;
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    ASSERT_EQ(observer().SubjectCount(), 2);
    EXPECT_EQ(observer().FindSubject(PeerKey())->level, LevelCurrent);
    ASSERT_EQ(Disconnect(subjectPeer.ControlEntry()), 0);
    EXPECT_EQ(subjectPeer.controls.back().command, wire::kRemoveObserver);
    ASSERT_EQ(observer().SubjectCount(), 1);
    EXPECT_EQ(observer().FindSubject(PeerKey())->level, LevelV10);
}

TEST_F(ObserverTest, FailedExchangesRecordNothing) {
    const std::string heading = "Error ! VObsever" + ObserverName() + "::ConnectHandler()\n";
    // The first connect fails in the send and so does not get as far as waiting for a reply; the
    // second gets through the send and meets the fault set on the wait.
    kernel.Faults().FailGate(id, Gate::SendForReply, 1, -31);
    kernel.Faults().FailSystemCall(id, kSysClassRuntime, kSysWaitReply, 1, -32);
    StdoutCapture out;
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    EXPECT_EQ(out.Take(), heading + "\tSending ControlMessage failed. sError = -31\n" + heading +
                              "\tReceive ControlReplyMessage failed. sError = -32\n");
    // The failed exchange is not passed on to the connector either, which gets the user's status.
    EXPECT_EQ(connector.LastReply().status, 0);
    EXPECT_EQ(observer().SubjectCount(), 0);
}

TEST_F(ObserverTest, ANameThatFillsItsFieldIsNotPassedOn) {
    StdoutCapture out;
    // 128 characters fill the field and leave no room for the terminating zero; 127 is the longest
    // name that is passed on, as shown below.
    ASSERT_EQ(Connect(subjectPeer.ControlEntry(), std::string(128, 'n')), 0);
    EXPECT_EQ(out.Take(), "Error ! VObserver" + ObserverName() +
                              "::ConnectHandler()\n\tSubject name does not fit its field of 128 "
                              "bytes.\n");
    EXPECT_TRUE(subjectPeer.controls.empty());
    EXPECT_EQ(connector.LastReply().status, 0);
    ASSERT_EQ(Connect(subjectPeer.ControlEntry(), std::string(127, 'n')), 0);
    ASSERT_EQ(subjectPeer.controls.size(), 1u);
    EXPECT_EQ(std::strlen(subjectPeer.controls[0].name), 127u);

    // Requests that need no exchange are only answered, whatever their name.
    comm_test::ConnectReplyStatus() = 4;
    StdoutCapture quiet;
    ASSERT_EQ(Connect(subjectPeer.ControlEntry(), std::string(128, 'n')), 0);
    // {id, 40} is the control entry of no connected subject, so there is nothing to remove and the
    // name is not needed.
    ASSERT_EQ(
        connector.Request(ObserverConnect(), wire::kDisconnect, {id, 40}, std::string(128, 'n')),
        0);
    EXPECT_EQ(quiet.Take(), "");
    EXPECT_EQ(connector.LastReply().status, 4);
}

TEST_F(ObserverTest, TheObjectsOwnSubjectIsReachedThroughTheLoopback) {
    RecordNotifications();
    ASSERT_EQ(Connect(SubjectControl()), 0);
    EXPECT_EQ(connector.LastReply().status, 0);
    EXPECT_EQ(subject().ObserverCount(), 1);
    ASSERT_NE(observer().FindSubject({id, comm_test::kReadySelector}), nullptr);
    // No control message went through the kernel.
    const std::string toControl = "\"to\":" + std::to_string(id) + ",\"sel\":4";
    EXPECT_EQ(booted_.CaptureText().find(toControl), std::string::npos);

    // The subject must have a ready report before it sends, so this goes ahead of the data.
    ASSERT_EQ(observer().SendReadyToAll(KindReady), 0);
    kernel.Run();
    // The test keeps the region's first reference, which is why the counts below do not fall under
    // 1.
    RCRegion* region = NewRegion(32);
    // Eight characters and the terminating zero.
    std::memcpy(region->DataAddress(), "own data", 9);
    // SetData puts the region into the unit and CommitUnit closes it, so the order matters; the
    // notification arrives when the kernel runs.
    subject().SetData(region);
    subject().CommitUnit();
    kernel.Run();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(statuses[0], 0);
    EXPECT_EQ(received[0].count, 1);
    // The object's own region is found in the region table: the same memory, nothing attached.
    EXPECT_EQ(received[0].DataAt(0), region->DataAddress());
    EXPECT_EQ(booted_.CaptureText().find("region_attach"), std::string::npos);
    EXPECT_EQ(region->RefCount(), 2);  // the test's and the one the subject holds for its token
    EXPECT_EQ(subject().OutstandingTokens(), 1u);

    // The second ready report carries the token back, and the subject then gives up the reference
    // it held for it.
    ASSERT_EQ(observer().SendReadyToAll(KindReady), 0);
    kernel.Run();
    EXPECT_EQ(region->RefCount(), 1);
    EXPECT_EQ(subject().OutstandingTokens(), 0u);
    EXPECT_EQ(observer().Data().RecordCount(), 0u);

    ASSERT_EQ(Disconnect(SubjectControl()), 0);
    EXPECT_EQ(subject().ObserverCount(), 0);
    EXPECT_EQ(observer().SubjectCount(), 0);
    // The control entry returned to the loopback and ended every kernel delivery properly.
    EXPECT_EQ(booted_.Log().find("without ExitFromEntry"), std::string::npos) << booted_.Log();
    region->Release();
}

TEST_F(ObserverTest, FailedLoopbackExchangesAreReportedAndLeaveNoSlot) {
    const std::string heading = "Error ! VObsever" + ObserverName() + "::ConnectHandler()\n";
    StdoutCapture out;
    // Three ways to fail: selector 9 has no entry, the next entry returns without answering, and
    // the last answers with 32 bytes, more than a control reply. In the third case an answered
    // slot exists and must be given up, or it would stay on the pending list.
    ASSERT_EQ(Connect({id, 9}), 0);
    ASSERT_EQ(Connect({id, comm_test::kNoAnswer}), 0);
    ASSERT_EQ(Connect({id, comm_test::kAnswerLong}), 0);  // the answer does not fit
    EXPECT_EQ(out.Take(), heading + "\tSending ControlMessage myself failed. sError = 16\n" +
                              heading + "\tSending ControlMessage myself failed. sError = 19\n" +
                              heading +
                              "\tReceive ControlReplyMessage from myself failed. sError = 24\n");
    EXPECT_EQ(observer().SubjectCount(), 0);
    EXPECT_TRUE(pendingReplySlots->empty());
}

TEST_F(ObserverTest, ANotifyBatchIsMappedFiledAndReturnedNewestFirst) {
    RecordNotifications();
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    uint8_t* base = nullptr;
    const int32_t region = PeerRegion(&base);
    // Three parts of one region in a batch of two units. Their sizes differ, so that a swapped
    // slot would show; the comparison below uses 10 bytes, the smallest of them.
    const wire::NotifyBatchEntry entries[] = {
        {101, region, 0, 10}, {102, region, 100, 20}, {103, region, 200, 30}};
    subjectPeer.SendBatch(ObserverNotify(), entries, 2);
    kernel.Run();
    ASSERT_EQ(received.size(), 1u);
    const ReceivedNotification& record = received[0];
    EXPECT_EQ(record.sender, PeerKey());
    EXPECT_EQ(record.level, LevelCurrent);
    EXPECT_EQ(record.count, 3);
    EXPECT_EQ(record.units, 2);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(record.slots[i], nullptr);
        EXPECT_EQ(record.slots[i]->DataSize(), entries[i].dataSize);
        // The observer's own view of the region, not the peer's address.
        EXPECT_NE(record.slots[i]->DataAddress(), base + entries[i].dataOffset);
        EXPECT_EQ(std::memcmp(record.slots[i]->DataAddress(), base + entries[i].dataOffset, 10), 0);
    }
    // Indexes below 0 and from count upwards give null rather than a stale slot.
    EXPECT_EQ(record.RegionAt(-1), nullptr);
    EXPECT_EQ(record.RegionAt(3), nullptr);
    EXPECT_EQ(record.AllData()[2], record.slots[2]->DataAddress());
    EXPECT_EQ(observer().Data().RecordCount(), 3u);

    ASSERT_EQ(observer().SendReadyTo(KindReady, PeerKey()), 0);
    kernel.Run();
    ASSERT_EQ(subjectPeer.readies.size(), 1u);
    EXPECT_EQ(subjectPeer.readies[0].kind, KindReady);
    // The records are taken from the newest back, so the tokens come in the reverse of the order
    // in the batch.
    EXPECT_EQ(ReturnedTokens(0), (std::vector<int32_t>{103, 102, 101}));
    // 20 bytes of head and three tokens of 4 bytes.
    EXPECT_EQ(subjectPeer.sizes.back(), 32u);
    EXPECT_EQ(observer().Data().RecordCount(), 0u);
    // 2 is the status for a key that names no connected subject.
    EXPECT_EQ(observer().SendReadyTo(KindReady, {77, 77}), 2);
}

// Twenty tokens arrive and token 5 is held by the user. The first report takes 20 down to 8, which
// is 13 tokens; the second takes 7, 6, 4, 3, 2 and 1. Token 5 can go back in a later report once
// it is released.
TEST_F(ObserverTest, ReadyReportsReturnAtMostThirteenAndNothingTheUserStillHolds) {
    RCRegion* kept = nullptr;
    comm_test::OnNotify() = [&kept](const ReceivedNotification& record, VStatus) {
        if (kept == nullptr) {
            // Slot 4 of the first batch has token 5, since tokens start at 1. The null check keeps
            // the second batch from retaining another region.
            kept = record.RegionAt(4);
            kept->Retain();
        }
    };
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    const int32_t region = PeerRegion();
    for (int batch = 0; batch < 2; ++batch) {
        std::vector<wire::NotifyBatchEntry> entries;
        for (int i = 0; i < 10; ++i) {
            entries.push_back({batch * 10 + i + 1, region, static_cast<uint32_t>(i * 8), 8});
        }
        subjectPeer.SendBatch(ObserverNotify(), entries);
    }
    kernel.Run();
    ASSERT_NE(kept, nullptr);
    observer().SendReadyToAll(KindReady);
    observer().SendReadyToAll(KindReady);
    kernel.Run();
    ASSERT_EQ(subjectPeer.readies.size(), 2u);
    const std::vector<int32_t> first = ReturnedTokens(0);
    EXPECT_EQ(first.size(), 13u);
    EXPECT_EQ(first[0], 20);
    EXPECT_EQ(ReturnedTokens(1).size(), 6u);  // token 5 is still held
    kept->Release();
    // A report that says not ready returns tokens just the same.
    observer().SendReadyToAll(KindNotReady);
    kernel.Run();
    EXPECT_EQ(ReturnedTokens(2), std::vector<int32_t>{5});
    EXPECT_EQ(subjectPeer.readies[2].kind, KindNotReady);
    observer().SendReadyToAll(KindReady);
    kernel.Run();
    EXPECT_EQ(subjectPeer.readies[3].count, 0);  // a report that returns nothing
    // After the control message: 13, 6, 1 and no tokens.
    EXPECT_EQ(subjectPeer.sizes, (std::vector<std::size_t>{156, 72, 44, 24, 20}));
    // The region that both batches name was attached once.
    const std::string capture = booted_.CaptureText();
    const std::size_t attach = capture.find("\"region_attach\"");
    ASSERT_NE(attach, std::string::npos);
    EXPECT_EQ(capture.find("\"region_attach\"", attach + 1), std::string::npos);
}

// Each case is refused with a status and a text before any region is attached, so the valid region
// named in some of them must not show up in the capture.
TEST_F(ObserverTest, NotificationsThatCannotBeTakenAreRefusedAndMapNothing) {
    RecordNotifications();
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    const int32_t region = PeerRegion();
    const std::string heading = "Error ! VObserver" + ObserverName() + "::NotifyHandler()\n";
    {
        wire::ReadyReport wrong{};
        wrong.type = wire::kTypeReadyReport;
        StdoutCapture out;
        // 20 bytes are a whole report without tokens, so the type is what gets it refused.
        subjectPeer.SendRaw(ObserverNotify(), &wrong, 20);
        kernel.Run();
        EXPECT_EQ(out.Take(), heading + "\tWrong type of message[261]\n");
    }
    {
        // From a subject this observer is not connected to.
        wire::NotifyBatch batch{};
        batch.type = wire::kTypeNotifyBatch;
        // The object is the connected one but the ready selector is not; the key is compared as a
        // whole.
        batch.subjectReady = {subjectPeer.ReadyEntry().objectId, 99};
        batch.count = 1;
        batch.entries[0] = {1, region, 0, 8};
        StdoutCapture out;
        subjectPeer.SendRaw(ObserverNotify(), &batch, 32);
        kernel.Run();
        EXPECT_EQ(out.Take(), heading + "\tNotification from a subject that is not connected: " +
                                  Printed(subjectPeer.ReadyEntry().objectId, 99) + "\n");
    }
    const std::string malformed =
        heading + "\tMalformed notification: its items do not fit the " + "message.\n";
    // One more than the 13 entries a batch holds, and a negative count that would slip past a
    // check of the upper bound alone.
    for (int16_t count : {14, -1}) {
        wire::NotifyBatch batch{};
        batch.type = wire::kTypeNotifyBatch;
        batch.subjectReady = subjectPeer.ReadyEntry();
        batch.count = count;
        StdoutCapture out;
        subjectPeer.SendRaw(ObserverNotify(), &batch, sizeof batch);
        kernel.Run();
        EXPECT_EQ(out.Take(), malformed);
    }
    const struct {
        int32_t count;
        host::peers::ItemWriter items;
    } v10[] = {
        {2, host::peers::ItemWriter().Region(region, 0)},  // more items than bytes
        {1, host::peers::ItemWriter().Word(1).Word(300)},  // inline data past L
        {15, host::peers::ItemWriter().Word(7)},           // more than the record holds
    };
    for (const auto& c : v10) {
        StdoutCapture out;
        subjectPeer.SendV10(ObserverNotify(), c.count, c.items.Bytes());
        kernel.Run();
        EXPECT_EQ(out.Take(), malformed);
    }
    // One status per message sent, in order: the wrong type, the unknown subject, two bad batches
    // and three bad old-level messages.
    EXPECT_EQ(statuses, (std::vector<VStatus>{12, 6, 12, 12, 12, 12, 12}));
    EXPECT_EQ(observer().Data().RecordCount(), 0u);
    EXPECT_EQ(booted_.CaptureText().find("region_attach"), std::string::npos);
}

// A batch that does not fit is refused whole, so no part of it is filed. The text is printed at
// the first refusal and again only after a batch has been accepted in between.
TEST_F(ObserverTest, DataBeyondTheCapacityIsRefusedWholeWithOneLinePerStreak) {
    RecordNotifications();
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    const int32_t region = PeerRegion();
    int32_t token = 1;
    const auto sendBatch = [&](int entries) {
        std::vector<wire::NotifyBatchEntry> batch;
        for (int i = 0; i < entries; ++i) {
            batch.push_back({token++, region, 0, 8});
        }
        subjectPeer.SendBatch(ObserverNotify(), batch);
    };
    StdoutCapture out;
    // 20 batches of 13 fill the 260 records exactly, and the last of them must still be accepted.
    for (int b = 0; b < 20; ++b) {
        sendBatch(13);
    }
    sendBatch(1);   // no room even for one more
    sendBatch(13);  // the same streak: no second line
    kernel.Run();
    ASSERT_EQ(statuses.size(), 22u);
    EXPECT_EQ(statuses[19], 0);
    EXPECT_EQ(statuses[20], VObserver::kDataFull);
    EXPECT_EQ(statuses[21], VObserver::kDataFull);
    // The refused batches must not have pushed out older records to make room.
    EXPECT_EQ(observer().Data().RecordCount(), DataManager::kCapacity) << "nothing accepted lost";
    EXPECT_EQ(out.Take(), "Error ! VObserver" + ObserverName() +
                              "::NotifyHandler()\n\tData refused: 260 of 260 records are not "
                              "released yet.\n");

    // The report frees 13 records, so 247 are left. The next batch brings them back to 260 and
    // ends the streak; the single entry after it is refused and starts a new one.
    observer().SendReadyToAll(KindReady);  // gives 13 back
    sendBatch(13);
    sendBatch(1);
    StdoutCapture again;
    kernel.Run();
    EXPECT_EQ(statuses[22], 0) << "room again";
    EXPECT_EQ(statuses[23], VObserver::kDataFull);
    EXPECT_NE(again.Take().find("Data refused"), std::string::npos) << "a new streak, a new line";
}

TEST_F(ObserverTest, OldLevelItemsAreCopiedOrMappedAndUnlockedByPairs) {
    RecordNotifications();
    subjectPeer.replyLevel = -1;
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    const int32_t region = PeerRegion();
    const uint8_t inlineData[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    // Inline bytes exist only in the message, so the observer copies them into a unit of its own;
    // the region item is mapped at offset 64.
    subjectPeer.SendV10(ObserverNotify(), 2,
                        host::peers::ItemWriter().Inline(inlineData).Region(region, 64).Bytes());
    // Kind 7 is not known, so its length is not known either and nothing after it can be read. The
    // three announced items stay empty and file no records.
    subjectPeer.SendV10(ObserverNotify(), 3, host::peers::ItemWriter().Word(7).Bytes());
    kernel.Run();
    ASSERT_EQ(received.size(), 2u);
    const ReceivedNotification& items = received[0];
    EXPECT_EQ(items.level, LevelV10);
    EXPECT_EQ(items.units, 1);
    ASSERT_EQ(items.count, 2);
    ASSERT_NE(items.slots[0], nullptr);
    EXPECT_TRUE(items.slots[0]->IsOwnUnit());
    EXPECT_EQ(items.slots[0]->DataSize(), 10u);
    EXPECT_EQ(std::memcmp(items.slots[0]->DataAddress(), inlineData, 10), 0);
    ASSERT_NE(items.slots[1], nullptr);
    // An old-level region item carries an id and an offset but no size, so 0 is reported.
    EXPECT_EQ(items.slots[1]->DataSize(), 0u);
    EXPECT_EQ(static_cast<const uint8_t*>(items.slots[1]->DataAddress())[0], 64);
    EXPECT_EQ(received[1].count, 3);  // an unknown kind: three empty slots
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(received[1].RegionAt(i), nullptr);
    }
    EXPECT_EQ(observer().Data().RecordCount(), 2u);

    observer().SendReadyToAll(KindReady);
    kernel.Run();
    ASSERT_EQ(subjectPeer.readiesV10.size(), 1u);
    const wire::ReadyReportV10& report = subjectPeer.readiesV10[0];
    ASSERT_EQ(report.count, 1);  // the copy was released without a pair
    // The old level has no tokens; a region goes back by its id and data offset.
    EXPECT_EQ(report.pairs[0].regionId, region);
    EXPECT_EQ(report.pairs[0].dataOffset, 64u);
    // 20 bytes of head and one pair of 8.
    EXPECT_EQ(subjectPeer.sizes.back(), 28u);
    EXPECT_EQ(observer().Data().RecordCount(), 0u);
}

TEST_F(ObserverTest, AnInlineItemWithNoUnitForItsCopyIsDropped) {
    RecordNotifications();
    subjectPeer.replyLevel = -1;
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    const int32_t region = PeerRegion();
    const uint8_t inlineData[10] = {};
    // The copy of the inline item needs a new region, and the gate that makes it fails once with
    // -7.
    kernel.Faults().FailGate(id, Gate::NewSharedMemoryRegion, 1, -7);
    {
        StdoutCapture out;
        subjectPeer.SendV10(ObserverNotify(), 2,
                            host::peers::ItemWriter().Inline(inlineData).Region(region, 8).Bytes());
        kernel.Run();
    }
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(statuses[0], 0);
    // The dropped item keeps its place in the count, so the region item is still found at index 1.
    ASSERT_EQ(received[0].count, 2);
    EXPECT_EQ(received[0].slots[0], nullptr);
    ASSERT_NE(received[0].slots[1], nullptr);
    // The item without a copy files no record; the region item alone has to go back.
    EXPECT_EQ(observer().Data().RecordCount(), 1u);
    observer().SendReadyToAll(KindReady);
    kernel.Run();
    ASSERT_EQ(subjectPeer.readiesV10.size(), 1u);
    ASSERT_EQ(subjectPeer.readiesV10[0].count, 1);
    EXPECT_EQ(subjectPeer.readiesV10[0].pairs[0].dataOffset, 8u);
}

TEST_F(ObserverTest, OldLevelCopiesDoNotCountTowardsTheThirteenPairs) {
    RecordNotifications();
    subjectPeer.replyLevel = -1;
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    const int32_t region = PeerRegion();
    host::peers::ItemWriter items;
    // The region goes first and so becomes the oldest record. The report works from the newest
    // back and meets 13 copies before it; if they counted towards the limit, the region would have
    // to wait for another report.
    items.Region(region, 0);
    for (uint8_t i = 0; i < 13; ++i) {
        const uint8_t byte[1] = {i};
        items.Inline(byte);
    }
    subjectPeer.SendV10(ObserverNotify(), 14, items.Bytes());
    kernel.Run();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(received[0].count, 14);
    ASSERT_NE(received[0].RegionAt(13), nullptr);
    // Item 13 is the inline byte 12, as item 0 is the region.
    EXPECT_EQ(static_cast<const uint8_t*>(received[0].DataAt(13))[0], 12);
    EXPECT_EQ(observer().Data().RecordCount(), 14u);

    observer().SendReadyToAll(KindReady);
    kernel.Run();
    ASSERT_EQ(subjectPeer.readiesV10.size(), 1u);
    EXPECT_EQ(subjectPeer.readiesV10[0].count, 1);
    EXPECT_EQ(observer().Data().RecordCount(), 0u);  // all fourteen in one report
}

TEST_F(ObserverTest, AnEntryWhoseRegionCannotBeMappedStillGoesBack) {
    RecordNotifications();
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    // The subject has no region 4242, which the text prints as 0x1092, so the attach fails.
    const wire::NotifyBatchEntry entries[] = {{55, 4242, 0, 16}};
    StdoutCapture out;
    subjectPeer.SendBatch(ObserverNotify(), entries);
    kernel.Run();
    EXPECT_NE(out.Take().find("\tAttachMemoryRegion failed for 0x1092\n"), std::string::npos);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].count, 1);
    // The slot is empty but the item is counted and its token is filed, because the subject waits
    // for token 55 whether or not the data could be read.
    EXPECT_EQ(received[0].slots[0], nullptr);
    EXPECT_EQ(received[0].DataAt(0), nullptr);
    EXPECT_EQ(received[0].AllData()[0], nullptr);
    observer().SendReadyToAll(KindReady);
    kernel.Run();
    EXPECT_EQ(ReturnedTokens(0), std::vector<int32_t>{55});
}

TEST_F(ObserverTest, ReadyToAllGoesToEverySubjectWhateverOneSendGives) {
    // With no subject connected there is nobody to report to, and the status is 2.
    EXPECT_EQ(observer().SendReadyToAll(KindReady), 2);
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);
    ASSERT_EQ(Connect(subjectPeer.ControlEntry()), 0);  // a second record, no duplicate check
    EXPECT_EQ(observer().SubjectCount(), 2);
    // The first of the two sends fails. The second must still be tried, and the result stays 0;
    // the failure shows in the printed text and in the single report that arrives.
    kernel.Faults().FailGate(id, Gate::Send, 1, -5);
    StdoutCapture out;
    EXPECT_EQ(observer().SendReadyToAll(KindReady), 0);
    kernel.Run();
    EXPECT_EQ(out.Take(), "Error ! VObserver" + ObserverName() +
                              "::SendReady()\n\tSending Ready failed. sError = -5\n");
    EXPECT_EQ(subjectPeer.readies.size(), 1u);
}

}  // namespace
