/*
 * Runs the allocator and its sessions against a fake browser page, where requests can be read as
 * JSON and answered by hand. The fixture builds the allocator on the test's thread, so a posted
 * request waits until RunUntil or RunPendingMessages works through that thread's queue. A typical
 * test sets the relay hosts, makes a session, calls TryCreateRelaySession, waits for page_->sent
 * to grow and replies through Answer. The cases cover request contents, retries, a closed page,
 * destroyed sessions, a session on another thread and gathering up to relay candidates.
 */
#include "vesk/vernostin/ostinportallocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/relayserver_testutil.h"
#include "vesk/p2p/client/fakenetworkmanager_testutil.h"
#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/jsontext_testutil.h"
#include "vesk/vernostin/ostinhttpclient.h"
#include "vesk/vernostin/ostinportallocatorsession.h"

namespace ostin {
namespace {

using testing_util::J;

// Keeps the configurations it makes and notes where the relay answer ran.
class RecordingSession : public OstinPortAllocatorSession {
 public:
  // Reads the allocator's relay hosts and token at construction, so a test sets those before it
  // makes the session.
  explicit RecordingSession(OstinPortAllocator* allocator)
      : OstinPortAllocatorSession(
            allocator, "audio", 1, "", "", allocator->stun_hosts(),
            allocator->relay_hosts(), allocator->relay_token(),
            allocator->agent(), allocator->http_client(),
            allocator->connection_name()) {}
  // Takes ownership of |config|, so the tests can look at it for as long as the session lives.
  void ConfigReady(p2p::PortConfiguration* config) override {
    configs.emplace_back(config);
  }
  void ReceiveSessionResponse(const std::string& response) override {
    answer_thread = vesk_base::Thread::Current();
    OstinPortAllocatorSession::ReceiveSessionResponse(response);
    // Set last: a test that sees true on another thread can then read |answer_thread|, which was
    // written before it.
    answered = true;
  }
  std::vector<std::unique_ptr<p2p::PortConfiguration>> configs;
  vesk_base::Thread* answer_thread = nullptr;
  // Atomic because the session may run on a worker while the test's thread polls this.
  std::atomic<bool> answered{false};
};

// Runs a function on the thread it is sent to.
class Call : public vesk_base::MessageHandler {
 public:
  // The object has to outlive the message sent to it; the tests keep it on the stack and use Send,
  // which returns after the function has run.
  explicit Call(std::function<void()> f) : f_(std::move(f)) {}
  void OnMessage(vesk_base::Message*) override { f_(); }

 private:
  std::function<void()> f_;
};

class OstinPortAllocatorTest : public ::testing::Test {
 protected:
  OstinPortAllocatorTest() {
    client_.Register(&listener_);
    page_ = listener_.AddPage();
    page_->Authorize();
    // Gets the page by its connection name. Being made here ties the allocator's gate to the
    // test's thread.
    allocator_ = std::make_unique<OstinPortAllocator>(
        &networks_, "vesk-test", &client_, listener_.NameOf(page_));
  }
  ~OstinPortAllocatorTest() override {
    // The allocator goes while the client and the page still exist, and the queue is then emptied
    // before they are destroyed too.
    allocator_.reset();
    RunPendingMessages();
  }

  // Runs the queue until |done| or a few seconds have passed.
  void RunUntil(const std::function<bool()>& done) {
    // Gives up silently after 5000 ms, so callers check the result again afterwards. Each round
    // handles messages for about 5 ms before |done| is asked again.
    const uint32_t start = vesk_base::Time();
    while (!done() && vesk_base::TimeDiff(vesk_base::Time(), start) < 5000)
      vesk_base::Thread::Current()->ProcessMessages(5);
  }
  // Replies to the request at |index| in sending order by echoing the id from its second slot.
  // |rest| starts with a comma and carries the error object, then the headers and the body where
  // there are any.
  void Answer(size_t index, const std::string& rest) {
    page_->Deliver("[\"httpresponse\", " +
                   page_->SentJson()[index][1].asString() + rest + "]");
  }
  std::string HostOf(size_t index) {
    return page_->SentJson()[index][2]["host"].asString();
  }

  p2p::FakeNetworkManager networks_;
  FakeBrowserListener listener_;
  OstinHttpClient client_;
  FakePageSocket* page_;
  std::unique_ptr<OstinPortAllocator> allocator_;
};

TEST_F(OstinPortAllocatorTest, AsksTheRelayThroughThePageWithTheTokenHidden) {
  // The public CreateSession must reach CreateSessionInternal, which the cast below proves by the
  // session's type.
  std::unique_ptr<p2p::PortAllocatorSession> made(
      allocator_->CreateSession("s1", "video", 1, "", ""));
  auto* ours = dynamic_cast<OstinPortAllocatorSession*>(made.get());
  ASSERT_NE(nullptr, ours);
  EXPECT_EQ(listener_.NameOf(page_), ours->connection_name());

  allocator_->SetRelayHosts({"relay.test"});
  allocator_->SetRelayToken("tok-2345678==");
  RecordingSession session(allocator_.get());
  LogCapture log;
  // Only queues the request: the page sees nothing until RunUntil lets the allocator's OnMessage
  // run on this thread.
  session.TryCreateRelaySession();
  RunUntil([&] { return !page_->sent.empty(); });
  ASSERT_EQ(1u, page_->sent.size());
  // The session's content name is "audio", yet the stream type reads video_rtp, since SendRequest
  // sends a constant there.
  EXPECT_EQ(J(R"(["httprequest", 1, {"verb": "POST", "proto": "https",
                  "host": "relay.test", "port": 443,
                  "path": "/create_session"},
                  "Content-Length: 0\r\nHost: relay.test:443\r\nX-Stream-Type: video_rtp\r\nX-Vesk-Orvane-Relay-Auth: tok-2345678==\r\n\r\n",
                  ""])"),
            page_->SentJson()[0]);
  EXPECT_TRUE(log.Has("X-Vesk-Orvane-Relay-Auth: REDACTED"));
  // Searches for the token without its "==" ending, so a shortened copy in the log would be found
  // as well.
  EXPECT_FALSE(log.Has("tok-2345678"));

  // Another port: plain http, and the port in the Host header unless 80.
  session.SendSessionRequest("relay.test", 80);
  session.SendSessionRequest("relay.test", 8080);
  RunUntil([&] { return page_->sent.size() == 3; });
  ASSERT_EQ(3u, page_->sent.size());
  EXPECT_EQ("http", page_->SentJson()[1][2]["proto"].asString());
  EXPECT_NE(std::string::npos,
            page_->SentJson()[1][3].asString().find("Host: relay.test\r\n"));
  EXPECT_EQ("http", page_->SentJson()[2][2]["proto"].asString());
  EXPECT_NE(std::string::npos, page_->SentJson()[2][3].asString().find(
                                   "Host: relay.test:8080\r\n"));
}

TEST_F(OstinPortAllocatorTest, FailedAnswersMoveToTheNextRelayHost) {
  allocator_->SetRelayHosts({"a.test", "b.test"});
  RecordingSession session(allocator_.get());
  LogCapture log(vesk_base::LS_ERROR);
  session.TryCreateRelaySession();
  RunUntil([&] { return page_->sent.size() == 1; });
  Answer(0, R"(, {"error": 0}, "", "relay.ip=10.0.0.1"])");  // no status: 500
  RunUntil([&] { return page_->sent.size() == 2; });
  EXPECT_TRUE(log.Has("Failed to create relay session: "));
  // A parsed status other than 200 takes the same way as the missing one: an error in the log,
  // then the next attempt.
  Answer(1, R"(, {"error": 0}, "HTTP/1.1 404 Not Found\r\n", ""])");
  RunUntil([&] { return page_->sent.size() == 3; });
  // A non-zero error without headers arrives as OnRequestFailed instead of OnRequestDone, and that
  // retries too.
  Answer(2, R"(, {"error": 2}])");
  RunUntil([&] { return page_->sent.size() == 4; });
  EXPECT_TRUE(log.Has("Failed to send http request via browser"));
  Answer(3, R"(, {"error": 0}, "HTTP/1.1 200 OK\r\nX: y\r\n\r\n",
                "relay.ip=10.0.0.1\r\nrelay.udp_port=3478\r\n"])");
  RunUntil([&] { return session.answered.load(); });
  ASSERT_EQ(4u, page_->sent.size());
  // Two hosts for four attempts: the third goes back to the first host, and the fourth to the
  // second.
  EXPECT_EQ("a.test", HostOf(0));
  EXPECT_EQ("b.test", HostOf(1));
  EXPECT_EQ("a.test", HostOf(2));
  EXPECT_EQ("b.test", HostOf(3));
  ASSERT_EQ(1u, session.configs.size());
  ASSERT_EQ(1u, session.configs[0]->relays.size());
  EXPECT_EQ(vesk_base::SocketAddress("10.0.0.1", 3478),
            session.configs[0]->relays[0].ports[0].address);
  EXPECT_EQ(0u, client_.pending_count());
}

// With a single host each failure leads back to it, so the attempts run up to kNumRetries instead
// of ending with the host list.
TEST_F(OstinPortAllocatorTest, AClosedConnectionEndsTheWaitAndTheRetries) {
  allocator_->SetRelayHosts({"a.test"});
  RecordingSession session(allocator_.get());
  session.TryCreateRelaySession();
  RunUntil([&] { return page_->sent.size() == 1; });
  LogCapture log;
  page_->PeerCloses();
  // The count alone is not enough, as the last attempt still has to fail before the session gives
  // up. The log line marks that point.
  RunUntil([&] {
    return session.attempts() == p2p::HttpPortAllocatorSessionBase::kNumRetries &&
           log.Has("giving up on relay.");
  });
  EXPECT_EQ(p2p::HttpPortAllocatorSessionBase::kNumRetries, session.attempts());
  EXPECT_TRUE(log.Has("Failed to send http request"));
  EXPECT_EQ(0u, client_.pending_count());
}

TEST_F(OstinPortAllocatorTest, AnswersForASessionThatIsGoneAreDropped) {
  allocator_->SetRelayHosts({"a.test"});
  auto session = std::make_unique<RecordingSession>(allocator_.get());
  session->TryCreateRelaySession();
  RunUntil([&] { return page_->sent.size() == 1; });
  // Clears the session pointer in the shared link. The forwarder still holds the link, so Deliver
  // finds no session and deletes the answer.
  session.reset();
  Answer(0, R"(, {}, "HTTP/1.1 200 OK\r\n", "relay.ip=10.0.0.1"])");
  RunPendingMessages();
  EXPECT_EQ(0u, client_.pending_count());

  // A request still queued when its session and allocator go is dropped
  // with them.
  session = std::make_unique<RecordingSession>(allocator_.get());
  // Nothing pumps the queue between this call and the two resets, so the request is still waiting
  // when both of its ends are gone.
  session->TryCreateRelaySession();
  session.reset();
  allocator_.reset();
  RunPendingMessages();
  // Still the one request from the first half; the queued one never reached the page.
  EXPECT_EQ(1u, page_->sent.size());
  EXPECT_EQ(0u, client_.pending_count());
}

TEST_F(OstinPortAllocatorTest, TheAnswerRunsOnTheSessionsThread) {
  allocator_->SetRelayHosts({"a.test"});
  vesk_base::Thread worker;
  ASSERT_TRUE(worker.Start());
  RecordingSession* session = nullptr;
  // The session is made on the worker because its constructor notes the current thread as the one
  // that gets the answers.
  Call make([&] {
    session = new RecordingSession(allocator_.get());
    session->TryCreateRelaySession();
  });
  ASSERT_TRUE(worker.Send(&make));
  // The request crosses from the worker to this thread, where the allocator lives, so it is this
  // queue that has to run.
  RunUntil([&] { return page_->sent.size() == 1; });
  ASSERT_EQ(1u, page_->sent.size());
  Answer(0, R"(, {}, "HTTP/1.1 200 OK\r\n", "relay.ip=10.0.0.1"])");
  RunUntil([&] { return session->answered.load(); });
  EXPECT_TRUE(session->answered.load());
  EXPECT_EQ(&worker, session->answer_thread);
  // Destroyed on its own thread, so that none of its messages can be handled there at the same
  // time, and before the worker stops.
  Call destroy([&] { delete session; });
  ASSERT_TRUE(worker.Send(&destroy));
  worker.Stop();
}

// The whole road: gathering asks the page, which answers with the address of
// a loopback relay, and relay candidates follow.
TEST_F(OstinPortAllocatorTest, GathersRelayCandidatesFromThePagesAnswer) {
  vesk_base::Thread* thread = vesk_base::Thread::Current();
  // The stub relay shares the test's thread, so RunUntil serves it along with the session and the
  // client.
  p2p::RelayServerStub relay(thread);
  networks_.AddNetwork("vtest0", "127.0.0.1", 8);
  allocator_->SetRelayHosts({"relay.test"});
  allocator_->SetRelayToken("token-1");
  OstinPortAllocatorSession session(
      allocator_.get(), "video", 1, "", "", allocator_->stun_hosts(),
      allocator_->relay_hosts(), allocator_->relay_token(),
      allocator_->agent(), &client_, listener_.NameOf(page_));
  struct Sink : public sig::has_slots<> {
    void OnCandidates(p2p::PortAllocatorSession*,
                      const std::vector<p2p::Candidate>& c) {
      // Adds up over several signals, since candidates may come in more than one batch.
      for (const p2p::Candidate& candidate : c)
        relays += candidate.type() == "relay";
    }
    int relays = 0;
  } sink;
  // Connected before gathering starts, so that no batch is missed.
  session.SignalCandidatesReady.connect(&sink, &Sink::OnCandidates);
  session.GetInitialPorts();
  session.StartGettingPorts();
  RunUntil([&] { return page_->sent.size() == 1; });
  ASSERT_EQ(1u, page_->sent.size());
  // The stub's port is known only at run time and is spliced into the body. The raw strings keep
  // \r\n as JSON escapes, which become line ends when the message is parsed.
  Answer(0, R"(, {"error": 0}, "HTTP/1.1 200 OK\r\n\r\n", "relay.ip=127.0.0.1\r\nrelay.udp_port=)" +
                std::to_string(relay.udp_address().port()) + R"(\r\n"])");
  RunUntil([&] { return sink.relays > 0; });
  EXPECT_GT(sink.relays, 0);
  session.StopGettingPorts();
}

}  // namespace
}  // namespace ostin
