/*
 * Drives a transport from the test's thread, in the signalling role, against a real worker thread
 * with recording channels. A test makes changes through OnWorker, as if a channel had raised an
 * event, then calls Settle to let the posted messages run, and only then looks at what the slots
 * recorded. Without Settle a missing signal and a late one would look the same. The last two tests
 * check the candidate rules and the DTLS wrapping alone, and pass a single thread for both roles.
 */
#include "vesk/p2p/base/transport.h"

#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/drainmessages_testutil.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/dtlstransport.h"
#include "vesk/p2p/base/dtlstransportchannel.h"
#include "vesk/p2p/base/p2ptransportchannel.h"
#include "vesk/p2p/base/recordingimplchannel_testutil.h"

namespace p2p {
namespace {

using vesk_base::testing_util::LogCapture;

class TransportTest : public ::testing::Test, public sig::has_slots<> {
 public:
  void SetUp() override {
    worker_.Start();
    transport_ = std::make_unique<RecordingTransport>(&main_, &worker_);
    transport_->SignalReadableState.connect(this, &TransportTest::OnState);
    transport_->SignalWritableState.connect(this, &TransportTest::OnState);
    transport_->SignalConnecting.connect(this, &TransportTest::OnConnecting);
    transport_->SignalCandidatesReady.connect(this,
                                              &TransportTest::OnCandidates);
    transport_->SignalRouteChange.connect(this, &TransportTest::OnRoute);
    transport_->SignalRequestSignaling.connect(this, &TransportTest::OnState);
    transport_->SignalCandidatesAllocationDone.connect(this,
                                                       &TransportTest::OnState);
    transport_->SignalRoleConflict.connect(this, &TransportTest::OnConflict);
  }
  void TearDown() override {
    // Goes first, since a concrete transport sends its teardown to the worker, which must still be
    // running.
    transport_.reset();
    worker_.Stop();
  }

  void OnState(Transport*) { Note(); }
  void OnConnecting(Transport*) {
    Note();
    ++connecting_;
  }
  void OnCandidates(Transport*, const std::vector<Candidate>& c) {
    Note();
    batches_.push_back(c.size());
  }
  void OnRoute(Transport*, int component, const Candidate&) {
    Note();
    route_component_ = component;
  }
  void OnConflict() {
    Note();
    ++conflicts_;
  }

 protected:
  void Note() {
    ++signals_;
    // Stays set once a slot has run on a thread other than the test's own.
    off_main_ = off_main_ || std::this_thread::get_id() != main_id_;
  }
  // Lets the worker finish what was posted, then delivers what it posted up.
  // The marker is posted, not sent: a send may run before messages posted
  // earlier, a post runs after them.
  void Settle() {
    std::promise<void> done;
    // A promise can be fulfilled once only, so each call gives the marker a new one.
    flush_.done = &done;
    worker_.Post(&flush_, 0);
    done.get_future().wait();
    // Drained last, because what the worker has just run may have posted to main_.
    vesk_base::testing_util::DrainMessages(&main_);
  }
  // Runs |f| on the worker, as a channel's own event would.
  template <class F>
  void OnWorker(F f) {
    struct Task : public vesk_base::MessageHandler {
      explicit Task(F f) : f(f) {}
      void OnMessage(vesk_base::Message*) override { f(); }
      F f;
    } task(f);
    // Send blocks until |f| has run, so the task and whatever |f| captures by reference may live
    // on the caller's stack.
    worker_.Send(&task, 0);
  }
  static Candidate MakeCandidate(int component, const std::string& ip,
                                 int port) {
    Candidate c;
    c.set_component(component);
    c.set_address(vesk_base::SocketAddress(ip, port));
    return c;
  }

  struct Flush : public vesk_base::MessageHandler {
    void OnMessage(vesk_base::Message*) override { done->set_value(); }
    std::promise<void>* done = nullptr;
  } flush_;
  // Taken while the fixture is constructed, on the thread that later runs the test body.
  const std::thread::id main_id_ = std::this_thread::get_id();
  vesk_base::AutoThread main_;
  vesk_base::Thread worker_;
  std::unique_ptr<RecordingTransport> transport_;
  int signals_ = 0;
  bool off_main_ = false;
  int connecting_ = 0;
  int conflicts_ = 0;
  int route_component_ = 0;
  std::vector<size_t> batches_;
};

TEST_F(TransportTest, ChannelsAreCountedPerComponentAndLiveOnTheWorker) {
  TransportChannelImpl* a = transport_->CreateChannel(1);
  // This raises the count of component 1 to 2, which is why the first DestroyChannel below leaves
  // the channel in place.
  EXPECT_EQ(a, transport_->CreateChannel(1));
  TransportChannelImpl* b = transport_->CreateChannel(2);
  EXPECT_NE(a, b);
  EXPECT_EQ(2, transport_->created);
  transport_->DestroyChannel(1);
  EXPECT_EQ(a, transport_->GetChannel(1));
  transport_->DestroyChannel(1);
  EXPECT_EQ(nullptr, transport_->GetChannel(1));
  transport_->DestroyChannel(1);  // no channel: nothing happens
  EXPECT_EQ(1, transport_->deleted);

  transport_->SetRole(ROLE_CONTROLLING);
  // Set before the next create, which is where a channel picks it up.
  transport_->SetTiebreaker(42);
  auto* c = static_cast<RecordingImplChannel*>(transport_->CreateChannel(1));
  EXPECT_EQ(ROLE_CONTROLLING, c->role);
  EXPECT_EQ(42u, c->tiebreaker);
  // Channel 2 existed before the change and got the role from SetRole itself.
  EXPECT_EQ(ROLE_CONTROLLING, transport_->channel(2)->role);

  transport_->CreateChannel(2);  // component 2 counted twice now
  transport_->DestroyAllChannels();
  EXPECT_TRUE(transport_->destroyed());
  // One from component 1 above, then the new channel of component 1 and that of component 2,
  // deleted once though counted twice.
  EXPECT_EQ(3, transport_->deleted);
  EXPECT_FALSE(transport_->off_worker);
}

TEST_F(TransportTest, CandidatesBeforeConnectComeUpInOneBatch) {
  LogCapture logs;
  transport_->CreateChannel(1);
  transport_->CreateChannel(2);
  OnWorker([&] {
    for (int i = 0; i < 3; ++i) {
      // Takes components 1, 2 and 1 for i = 0, 1 and 2, so the batch mixes both channels.
      RecordingImplChannel* ch = transport_->channel(1 + i % 2);
      ch->SignalCandidateReady(
          ch, MakeCandidate(ch->component(), "1.2.3.4", 5000 + i));
    }
  });
  Settle();
  EXPECT_TRUE(batches_.empty());

  transport_->ConnectChannels();
  Settle();
  EXPECT_EQ(std::vector<size_t>{3}, batches_);
  EXPECT_EQ(1, connecting_);
  EXPECT_TRUE(logs.Contains(
      "Transport::ConnectChannels_w: The ice_ufrag and the ice_pwd were not "
      "ready."));
  EXPECT_EQ(1, transport_->channel(1)->connects);
  EXPECT_EQ("", transport_->channel(1)->ufrag);

  OnWorker([&] {
    RecordingImplChannel* ch = transport_->channel(1);
    ch->SignalCandidateReady(ch, MakeCandidate(1, "1.2.3.4", 6000));
    ch->SignalCandidateReady(ch, MakeCandidate(1, "1.2.3.4", 6001));
  });
  Settle();
  // The first message takes both; the second finds nothing and stays quiet.
  EXPECT_EQ((std::vector<size_t>{3, 2}), batches_);

  // A channel made after connecting connects at once.
  transport_->CreateChannel(3);
  // No Settle is needed here: CreateChannel returns after the worker has connected the channel.
  EXPECT_EQ(1, transport_->channel(3)->connects);
  EXPECT_FALSE(off_main_);
  EXPECT_EQ(std::set<vesk_base::Thread*>{&worker_},
            transport_->channel(1)->threads);
}

TEST_F(TransportTest, LocalCredentialsGoToEveryChannelOnConnect) {
  // ConnectChannels reads the description while it connects, so it has to be set before.
  transport_->set_local_description(TransportDescription("ufrag", "pwd"));
  transport_->CreateChannel(1);
  transport_->ConnectChannels();
  EXPECT_EQ("ufrag", transport_->channel(1)->ufrag);
  EXPECT_EQ("pwd", transport_->channel(1)->pwd);
}

TEST_F(TransportTest, AggregateStatesNeverAllWithoutChannels) {
  transport_->CreateChannel(1);
  transport_->CreateChannel(2);
  RecordingImplChannel* one = transport_->channel(1);
  RecordingImplChannel* two = transport_->channel(2);
  OnWorker([&] { one->set_readable(true); });
  Settle();
  EXPECT_EQ(TRANSPORT_STATE_SOME, transport_->readable());
  // All the flags are set before any of the messages is handled, so writable goes from NONE to ALL
  // without passing through SOME.
  OnWorker([&] {
    two->set_readable(true);
    one->set_writable(true);
    two->set_writable(true);
  });
  Settle();
  EXPECT_EQ(TRANSPORT_STATE_ALL, transport_->readable());
  EXPECT_EQ(TRANSPORT_STATE_ALL, transport_->writable());
  OnWorker([&] { two->set_writable(false); });
  Settle();
  EXPECT_EQ(TRANSPORT_STATE_SOME, transport_->writable());

  // Destroying the one channel not writable makes the rest all writable.
  transport_->DestroyChannel(2);
  Settle();
  EXPECT_EQ(TRANSPORT_STATE_ALL, transport_->writable());
  transport_->DestroyChannel(1);
  Settle();
  EXPECT_EQ(TRANSPORT_STATE_NONE, transport_->writable());
  EXPECT_FALSE(off_main_);
}

TEST_F(TransportTest, ChannelEventsArePostedToTheSignallingThread) {
  transport_->CreateChannel(1);
  transport_->CreateChannel(2);
  RecordingImplChannel* one = transport_->channel(1);
  RecordingImplChannel* two = transport_->channel(2);
  int before = signals_;
  OnWorker([&] {
    one->SignalRequestSignaling(one);
    one->SignalRouteChange(one, MakeCandidate(1, "5.6.7.8", 7000));
    one->SignalRoleConflict(one);
  });
  EXPECT_EQ(before, signals_);  // nothing fires on the worker
  Settle();
  // Has to follow the Settle above. Handling the request for signalling clears the allocation flag
  // of component 1, so a flag set in the first task would be wiped and the done signal would not
  // come.
  OnWorker([&] { one->SignalCandidatesAllocationDone(one); });
  Settle();
  EXPECT_EQ(1, route_component_);
  EXPECT_EQ(1, conflicts_);
  // The three are the signalling request, the route change and the role conflict.
  EXPECT_EQ(before + 3, signals_);  // allocation not done for component 2
  OnWorker([&] { two->SignalCandidatesAllocationDone(two); });
  Settle();
  EXPECT_EQ(before + 4, signals_);
  EXPECT_FALSE(off_main_);
}

TEST_F(TransportTest, RemoteCandidatesAreCheckedAndRoutedByComponent) {
  LogCapture logs;
  transport_->CreateChannel(1);
  // Dropped before any address check, as component 2 has no channel.
  transport_->OnRemoteCandidate(MakeCandidate(2, "1.2.3.4", 5000));
  EXPECT_TRUE(logs.Contains("Ignoring candidate for unknown component 2"));
  // The second is refused for its port. The third passes although it is a loopback address, since
  // 40000 is above the limit, so two reach the channel.
  transport_->OnRemoteCandidates({MakeCandidate(1, "1.2.3.4", 5000),
                                  MakeCandidate(1, "10.0.0.1", 22),
                                  MakeCandidate(1, "127.0.0.1", 40000)});
  transport_->OnSignalingReady();
  Settle();
  EXPECT_EQ(2, transport_->channel(1)->candidates);
  EXPECT_EQ(1, transport_->channel(1)->signaling_ready);
  EXPECT_TRUE(
      logs.Contains("candidate has port below 1024, but not 80 or 443"));
  EXPECT_EQ(std::set<vesk_base::Thread*>{&worker_},
            transport_->channel(1)->threads);

  transport_->DestroyAllChannels();
  // destroyed_ makes both calls return before they look for a channel or post.
  transport_->OnRemoteCandidate(MakeCandidate(1, "1.2.3.4", 5000));
  transport_->OnSignalingReady();
  Settle();
  EXPECT_EQ(nullptr, transport_->GetChannel(1));
}

TEST(TransportVerifyCandidateTest, Table) {
  vesk_base::Thread worker;
  ASSERT_TRUE(worker.Start());
  // VerifyCandidate is called directly and touches no channel, so one thread can fill both roles.
  RecordingTransport transport(&worker, &worker);
  // The rows cover both sides of the limit: port 1024 is accepted even for a loopback address,
  // while port 0 counts as a low port.
  struct Case {
    const char* ip;
    int port;
    const char* error;  // null: accepted
  } cases[] = {
      {"1.2.3.4", 443, nullptr},
      {"1.2.3.4", 80, nullptr},
      {"192.168.1.10", 443,
       "candidate has port of 80 or 443 with private IP address"},
      {"1.2.3.4", 22, "candidate has port below 1024, but not 80 or 443"},
      {"0.0.0.0", 5000, "candidate has address of zero"},
      {"::", 5000, "candidate has address of zero"},
      {"1.2.3.4", 0, "candidate has port below 1024, but not 80 or 443"},
      {"127.0.0.1", 1024, nullptr},
      {"10.0.0.1", 50000, nullptr},
  };
  for (const Case& c : cases) {
    Candidate cand;
    cand.set_address(vesk_base::SocketAddress(c.ip, c.port));
    std::string error;
    EXPECT_EQ(c.error == nullptr, transport.VerifyCandidate(cand, &error))
        << c.ip << ":" << c.port;
    // An accepted candidate leaves the string as it was.
    EXPECT_EQ(c.error ? c.error : "", error) << c.ip << ":" << c.port;
  }
  // The error pointer may be null; the refusal then shows in the return value alone.
  EXPECT_FALSE(transport.VerifyCandidate(Candidate(), nullptr));
}

TEST(DtlsTransportTest, ChannelsAreWrappedP2PChannels) {
  vesk_base::Thread worker;
  ASSERT_TRUE(worker.Start());
  // Declared after the worker and so destroyed before it. No allocator is needed, because nothing
  // here connects the channel.
  DtlsTransport transport(&worker, &worker, "video", nullptr);
  EXPECT_EQ("video", transport.content_name());
  // The creation runs on the worker while this thread waits.
  auto* wrapper =
      dynamic_cast<DtlsTransportChannelWrapper*>(transport.CreateChannel(2));
  ASSERT_NE(nullptr, wrapper);
  EXPECT_NE(nullptr, dynamic_cast<P2PTransportChannel*>(wrapper->channel()));
  EXPECT_EQ(&transport, wrapper->GetTransport());
  // The inner channel names the transport too, not its wrapper.
  EXPECT_EQ(&transport, wrapper->channel()->GetTransport());
  EXPECT_EQ(2, wrapper->component());
  EXPECT_EQ("video", wrapper->content_name());
}

}  // namespace
}  // namespace p2p
