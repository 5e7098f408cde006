/*
 * Drives port allocation sessions from start to finish and checks which phases run, which ports
 * and candidates come out and when allocation is reported as done. The timing tests make a fake
 * clock thread the current one, so a phase step happens when a test moves the time, and they read
 * the steps back from captured log text. The relay tests run on a real thread against a stub relay
 * server. In both, a SessionRecord is attached before the session starts, because it sees only
 * signals raised after it connects.
 */
#include "vesk/p2p/client/basicportallocator.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/fakeclockthread_testutil.h"
#include "vesk/p2p/base/relayserver_testutil.h"
#include "vesk/p2p/client/allocationsequence.h"
#include "vesk/p2p/client/basicportallocatorsession.h"
#include "vesk/p2p/client/fakenetworkmanager_testutil.h"
#include "vesk/p2p/base/waitfor_testutil.h"

namespace p2p {
namespace {

using vesk_base::IPAddress;
using vesk_base::SocketAddress;

// Collects what a session reports.
struct SessionRecord : public sig::has_slots<> {
  // Nothing is reset here: when a test attaches the same record to several sessions in turn,
  // ports, candidates and the done count add up.
  void Attach(PortAllocatorSession* session) {
    session->SignalPortReady.connect(this, &SessionRecord::OnPort);
    session->SignalCandidatesReady.connect(this, &SessionRecord::OnCandidates);
    session->SignalCandidatesAllocationDone.connect(this, &SessionRecord::OnDone);
  }
  // Keeps a bare pointer. The session owns the port, so an entry is stale once the port or its
  // session has gone.
  void OnPort(PortAllocatorSession*, Port* port) { ports.push_back(port); }
  void OnCandidates(PortAllocatorSession*, const std::vector<Candidate>& c) {
    candidates.insert(candidates.end(), c.begin(), c.end());
  }
  // A count rather than a flag, as a session may signal done again on a later check that finds
  // every sequence complete.
  void OnDone(PortAllocatorSession*) { ++done; }
  // Type and protocol must both match; the comparison is added as 0 or 1. With one local udp and
  // one relay udp candidate, Count("relay", "udp") gives 1.
  int Count(const std::string& type, const std::string& protocol) const {
    int n = 0;
    for (const Candidate& c : candidates)
      n += c.type() == type && c.protocol() == protocol;
    return n;
  }
  std::vector<Port*> ports;
  std::vector<Candidate> candidates;
  int done = 0;
};

// Phases run on a thread whose clock the test moves.
class AllocatorTimingTest : public ::testing::Test {
 protected:
  AllocatorTimingTest() {
    previous_ = vesk_base::ThreadManager::Instance()->CurrentThread();
    // Has to be current before a session starts, since GetInitialPorts takes the current thread as
    // the one it posts its messages to.
    vesk_base::ThreadManager::Instance()->SetCurrentThread(&thread_);
    networks_.AddNetwork("vtest0", "127.0.0.1", 8);
    vesk_base::LogMessage::AddLogToStream(&log_stream_, vesk_base::LS_VERBOSE);
  }
  // The session goes before the allocator, whose network manager its destructor still calls. The
  // previous thread is put back while thread_ still exists.
  ~AllocatorTimingTest() override {
    vesk_base::LogMessage::RemoveLogToStream(&log_stream_);
    session_.reset();
    allocator_.reset();
    vesk_base::ThreadManager::Instance()->SetCurrentThread(previous_);
  }
  // Makes an allocator only if the test has not set up its own. The flags are set before
  // CreateSession because the session takes them over in its constructor.
  void MakeSession(uint32_t flags) {
    if (!allocator_) allocator_ = std::make_unique<BasicPortAllocator>(&networks_);
    allocator_->set_flags(flags);
    session_.reset(static_cast<BasicPortAllocatorSession*>(
        allocator_->CreateSession("key", "audio", 1, "", "")));
    record_.Attach(session_.get());
    // Queues the first message but allocates nothing yet, so running_ is already set by
    // StartGettingPorts when the first sequence is made.
    session_->GetInitialPorts();
    session_->StartGettingPorts();
  }
  // The step in which |phase| was logged, or -1.
  int StepOf(const std::string& phase) const {
    // Reads one character after the key, which suits steps 0 to 9: "Allocation Phase=Tcp (Step=2"
    // gives '2' - '0' = 2. The first match in the log wins.
    const std::string key = "Allocation Phase=" + phase + " (Step=";
    size_t at = log_.find(key);
    return at == std::string::npos ? -1 : log_[at + key.size()] - '0';
  }

  FakeClockThread thread_;
  vesk_base::Thread* previous_;
  FakeNetworkManager networks_;
  std::unique_ptr<BasicPortAllocator> allocator_;
  std::unique_ptr<BasicPortAllocatorSession> session_;
  SessionRecord record_;
  // Declared before log_stream_, which is built on it.
  std::string log_;
  vesk_base::StringStream log_stream_{log_};
};

TEST_F(AllocatorTimingTest, PhasesStepEverySecond) {
  MakeSession(0);
  // One millisecond short of the second step, so only what belongs to step 0 may have happened.
  thread_.RunUntil(999);
  EXPECT_EQ(0, StepOf("Udp"));
  EXPECT_EQ(-1, StepOf("Relay"));
  EXPECT_EQ(1, record_.Count("local", "udp"));
  EXPECT_EQ(0, record_.Count("local", "tcp"));
  // Without a STUN address the sequence has STUN disabled.
  EXPECT_NE(std::string::npos,
            log_.find("AllocationSequence: STUN ports disabled, skipping."));
  thread_.RunUntil(1000);
  EXPECT_EQ(1, StepOf("Relay"));
  thread_.RunUntil(2000);
  EXPECT_EQ(2, StepOf("Tcp"));
  EXPECT_EQ(1, record_.Count("local", "tcp"));
  // SslTcp is still to come, so the sequence is not complete although three phases have run.
  EXPECT_EQ(0, record_.done);
  thread_.RunUntil(3000);
  EXPECT_EQ(3, StepOf("SslTcp"));
  EXPECT_EQ(1, record_.done);
  // Passes every 250 ms find the network done: no second sequence.
  thread_.RunUntil(6000);
  EXPECT_EQ(1u, session_->sequences().size());
  // UDP, TCP and a relay port for the configuration's relay server that
  // has no address.
  EXPECT_EQ(3u, session_->ports().size());
  // Stopping stops also a sequence that has completed; the ports stay.
  session_->StopGettingPorts();
  EXPECT_EQ(AllocationSequence::kStopped, session_->sequences()[0]->state());
  EXPECT_EQ(3u, session_->ports().size());
}

TEST_F(AllocatorTimingTest, BestWritablePhaseAndProxyShortenTheSteps) {
  // A writable value of -1 records no phase. Writable phase 2 pulls the phases up to Tcp into step
  // 0 and leaves SslTcp for step 1, hence 0, 0, 1.
  struct Case {
    int writable;
    vesk_base::ProxyType proxy;
    int relay_step, tcp_step, ssltcp_step;
  } cases[] = {
      {2, vesk_base::PROXY_TYPE_NONE, 0, 0, 1},
      {-1, vesk_base::PROXY_TYPE_HTTPS, 0, 1, 2},
      {-1, vesk_base::PROXY_TYPE_UNKNOWN, 0, 1, 2},
      {-1, vesk_base::PROXY_TYPE_SOCKS5, 1, 2, 3},
      {1, vesk_base::PROXY_TYPE_NONE, 0, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writable);
    // StepOf takes the first match, so the lines of the previous case have to go.
    log_.clear();
    session_.reset();
    allocator_ = std::make_unique<BasicPortAllocator>(&networks_);
    if (c.writable >= 0) allocator_->AddWritablePhase(c.writable);
    vesk_base::ProxyInfo proxy;
    proxy.type = c.proxy;
    allocator_->set_proxy("agent", proxy);
    MakeSession(0);
    // The fake clock runs on from case to case, so the end is relative; 4000 ms covers the slowest
    // case, which ends in step 3.
    thread_.RunUntil(thread_.now() + 4000);
    EXPECT_EQ(c.relay_step, StepOf("Relay"));
    EXPECT_EQ(c.tcp_step, StepOf("Tcp"));
    EXPECT_EQ(c.ssltcp_step, StepOf("SslTcp"));
  }
  // The allocator of the last case already holds phase 1; after 3 and 0 the best is 0, the lowest
  // of them.
  allocator_->AddWritablePhase(3);
  allocator_->AddWritablePhase(0);
  EXPECT_EQ(0, allocator_->best_writable_phase());
}

// All four phases in the first step: the sequence completes at once and
// starting it leaves it completed.
TEST_F(AllocatorTimingTest, SequenceCompleteAtConstructionStaysComplete) {
  allocator_ = std::make_unique<BasicPortAllocator>(&networks_);
  allocator_->AddWritablePhase(3);
  MakeSession(0);
  // Well short of the first one-second step, so step 0 alone must have done all the work.
  thread_.RunUntil(300);
  ASSERT_EQ(1u, session_->sequences().size());
  EXPECT_EQ(AllocationSequence::kCompleted, session_->sequences()[0]->state());
  EXPECT_GE(record_.done, 1);
  EXPECT_EQ(0, StepOf("SslTcp"));
}

TEST_F(AllocatorTimingTest, AllKindsDisabledMakesNothingButFinishes) {
  // 0x0F sets all four disabling flags. DoAllocate then makes no sequence but still posts its
  // message, and an empty sequence list passes the done check.
  MakeSession(0x0F);
  thread_.RunUntil(5000);
  EXPECT_TRUE(session_->sequences().empty());
  EXPECT_TRUE(session_->ports().empty());
  EXPECT_GE(record_.done, 1);
}

TEST_F(AllocatorTimingTest, Ipv6NetworksNeedTheFlag) {
  networks_.Clear();
  networks_.AddNetwork("vtest6", "::1", 128);
  MakeSession(0);
  thread_.RunUntil(5000);
  EXPECT_TRUE(session_->sequences().empty());
  session_.reset();
  // A new session is needed for the new flag to count, as the first one keeps the flags it was
  // made with.
  MakeSession(PORTALLOCATOR_ENABLE_IPV6);
  thread_.RunUntil(thread_.now() + 5000);
  EXPECT_EQ(1u, session_->sequences().size());
  EXPECT_EQ(1, record_.Count("local", "udp"));
}

// An IPv6 network with an IPv4 STUN server: the STUN port reports its
// failure, so allocation still finishes.
TEST_F(AllocatorTimingTest, UnreachableStunServerDoesNotHoldUpDone) {
  networks_.Clear();
  networks_.AddNetwork("vtest6", "::1", 128);
  allocator_ = std::make_unique<BasicPortAllocator>(
      &networks_, nullptr, SocketAddress("127.0.0.1", 3478), SocketAddress(),
      SocketAddress(), SocketAddress());
  MakeSession(PORTALLOCATOR_ENABLE_IPV6);
  thread_.RunUntil(4000);
  ASSERT_EQ(1u, session_->sequences().size());
  EXPECT_EQ(AllocationSequence::kCompleted, session_->sequences()[0]->state());
  // The address error takes one off the expected count, so the two counts meet without a STUN
  // candidate.
  EXPECT_EQ(session_->sequences()[0]->delivered(),
            session_->sequences()[0]->expected());
  EXPECT_GE(record_.done, 1);
}

TEST_F(AllocatorTimingTest, NoNetworksStillFinishes) {
  networks_.Clear();
  MakeSession(0);
  thread_.RunUntil(1000);
  EXPECT_NE(std::string::npos,
            log_.find("Machine has no networks; no ports will be allocated"));
  EXPECT_GE(record_.done, 1);
}

TEST_F(AllocatorTimingTest, DisabledKindsAreSkippedQuietly) {
  allocator_ = std::make_unique<BasicPortAllocator>(
      &networks_, nullptr, SocketAddress("127.0.0.1", 3478), SocketAddress(),
      SocketAddress(), SocketAddress());
  MakeSession(PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_DISABLE_TCP);
  thread_.RunUntil(4000);
  // A STUN server is set here, so it is the flag that must cause the skip, and the line about a
  // missing server must not appear.
  EXPECT_NE(std::string::npos,
            log_.find("AllocationSequence: STUN ports disabled, skipping."));
  EXPECT_EQ(std::string::npos, log_.find("No STUN server configured"));
  EXPECT_NE(std::string::npos,
            log_.find("AllocationSequence: TCP ports disabled, skipping."));
  EXPECT_EQ(2u, session_->ports().size());
}

TEST_F(AllocatorTimingTest, ShakerDropsConnectionsOfReadyPorts) {
  MakeSession(PORTALLOCATOR_ENABLE_SHAKER);
  thread_.RunUntil(3000);
  // Only ports that signalled ready are recorded; the relay port without a server address is not
  // among them.
  ASSERT_EQ(2u, record_.ports.size());
  Candidate remote;
  remote.set_protocol("udp");
  remote.set_address(SocketAddress("127.0.0.1", 9));
  Port* udp = record_.ports[0];
  // The connection keeps the UDP port from going idle and gives the shaker something to destroy.
  ASSERT_NE(nullptr, udp->CreateConnection(remote, Port::ORIGIN_MESSAGE));
  // The longest delay ShakeDelay can return, so at least one shake is due by now.
  thread_.RunUntil(90000);
  EXPECT_NE(std::string::npos, log_.find(">>>>> SHAKE <<<<<"));
  // By then the TCP port, idle past its lifetime, has gone; the UDP port
  // goes once the shaker has destroyed its connection.
  EXPECT_NE(std::string::npos,
            log_.find(">>>>> Destroying 1 ports and 1 connections"));
  thread_.RunUntil(90100);
  EXPECT_TRUE(session_->ports().empty());
  // OnPortDestroyed erases the entry before it logs, so the last port to go reports 0.
  EXPECT_NE(std::string::npos, log_.find("(0 remaining)"));
}

TEST(PortAllocatorTest, PortRangeMinAboveMaxIsRefused) {
  FakeNetworkManager networks;
  BasicPortAllocator allocator(&networks);
  EXPECT_TRUE(allocator.SetPortRange(5000, 5010));
  EXPECT_FALSE(allocator.SetPortRange(6000, 5999));
  // The refused call leaves the earlier range in place.
  EXPECT_EQ(5000, allocator.min_port());
  EXPECT_EQ(5010, allocator.max_port());
}

// Gathering on a real thread against the loopback relay: relay candidates
// of each protocol arrive with their phase, and allocation finishes even
// when the relay allocates an address that was configured already.
class AllocatorRelayTest : public ::testing::Test {
 protected:
  AllocatorRelayTest()
      : thread_(vesk_base::ThreadManager::Instance()->WrapCurrentThread()),
        relay_(thread_) {
    networks_.AddNetwork("vtest0", "127.0.0.1", 8);
  }
  bool WaitFor(const std::function<bool()>& done, int ms = 8000) {
    // Qualified, because the plain name would find this member instead of the free function.
    return p2p::WaitFor(thread_, done, ms);
  }
  // Declared before relay_, which is constructed from it.
  vesk_base::Thread* thread_;
  FakeNetworkManager networks_;
  RelayServerStub relay_;
};

TEST_F(AllocatorRelayTest, RelayCandidatesAndDone) {
  for (bool redundant : {false, true}) {
    SCOPED_TRACE(redundant);
    // In the second pass the relay hands out an address it was configured with, which leads to
    // OnRedundantAddress.
    relay_.mapped_override =
        redundant ? relay_.udp_address() : SocketAddress();
    // Declared before the session, so it is destroyed after it; the session's destructor still
    // uses it.
    BasicPortAllocator allocator(&networks_, nullptr, SocketAddress(),
                                 relay_.udp_address(), relay_.tcp_address(),
                                 relay_.ssltcp_address());
    std::unique_ptr<PortAllocatorSession> session(
        allocator.CreateSession("key", "video", 1, "", ""));
    SessionRecord record;
    record.Attach(session.get());
    session->GetInitialPorts();
    session->StartGettingPorts();
    ASSERT_TRUE(WaitFor([&] { return record.done > 0; }));
    // One candidate for the configured address and one for the allocated address; when they are
    // equal, only the first exists.
    EXPECT_EQ(redundant ? 1 : 2, record.Count("relay", "udp"));
    EXPECT_EQ(1, record.Count("relay", "tcp"));
    EXPECT_EQ(1, record.Count("relay", "ssltcp"));
    EXPECT_EQ(1, record.Count("local", "udp"));
    EXPECT_EQ(1, record.Count("local", "tcp"));
  }
}

}  // namespace
}  // namespace p2p
