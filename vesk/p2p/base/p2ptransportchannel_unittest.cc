/*
 * Exercises the ICE channel in two settings: step by step over recording ports with a fake clock,
 * and end to end over loopback sockets. In the first, the allocator's sessions hand the channel
 * ports that keep what they send, and the fixture's helpers act as the remote peer: they parse a
 * recorded check and push a crafted reply or request straight into the connection. Sorts, pings
 * and deletions are posted to the fake thread, so a test has to run that thread before it checks
 * their effects. The fixture also captures the log, since some outcomes, such as a rejected
 * duplicate, show up best there. The loopback test lets two channels talk to each other and polls
 * until both can read and write.
 */
#include "vesk/p2p/base/p2ptransportchannel.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/fakeclockthread_testutil.h"
#include "vesk/p2p/base/loopbackchannelpair_testutil.h"
#include "vesk/p2p/base/recordingimplchannel_testutil.h"
#include "vesk/p2p/base/recordingport_testutil.h"
#include "vesk/p2p/base/testportallocator_testutil.h"

namespace p2p {
namespace {

using vesk_base::ByteBuffer;
using vesk_base::IPAddress;
using vesk_base::SocketAddress;

// Sessions that hand out recording ports, one per network, at once.
class RecordingAllocatorSession : public PortAllocatorSession {
 public:
  RecordingAllocatorSession(vesk_base::Thread* thread,
                   std::vector<vesk_base::Network*> networks,
                   const std::string& name, int component, uint32_t flags)
      : PortAllocatorSession(name, component, "", "", flags),
        thread_(thread),
        networks_(std::move(networks)) {}
  // The session owns its ports. The member list is emptied before the deletes, so code that runs
  // while a port is being destroyed cannot reach a dead port through ports_.
  ~RecordingAllocatorSession() override {
    std::vector<RecordingPort*> ports = ports_;
    ports_.clear();
    for (RecordingPort* port : ports) delete port;
  }
  void GetInitialPorts() override {}
  // Ports are made and announced inside this call, so the channel has them as soon as gathering
  // starts. Numbering begins at 1: the first network gets port number 5001 and fragment "lfrag1",
  // the second 5002 and "lfrag2".
  void StartGettingPorts() override {
    running_ = true;
    int n = 0;
    for (vesk_base::Network* network : networks_) {
      ++n;
      auto* port = new RecordingPort(
          thread_, network, SocketAddress(network->GetIPs()[0], 5000 + n),
          "lfrag" + std::to_string(n), "lpass");
      // Port::AddAddress copies generation and preference into the candidate it builds, so both
      // are set before PrepareAddress, and the port is announced last.
      port->set_generation(generation());
      port->set_preference(kUdpPortPreference);
      port->PrepareAddress();
      ports_.push_back(port);
      SignalPortReady(this, port);
    }
  }
  void StopGettingPorts() override { running_ = false; }
  bool IsGettingPorts() override { return running_; }

  // Same order as the networks, so index 0 is the port on the first one. Public for
  // P2PChannelTest::port().
  std::vector<RecordingPort*> ports_;

 private:
  vesk_base::Thread* thread_;
  std::vector<vesk_base::Network*> networks_;
  bool running_ = false;
};

class RecordingAllocator : public PortAllocator {
 public:
  // Copied into a session when it is created; a test that wants two networks must therefore change
  // this before Start().
  std::vector<vesk_base::Network*> networks_;
  // Not owning: the channel holds its sessions in unique_ptrs. Entries are appended and not
  // removed here, so the newest gathering round is back().
  std::vector<RecordingAllocatorSession*> sessions_;

 protected:
  PortAllocatorSession* CreateSessionInternal(const std::string& name,
                                              int component, const std::string&,
                                              const std::string&) override {
    // The credentials passed in are ignored, since the ports carry fixed ones that the tests can
    // predict. The session takes the current thread, which the fixture has set to the fake one,
    // and the flags as they are at this moment.
    auto* session = new RecordingAllocatorSession(vesk_base::Thread::Current(),
                                         networks_, name, component, flags());
    sessions_.push_back(session);
    return session;
  }
};

// Returns null when the bytes are not a STUN message, which lets a test assert on it before
// reading attributes.
std::unique_ptr<IceMessage> ChannelTestParse(const std::string& bytes) {
  auto msg = std::make_unique<IceMessage>();
  ByteBuffer buf(bytes.data(), bytes.size());
  if (!msg->Read(&buf)) return nullptr;
  return msg;
}

std::string ChannelTestWrite(const StunMessage& msg) {
  ByteBuffer buf;
  msg.Write(&buf);
  return std::string(buf.Data(), buf.Length());
}

class P2PChannelTest : public ::testing::Test, public sig::has_slots<> {
 protected:
  P2PChannelTest()
      : previous_(vesk_base::ThreadManager::Instance()->CurrentThread()),
        net1_("1", "eth1", IPAddress(0x0A000000), 8),
        net2_("2", "eth2", IPAddress(0xC0A80000), 16) {
    // The fake thread becomes current before the channel is built, so code that asks for the
    // current thread gets the fake clock. The old one was saved in the initializer list for the
    // destructor.
    vesk_base::ThreadManager::Instance()->SetCurrentThread(&thread_);
    // One address per network: a private /8 and a private /16. The IPv4 remotes used by the tests
    // fall into one or the other.
    net1_.AddIP(IPAddress(0x0A000001));
    net2_.AddIP(IPAddress(0xC0A80001));
    allocator_.networks_ = {&net1_};
    channel_ =
        std::make_unique<P2PTransportChannel>("audio", 1, nullptr, &allocator_);
    channel_->SignalRequestSignaling.connect(this, &P2PChannelTest::OnRequest);
    channel_->SignalReadPacket.connect(this, &P2PChannelTest::OnData);
    log_stream_ = std::make_unique<vesk_base::StringStream>(log_);
    // Tests search log_ for the channel's messages and clear it first where an earlier step could
    // have written the same text.
    vesk_base::LogMessage::AddLogToStream(log_stream_.get(),
                                          vesk_base::LS_INFO);
  }
  ~P2PChannelTest() override {
    // The stream is unhooked first because it writes into log_, and the channel goes while the
    // fake thread is still current. Only then is the previous thread put back.
    vesk_base::LogMessage::RemoveLogToStream(log_stream_.get());
    channel_.reset();
    vesk_base::ThreadManager::Instance()->SetCurrentThread(previous_);
  }

  void OnRequest(TransportChannelImpl*) { ++requests_; }
  void OnData(TransportChannel*, const char* data, size_t len, int) {
    data_.emplace_back(data, len);
  }

  // Connect and gather once.
  void Start() {
    // Usable for the first gathering round only: sessions_ keeps growing, so a second call would
    // fail the count of 1. Tests that reset the channel call Connect and OnSignalingReady
    // themselves. A failed ASSERT leaves this helper but not the calling test.
    channel_->Connect();
    channel_->OnSignalingReady();
    ASSERT_EQ(1u, allocator_.sessions_.size());
  }
  // Looks at the latest session, so after a reset and a new round the same index names a new port.
  RecordingPort* port(size_t i) {
    return allocator_.sessions_.back()->ports_[i];
  }

  Candidate Remote(const std::string& ip, int port_number,
                   uint32_t generation = 0, uint32_t priority = 0x7E000000) {
    Candidate c;
    // The id is built from address, port and generation, so calls with equal arguments yield equal
    // candidates, which the duplicate test relies on. The default priority has 0x7E = 126 in its
    // top byte, the type preference.
    c.set_id("r" + ip + std::to_string(port_number) +
             std::to_string(generation));
    c.set_component(1);
    c.set_protocol("udp");
    c.set_address(SocketAddress(ip, port_number));
    c.set_priority(priority);
    // These credentials reappear in MakeReadable and in the UnknownAddresses requests; a check
    // whose remote fragment differs is refused with an error.
    c.set_username("rfrag");
    c.set_password("rpass");
    c.set_type("local");
    c.set_generation(generation);
    return c;
  }

  // Answers the check |conn| sent last, as the peer would in legacy mode.
  void Answer(Connection* conn) {
    RecordingPort* p = static_cast<RecordingPort*>(conn->port());
    // Newest first, so an older unanswered check is not picked. The address is compared because
    // one port serves several pairs. Payload is not skipped here: data sent to the same peer after
    // the check would be tried first and fail to parse.
    for (auto it = p->sent_.rbegin(); it != p->sent_.rend(); ++it) {
      if (it->addr != conn->remote_candidate().address()) continue;
      auto request = ChannelTestParse(it->data);
      ASSERT_NE(nullptr, request);
      IceMessage response;
      response.SetType(STUN_BINDING_RESPONSE);
      // The reply is matched to its request by transaction id. The mapped address only makes the
      // response well formed, as the connection does not read it. Legacy mode asks for neither
      // integrity nor fingerprint.
      response.SetTransactionID(request->transaction_id());
      response.AddAttribute(std::make_unique<StunAddressAttribute>(
          STUN_ATTR_MAPPED_ADDRESS, p->candidates()[0].address()));
      std::string bytes = ChannelTestWrite(response);
      conn->OnReadPacket(bytes.data(), bytes.size());
      return;
    }
    FAIL() << "no check sent";
  }
  // Pings |conn| now and answers it.
  void MakeWritable(Connection* conn) {
    // Ping only queues the check; running the thread up to the current time sends it without
    // moving the clock. The answer thus gives an RTT sample of 0, and a fresh pair's average falls
    // from 3000 to 3 * 3000 / 4 = 2250.
    conn->Ping(thread_.now());
    thread_.RunUntil(thread_.now());
    Answer(conn);
  }
  // The peer's check reaches |conn|.
  void MakeReadable(Connection* conn, const std::string& local_ufrag) {
    IceMessage request;
    request.SetType(STUN_BINDING_REQUEST);
    request.SetTransactionID("peercheck123");
    // Legacy user names have no separator: the receiver's fragment comes first, then the sender's,
    // as in "lfrag1rfrag". Port::ParseUsername cuts after the length of its own fragment, so
    // |local_ufrag| must be exactly that port's.
    request.AddAttribute(std::make_unique<StunByteStringAttribute>(
        STUN_ATTR_USERNAME, local_ufrag + "rfrag"));
    std::string bytes = ChannelTestWrite(request);
    conn->OnReadPacket(bytes.data(), bytes.size());
  }

  // Members are destroyed in reverse, so this thread outlives the objects that post to it, the
  // networks outlive the ports bound to them, and the allocator outlives the channel that points
  // to it.
  FakeClockThread thread_;
  vesk_base::Thread* previous_;
  vesk_base::Network net1_;
  vesk_base::Network net2_;
  RecordingAllocator allocator_;
  std::unique_ptr<P2PTransportChannel> channel_;
  std::string log_;
  std::unique_ptr<vesk_base::StringStream> log_stream_;
  int requests_ = 0;
  std::vector<std::string> data_;
};

TEST_F(P2PChannelTest, SendPacketErrors) {
  // Without a best connection the channel refuses at once and reports a would-block error.
  EXPECT_EQ(-1, channel_->SendPacket("x", 1, 0));
  EXPECT_EQ(WSAEWOULDBLOCK, channel_->GetError());
  Start();
  channel_->OnCandidate(Remote("10.0.0.2", 7000));
  MakeWritable(channel_->connections()[0]);
  // Becoming writable only asks for a sort; the best connection is chosen when the thread runs it.
  thread_.RunUntil(thread_.now());
  ASSERT_NE(nullptr, channel_->best_connection());
  // The flag is refused with kErrorInvalidArgument even though a writable pair exists.
  EXPECT_EQ(-1, channel_->SendPacket("x", 1, PF_SRTP_BYPASS));
  EXPECT_EQ(22, channel_->GetError());
  EXPECT_EQ(1, channel_->SendPacket("x", 1, 0));
  EXPECT_TRUE(port(0)->sent_.back().payload);
  port(0)->fail_sends_ = true;
  // The port's error travels up: ProxyConnection::Send copies it when SendTo yields no bytes, and
  // the channel reports it as its own.
  EXPECT_EQ(-1, channel_->SendPacket("x", 1, 0));
  EXPECT_EQ(10055, channel_->GetError());
}

TEST_F(P2PChannelTest, GatheringAndSortWithoutConnections) {
  // The two underscores stand for not readable and not writable; StatsAndReceivedData sees them
  // turn into RW.
  EXPECT_EQ("Channel[audio|1|__]", channel_->ToString());
  channel_->SortConnections();
  EXPECT_EQ(0, requests_);  // timed out from the start
  channel_->Connect();
  EXPECT_EQ(1, requests_);
  // Nobody set credentials, yet both exist once Connect returns, 16 and 24 characters long.
  EXPECT_EQ(16u, channel_->ice_ufrag().size());
  EXPECT_EQ(24u, channel_->ice_pwd().size());
  EXPECT_TRUE(channel_->waiting_for_signaling());
  channel_->OnSignalingReady();
  channel_->OnSignalingReady();  // not waiting any more
  ASSERT_EQ(1u, allocator_.sessions_.size());
  EXPECT_EQ(0u, allocator_.sessions_[0]->generation());
  EXPECT_EQ(1u, channel_->ports().size());
  // With a port but no pairs a sort is still legal: it leaves no best connection and asks for no
  // further signalling.
  channel_->SortConnections();
  EXPECT_EQ(nullptr, channel_->best_connection());
  EXPECT_FALSE(channel_->readable());
  EXPECT_FALSE(channel_->writable());
  EXPECT_EQ(1, requests_);
}

TEST_F(P2PChannelTest, RemoteCandidatesDuplicatesAndGenerations) {
  allocator_.networks_ = {&net1_, &net2_};
  Start();
  IPAddress v6;
  ASSERT_TRUE(vesk_base::IPFromString("2001:db8::2", &v6));
  // Neither an IPv6 address nor a tcp candidate fits the ports here, so no pair may come of them.
  Candidate other_family = Remote("10.0.0.2", 1);
  other_family.set_address(SocketAddress(v6, 1));
  channel_->OnCandidate(other_family);
  Candidate tcp = Remote("10.0.0.2", 2);
  tcp.set_protocol("tcp");
  channel_->OnCandidate(tcp);
  EXPECT_TRUE(channel_->connections().empty());

  // Port::IsCompatibleAddress compares address families, not networks, so the port on the second
  // network pairs with this remote as well.
  channel_->OnCandidate(Remote("10.0.0.2", 7000));
  EXPECT_EQ(2u, channel_->connections().size());  // one per port
  channel_->OnCandidate(Remote("10.0.0.2", 7000));
  EXPECT_EQ(2u, channel_->connections().size());
  EXPECT_NE(std::string::npos, log_.find("Duplicate candidate: 10.0.0.2:7000"));

  // Another candidate at the same address cannot replace the pair's one.
  Candidate changed = Remote("10.0.0.2", 7000);
  // Same address but different credentials. A port keeps one pair per remote address, so the
  // channel keeps the existing pair and logs the refusal.
  changed.set_password("other");
  log_.clear();
  channel_->OnCandidate(changed);
  EXPECT_NE(std::string::npos,
            log_.find("Attempt to change a remote candidate"));

  // A newer generation drops the remembered candidates of older ones: after generations 1 and 2
  // only the last remains. Pairs are not dropped with them, which gives 3 remotes * 2 ports = 6
  // connections below.
  channel_->OnCandidate(Remote("10.0.0.3", 7000, 1));
  channel_->OnCandidate(Remote("10.0.0.4", 7000, 2));
  ASSERT_EQ(1u, channel_->remote_candidates().size());
  EXPECT_EQ(2u, channel_->remote_candidates()[0].generation());
  EXPECT_NE(std::string::npos,
            log_.find("Pruning candidate from old generation: 10.0.0.2:7000"));
  EXPECT_EQ(6u, channel_->connections().size());  // earlier pairs stay
}

TEST_F(P2PChannelTest, UnknownAddresses) {
  Start();
  RecordingPort* p = port(0);
  // Builds a legacy check addressed to this port. The local half is right, so the outcome depends
  // on the remote fragment alone.
  auto request = [&](const std::string& remote_ufrag) {
    IceMessage msg;
    msg.SetType(STUN_BINDING_REQUEST);
    msg.SetTransactionID("unknownaddr1");
    msg.AddAttribute(std::make_unique<StunByteStringAttribute>(
        STUN_ATTR_USERNAME, p->username_fragment() + remote_ufrag));
    return ChannelTestWrite(msg);
  };
  // No remote candidate uses this fragment, so the channel has no password for the peer: it
  // answers with an error and creates no pair.
  std::string bytes = request("stranger");
  p->OnReadPacket(bytes.data(), bytes.size(), SocketAddress("10.0.0.9", 9));
  ASSERT_EQ(1u, p->sent_.size());
  auto answer = ChannelTestParse(p->sent_[0].data);
  // Legacy error codes: 430 is class 1, number 174.
  EXPECT_EQ(1, answer->GetErrorCode()->eclass());
  EXPECT_EQ(174, answer->GetErrorCode()->number());
  EXPECT_EQ("STALE CREDENTIALS", answer->GetErrorCode()->reason());
  EXPECT_TRUE(channel_->connections().empty());

  // A known fragment from a new address: a readable pair, answered.
  channel_->OnCandidate(Remote("10.0.0.2", 7000));
  // Emptied so that what is read below belongs to this exchange.
  p->sent_.clear();
  bytes = request("rfrag");
  p->OnReadPacket(bytes.data(), bytes.size(), SocketAddress("10.0.0.9", 9));
  ASSERT_EQ(2u, channel_->connections().size());
  Connection* learned = p->GetConnection(SocketAddress("10.0.0.9", 9));
  ASSERT_NE(nullptr, learned);
  EXPECT_TRUE(learned->readable());
  // The learned pair takes its password from the signalled candidate with the same fragment, as
  // the check itself carries none.
  EXPECT_EQ("rpass", learned->remote_candidate().password());
  ASSERT_FALSE(p->sent_.empty());
  EXPECT_EQ(STUN_BINDING_RESPONSE,
            ChannelTestParse(p->sent_.back().data)->type());
  // The thread has not run since the check came in, so the channel turns readable while handling
  // it.
  EXPECT_TRUE(channel_->readable());

  // A peer the port cannot reach (another family) is answered 500.
  p->sent_.clear();
  IPAddress v6;
  ASSERT_TRUE(vesk_base::IPFromString("2001:db8::9", &v6));
  p->OnReadPacket(bytes.data(), bytes.size(), SocketAddress(v6, 9));
  ASSERT_EQ(1u, p->sent_.size());
  answer = ChannelTestParse(p->sent_[0].data);
  // 500 in legacy coding: 500 / 256 = 1 and 500 % 256 = 244.
  EXPECT_EQ(1 * 256 + 244, answer->GetErrorCode()->eclass() * 256 +
                               answer->GetErrorCode()->number());
  EXPECT_EQ("SERVER ERROR", answer->GetErrorCode()->reason());

  // With shared credentials the address must match a known candidate: a
  // new one becomes a learned candidate of the port's type.
  allocator_.set_flags(PORTALLOCATOR_ENABLE_SHARED_UFRAG);
  bytes = request("rfrag");
  p->OnReadPacket(bytes.data(), bytes.size(), SocketAddress("10.0.0.8", 8));
  Connection* prflx = p->GetConnection(SocketAddress("10.0.0.8", 8));
  ASSERT_NE(nullptr, prflx);
  // The request has no PRIORITY attribute; the value is the channel's kPeerReflexivePriority.
  EXPECT_EQ(0x72000000u, prflx->remote_candidate().priority());
  EXPECT_EQ("udp", prflx->remote_candidate().protocol());
  EXPECT_EQ(8u, prflx->remote_candidate().id().size());
}

TEST_F(P2PChannelTest, OptionsAreRememberedAndReapplied) {
  Start();
  EXPECT_EQ(0, channel_->SetOption(vesk_base::Socket::OPT_RCVBUF, 1000));
  EXPECT_EQ(1, port(0)->set_option_calls_);
  // An unchanged value is not passed to the port again, so its call count stays at 1; a new value
  // raises it to 2.
  EXPECT_EQ(0, channel_->SetOption(vesk_base::Socket::OPT_RCVBUF, 1000));
  EXPECT_EQ(1, port(0)->set_option_calls_);
  EXPECT_EQ(0, channel_->SetOption(vesk_base::Socket::OPT_RCVBUF, 2000));
  EXPECT_EQ(2, port(0)->set_option_calls_);
  // A new gathering round hands the option to the new port.
  channel_->Reset();
  // port(0) now means the new session's port, whose count started at 0. The one call it has seen
  // is the remembered option being applied to it.
  channel_->Connect();
  channel_->OnSignalingReady();
  EXPECT_EQ(1, port(0)->set_option_calls_);
}

// A reset asks for signalling again only while its transport is connecting
// the channels; the transport's reset clears that first.
TEST_F(P2PChannelTest, ResetAsksForSignallingWhileTheTransportConnects) {
  RecordingTransport transport(&thread_, &thread_);
  // This replaces the fixture's channel, which had no transport; the signal has to be connected
  // again because the old connection went with the old channel.
  channel_ = std::make_unique<P2PTransportChannel>("audio", 1, &transport,
                                                   &allocator_);
  using Self = std::remove_pointer_t<decltype(this)>;
  // OnRequest is protected, and C++ lets a derived class form a pointer to it only when it is
  // named through that derived class, here the one TEST_F generates. Naming it through
  // P2PChannelTest would not compile.
  channel_->SignalRequestSignaling.connect(this, &Self::OnRequest);
  Start();
  EXPECT_EQ(1, requests_);
  // The transport has not been asked to connect its channels yet, so this reset stays silent.
  channel_->Reset();
  EXPECT_EQ(1, requests_);
  EXPECT_FALSE(channel_->waiting_for_signaling());

  transport.CreateChannel(1);
  transport.ConnectChannels();
  ASSERT_TRUE(transport.connect_requested());
  channel_->Reset();
  EXPECT_EQ(2, requests_);
  EXPECT_TRUE(channel_->waiting_for_signaling());

  transport.ResetChannels();
  // Lets work posted by the transport's reset finish before its flag is checked.
  thread_.RunUntil(thread_.now());
  ASSERT_FALSE(transport.connect_requested());
  channel_->Reset();
  EXPECT_EQ(2, requests_);
  // The transport is a local and dies before the fixture, so the channel that points to it must go
  // first.
  channel_.reset();
}

TEST_F(P2PChannelTest, BestConnectionAndPingPacing) {
  allocator_.networks_ = {&net1_, &net2_};
  Start();
  channel_->OnCandidate(Remote("10.0.0.2", 7000));
  channel_->OnCandidate(Remote("192.168.0.2", 7000));
  ASSERT_EQ(4u, channel_->connections().size());
  // A copy, because sorting reorders the channel's own list and would shift the indices.
  std::vector<Connection*> conns = channel_->connections();

  // Not writable: one ping every 48 ms, oldest first.
  thread_.RunUntil(0);
  thread_.RunUntil(48);
  thread_.RunUntil(96);
  int pinged = 0;
  for (Connection* c : conns) pinged += c->last_ping_sent() > 0 ? 1 : 0;
  EXPECT_EQ(2, pinged);  // pings at 48 and 96; the one at 0 stamped 0

  Connection* chosen = conns[1];
  MakeWritable(chosen);
  thread_.RunUntil(thread_.now());
  EXPECT_EQ(chosen, channel_->best_connection());
  EXPECT_TRUE(channel_->writable());
  EXPECT_NE(std::string::npos,
            log_.find("New best connection: " + chosen->ToString()));

  // Writable: pings every 480 ms; the best one again once 900 ms passed.
  uint32_t best_ping = chosen->last_ping_sent();
  uint32_t t = thread_.now();
  thread_.RunUntil(t + 480 * 3);
  EXPECT_GE(chosen->last_ping_sent(), best_ping + 900);
  EXPECT_LE(chosen->last_ping_sent(), t + 480 * 3);

  // Destroying the best: the sort its state change asks for moves to the
  // other writable pair before the deletion runs.
  Connection* other = nullptr;
  // The second pair must be on the other network: a writable best pair prunes weaker pairs on its
  // own network, as WritablePremierPrunesItsNetwork shows.
  for (Connection* c : channel_->connections()) {
    if (c != chosen && c->port()->Network() != chosen->port()->Network())
      other = c;
  }
  ASSERT_NE(nullptr, other);
  MakeWritable(other);
  thread_.RunUntil(thread_.now());
  Connection* best = channel_->best_connection();
  // Either may be best at this point, so the test follows whichever it is.
  ASSERT_TRUE(best == chosen || best == other);
  Connection* survivor = best == chosen ? other : chosen;
  // Destroy only sets the states and posts the deletion; one run of the thread handles both the
  // sort and the delete.
  best->Destroy();
  thread_.RunUntil(thread_.now());
  EXPECT_EQ(survivor, channel_->best_connection());
  // |best| is dangling by now; its value is compared, not dereferenced.
  EXPECT_EQ(channel_->connections().end(),
            std::find(channel_->connections().begin(),
                      channel_->connections().end(), best));
}

TEST_F(P2PChannelTest, WritablePremierPrunesItsNetwork) {
  allocator_.networks_ = {&net1_, &net2_};
  Start();
  channel_->OnCandidate(Remote("10.0.0.2", 7000));
  channel_->OnCandidate(Remote("10.0.0.3", 7000));
  // A candidate of lower type preference is beaten as well.
  channel_->OnCandidate(Remote("10.0.0.4", 7000, 0, 0x3F000000));
  // A better candidate than the premier's is left alone.
  channel_->OnCandidate(Remote("10.0.0.5", 7000, 0, 0x7F000000));
  Connection* premier = port(0)->GetConnection(SocketAddress("10.0.0.2", 7000));
  ASSERT_NE(nullptr, premier);
  // Of eight pairs two end up pruned: those to .3 and .4 on the first port. The .3 remote has the
  // premier's own priority, .4 a lower one, and .5 a higher one that protects it. The four pairs
  // on the second port are untouched.
  MakeWritable(premier);
  thread_.RunUntil(thread_.now());
  for (Connection* conn : channel_->connections()) {
    bool same_network = conn->port() == premier->port();
    bool better =
        conn->remote_candidate().address() == SocketAddress("10.0.0.5", 7000);
    SCOPED_TRACE(conn->ToString());
    EXPECT_EQ(same_network && conn != premier && !better, conn->pruned());
  }
}

TEST_F(P2PChannelTest, SmallerRttWinsATie) {
  allocator_.networks_ = {&net1_, &net2_};
  Start();
  channel_->OnCandidate(Remote("10.0.0.2", 7000));
  // Keep one pair per network: the same remote through both ports.
  std::vector<Connection*> conns = channel_->connections();
  ASSERT_EQ(2u, conns.size());
  conns[0]->Ping(0);
  conns[1]->Ping(0);
  thread_.RunUntil(0);
  thread_.AdvanceTo(300);
  Answer(conns[0]);
  // One millisecond later, but integer division drops the difference: (9000 + 301) / 4 is also
  // 2325.
  thread_.AdvanceTo(301);
  Answer(conns[1]);
  channel_->SortConnections();
  // RTTs: 3000 * 3 / 4 + 300/4 = 2325 and 2325; equal: the earlier stays.
  EXPECT_EQ(conns[0]->rtt(), conns[1]->rtt());
  EXPECT_EQ(conns[0], channel_->connections()[0]);
  // One more fast answer for the second makes it sort first at once.
  conns[1]->Ping(thread_.now());
  thread_.RunUntil(thread_.now());
  Answer(conns[1]);
  channel_->SortConnections();
  EXPECT_LT(conns[1]->rtt(), conns[0]->rtt());
  EXPECT_EQ(conns[1], channel_->connections()[0]);
  EXPECT_EQ(conns[1], channel_->best_connection());
}

TEST_F(P2PChannelTest, StatsAndReceivedData) {
  Start();
  channel_->OnCandidate(Remote("10.0.0.2", 7000));
  Connection* conn = channel_->connections()[0];
  MakeWritable(conn);
  // Needed before any data: a connection that no peer check has made readable drops payload.
  MakeReadable(conn, port(0)->username_fragment());
  thread_.RunUntil(thread_.now());
  // Five bytes that do not parse as STUN are payload. Only payload feeds the receive counter, so
  // the checks above do not add to the 5 expected below.
  conn->OnReadPacket("media", 5);
  ASSERT_EQ(1u, data_.size());
  EXPECT_EQ("media", data_[0]);
  ConnectionInfos infos;
  ASSERT_TRUE(channel_->GetStats(&infos));
  ASSERT_EQ(1u, infos.size());
  EXPECT_TRUE(infos[0].best_connection && infos[0].writable &&
              infos[0].readable);
  EXPECT_TRUE(infos[0].new_connection);
  EXPECT_EQ(5u, infos[0].recv_total_bytes);
  EXPECT_EQ(conn, infos[0].key);
  // The first report marks the pair as new, and reading it clears the mark.
  ASSERT_TRUE(channel_->GetStats(&infos));
  EXPECT_FALSE(infos[0].new_connection);
  EXPECT_EQ("Channel[audio|1|RW]", channel_->ToString());

  // The only pair goes while it is the best: none, then a sort.
  log_.clear();
  conn->Destroy();
  thread_.RunUntil(thread_.now());
  EXPECT_NE(std::string::npos, log_.find("No best connection"));
  EXPECT_EQ(nullptr, channel_->best_connection());
  EXPECT_TRUE(channel_->connections().empty());
  EXPECT_FALSE(channel_->writable());
  EXPECT_EQ(-1, channel_->SendPacket("x", 1, 0));
  EXPECT_EQ(WSAEWOULDBLOCK, channel_->GetError());
}

// Two channels in one process over real loopback sockets.
class LoopbackChannelTest : public ::testing::Test {
 protected:
  LoopbackChannelTest()
      : thread_(vesk_base::ThreadManager::Instance()->WrapCurrentThread()),
        pair_(&allocator_) {}

  // The sockets and timers of both channels run on this thread, so waiting means pumping messages
  // in 5 ms slices. The condition is tested once more after the deadline, so success in the last
  // slice counts.
  bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    uint32_t start = vesk_base::Time();
    while (!done() && vesk_base::TimeDiff(vesk_base::Time(), start) < ms) {
      thread_->ProcessMessages(5);
    }
    return done();
  }

  vesk_base::Thread* thread_;
  // Declared before pair_, which gets a pointer to it.
  LoopbackPortAllocator allocator_;
  LoopbackChannelPair pair_;
};

TEST_F(LoopbackChannelTest, BothModesBecomeWritableAndCarryData) {
  struct Case {
    IceProtocolType protocol;
    TransportRole role1;
    TransportRole role2;
  } cases[] = {
      {ICEPROTO_LEGACY, ROLE_UNKNOWN, ROLE_UNKNOWN},
      {ICEPROTO_RFC5245, ROLE_CONTROLLING, ROLE_CONTROLLED},
      {ICEPROTO_RFC5245, ROLE_CONTROLLED, ROLE_CONTROLLING},
      {ICEPROTO_RFC5245, ROLE_CONTROLLING, ROLE_CONTROLLING},
      {ICEPROTO_RFC5245, ROLE_CONTROLLED, ROLE_CONTROLLED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.protocol << "/" << c.role1 << "/" << c.role2);
    pair_.Start(c.protocol, c.role1, c.role2);
    ASSERT_TRUE(WaitFor([&] { return pair_.writable() && pair_.readable(); }));
    // Legacy checks carry no role attributes, so equal roles can clash only under RFC 5245.
    bool conflict = c.role1 == c.role2 && c.protocol == ICEPROTO_RFC5245;
    EXPECT_EQ(conflict, pair_.conflicts() > 0);
    EXPECT_EQ(conflict, pair_.reversed_side() != 0);
    if (conflict) {
      // Only one side gives way; if both did, the roles would be equal again.
      EXPECT_NE(pair_.side1()->role(), pair_.side2()->role());
    }
    // Both families are paired, never across them.
    for (P2PTransportChannel* ch : {pair_.side1(), pair_.side2()}) {
      for (Connection* conn : ch->connections()) {
        EXPECT_EQ(conn->local_candidate().address().family(),
                  conn->remote_candidate().address().family());
      }
    }
    const int kPackets = 200;
    for (int i = 0; i < kPackets; ++i) {
      ASSERT_GT(pair_.side1()->SendPacket("0123456789", 10, 0), 0);
      ASSERT_GT(pair_.side2()->SendPacket("0123456789", 10, 0), 0);
      // Pumps after every twentieth round, so that received packets are handled between sends and
      // do not all wait until the end.
      if (i % 20 == 0) thread_->ProcessMessages(0);
    }
    EXPECT_TRUE(WaitFor([&] {
      return pair_.received1() >= kPackets && pair_.received2() >= kPackets;
    }));
    pair_.Stop();
  }
}

}  // namespace
}  // namespace p2p
