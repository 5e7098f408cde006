/*
 * These tests drive ICE ports and their connections by hand, with a fake clock and ports that
 * record outgoing packets in sent_ instead of using a network. PortTest covers what a port does
 * alone: names, priorities, requests from addresses without a connection, role conflicts and its
 * lifetime. ConnectionTest adds a second port and carries packets from one port's sent_ to the
 * other's connection, so a test decides when a packet arrives or whether it is lost. Work that is
 * posted or timed happens when a test runs thread_, so the order of Ping, RunUntil and Deliver
 * matters. Log text, captured in log_, is how the tests tell apart several reasons for dropping a
 * packet.
 */
#include "vesk/p2p/base/port.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"
#include "vesk/p2p/base/fakeclockthread_testutil.h"
#include "vesk/p2p/base/recordingport_testutil.h"

namespace p2p {
namespace {

using vesk_base::ByteBuffer;
using vesk_base::IPAddress;
using vesk_base::SocketAddress;

// Returns null when the bytes do not parse as a STUN message, so a caller that has not checked the
// result must be sure the packet is STUN.
std::unique_ptr<IceMessage> PortParse(const std::string& bytes) {
  auto msg = std::make_unique<IceMessage>();
  ByteBuffer buf(bytes.data(), bytes.size());
  if (!msg->Read(&buf)) return nullptr;
  return msg;
}

std::string PortWrite(const StunMessage& msg) {
  ByteBuffer buf;
  // EXPECT is needed here because ASSERT returns without a value, which does not compile in a
  // function that returns a string.
  EXPECT_TRUE(msg.Write(&buf));
  // The length is passed explicitly because STUN bytes may contain zeros, which would cut a plain
  // C string short.
  return std::string(buf.Data(), buf.Length());
}

// Fixture that collects the signals and log lines of the ports it makes. Member order matters:
// thread_ and network_ are handed to the ports by pointer and so must outlive them, and log_ is
// declared before the stream that writes into it, so the stream is destroyed first.
class PortTest : public ::testing::Test, public sig::has_slots<> {
 protected:
  PortTest()
      : network_("0", "lo test", IPAddress(0x7F000000), 8),
        local_addr_("127.0.0.1", 5000),
        remote_addr_("127.0.0.1", 6000) {
    log_stream_ = std::make_unique<vesk_base::StringStream>(log_);
    // Info level is asked for because tests look for exact log lines, not just warnings and
    // errors.
    vesk_base::LogMessage::AddLogToStream(log_stream_.get(),
                                          vesk_base::LS_INFO);
  }
  ~PortTest() override {
    // The logger holds a raw pointer to the stream, so it has to be unregistered here, before the
    // members are destroyed.
    vesk_base::LogMessage::RemoveLogToStream(log_stream_.get());
  }

  // Returns a heap port that the caller must delete, unless the test lets the port delete itself
  // at the end of its lifetime. The protocol is set and PrepareAddress called before the signals
  // are connected, so the signals reach the fixture from here on and candidates()[0] is ready for
  // SetUpPair.
  RecordingPort* MakePort(const SocketAddress& addr, const std::string& ufrag,
                          const std::string& pwd, IceProtocolType protocol) {
    auto* port = new RecordingPort(&thread_, &network_, addr, ufrag, pwd);
    port->SetIceProtocolType(protocol);
    port->PrepareAddress();
    port->SignalUnknownAddress.connect(this, &PortTest::OnUnknownAddress);
    port->SignalRoleConflict.connect(this, &PortTest::OnRoleConflict);
    port->SignalDestroyed.connect(this, &PortTest::OnPortDestroyed);
    return port;
  }
  void OnUnknownAddress(Port*, const SocketAddress& addr, IceMessage* msg,
                        const std::string& remote_ufrag, bool proxy) {
    // Copies the values out of the message so that a test can check them after OnReadPacket has
    // returned.
    unknown_.push_back({addr, msg->transaction_id(), remote_ufrag, proxy});
  }
  void OnRoleConflict() { ++role_conflicts_; }
  void OnPortDestroyed(Port*) { ++ports_destroyed_; }

  // A binding request as the peer "rfrag" would send it to "lfrag".
  std::string MakeRequest(IceProtocolType protocol, const std::string& username,
                          const std::string& password, bool integrity,
                          bool fingerprint, int role_attr = 0,
                          uint64_t tiebreaker = 0) {
    IceMessage msg;
    msg.SetType(STUN_BINDING_REQUEST);
    // The fixed 12-character id lets a test recognise it again in the answer.
    msg.SetTransactionID("0123456789ab");
    // An empty username leaves the attribute out altogether, which is how the legacy case without
    // a username is built.
    if (!username.empty()) {
      msg.AddAttribute(std::make_unique<StunByteStringAttribute>(
          STUN_ATTR_USERNAME, username));
    }
    // Zero means no role attribute at all, so the tiebreaker is ignored in that case.
    if (role_attr) {
      msg.AddAttribute(std::make_unique<StunUInt64Attribute>(
          static_cast<uint16_t>(role_attr), tiebreaker));
    }
    (void)protocol;
    // The order of these two is fixed by STUN: the integrity hash covers the attributes before it,
    // and the fingerprint must come last because its checksum covers everything ahead of it, the
    // integrity attribute included.
    if (integrity) msg.AddMessageIntegrity(password);
    if (fingerprint) msg.AddFingerprint();
    return PortWrite(msg);
  }

  struct Unknown {
    SocketAddress addr;
    std::string id;
    std::string remote_ufrag;
    bool proxy;
  };

  FakeClockThread thread_;
  vesk_base::Network network_;
  SocketAddress local_addr_;
  SocketAddress remote_addr_;
  std::string log_;
  std::unique_ptr<vesk_base::StringStream> log_stream_;
  std::vector<Unknown> unknown_;
  int role_conflicts_ = 0;
  int ports_destroyed_ = 0;
};

TEST(PortNamesTest, ProtocolNames) {
  struct Case {
    ProtocolType proto;
    const char* name;
  } cases[] = {
      {PROTO_UDP, "udp"}, {PROTO_TCP, "tcp"}, {PROTO_SSLTCP, "ssltcp"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(c.name, ProtoToString(c.proto));
    ProtocolType proto = PROTO_LAST;
    ASSERT_TRUE(StringToProto(c.name, &proto));
    EXPECT_EQ(c.proto, proto);
  }
  ProtocolType proto = PROTO_TCP;
  // Lookup is case-sensitive, and an empty name is no protocol either.
  EXPECT_FALSE(StringToProto("UDP", &proto));
  EXPECT_FALSE(StringToProto("", &proto));
  // The names cover values 0 to 2, so 3 is the first value past the end and has to give null
  // rather than a stray string.
  EXPECT_EQ(nullptr, ProtoToString(static_cast<ProtocolType>(3)));
}

// In legacy mode component 2 gets a fragment of its own, made by moving the last character one
// step on in the base64 alphabet: Z becomes a, 9 becomes +, and / wraps round to A. Component 1
// and RFC 5245 mode keep the fragment as given.
TEST_F(PortTest, UsernameFragmentOfTheRtcpComponent) {
  struct Case {
    const char* ufrag;
    int component;
    IceProtocolType protocol;
    const char* expected;
  } cases[] = {
      {"abcZ", 2, ICEPROTO_LEGACY, "abca"},
      {"abc/", 2, ICEPROTO_LEGACY, "abcA"},
      {"abc9", 2, ICEPROTO_LEGACY, "abc+"},
      {"abcZ", 1, ICEPROTO_LEGACY, "abcZ"},
      {"abcZ", 2, ICEPROTO_RFC5245, "abcZ"},
  };
  for (const Case& c : cases) {
    RecordingPort port(&thread_, &network_, local_addr_, c.ufrag, "pw");
    port.set_component(c.component);
    port.SetIceProtocolType(c.protocol);
    EXPECT_EQ(c.expected, port.username_fragment()) << c.ufrag;
    // The peer's fragment comes first, then the port's own. RFC 5245 mode puts a colon between
    // them, giving "peer:abcZ", while legacy mode joins them directly, as in "peerabca", so a
    // legacy reader has to split by the length of its own fragment.
    EXPECT_EQ(std::string("peer") +
                  (c.protocol == ICEPROTO_RFC5245 ? ":" : "") + c.expected,
              port.MakeUsername("peer"));
  }
  // With an empty fragment and password the port makes up its own, 16 and 24 characters long.
  RecordingPort random(&thread_, &network_, local_addr_, "", "");
  EXPECT_EQ(16u, random.username_fragment().size());
  EXPECT_EQ(24u, random.password().size());
}

TEST_F(PortTest, CandidatePriorityAndFoundation) {
  RecordingPort port(&thread_, &network_, local_addr_, "lfrag", "lpass");
  // The preference is given already shifted into the top byte, so 0x7F000000 shows up as 127 << 24
  // in the priority below.
  port.set_preference(0x7F000000);
  port.set_generation(3);
  port.AddAddress(local_addr_, local_addr_, "udp", false);
  // This candidate differs from the first in its address but has the same base, so the two must
  // share a foundation.
  port.AddAddress(SocketAddress("127.0.0.1", 5001), local_addr_, "udp", false);
  port.AddAddress(local_addr_, local_addr_, "tcp", false);
  port.set_related_address(SocketAddress("10.0.0.1", 1));
  int ready = 0;
  struct Counter : sig::has_slots<> {
    int* count;
    void OnReady(Port*) { ++*count; }
  } counter;
  counter.count = &ready;
  // Connected just before the last AddAddress, so the count covers that call alone, the one that
  // passes true to mark the final candidate.
  port.SignalAddressReady.connect(&counter, &Counter::OnReady);
  port.AddAddress(SocketAddress("10.0.0.2", 7), local_addr_, "udp", true);
  EXPECT_EQ(1, ready);

  const std::vector<Candidate>& c = port.candidates();
  ASSERT_EQ(4u, c.size());
  // The low byte is 256 minus the component, so 255 for component 1 here and 254 for component 2
  // below. The type preference sits in the top byte and 30 in the bits from 8 up.
  EXPECT_EQ((127u << 24) | (30u << 8) | 255u, c[0].priority());
  EXPECT_EQ("local", c[0].type());
  EXPECT_EQ("lfrag", c[0].username());
  EXPECT_EQ("lpass", c[0].password());
  EXPECT_EQ(3u, c[0].generation());
  EXPECT_EQ(8u, c[0].id().size());
  EXPECT_EQ("0", c[0].network_name());
  EXPECT_EQ(c[0].foundation(), c[1].foundation());
  // Same type and base as c[0], but "tcp" instead of "udp", which is enough to change the
  // foundation.
  EXPECT_NE(c[0].foundation(), c[2].foundation());
  EXPECT_EQ(c[0].foundation(), c[3].foundation());  // same base address
  // The final candidate hands the current related address to all of them.
  for (const Candidate& candidate : c) {
    EXPECT_EQ(SocketAddress("10.0.0.1", 1), candidate.related_address());
  }
  // CRC-32 of "local127.0.0.1udp".
  EXPECT_EQ(0x5a0a236du, c[0].foundation());

  RecordingPort rtcp(&thread_, &network_, local_addr_, "lfrag", "lpass");
  rtcp.set_component(2);
  rtcp.set_preference(0x7E000000);
  rtcp.PrepareAddress();
  EXPECT_EQ((126u << 24) | (30u << 8) | 254u, rtcp.candidates()[0].priority());
}

TEST_F(PortTest, CompatibleAddresses) {
  IPAddress v6_loopback;
  IPAddress v6_global;
  ASSERT_TRUE(vesk_base::IPFromString("::1", &v6_loopback));
  ASSERT_TRUE(vesk_base::IPFromString("2001:db8::1", &v6_global));
  RecordingPort v4(&thread_, &network_, local_addr_, "a", "b");
  RecordingPort v6(&thread_, &network_, SocketAddress(v6_loopback, 1), "a",
                   "b");
  EXPECT_TRUE(v4.IsCompatibleAddress(SocketAddress("192.0.2.1", 1)));
  EXPECT_FALSE(v4.IsCompatibleAddress(SocketAddress(v6_loopback, 1)));
  EXPECT_TRUE(v6.IsCompatibleAddress(SocketAddress(v6_loopback, 2)));
  EXPECT_FALSE(v6.IsCompatibleAddress(SocketAddress(v6_global, 2)));
  EXPECT_FALSE(v6.IsCompatibleAddress(SocketAddress("127.0.0.1", 2)));
}

// Requests from an address without a connection, in both modes.
TEST_F(PortTest, UnknownAddressRequests) {
  // One request and what it must lead to. The error is expected on the wire as a class and a
  // number: RFC 5245 mode splits 401 by 100 into 4 and 1, and legacy mode splits it by 256 into 1
  // and 145. The log column is null where no line is checked.
  struct Case {
    const char* what;
    IceProtocolType protocol;
    std::string username;
    std::string password;
    bool integrity;
    bool fingerprint;
    int error;  // 0: no answer
    int wire_class;
    int wire_number;
    bool answer_integrity;
    bool signalled;
    const char* log;
  } cases[] = {
      {"no fingerprint", ICEPROTO_RFC5245, "lfrag:rfrag", "lpass", true, false,
       0, 0, 0, false, false,
       "Received non-STUN packet from unknown address (127.0.0.1:6000)"},
      {"no integrity", ICEPROTO_RFC5245, "lfrag:rfrag", "", false, true, 400, 4,
       0, false, false,
       "Received STUN request without username/M-I from 127.0.0.1:6000"},
      {"no colon", ICEPROTO_RFC5245, "abc", "lpass", true, true, 401, 4, 1,
       false, false, "Received STUN request with bad local username "},
      {"wrong local fragment", ICEPROTO_RFC5245, "other:rfrag", "lpass", true,
       true, 401, 4, 1, false, false,
       "Received STUN request with bad local username other"},
      {"bad integrity", ICEPROTO_RFC5245, "lfrag:rfrag", "wrong", true, true,
       401, 4, 1, false, false,
       "Received STUN request with bad M-I from 127.0.0.1:6000"},
      {"valid", ICEPROTO_RFC5245, "lfrag:rfrag", "lpass", true, true, 0, 0, 0,
       false, true, nullptr},
      {"legacy without username", ICEPROTO_LEGACY, "", "", false, false, 400, 1,
       144, false, false,
       "Received STUN request without username/M-I from 127.0.0.1:6000"},
      {"legacy short username", ICEPROTO_LEGACY, "lfr", "", false, false, 401,
       1, 145, false, false, "Received STUN request with bad local username "},
      {"legacy valid", ICEPROTO_LEGACY, "lfragrfrag", "", false, false, 0, 0, 0,
       false, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    unknown_.clear();
    // A fresh port for each case keeps sent_ free of earlier answers.
    RecordingPort* port = MakePort(local_addr_, "lfrag", "lpass", c.protocol);
    std::string request = MakeRequest(c.protocol, c.username, c.password,
                                      c.integrity, c.fingerprint);
    port->OnReadPacket(request.data(), request.size(), remote_addr_);
    if (c.log) {
      EXPECT_NE(std::string::npos, log_.find(c.log)) << log_;
    }
    // A request is signalled only when it passed the checks, so an answered error and a signal
    // exclude each other in this table. The first case gives neither: without a fingerprint the
    // packet does not count as STUN in RFC 5245 mode.
    EXPECT_EQ(c.signalled ? 1u : 0u, unknown_.size());
    if (c.signalled) {
      // Taken from what follows the local fragment: after the colon in "lfrag:rfrag", or after the
      // first five characters of "lfragrfrag".
      EXPECT_EQ("rfrag", unknown_[0].remote_ufrag);
      EXPECT_EQ(remote_addr_, unknown_[0].addr);
      EXPECT_FALSE(unknown_[0].proxy);
    }
    if (c.error == 0) {
      EXPECT_TRUE(port->sent_.empty());
    } else {
      ASSERT_EQ(1u, port->sent_.size());
      EXPECT_EQ(remote_addr_, port->sent_[0].addr);
      EXPECT_FALSE(port->sent_[0].payload);
      auto answer = PortParse(port->sent_[0].data);
      ASSERT_NE(nullptr, answer);
      EXPECT_EQ(STUN_BINDING_ERROR_RESPONSE, answer->type());
      EXPECT_EQ("0123456789ab", answer->transaction_id());
      EXPECT_EQ(c.wire_class, answer->GetErrorCode()->eclass());
      EXPECT_EQ(c.wire_number, answer->GetErrorCode()->number());
      EXPECT_EQ(c.answer_integrity,
                answer->GetByteString(STUN_ATTR_MESSAGE_INTEGRITY) != nullptr);
      // The fingerprint follows the mode of the port, so legacy answers must go out without one.
      EXPECT_EQ(c.protocol == ICEPROTO_RFC5245,
                StunMessage::CheckFingerprint(port->sent_[0].data.data(),
                                              port->sent_[0].data.size()));
    }
    delete port;
  }
}

TEST_F(PortTest, UnknownAddressNonRequests) {
  RecordingPort* port =
      MakePort(local_addr_, "lfrag", "lpass", ICEPROTO_LEGACY);
  IceMessage response;
  response.SetType(STUN_BINDING_RESPONSE);
  response.SetTransactionID("0123456789ab");
  std::string bytes = PortWrite(response);
  // Cleared after MakePort, so that the empty log below speaks for the response alone.
  log_.clear();
  port->OnReadPacket(bytes.data(), bytes.size(), remote_addr_);
  // A success response that belongs to no connection is dropped without a log line.
  EXPECT_EQ("", log_);

  response.SetType(0x0003);
  bytes = PortWrite(response);
  port->OnReadPacket(bytes.data(), bytes.size(), remote_addr_);
  EXPECT_NE(
      std::string::npos,
      log_.find(
          "Received STUN packet with invalid type (3) from 127.0.0.1:6000"));

  response.SetType(STUN_BINDING_ERROR_RESPONSE);
  bytes = PortWrite(response);
  port->OnReadPacket(bytes.data(), bytes.size(), remote_addr_);
  EXPECT_NE(std::string::npos,
            log_.find("Received STUN binding error without a error code from"));

  // The first byte 0x80 has its top bit set, whereas a STUN message starts with two zero bits. The
  // length of 16 (4 header bytes and 12 characters of text) is passed because the zero bytes would
  // otherwise end the string after one byte.
  std::string rtp("\x80\x00\x00\x01 rtp payload", 16);
  port->OnReadPacket(rtp.data(), rtp.size(), remote_addr_);
  EXPECT_NE(std::string::npos,
            log_.find("Received non-STUN packet from unknown address"));
  // Log lines start with the port's description. The network appears by the first word of "lo
  // test" and with its prefix length of 8.
  EXPECT_NE(std::string::npos,
            log_.find("Jingle:Port[:1:0:local:Net[lo:127.0.0.0/8]]: "));
  EXPECT_TRUE(port->sent_.empty());
  EXPECT_TRUE(unknown_.empty());
  delete port;
}

// Two ports claiming the same role compare tiebreakers. The side that keeps its role answers 487,
// and the side that should switch raises SignalRoleConflict. With ours at 1000, a controlling port
// keeps its role against 999 but yields at 1000 and 1001, while a controlled port keeps it against
// 1000 and is told to switch at 999. Opposite roles, or no role attribute, are no conflict.
TEST_F(PortTest, RoleConflicts) {
  const uint64_t kOurs = 1000;
  struct Case {
    TransportRole local;
    int remote_attr;
    uint64_t remote_tiebreaker;
    bool answered_487;
    bool signalled;
  } cases[] = {
      {ROLE_CONTROLLING, STUN_ATTR_ICE_CONTROLLING, 999, true, false},
      {ROLE_CONTROLLING, STUN_ATTR_ICE_CONTROLLING, 1000, false, true},
      {ROLE_CONTROLLING, STUN_ATTR_ICE_CONTROLLING, 1001, false, true},
      {ROLE_CONTROLLED, STUN_ATTR_ICE_CONTROLLED, 1000, true, false},
      {ROLE_CONTROLLED, STUN_ATTR_ICE_CONTROLLED, 999, false, true},
      {ROLE_CONTROLLING, STUN_ATTR_ICE_CONTROLLED, 1, false, false},
      {ROLE_CONTROLLED, STUN_ATTR_ICE_CONTROLLING, 1, false, false},
      {ROLE_CONTROLLING, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.local << "/" << c.remote_attr << "/"
                                      << c.remote_tiebreaker);
    unknown_.clear();
    role_conflicts_ = 0;
    RecordingPort* port =
        MakePort(local_addr_, "lfrag", "lpass", ICEPROTO_RFC5245);
    port->SetRole(c.local);
    port->SetTiebreaker(kOurs);
    std::string request =
        MakeRequest(ICEPROTO_RFC5245, "lfrag:rfrag", "lpass", true, true,
                    c.remote_attr, c.remote_tiebreaker);
    port->OnReadPacket(request.data(), request.size(), remote_addr_);
    EXPECT_EQ(c.signalled ? 1 : 0, role_conflicts_);
    // A request that makes us switch is still a valid check, so it is signalled as an unknown
    // address as well. A 487 ends its handling.
    EXPECT_EQ(c.answered_487 ? 0u : 1u, unknown_.size());
    if (c.answered_487) {
      ASSERT_EQ(1u, port->sent_.size());
      auto answer = PortParse(port->sent_[0].data);
      EXPECT_EQ(487, answer->GetErrorCode()->code());
      EXPECT_EQ("ROLE CONFLICT", answer->GetErrorCode()->reason());
      // 487 is signed.
      EXPECT_TRUE(StunMessage::CheckMessageIntegrity(
          port->sent_[0].data.data(), port->sent_[0].data.size(), "lpass"));
    } else {
      EXPECT_TRUE(port->sent_.empty());
    }
    delete port;
  }
}

TEST_F(PortTest, LifetimeEndsWithTheLastConnectionAfterThirtySeconds) {
  RecordingPort* port =
      MakePort(local_addr_, "lfrag", "lpass", ICEPROTO_LEGACY);
  Candidate remote;
  remote.set_protocol("udp");
  remote.set_address(remote_addr_);
  Connection* conn = port->CreateConnection(remote, Port::ORIGIN_MESSAGE);
  ASSERT_NE(nullptr, conn);
  port->Start();
  // The second Start must do no more than log; the find calls below make sure there is one such
  // line, not two.
  port->Start();
  size_t first = log_.find("Port restart attempted");
  ASSERT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, log_.find("Port restart attempted", first + 1));

  thread_.RunUntil(10000);
  conn->Destroy();
  thread_.RunUntil(10001);
  EXPECT_TRUE(port->connections().empty());
  // Losing the last connection before the 30 seconds are over does not end the port. The time runs
  // from Start at 0, not from the Destroy at 10000, so the port goes at 30000.
  EXPECT_EQ(0, ports_destroyed_);
  thread_.RunUntil(29999);
  EXPECT_EQ(0, ports_destroyed_);
  bool destroyed = false;
  // The port deletes itself, so afterwards the test may look at this flag but must not touch the
  // port pointer.
  port->destroyed_flag_ = &destroyed;
  thread_.RunUntil(30000);
  EXPECT_EQ(1, ports_destroyed_);
  EXPECT_TRUE(destroyed);

  // Still connected at 30 s: it goes with its last connection.
  RecordingPort* second =
      MakePort(local_addr_, "lfrag", "lpass", ICEPROTO_LEGACY);
  bool second_destroyed = false;
  second->destroyed_flag_ = &second_destroyed;
  second->Start();
  Connection* kept = second->CreateConnection(remote, Port::ORIGIN_MESSAGE);
  // Runs 40 seconds past Start, so the lifetime has expired for 10 seconds while the connection
  // still holds the port.
  thread_.RunUntil(thread_.now() + 40000);
  EXPECT_FALSE(second_destroyed);
  EXPECT_EQ(Port::LIFETIME_EXPIRED, second->lifetime());
  kept->Destroy();
  EXPECT_FALSE(second_destroyed);  // deletion is posted
  // One message is enough: deleting the last connection of an expired port takes the port with it.
  thread_.RunNext();
  EXPECT_TRUE(second_destroyed);
}

// Two ports whose connections check each other through the test's hands.
class ConnectionTest : public PortTest {
 protected:
  // Makes two ports whose connections point at each other's first candidate. Opposite roles keep
  // role conflicts out of the normal exchanges. The fixture deletes the ports in TearDown, while
  // the connection pointers are borrowed and dangle once their port or a posted deletion has
  // removed them.
  void SetUpPair(IceProtocolType protocol) {
    lport_ = MakePort(local_addr_, "lfrag", "lpass", protocol);
    rport_ = MakePort(remote_addr_, "rfrag", "rpass", protocol);
    lport_->SetRole(ROLE_CONTROLLING);
    lport_->SetTiebreaker(2);
    rport_->SetRole(ROLE_CONTROLLED);
    rport_->SetTiebreaker(1);
    lconn_ =
        lport_->CreateConnection(rport_->candidates()[0], Port::ORIGIN_MESSAGE);
    rconn_ =
        rport_->CreateConnection(lport_->candidates()[0], Port::ORIGIN_MESSAGE);
    ASSERT_NE(nullptr, lconn_);
    ASSERT_NE(nullptr, rconn_);
    lconn_->SignalReadPacket.connect(this, &ConnectionTest::OnData);
    lconn_->SignalDestroyed.connect(this, &ConnectionTest::OnConnDestroyed);
    lconn_->SignalStateChange.connect(this, &ConnectionTest::OnStateChange);
    rconn_->SignalUseCandidate.connect(this, &ConnectionTest::OnUseCandidate);
  }
  // Tests that loop over several pairs also call this themselves and then set the port pointers to
  // null, so that the framework's own call at the end deletes nothing twice.
  void TearDown() override {
    delete lport_;
    delete rport_;
  }
  // Hands the oldest packet |from| sent to |to|.
  void Deliver(RecordingPort* from, Connection* to) {
    ASSERT_FALSE(from->sent_.empty());
    // Copied before the erase, which would leave a reference into the vector pointing at the wrong
    // packet or past the end.
    PortSentPacket p = from->sent_.front();
    from->sent_.erase(from->sent_.begin());
    to->OnReadPacket(p.data.data(), p.data.size());
  }
  // A check from lconn_ now, answered |rtt_ms| later.
  void PingAndAnswer(uint32_t rtt_ms) {
    lconn_->Ping(thread_.now());
    thread_.RunUntil(thread_.now());
    Deliver(lport_, rconn_);
    thread_.AdvanceTo(thread_.now() + rtt_ms);
    Deliver(rport_, lconn_);
  }
  void PingUnanswered(uint32_t at) {
    // The clock is first brought to the time of the ping; the second RunUntil with the same time
    // lets the queued check go out. Clearing sent_ then loses it, along with anything else the
    // port had waiting. Times must not go backwards between calls.
    thread_.RunUntil(at);
    lconn_->Ping(at);
    thread_.RunUntil(at);
    lport_->sent_.clear();
  }
  // An error response from the peer to lconn_'s next check.
  void AnswerWithError(int code) {
    lconn_->Ping(thread_.now());
    thread_.RunUntil(thread_.now());
    // The answer must carry the transaction id of a check still in progress, or the connection
    // would not match it to anything.
    auto request = PortParse(lport_->sent_.back().data);
    lport_->sent_.clear();
    // Signed by the peer, as every answer in RFC 5245 mode must be.
    IceProtocolType protocol = lport_->IceProtocol();
    // The wire format splits the code differently in each mode: 487 is class 4 and number 87 with
    // a divisor of 100, but class 1 and number 231 with 256.
    int divisor = protocol == ICEPROTO_LEGACY ? 256 : 100;
    IceMessage response;
    response.SetType(STUN_BINDING_ERROR_RESPONSE);
    response.SetTransactionID(request->transaction_id());
    if (code != STUN_ERROR_GLOBAL_FAILURE) {
      auto error = CreateStunErrorCodeAttribute();
      error->SetClass(static_cast<uint8_t>(code / divisor));
      error->SetNumber(static_cast<uint8_t>(code % divisor));
      response.AddAttribute(std::move(error));
    }
    if (protocol == ICEPROTO_RFC5245) {
      response.AddMessageIntegrity("rpass");
      response.AddFingerprint();
    }
    std::string bytes = PortWrite(response);
    lconn_->OnReadPacket(bytes.data(), bytes.size());
  }
  void OnData(Connection*, const char* data, size_t size) {
    data_.emplace_back(data, size);
  }
  void OnConnDestroyed(Connection*) { ++conns_destroyed_; }
  void OnStateChange(Connection*) { ++state_changes_; }
  void OnUseCandidate(Connection*) { ++use_candidate_; }

  RecordingPort* lport_ = nullptr;
  RecordingPort* rport_ = nullptr;
  Connection* lconn_ = nullptr;
  Connection* rconn_ = nullptr;
  std::vector<std::string> data_;
  int conns_destroyed_ = 0;
  int state_changes_ = 0;
  int use_candidate_ = 0;
};

TEST_F(ConnectionTest, ChecksMakeBothSidesReadableAndWritable) {
  for (IceProtocolType protocol : {ICEPROTO_LEGACY, ICEPROTO_RFC5245}) {
    SCOPED_TRACE(protocol);
    SetUpPair(protocol);
    std::string text = lconn_->ToString();
    // Before any check the pair is shown as connected (C), not readable (-), still connecting for
    // writing (w) and without a round trip time (-).
    EXPECT_EQ("|C-w|-]", text.substr(text.size() - 7)) << text;
    EXPECT_EQ(0u, text.find("Conn[:")) << text;
    EXPECT_NE(std::string::npos, text.find(":local:udp:127.0.0.1:5000->"))
        << text;

    lconn_->set_use_candidate_attr(true);
    PingAndAnswer(100);
    EXPECT_TRUE(lconn_->writable());
    // An answer proves that our packets arrive and makes us writable; a request from the peer
    // makes us readable. One check from lconn_ therefore leaves it writable but unreadable, and
    // rconn_ readable.
    EXPECT_FALSE(lconn_->readable());
    EXPECT_TRUE(rconn_->readable());
    // The estimate starts at 3000 and keeps three quarters of its old value: (3 * 3000 + 100) / 4
    // = 2275, then (3 * 2275 + 100) / 4 = 1731 after the second answer, rounded down.
    EXPECT_EQ(2275u, lconn_->rtt());
    EXPECT_FALSE(lconn_->use_candidate_attr());  // cleared by the answer
    // The nomination reaches the peer in RFC 5245 mode; legacy mode does not raise the signal
    // although the flag was set.
    EXPECT_EQ(protocol == ICEPROTO_RFC5245 ? 1 : 0, use_candidate_);
    PingAndAnswer(100);
    EXPECT_EQ(1731u, lconn_->rtt());
    text = lconn_->ToString();
    EXPECT_EQ("|C-W|1731]", text.substr(text.size() - 10)) << text;

    // The other way round makes lconn_ readable too; data then flows.
    rconn_->Ping(thread_.now());
    thread_.RunUntil(thread_.now());
    Deliver(rport_, lconn_);
    Deliver(lport_, rconn_);
    EXPECT_TRUE(lconn_->readable());
    EXPECT_TRUE(rconn_->writable());
    ASSERT_EQ(5, rconn_->Send("hello", 5));
    Deliver(rport_, lconn_);
    ASSERT_EQ(1u, data_.size());
    EXPECT_EQ("hello", data_[0]);
    EXPECT_TRUE(rport_->sent_.empty() && lport_->sent_.empty());
    TearDown();
    lport_ = rport_ = nullptr;
    data_.clear();
    use_candidate_ = 0;
  }
}

TEST_F(ConnectionTest, RequestsFromTheWrongPeerAreRefused) {
  SetUpPair(ICEPROTO_RFC5245);
  // A check signed for us but from a fragment this pair does not expect.
  std::string request =
      MakeRequest(ICEPROTO_RFC5245, "rfrag:intruder", "rpass", true, true);
  rconn_->OnReadPacket(request.data(), request.size());
  ASSERT_EQ(1u, rport_->sent_.size());
  auto answer = PortParse(rport_->sent_[0].data);
  EXPECT_EQ(401, answer->GetErrorCode()->code());
  EXPECT_FALSE(rconn_->readable());
  EXPECT_NE(
      std::string::npos,
      log_.find("Received STUN request with bad remote username intruder"));

  // A response that fails integrity is dropped: the check stays unanswered.
  lconn_->Ping(0);
  thread_.RunUntil(0);
  auto check = PortParse(lport_->sent_.back().data);
  IceMessage forged;
  forged.SetType(STUN_BINDING_RESPONSE);
  forged.SetTransactionID(check->transaction_id());
  forged.AddMessageIntegrity("not the password");
  forged.AddFingerprint();
  std::string bytes = PortWrite(forged);
  lconn_->OnReadPacket(bytes.data(), bytes.size());
  EXPECT_FALSE(lconn_->writable());
  // An accepted response would have emptied this list and made the pair writable.
  EXPECT_EQ(1u, lconn_->pings_since_last_response().size());
}

TEST_F(ConnectionTest, RttEstimateBoundsTheUnwritableTest) {
  SetUpPair(ICEPROTO_LEGACY);
  // One answer: RTT 2275, estimate 3000 (not 4550).
  PingAndAnswer(100);
  // Twice the round trip time would be 4550, but the estimate is capped at 3000. The fifth ping
  // goes out at 12500, so the pair stays writable up to and including 15500 and loses that state
  // at 15501.
  for (uint32_t t : {0u, 500u, 1000u, 1500u, 2500u}) PingUnanswered(10000 + t);
  lconn_->UpdateState(15500);
  EXPECT_TRUE(lconn_->writable());
  lconn_->UpdateState(15501);
  EXPECT_EQ(Connection::STATE_WRITE_CONNECT, lconn_->write_state());

  // Many fast answers: RTT below 50, estimate 100 (not twice the RTT).
  PingAndAnswer(0);
  while (lconn_->rtt() >= 50) PingAndAnswer(0);
  EXPECT_TRUE(lconn_->writable());
  uint32_t base = thread_.now() + 1000;
  for (uint32_t t : {0u, 1000u, 2000u, 3000u, 5000u}) PingUnanswered(base + t);
  // The fifth ping at base + 5000 plus the floor of 100 gives the last writable moment.
  lconn_->UpdateState(base + 5100);
  EXPECT_TRUE(lconn_->writable());
  lconn_->UpdateState(base + 5101);
  EXPECT_EQ(Connection::STATE_WRITE_CONNECT, lconn_->write_state());
}

TEST_F(ConnectionTest, FourLostPingsKeepAPairWritable) {
  SetUpPair(ICEPROTO_LEGACY);
  PingAndAnswer(0);
  for (uint32_t t : {0u, 500u, 1000u, 1500u}) PingUnanswered(1000 + t);
  // Far later than any time limit, yet four unanswered pings are one short of the five that are
  // needed.
  lconn_->UpdateState(100000);
  EXPECT_TRUE(lconn_->writable());
  PingUnanswered(100000);
  lconn_->UpdateState(103000);  // estimate 3000 after the fifth
  EXPECT_TRUE(lconn_->writable());
  lconn_->UpdateState(103001);
  EXPECT_FALSE(lconn_->writable());
}

TEST_F(ConnectionTest, WriteTimeoutAfterFifteenSeconds) {
  SetUpPair(ICEPROTO_LEGACY);
  // Readable, so the write time-out alone does not delete it.
  rconn_->Ping(0);
  thread_.RunUntil(0);
  Deliver(rport_, lconn_);
  // Throws away lconn_'s answer to the peer, so that it is not mistaken for a later packet.
  lport_->sent_.clear();
  PingUnanswered(0);
  PingUnanswered(10000);
  lconn_->UpdateState(15000);
  EXPECT_EQ(Connection::STATE_WRITE_CONNECT, lconn_->write_state());
  // Counted from the first unanswered ping at 0, not from the one at 10000, and the limit has to
  // be exceeded: 15000 is still connecting.
  lconn_->UpdateState(15001);
  EXPECT_EQ(Connection::STATE_WRITE_TIMEOUT, lconn_->write_state());
  // A check from the peer brings it back to connecting.
  rconn_->Ping(15001);
  thread_.RunUntil(15001);
  Deliver(rport_, lconn_);
  EXPECT_EQ(Connection::STATE_WRITE_CONNECT, lconn_->write_state());
}

TEST_F(ConnectionTest, ReadTimeoutThenPostedDeletion) {
  SetUpPair(ICEPROTO_LEGACY);
  thread_.AdvanceTo(1000);
  rconn_->Ping(1000);
  thread_.RunUntil(1000);
  Deliver(rport_, lconn_);
  EXPECT_TRUE(lconn_->readable());
  // UpdateState takes the time as an argument, so the thread's clock stays at 1000 here. The last
  // ping came at 1000, and reading ends as soon as 30000 ms have passed, at 31000 itself, unlike
  // the write limits, which must be exceeded.
  lconn_->UpdateState(30999);
  EXPECT_TRUE(lconn_->readable());
  lconn_->UpdateState(31000);
  EXPECT_FALSE(lconn_->readable());
  EXPECT_NE(std::string::npos,
            log_.find("Unreadable after 30000 ms without a ping,"));

  lconn_->Prune();
  EXPECT_EQ(Connection::STATE_WRITE_TIMEOUT, lconn_->write_state());
  EXPECT_EQ(0, conns_destroyed_);  // both timed out: deletion is posted
  // Until the posted message runs, the port still lists the connection and the pointer may be
  // used; after the RunUntil below it may not.
  EXPECT_EQ(lconn_, lport_->GetConnection(remote_addr_));
  thread_.RunUntil(31000);
  EXPECT_EQ(1, conns_destroyed_);
  EXPECT_EQ(nullptr, lport_->GetConnection(remote_addr_));
  EXPECT_NE(std::string::npos, log_.find("Connection deleted"));
}

TEST_F(ConnectionTest, ErrorResponses) {
  // Codes 401, 420, 430 and 500 leave the pair alone so that later checks can succeed. 487 raises
  // a role conflict and withdraws the nomination, and 400 stands for the codes that end the pair.
  struct Case {
    IceProtocolType protocol;
    int code;
    bool killed;
    bool role_conflict;
  } cases[] = {
      // 600 stands for an answer without ERROR-CODE, which the port's check
      // already drops.
      {ICEPROTO_RFC5245, 401, false, false},
      {ICEPROTO_RFC5245, 420, false, false},
      {ICEPROTO_RFC5245, 430, false, false},
      {ICEPROTO_RFC5245, 500, false, false},
      {ICEPROTO_RFC5245, 487, false, true},
      {ICEPROTO_RFC5245, 400, true, false},
      {ICEPROTO_LEGACY, 401, false, false},
      {ICEPROTO_LEGACY, 487, false, true},
      {ICEPROTO_LEGACY, 400, true, false},
      {ICEPROTO_LEGACY, 600, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.protocol << "/" << c.code);
    SetUpPair(c.protocol);
    role_conflicts_ = 0;
    lconn_->set_use_candidate_attr(true);
    AnswerWithError(c.code);
    EXPECT_EQ(c.killed,
              lconn_->write_state() == Connection::STATE_WRITE_TIMEOUT);
    // Counted through the port's signal, the same one that a conflicting request raises.
    EXPECT_EQ(c.role_conflict ? 1 : 0, role_conflicts_);
    if (c.role_conflict) {
      EXPECT_FALSE(lconn_->use_candidate_attr());
    }
    TearDown();
    lport_ = rport_ = nullptr;
  }
}

TEST_F(ConnectionTest, UnsignedErrorAnswersAreDroppedInRfc5245Mode) {
  SetUpPair(ICEPROTO_RFC5245);
  lconn_->Ping(0);
  thread_.RunUntil(0);
  auto request = PortParse(lport_->sent_.back().data);
  // Our own port sends 400 and 401 without MESSAGE-INTEGRITY.
  rport_->SendBindingErrorResponse(request.get(), local_addr_,
                                   STUN_ERROR_BAD_REQUEST, "BAD REQUEST");
  Deliver(rport_, lconn_);
  EXPECT_EQ(Connection::STATE_WRITE_CONNECT, lconn_->write_state());
}

TEST_F(ConnectionTest, DataNeedsAReadablePair) {
  SetUpPair(ICEPROTO_LEGACY);
  lconn_->OnReadPacket("early", 5);
  EXPECT_TRUE(data_.empty());
  EXPECT_NE(
      std::string::npos,
      log_.find("Received non-STUN packet from an unreadable connection."));

  rconn_->Ping(0);
  thread_.RunUntil(0);
  Deliver(rport_, lconn_);
  ASSERT_TRUE(lconn_->readable());
  // Forces the time-out while the pair is readable, to show that arriving data is taken as a sign
  // of life and sets the state back to connecting.
  lconn_->set_write_state(Connection::STATE_WRITE_TIMEOUT);
  lconn_->OnReadPacket("data1", 5);
  EXPECT_EQ(1u, data_.size());
  EXPECT_EQ(Connection::STATE_WRITE_CONNECT, lconn_->write_state());
  // The five bytes of "early" are not counted, since they were dropped before the pair was
  // readable.
  EXPECT_EQ(5u, lconn_->recv_total_bytes());

  lconn_->Prune();
  EXPECT_TRUE(lconn_->pruned());
  lconn_->OnReadPacket("data2", 5);
  EXPECT_EQ(2u, data_.size());
  // Data on a pruned pair is still passed up, but it no longer revives the write state as it did
  // for "data1".
  EXPECT_EQ(Connection::STATE_WRITE_TIMEOUT, lconn_->write_state());
}

TEST_F(ConnectionTest, SendNeedsAWritablePair) {
  SetUpPair(ICEPROTO_LEGACY);
  EXPECT_EQ(-1, lconn_->Send("x", 1));
  // The refusal comes from the connection itself, before the port is asked to send anything.
  EXPECT_EQ(WSAEWOULDBLOCK, lconn_->GetError());
  EXPECT_TRUE(lport_->sent_.empty());
  PingAndAnswer(10);
  EXPECT_EQ(1, lconn_->Send("x", 1));
  EXPECT_TRUE(lport_->sent_.back().payload);
  EXPECT_EQ(1u, lconn_->sent_total_bytes());
  lport_->fail_sends_ = true;
  EXPECT_EQ(-1, lconn_->Send("x", 1));
  // Once the pair is writable, the error of a failed send on the port is handed through to the
  // connection's GetError.
  EXPECT_EQ(10055, lconn_->GetError());
}

TEST_F(ConnectionTest, EachCheckIsSentOnceAndGivenUpAfterFiveSeconds) {
  SetUpPair(ICEPROTO_LEGACY);
  lconn_->Ping(0);
  thread_.RunUntil(4999);
  // One packet up to the last millisecond means the check is not retransmitted; a lost one is made
  // up for by the next Ping.
  EXPECT_EQ(1u, lport_->sent_.size());
  EXPECT_EQ(std::string::npos, log_.find("Timing-out STUN ping"));
  thread_.RunUntil(5000);
  EXPECT_EQ(1u, lport_->sent_.size());
  EXPECT_EQ(0u, thread_.pending());
  // Logged only; the states move in UpdateState.
  EXPECT_EQ(Connection::STATE_WRITE_CONNECT, lconn_->write_state());
  // The ping stays in the list after its request was given up, so that UpdateState can still count
  // it as unanswered.
  EXPECT_EQ(1u, lconn_->pings_since_last_response().size());
}

TEST_F(ConnectionTest, DestroyTakesPendingChecksAlong) {
  SetUpPair(ICEPROTO_RFC5245);
  lconn_->Ping(0);
  lconn_->Ping(0);
  lconn_->Destroy();
  // Destroy posts the deletion, so the signal comes when the queue runs.
  EXPECT_EQ(0, conns_destroyed_);
  thread_.RunUntil(0);
  EXPECT_EQ(1, conns_destroyed_);
  lport_->sent_.clear();
  EXPECT_TRUE(lport_->connections().empty());
  // Nothing is left on the queue for the checks that went with it.
  thread_.RunUntil(20000);
  EXPECT_TRUE(lport_->sent_.empty());
}

}  // namespace
}  // namespace p2p
