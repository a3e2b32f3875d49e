// A fresh kernel with the test object loaded and the three kinds of built-in peers beside it; the
// subject's ready entry and the observer's notify entry are set as the real program sets them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "booted_object.h"
#include "comm_test_program.h"
#include "peers/connector_peer.h"
#include "peers/observer_peer.h"
#include "peers/subject_peer.h"
#include "shm/rc_region.h"
#include "stdout_capture.h"

namespace wire = host::wire;

// Members are set up in declaration order: the booted object first, then the kernel reference
// taken from it, then the peers built on that kernel. Destruction runs backwards, so the peers go
// before the kernel they refer to; keep that order when adding a member.
class CommFixture : public testing::Test {
  protected:
    CommFixture()
        : booted_(comm_test::Module()),
          kernel(booted_.Kernel()),
          observer4(kernel),
          observer1(kernel),
          subjectPeer(kernel),
          connector(kernel) {
        // AddBuiltin gives the peer its identity in the kernel, and SpeakAs hands it back so that
        // the peer can send under it.
        observer4.SpeakAs(kernel.AddBuiltin("ObserverPeer4", observer4));
        observer1.SpeakAs(kernel.AddBuiltin("ObserverPeer1", observer1));
        subjectPeer.SpeakAs(kernel.AddBuiltin("SubjectPeer", subjectPeer));
        connector.SpeakAs(kernel.AddBuiltin("VServiceManager", connector));
        // These four live in function statics that outlast a fixture, so a value left by one test
        // would leak into the next without this reset.
        comm_test::ControlUserResult() = 0;
        comm_test::ConnectReplyStatus() = 0;
        comm_test::OnNotify() = nullptr;
        comm_test::EntryStatuses().clear();
        // The id is 0 until Boot returns, and both entries set below contain it.
        id = booted_.Boot();
        subject().SetReadyEntry({id, comm_test::kReadySelector});
        observer().SetNotify({id, comm_test::kNotifySelector});
    }
    // A hook may capture the test object or locals of its body, so it must not outlive the test.
    ~CommFixture() override { comm_test::OnNotify() = nullptr; }

    static VSubject& subject() { return comm_test::Subject(); }
    static VObserver& observer() { return comm_test::Observer(); }
    wire::ServiceEntry SubjectControl() const { return {id, comm_test::kControlSelector}; }
    wire::ServiceEntry ObserverConnect() const { return {id, comm_test::kConnectSelector}; }
    wire::ServiceEntry ObserverNotify() const { return {id, comm_test::kNotifySelector}; }
    static ServiceEntry Entry(const wire::ServiceEntry& entry) {
        return ServiceEntry{entry.objectId, entry.selector};
    }
    // "(OID:0x.. ,Sel:..)" as the library prints an entry.
    static std::string Printed(int32_t objectId, int32_t selector) {
        char text[64];
        // Zero is a case of its own because it prints without the 0x prefix: (0, 5) gives "(OID:0
        // ,Sel:5)", while (0x2c, 5) gives "(OID:0x2c ,Sel:5)".
        if (objectId == 0) {
            std::snprintf(text, sizeof text, "(OID:0 ,Sel:%u)", static_cast<uint32_t>(selector));
        } else {
            std::snprintf(text, sizeof text, "(OID:0x%x ,Sel:%u)", static_cast<uint32_t>(objectId),
                          static_cast<uint32_t>(selector));
        }
        return text;
    }
    std::string SubjectName() const { return Printed(id, comm_test::kReadySelector); }
    std::string ObserverName() const { return Printed(id, comm_test::kNotifySelector); }

    // A fresh region of the object's own shared memory; the caller holds its first reference.
    static RCRegion* NewRegion(std::size_t size = 64) { return new RCRegion(size); }

    int32_t Add(host::peers::ObserverPeer& peer, int32_t command,
                const host::peers::ObserverPeer::Parameters& parameters = {}) {
        return peer.Control(SubjectControl(), command, parameters);
    }
    // The report is only queued by the send; running the kernel delivers it before this returns.
    void Ready(host::peers::ObserverPeer& peer, std::span<const int32_t> tokens = {}) {
        peer.SendReady(wire::kKindReady, tokens);
        kernel.Run();
    }

    BootedObject booted_;
    host::Kernel& kernel;
    host::peers::ObserverPeer observer4;
    host::peers::ObserverPeer observer1;
    host::peers::SubjectPeer subjectPeer;
    host::peers::ConnectorPeer connector;
    host::ObjectId id = 0;
};
