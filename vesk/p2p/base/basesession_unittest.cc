/*
 * Runs a session against recording transports and checks what signalling does to its states,
 * channels and roles. A fixture supplies a main thread for signalling and a second, running worker
 * thread; each test makes its own session through Make, which also collects every state the
 * session signals. CreateTransport is the seam: the session asks for a transport per content and
 * gets one the test can inspect through the made list. Posted work on the main thread runs only
 * when a test drains it.
 */
#include "vesk/p2p/base/basesession.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/drainmessages_testutil.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/p2ptransport.h"
#include "vesk/p2p/base/recordingimplchannel_testutil.h"

namespace p2p {
namespace {

using vesk_base::testing_util::LogCapture;

// A session whose transports are recording transports it keeps track of.
class RecordingSession : public BaseSession {
 public:
  // The port allocator is null because CreateTransport is overridden to return recording
  // transports. The id "s1" and type "test:app" are what the log and session id checks look for.
  RecordingSession(vesk_base::Thread* main, vesk_base::Thread* worker,
                   bool initiator)
      : BaseSession(main, worker, nullptr, "s1", "test:app", initiator) {}
  using BaseSession::OnRoleConflict;
  using BaseSession::OnTransportCandidatesAllocationDone;

  // Borrowed pointers in order of creation, so made[0] belongs to the first content a test opens a
  // channel for. They must not be used after the session is gone.
  std::vector<RecordingTransport*> made;
  int all_allocated = 0;

 protected:
  Transport* CreateTransport(const std::string&) override {
    auto* transport = new RecordingTransport(signaling_thread(),
                                             worker_thread());
    made.push_back(transport);
    return transport;
  }
  void OnCandidatesAllocationDone() override { ++all_allocated; }
};

// The threads are declared before the session, so even without TearDown the members would be
// destroyed session first.
class BaseSessionTest : public ::testing::Test, public sig::has_slots<> {
 protected:
  void SetUp() override { worker_.Start(); }
  // The session goes while the worker still runs, since its channels are handled on that thread. A
  // test that has already reset the session makes the first step a no-op.
  void TearDown() override {
    session_.reset();
    worker_.Stop();
  }
  void Make(bool initiator) {
    session_ = std::make_unique<RecordingSession>(&main_, &worker_, initiator);
    session_->SignalState.connect(this, &BaseSessionTest::OnState);
  }
  void OnState(BaseSession*, int state) { states_.push_back(state); }

  vesk_base::AutoThread main_;
  vesk_base::Thread worker_;
  std::unique_ptr<RecordingSession> session_;
  std::vector<int> states_;
};

// The same state set twice counts once, and STATE_SENTACCEPT moves on to STATE_INPROGRESS by a
// message, not within SetState. That is why the queue is drained before the state is read.
TEST_F(BaseSessionTest, StatesAndTheirLogLines) {
  Make(true);
  LogCapture log;
  session_->SetState(BaseSession::STATE_SENTACCEPT);
  session_->SetState(BaseSession::STATE_SENTACCEPT);
  vesk_base::testing_util::DrainMessages(&main_);
  EXPECT_EQ(BaseSession::STATE_INPROGRESS, session_->state());
  EXPECT_TRUE(log.Contains(
      "Session:s1 Old state:STATE_SENTACCEPT New state:STATE_INPROGRESS "
      "Type:test:app Transport:" +
      std::string(kNsP2pTransport)));
  EXPECT_EQ(1u, log.Count("New state:STATE_SENTACCEPT"));

  // Draining again shows that STATE_SENTMODIFY, unlike the accept state, posts no further move.
  session_->SetState(BaseSession::STATE_SENTMODIFY);
  vesk_base::testing_util::DrainMessages(&main_);
  EXPECT_EQ(BaseSession::STATE_SENTMODIFY, session_->state());
  // 3 is a gap in the State enum and 16 lies just past its last value, so both take the numbered
  // form of the name.
  session_->SetState(3);
  EXPECT_TRUE(log.Contains("New state:STATE_3 "));
  EXPECT_EQ(std::string("STATE_16"), BaseSession::StateToString(16));
  session_.reset();
  EXPECT_TRUE(log.Contains("Old state:STATE_3 New state:STATE_DEINIT"));
  // 4 appears once despite two calls, 14 came from the posted message, 7 and 3 were set directly,
  // and 15 is signalled while the session is destroyed.
  EXPECT_EQ((std::vector<int>{4, 14, 7, 3, 15}), states_);
}

// Follows channel proxies from unbound to bound. The session is not the initiator, so its
// transport must start as ROLE_CONTROLLED.
TEST_F(BaseSessionTest, ChannelsBoundOnNegotiation) {
  Make(false);
  TransportChannelProxy* rtp = session_->CreateChannel("audio", "rtp", 1);
  TransportChannelProxy* rtcp = session_->CreateChannel("audio", "rtcp", 2);
  EXPECT_EQ(rtp, session_->GetChannel("audio", 1));
  EXPECT_EQ(nullptr, session_->GetChannel("audio", 3));
  EXPECT_EQ(nullptr, session_->GetChannel("video", 1));
  // Two components of one content share a transport; only a new content name would add another.
  ASSERT_EQ(1u, session_->made.size());
  RecordingTransport* transport = session_->made[0];
  EXPECT_EQ(ROLE_CONTROLLED, transport->role());
  EXPECT_EQ(session_->ice_tiebreaker(), transport->tiebreaker());

  // Unbound until negotiated.
  EXPECT_EQ(-1, rtp->SendPacket("x", 1, 0));
  EXPECT_EQ(0, transport->created);
  // Destroyed before negotiation: its transport channel is made and released.
  session_->DestroyChannel("audio", 2);
  EXPECT_EQ(nullptr, session_->GetChannel("audio", 2));
  EXPECT_EQ(1, transport->created);
  EXPECT_EQ(1, transport->deleted);
  (void)rtcp;

  // Negotiated on the signalling thread, bound on the worker: the option
  // the proxy kept reaches the channel (its sockets) there.
  EXPECT_EQ(0, rtp->SetOption(vesk_base::Socket::OPT_RCVBUF, 65536));
  TransportProxy* proxy = session_->GetTransportProxy("audio");
  proxy->CompleteNegotiation();
  // Once bound, the same proxy that returned -1 before now returns the packet's length.
  EXPECT_EQ(1, rtp->SendPacket("x", 1, 0));
  EXPECT_EQ("s1", transport->channel(1)->SessionId());
  EXPECT_EQ(65536, transport->channel(1)->option_value);
  EXPECT_EQ(&worker_, transport->channel(1)->option_thread);
  // A channel asked for after negotiation is bound at once, so its proxy already has an
  // implementation.
  TransportChannelProxy* late = session_->CreateChannel("audio", "late", 3);
  EXPECT_NE(nullptr, late->impl());
  EXPECT_FALSE(transport->off_worker);

  std::string name;
  int component = 0;
  EXPECT_TRUE(proxy->GetChannelNameFromComponent(3, &name));
  EXPECT_EQ("late", name);
  EXPECT_TRUE(proxy->GetComponentFromChannelName("rtp", &component));
  EXPECT_EQ(1, component);
  // Component 2 was destroyed above, so its name no longer resolves, while the name of component 1
  // still does.
  EXPECT_FALSE(proxy->GetComponentFromChannelName("rtcp", &component));
  session_->DestroyChannel("nothing", 1);  // unknown: nothing happens
}

// Connecting early makes the transport channels and requests the connection, but the proxies stay
// without an implementation until CompleteNegotiation.
TEST_F(BaseSessionTest, EarlyConnectionMakesChannelsWithoutBinding) {
  Make(true);
  TransportChannelProxy* rtp = session_->CreateChannel("audio", "rtp", 1);
  session_->ConnectAllChannelsEarly();
  RecordingTransport* transport = session_->made[0];
  EXPECT_EQ(1, transport->created);
  EXPECT_EQ(nullptr, rtp->impl());
  EXPECT_TRUE(transport->connect_requested());
  // After the early connection a new channel gets its transport channel straight away, which takes
  // the count from 1 to 2 with negotiation still open.
  session_->CreateChannel("audio", "rtcp", 2);
  EXPECT_EQ(2, transport->created);
  session_->GetTransportProxy("audio")->CompleteNegotiation();
  EXPECT_EQ(transport->GetChannel(1), rtp->impl());
  EXPECT_EQ(2, transport->created);  // the early channels are reused
}

// The first conflict turns the initiator's transports, one per content, to ROLE_CONTROLLED. The
// second is only logged; a further switch would undo the first.
TEST_F(BaseSessionTest, OneRoleConflictResolved) {
  Make(true);
  session_->CreateChannel("audio", "rtp", 1);
  session_->CreateChannel("video", "video_rtp", 1);
  LogCapture log;
  session_->OnRoleConflict();
  for (RecordingTransport* t : session_->made) {
    EXPECT_EQ(ROLE_CONTROLLED, t->role());
  }
  session_->OnRoleConflict();
  EXPECT_EQ(1u, log.Count("Repeat of role conflict signal from Transport."));
  for (RecordingTransport* t : session_->made) {
    EXPECT_EQ(ROLE_CONTROLLED, t->role());
  }
}

// One transport of two reporting leaves the count at 0; the second report brings it to 1. The
// session therefore has to remember which transports are done.
TEST_F(BaseSessionTest, AllocationDoneOnceEveryTransportIsDone) {
  Make(true);
  session_->CreateChannel("audio", "rtp", 1);
  session_->CreateChannel("video", "video_rtp", 1);
  session_->OnTransportCandidatesAllocationDone(session_->made[0]);
  EXPECT_EQ(0, session_->all_allocated);
  session_->OnTransportCandidatesAllocationDone(session_->made[1]);
  EXPECT_EQ(1, session_->all_allocated);
}

TEST_F(BaseSessionTest, LocalTransportDescription) {
  Make(true);
  TransportDescription description;
  EXPECT_FALSE(session_->GetLocalTransportDescription("audio", &description));
  // Allocated bare because set_local_description takes ownership, so the test must not delete it.
  auto* local = new SessionDescription();
  TransportDescription audio;
  audio.ice_ufrag = "ufrag1";
  local->AddTransportInfo(TransportInfo("audio", audio));
  session_->set_local_description(local);
  EXPECT_FALSE(session_->GetLocalTransportDescription("audio", nullptr));
  EXPECT_FALSE(session_->GetLocalTransportDescription("video", &description));
  ASSERT_TRUE(session_->GetLocalTransportDescription("audio", &description));
  EXPECT_EQ("ufrag1", description.ice_ufrag);
  // A new transport starts with it.
  session_->CreateChannel("audio", "rtp", 1);
  EXPECT_EQ("ufrag1", session_->made[0]->local_description().ice_ufrag);
}

}  // namespace
}  // namespace p2p
