/*
 * Exercises the relay session exchange from the text parser up to real sockets. The early tests
 * use a session that only records what it would send or configure, so host rotation, the request
 * cap, the request path and response handling are checked without a network. The later ones run
 * real requests against a local stub, first in plain HTTP with one failure and full gathering,
 * then over HTTPS with a certificate made on the spot. Asynchronous work advances only while a
 * test pumps the current thread's messages, hence the timed loops.
 */
#include "vesk/p2p/client/httpportallocator.h"

#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <cstdlib>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"
#include "platform/tls.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/relayserver_testutil.h"
#include "vesk/p2p/client/fakenetworkmanager_testutil.h"
#include "vesk/p2p/client/allocationsequence.h"
#include "vesk/p2p/client/createsessionstub_testutil.h"
#include "vesk/p2p/client/httpportallocatorsession.h"

namespace p2p {
namespace {

using vesk_base::SocketAddress;

TEST(SessionResponseTest, ParsesLinesAsTheRelayWritesThem) {
  // Blank keys and blank values drop the pair, but surrounding spaces are otherwise kept:
  // "relay.ip " with its trailing space is a different key from "relay.ip". A line splits at its
  // first equals sign, so "k=v=w" gives k the value "v=w", which the following "k=later" then
  // replaces.
  struct Case {
    const char* text;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"username=u\npassword=p\n", {{"username", "u"}, {"password", "p"}}},
      {"a=1\r\nb=2\rc=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {" =x\nk= \t\nno equals here\n", {}},
      {"relay.ip =1.2.3.4\n", {{"relay.ip ", "1.2.3.4"}}},
      {"k=v=w\nk=later\n", {{"k", "later"}}},
      {"\r\n\r\n", {}},
      {"k= spaced value \n", {{"k", " spaced value "}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, ParseSessionResponse(c.text)) << c.text;
  // Every line is read, also past the first few hundred: the relay's pairs
  // after a long preamble are kept.
  std::string many;
  // The keys k0 to k999 are distinct, so with relay.ip the map must hold 1001 entries.
  for (size_t i = 0; i < 1000; ++i) many += "k" + std::to_string(i) + "=v\n";
  many += "relay.ip=1.2.3.4\n";
  const std::map<std::string, std::string> parsed = ParseSessionResponse(many);
  EXPECT_EQ(1001u, parsed.size());
  EXPECT_EQ("1.2.3.4", parsed.at("relay.ip"));
}

// A session that records its requests and configurations instead of
// sending them.
class RecordingHttpSession : public HttpPortAllocatorSessionBase {
 public:
  // The lists, token and agent are read from the allocator here, as CreateSessionInternal does, so
  // a test must configure the allocator before it builds the session.
  RecordingHttpSession(HttpPortAllocatorBase* allocator, const std::string& u,
                       const std::string& p)
      : HttpPortAllocatorSessionBase(allocator, "audio", 1, u, p,
                                     allocator->stun_hosts(),
                                     allocator->relay_hosts(),
                                     allocator->relay_token(),
                                     allocator->agent()) {}
  // ConfigReady below keeps the pointers instead of passing them to the base class, so this
  // session owns them and has to delete them.
  ~RecordingHttpSession() override {
    for (PortConfiguration* c : configs) delete c;
  }
  // No answer ever follows, so each further attempt has to be triggered by the test itself.
  void SendSessionRequest(const std::string& host, int port) override {
    hosts.push_back(host);
    ports.push_back(port);
  }
  void ConfigReady(PortConfiguration* config) override {
    configs.push_back(config);
  }
  // Makes the protected first step callable: it delivers the STUN-only configuration and then
  // makes the first relay attempt.
  void Configure() { GetPortConfigurations(); }

  std::vector<std::string> hosts;
  std::vector<int> ports;
  std::vector<PortConfiguration*> configs;
};

class HttpAllocatorTest : public ::testing::Test {
 protected:
  HttpAllocatorTest() : allocator_(&networks_, "vesk-test") {
    vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  }
  // Declared before the allocator, which is given its address: members are built in this order and
  // destroyed in reverse, so the manager outlives its user.
  FakeNetworkManager networks_;
  HttpPortAllocator allocator_;
};

TEST_F(HttpAllocatorTest, HostRotationAndRequestCap) {
  allocator_.SetRelayHosts({"first.test", "second.test"});
  // The empty list must leave the two hosts in place.
  allocator_.SetRelayHosts({});
  EXPECT_EQ(2u, allocator_.relay_hosts().size());
  RecordingHttpSession session(&allocator_, "", "");
  std::string log;
  vesk_base::StringStream log_stream(log);
  vesk_base::LogMessage::AddLogToStream(&log_stream, vesk_base::LS_INFO);
  session.Configure();
  // Configure() has already made attempt one, so these five calls bring the total to six. Attempts
  // 0 to 4 pick hosts by index modulo 2, giving first, second, first, second, first; the sixth
  // call meets the cap and only logs.
  for (int i = 0; i < 5; ++i) session.TryCreateRelaySession();
  vesk_base::LogMessage::RemoveLogToStream(&log_stream);
  EXPECT_EQ((std::vector<std::string>{"first.test", "second.test",
                                      "first.test", "second.test",
                                      "first.test"}),
            session.hosts);
  // The base class passes its fixed relay port with each host.
  EXPECT_EQ(443, session.ports[0]);
  EXPECT_NE(std::string::npos, log.find("No relay auth token found."));
  EXPECT_NE(std::string::npos,
            log.find("HttpPortAllocator: maximum number of requests reached; "
                     "giving up on relay."));
  // The first configuration: no STUN host is configured by default.
  ASSERT_EQ(1u, session.configs.size());
  // The allocator's default STUN entry has a port but no host, and must read as nil rather than as
  // an address with only a port.
  EXPECT_TRUE(session.configs[0]->stun_address.IsNil());
  EXPECT_TRUE(session.configs[0]->relays.empty());
}

TEST_F(HttpAllocatorTest, NoRelayHostsAndDisabledRelay) {
  std::string log;
  vesk_base::StringStream log_stream(log);
  // The message about disabled relay ports is logged at the verbose level, so a higher threshold
  // would miss it.
  vesk_base::LogMessage::AddLogToStream(&log_stream, vesk_base::LS_VERBOSE);
  {
    // The default relay list holds one empty name, which is filtered out, so no request is
    // recorded and no attempt is used up.
    RecordingHttpSession session(&allocator_, "", "");
    session.TryCreateRelaySession();
    EXPECT_TRUE(session.hosts.empty());
  }
  // The flag is tested before the host list, so this session logs the disabled message although it
  // has no usable host either.
  allocator_.set_flags(PORTALLOCATOR_DISABLE_RELAY);
  {
    RecordingHttpSession session(&allocator_, "", "");
    session.TryCreateRelaySession();
    EXPECT_TRUE(session.hosts.empty());
  }
  vesk_base::LogMessage::RemoveLogToStream(&log_stream);
  EXPECT_NE(std::string::npos,
            log.find("HttpPortAllocator: no relay hosts configured."));
  EXPECT_NE(std::string::npos,
            log.find("HttpPortAllocator: Relay ports disabled, skipping."));
}

// The ICE credentials appear in the query only when the shared ufrag flag is set. They are
// percent-encoded: the space becomes %20 and the ampersand %26, which would otherwise start a new
// query parameter.
TEST_F(HttpAllocatorTest, RequestPathCarriesSharedCredentials) {
  {
    RecordingHttpSession session(&allocator_, "u r", "p&w");
    EXPECT_EQ("/create_session", session.GetSessionRequestPath());
  }
  allocator_.set_flags(PORTALLOCATOR_ENABLE_SHARED_UFRAG);
  RecordingHttpSession session(&allocator_, "u r", "p&w");
  EXPECT_EQ("/create_session?username=u%20r&password=p%26w",
            session.GetSessionRequestPath());
}

TEST_F(HttpAllocatorTest, ResponseBecomesARelayConfiguration) {
  allocator_.SetStunHosts({SocketAddress("127.0.0.1", 3478)});
  allocator_.set_flags(PORTALLOCATOR_ENABLE_SHARED_UFRAG);
  RecordingHttpSession session(&allocator_, "me", "secret");
  std::string log;
  vesk_base::StringStream log_stream(log);
  vesk_base::LogMessage::AddLogToStream(&log_stream, vesk_base::LS_WARNING);
  // The username differs from the session's "me", which costs only a warning: the configuration
  // still takes "other" from the answer. The password matches, and the missing tcp_port simply
  // yields no entry.
  session.ReceiveSessionResponse(
      "username=other\r\npassword=secret\r\nrelay.ip=10.1.2.3\r\n"
      "relay.udp_port=3000\r\nrelay.ssltcp_port=443\r\n");
  // A port that is not a number is read as 0 and its entry is kept, unlike a key that is absent.
  session.ReceiveSessionResponse("relay.ip=10.1.2.3\nrelay.tcp_port=abc\n");
  // Text without any pair still produces a configuration, with one relay that has no ports.
  session.ReceiveSessionResponse("nothing useful");
  vesk_base::LogMessage::RemoveLogToStream(&log_stream);
  EXPECT_NE(std::string::npos,
            log.find("Received unexpected username value from relay server."));
  // One configuration for each answer, since GetPortConfigurations was not called here.
  ASSERT_EQ(3u, session.configs.size());
  const PortConfiguration* c = session.configs[0];
  EXPECT_EQ(SocketAddress("127.0.0.1", 3478), c->stun_address);
  EXPECT_EQ("other", c->username);
  ASSERT_EQ(1u, c->relays.size());
  // The order follows the key table in ReceiveSessionResponse, UDP before SSLTCP, and not the
  // order of lines in the answer.
  ASSERT_EQ(2u, c->relays[0].ports.size());
  EXPECT_EQ(PROTO_UDP, c->relays[0].ports[0].proto);
  EXPECT_EQ(SocketAddress("10.1.2.3", 3000), c->relays[0].ports[0].address);
  EXPECT_EQ(PROTO_SSLTCP, c->relays[0].ports[1].proto);
  ASSERT_EQ(1u, session.configs[1]->relays[0].ports.size());
  EXPECT_EQ(0, session.configs[1]->relays[0].ports[0].address.port());
  ASSERT_EQ(1u, session.configs[2]->relays.size());
  EXPECT_TRUE(session.configs[2]->relays[0].ports.empty());
}

// The whole road on loopback: the session asks a plain HTTP stub (500
// first, then an answer naming the loopback relay), and gathering then adds
// a second sequence with only relay ports.
class LoopbackPortSession : public HttpPortAllocatorSession {
 public:
  LoopbackPortSession(HttpPortAllocatorBase* allocator, int port)
      : HttpPortAllocatorSession(allocator, "video", 1, "", "",
                                 allocator->stun_hosts(),
                                 allocator->relay_hosts(),
                                 allocator->relay_token(), allocator->agent()),
        port_(port) {}
  // The test server listens on an ephemeral port in plain HTTP.
  void SendSessionRequest(const std::string& host, int) override {
    // Only port 443 makes a request secure, so passing the stub's own port instead of the given
    // one also selects plain HTTP.
    StartRequest(MakeSessionRequest(host, port_, true));
  }

 private:
  int port_;
};

TEST_F(HttpAllocatorTest, GathersRelayPortsFromTheSessionAnswer) {
  vesk_base::Thread* thread = vesk_base::Thread::Current();
  RelayServerStub relay(thread);
  // The answer names the ports that the loopback relay actually bound, so the relay ports gathered
  // from it can reach a live server.
  const std::string body =
      "username=ru\npassword=rp\nrelay.ip=127.0.0.1\nrelay.udp_port=" +
      std::to_string(relay.udp_address().port()) + "\nrelay.tcp_port=" +
      std::to_string(relay.tcp_address().port()) + "\nrelay.ssltcp_port=" +
      std::to_string(relay.ssltcp_address().port()) + "\n";
  CreateSessionStub stub;
  std::string why;
  // The second argument asks for one failing answer before the good one, which forces the session
  // through its retry path.
  if (!stub.Start(body, 1, &why)) VESK_TEST_MISSING() << why;
  const int port = stub.port();
  networks_.AddNetwork("vtest0", "127.0.0.1", 8);
  allocator_.SetRelayHosts({"127.0.0.1"});
  // Set before the session is built, because the session copies the token in its constructor.
  allocator_.SetRelayToken("token-1");
  LoopbackPortSession session(&allocator_, port);
  int done = 0;
  std::vector<Candidate> candidates;
  // Collects candidates across signals, since they may arrive in several batches.
  struct Sink : public sig::has_slots<> {
    int* done;
    std::vector<Candidate>* candidates;
    void OnDone(PortAllocatorSession*) { ++*done; }
    void OnCandidates(PortAllocatorSession*, const std::vector<Candidate>& c) {
      candidates->insert(candidates->end(), c.begin(), c.end());
    }
  } sink;
  sink.done = &done;
  sink.candidates = &candidates;
  session.SignalCandidatesAllocationDone.connect(&sink, &Sink::OnDone);
  session.SignalCandidatesReady.connect(&sink, &Sink::OnCandidates);
  session.GetInitialPorts();
  session.StartGettingPorts();
  // Counts afresh on each call, over the candidates collected so far.
  auto relay_count = [&] {
    int n = 0;
    for (const Candidate& c : candidates) n += c.type() == "relay";
    return n;
  };
  // The loop ends at four relay candidates or after 15 seconds, so a failed exchange shows up as a
  // wrong count below and not as a hang.
  uint32_t start = vesk_base::Time();
  while (relay_count() < 4 &&
         vesk_base::TimeDiff(vesk_base::Time(), start) < 15000) {
    thread->ProcessMessages(10);
  }
  EXPECT_EQ(4, relay_count());
  // The first attempt got the error and the second the answer; success stops further attempts.
  EXPECT_EQ(2, session.attempts());
  // Both requests have finished, and OnRequestDone takes each one off the list whatever its
  // status.
  EXPECT_EQ(0u, session.requests_in_flight());
  // One sequence for the host ports, a second one for the relay only.
  ASSERT_EQ(2u, session.sequences().size());
  // The mask limits the comparison to the low four bits, so higher flags on the sequence do not
  // matter.
  EXPECT_EQ(PORTALLOCATOR_DISABLE_UDP | PORTALLOCATOR_DISABLE_TCP |
                PORTALLOCATOR_DISABLE_STUN,
            session.sequences()[1]->flags() & 0x0F);
  // The retry repeats the same path, token and stream type as the failed request.
  EXPECT_EQ("/create_session|token-1|video_rtp\n"
            "/create_session|token-1|video_rtp\n",
            stub.Requests());
}

// The real road: HTTPS on 127.0.0.1:443 with a throw-away certificate for
// "localhost" trusted through the test trust anchor.
TEST_F(HttpAllocatorTest, AsksTheRelayHostOverHttpsOnPort443) {
  using namespace vesk_base::testing_util;
  // Ports below 1024 are normally reserved for privileged processes, so the test is skipped for
  // other users.
  if (geteuid() != 0) GTEST_SKIP() << "binding port 443 needs root";
  // Another run's test on this machine may hold the port for a while.
  if (!ProxyProcess::WaitForPortFree(443, std::chrono::steady_clock::now() +
                                              std::chrono::seconds(CreateSessionStub::kFixedPortWaitS)))
    GTEST_SKIP() << "port 443 is taken";
  CreateSessionStub stub;
  TempFolder* dir = stub.folder();
  ASSERT_TRUE(dir->ok());
  const std::string d = dir->path() + "/";
  // Most of these files are written by the openssl commands and not through the folder object;
  // ca.srl appears as a side effect of -CAcreateserial.
  for (const char* f : {"ca.key", "ca.pem", "ca.srl", "srv.key", "srv.csr",
                        "srv.pem", "ext.cnf"})
    dir->Track(d + f);
  // Host name checks use the subject alternative name, so it must equal the relay host set below.
  dir->Write("ext.cnf", "basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\n");
  const std::string quiet = " > /dev/null 2>&1";
  // Makes the self-signed certificate that acts as the authority; -nodes leaves the key
  // unencrypted so that nothing prompts for a passphrase.
  ASSERT_EQ(0, std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 "
                            "-subj /CN=vesk-test-ca -keyout " + d + "ca.key -out " +
                            d + "ca.pem" + quiet).c_str()));
  // Creates the server key and a signing request, which the next command turns into a certificate
  // issued by that authority.
  ASSERT_EQ(0, std::system(("openssl req -newkey rsa:2048 -nodes -subj "
                            "/CN=localhost -keyout " + d + "srv.key -out " + d +
                            "srv.csr" + quiet).c_str()));
  ASSERT_EQ(0, std::system(("openssl x509 -req -days 2 -in " + d + "srv.csr -CA " +
                            d + "ca.pem -CAkey " + d + "ca.key -CAcreateserial "
                            "-extfile " + d + "ext.cnf -out " + d + "srv.pem" +
                            quiet).c_str()));
  std::string why;
  // No failing answers this time, and the certificate and key make the stub speak TLS on the fixed
  // port.
  if (!stub.Start("username=ru\npassword=rp\nrelay.ip=127.0.0.1\n"
                  "relay.udp_port=3478\n",
                  0, &why, 443, d + "srv.pem", d + "srv.key")) {
    VESK_TEST_MISSING() << why;
  }
  // Has to be in place before the request starts, as the server certificate chains to this
  // authority alone.
  platform::TlsClient::SetTestTrustAnchor(d + "ca.pem");
  allocator_.SetRelayHosts({"localhost"});
  allocator_.SetRelayToken("token-3");
  // Keeps each configuration instead of starting to gather from it, and owns it through the
  // unique_ptr. SendSessionRequest is not overridden, so port 443 and TLS are really used.
  struct Session : public HttpPortAllocatorSession {
    using HttpPortAllocatorSession::HttpPortAllocatorSession;
    void ConfigReady(PortConfiguration* config) override {
      configs.emplace_back(config);
    }
    std::vector<std::unique_ptr<PortConfiguration>> configs;
  };
  Session session(&allocator_, "audio", 1, "", "", allocator_.stun_hosts(),
                  allocator_.relay_hosts(), allocator_.relay_token(),
                  allocator_.agent());
  // Called directly, without GetPortConfigurations, so the only configuration to arrive is the one
  // built from the relay's answer.
  session.TryCreateRelaySession();
  vesk_base::Thread* thread = vesk_base::Thread::Current();
  const uint32_t start = vesk_base::Time();
  while (session.configs.empty() &&
         vesk_base::TimeDiff(vesk_base::Time(), start) < 10000) {
    thread->ProcessMessages(10);
  }
  // Reset before the assertions, because a failing ASSERT returns from the test at once and would
  // leave the anchor set for later tests.
  platform::TlsClient::SetTestTrustAnchor("");
  ASSERT_EQ(1u, session.configs.size());
  ASSERT_EQ(1u, session.configs[0]->relays.size());
  ASSERT_EQ(1u, session.configs[0]->relays[0].ports.size());
  EXPECT_EQ(SocketAddress("127.0.0.1", 3478),
            session.configs[0]->relays[0].ports[0].address);
  EXPECT_EQ("/create_session|token-3|video_rtp\n", stub.Requests());
}

}  // namespace
}  // namespace p2p
