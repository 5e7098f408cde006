/*
 * Drives the client against a scripted pool and checks what goes over the wire and how each
 * transaction ends. Each Reply queued in a ScriptedPool becomes one ScriptedHttpStream, whose
 * written bytes land in requests when the client returns it, so retries and redirects can be
 * counted. The streams are open from the start, so start() usually runs to the end before it
 * returns; only the host name test has to pump messages. A second group calls the cache rules
 * directly, and the last fixture attaches a DiskCache in a temporary folder.
 */
#include "vesk/base/httpclient.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "vesk/base/diskcache.h"
#include "vesk/base/memorystream.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/socketpool.h"
#include "vesk/base/thread.h"

namespace vesk_base {
namespace {

using testing_util::LogCapture;

// One connection of the scripted pool: collects what the client writes and
// answers with a canned reply, optionally followed by a reset.
class ScriptedHttpStream : public StreamInterface {
 public:
  ScriptedHttpStream(const std::string& reply, bool reset, size_t split)
      : reply_(reply), reset_(reset), split_(split) {}
  StreamState GetState() const override { return state_; }
  StreamResult Read(void* buffer, size_t len, size_t* read,
                    int* error) override {
    // A used-up reply either fails like a reset socket or blocks. Blocking leaves the client
    // waiting in mid-transfer, which the reset() test needs.
    if (pos_ >= reply_.size()) {
      if (reset_) {
        state_ = SS_CLOSED;
        if (error) *error = WSAECONNRESET;
        return SR_ERROR;
      }
      return SR_BLOCK;  // a kept-alive connection with nothing more to say
    }
    // No single read crosses the split point.
    const size_t end = pos_ < split_ ? split_ : reply_.size();
    // With a split of 25 the first read gives at most 25 bytes; once pos_ has reached 25 the limit
    // becomes the end of the reply. A split of 0 never applies, as pos_ starts at 0.
    const size_t n = std::min(len, end - pos_);
    memcpy(buffer, reply_.data() + pos_, n);
    pos_ += n;
    if (read) *read = n;
    return SR_SUCCESS;
  }
  StreamResult Write(const void* data, size_t len, size_t* written,
                     int*) override {
    // Takes the whole buffer each time, so the client meets no partial or blocked writes here.
    written_.append(static_cast<const char*>(data), len);
    if (written) *written = len;
    return SR_SUCCESS;
  }
  void Close() override { state_ = SS_CLOSED; }
  const std::string& written() const { return written_; }

 private:
  std::string reply_;
  bool reset_;
  size_t split_;
  size_t pos_ = 0;
  StreamState state_ = SS_OPEN;
  std::string written_;
};

struct Reply {
  std::string text;   // what the server sends
  bool reset = false;  // then the connection is reset
  size_t split = 0;    // bytes delivered by the first read, 0: no split
};

// Hands out one scripted connection per request and keeps what was sent.
class ScriptedPool : public StreamPool {
 public:
  std::deque<Reply> replies;
  std::vector<std::string> requests;  // one per returned connection
  std::vector<SocketAddress> remotes;
  // Counts refused calls too, unlike requests, which grows only when a stream comes back.
  int asked = 0;

  StreamInterface* RequestConnectedStream(const SocketAddress& remote,
                                          int* error) override {
    ++asked;
    // An empty queue plays a pool that cannot connect. One test looks for the 99 in the log.
    if (replies.empty()) {
      if (error) *error = 99;
      return nullptr;
    }
    remotes.push_back(remote);
    // r refers into the deque, so the stream has to copy the text before pop_front() destroys the
    // element.
    const Reply& r = replies.front();
    out_.reset(new ScriptedHttpStream(r.text, r.reset, r.split));
    replies.pop_front();
    return out_.get();
  }
  void ReturnConnectedStream(StreamInterface* stream) override {
    // The client must give back the very stream it was lent, and its bytes are saved before the
    // stream is destroyed.
    EXPECT_EQ(out_.get(), stream);
    requests.push_back(out_->written());
    out_.reset();
  }

 private:
  // Owns the one connection handed out. The client has to return it before asking for another,
  // because the next request destroys the stream held here.
  std::unique_ptr<ScriptedHttpStream> out_;
};

// |headers| must be empty or end in a line break, because Content-Length is appended directly
// behind it. The length is taken from |body|, so the two cannot disagree.
std::string Response(int code, const std::string& headers,
                     const std::string& body) {
  return "HTTP/1.1 " + std::to_string(code) + " X\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Formats in UTC, as the literal GMT demands. The result has 29 characters in the C locale, well
// within the buffer.
std::string HttpDate(time_t t) {
  char buf[64];
  struct tm tm;
  gmtime_r(&t, &tm);
  strftime(buf, sizeof(buf), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::string FirstLine(const std::string& request) {
  return request.substr(0, request.find("\r\n"));
}

// The line breaks on both sides make this match a whole header line, so a longer value that only
// begins with the text does not pass.
bool HasHeaderLine(const std::string& request, const std::string& line) {
  return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

std::string Body(const std::string& request) {
  const size_t end = request.find("\r\n\r\n");
  return end == std::string::npos ? "" : request.substr(end + 4);
}

// A document that cannot be rewound.
class OneWayStream : public StreamAdapterInterface {
 public:
  explicit OneWayStream(const std::string& text)
      : StreamAdapterInterface(new MemoryStream(text.data(), text.size())) {}
  // Makes Rewindable() fail while reading still works, so the first sending succeeds and only a
  // second one is impossible.
  bool SetPosition(size_t) override { return false; }
};

// Listens to both client signals and keeps the last values along with a count of completions, so a
// test can tell one completion from none or two.
class Recorder : public sig::has_slots<> {
 public:
  explicit Recorder(HttpClient* c) {
    c->SignalHttpClientComplete.connect(this, &Recorder::OnComplete);
    c->SignalHeaderAvailable.connect(this, &Recorder::OnHeader);
  }
  void OnComplete(HttpClient*, HttpError e) {
    ++completions;
    error = e;
  }
  void OnHeader(HttpClient*, bool body, size_t size) {
    has_body = body;
    header_size = size;
  }
  int completions = 0;
  HttpError error = HE_NONE;
  bool has_body = false;
  // Starts at a value no test expects, so an announced size of 0 differs from no announcement at
  // all.
  size_t header_size = 12345;
};

class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() : client_("test-agent", &pool_), rec_(&client_) {}

  // An empty |body| attaches no document, which leaves it to start() to add Content-Length: 0. The
  // response gets a new MemoryStream each time, so an earlier body cannot show up in a later
  // check.
  void Request(HttpVerb verb, const std::string& path,
               const std::string& body = "") {
    client_.set_server(SocketAddress("127.0.0.1", 8080));
    client_.request().verb = verb;
    client_.request().path = path;
    if (!body.empty()) {
      client_.request().setContent("text/plain",
                                   new MemoryStream(body.data(), body.size()));
    }
    client_.response().document.reset(new MemoryStream);
  }
  // Relies on the document being the MemoryStream from Request(). While an entry is being written
  // to the cache a tap stands in its place, so this is for use after completion.
  std::string ResponseBody() {
    MemoryStream* m = static_cast<MemoryStream*>(
        client_.response().document.get());
    size_t size = 0;
    m->GetSize(&size);
    std::string out(size, '\0');
    m->SetPosition(0);
    m->ReadAll(&out[0], size, nullptr, nullptr);
    return out;
  }

  // Members are destroyed in reverse order, so client_ can still return a stream to pool_ from its
  // destructor.
  ScriptedPool pool_;
  HttpClient client_;
  Recorder rec_;
};

TEST_F(HttpClientTest, SimpleGetSendsTheUsualHeadersAndReadsTheBody) {
  pool_.replies.push_back({Response(200, "", "hello")});
  Request(HTTP_GET, "/index");
  client_.start();
  ASSERT_EQ(1, rec_.completions);
  EXPECT_EQ(HE_NONE, rec_.error);
  EXPECT_EQ(200u, client_.response().scode);
  EXPECT_EQ("hello", ResponseBody());
  EXPECT_TRUE(rec_.has_body);
  EXPECT_EQ(5u, rec_.header_size);
  ASSERT_EQ(1u, pool_.requests.size());
  const std::string& sent = pool_.requests[0];
  EXPECT_EQ("GET /index HTTP/1.1", FirstLine(sent));
  EXPECT_TRUE(HasHeaderLine(sent, "Host: 127.0.0.1:8080")) << sent;
  EXPECT_TRUE(HasHeaderLine(sent, "User-Agent: test-agent")) << sent;
  EXPECT_TRUE(HasHeaderLine(sent, "Connection: Keep-Alive")) << sent;
  EXPECT_TRUE(HasHeaderLine(sent, "Content-Length: 0")) << sent;
}

TEST_F(HttpClientTest, InterimResponsesAreSkipped) {
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  // The split ends the first read exactly after the interim response, so the final one is left for
  // the second receive that onHttpComplete starts.
  pool_.replies.push_back(
      {interim + Response(200, "", "final"), false, interim.size()});
  Request(HTTP_POST, "/form", "a=1");
  client_.start();
  ASSERT_EQ(1, rec_.completions);
  EXPECT_EQ(HE_NONE, rec_.error);
  EXPECT_EQ(200u, client_.response().scode);
  EXPECT_EQ("final", ResponseBody());
}

TEST_F(HttpClientTest, RequestsOfUnknownSizeAreNotStarted) {
  Request(HTTP_POST, "/up");
  client_.request().setHeader(HH_TRANSFER_ENCODING, "chunked");
  client_.start();
  // Zero calls show that the refusal comes before any connection is asked for; it raises no
  // completion either.
  EXPECT_EQ(0, pool_.asked);
  EXPECT_EQ(0, rec_.completions);
}

TEST_F(HttpClientTest, HeadAndBodilessStatusesAnnounceNoData) {
  // The 204 claims 7 bytes but sends none, so a client that believed the header would wait for
  // them and not complete.
  pool_.replies.push_back(
      {"HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n"});
  Request(HTTP_GET, "/nothing");
  client_.start();
  ASSERT_EQ(1, rec_.completions);
  EXPECT_EQ(HE_NONE, rec_.error);
  EXPECT_EQ(0u, rec_.header_size);
}

TEST_F(HttpClientTest, DocumentThatCannotReserveTheSizeOverflows) {
  class Tiny : public MemoryStream {
   public:
    // Refuses 4 bytes and more. The 8 bytes of "too long" therefore make OnHeaderAvailable return
    // HE_OVERFLOW.
    bool ReserveSize(size_t size) override { return size < 4; }
  };
  pool_.replies.push_back({Response(200, "", "too long")});
  Request(HTTP_GET, "/big");
  client_.response().document.reset(new Tiny);
  client_.start();
  ASSERT_EQ(1, rec_.completions);
  EXPECT_EQ(HE_OVERFLOW, rec_.error);
}

struct RedirectCase {
  HttpVerb verb;
  int code;
  HttpClient::RedirectAction action;
  bool follows;
  const char* second_line;  // request line of the follow-up
};

TEST_F(HttpClientTest, RedirectsFollowTheRules) {
  // The 302 rows for GET and POST differ only in the verb, which shows the default rule; 303
  // follows even for a POST because it becomes a GET.
  const RedirectCase cases[] = {
      {HTTP_GET, 302, HttpClient::REDIRECT_DEFAULT, true, "GET /next?q=1 HTTP/1.1"},
      {HTTP_HEAD, 301, HttpClient::REDIRECT_DEFAULT, true, "HEAD /next?q=1 HTTP/1.1"},
      {HTTP_GET, 302, HttpClient::REDIRECT_NEVER, false, ""},
      {HTTP_POST, 302, HttpClient::REDIRECT_DEFAULT, false, ""},
      {HTTP_POST, 307, HttpClient::REDIRECT_ALWAYS, true, "POST /next?q=1 HTTP/1.1"},
      {HTTP_POST, 303, HttpClient::REDIRECT_DEFAULT, true, "GET /next?q=1 HTTP/1.1"},
      {HTTP_POST, 303, HttpClient::REDIRECT_NEVER, false, ""},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(testing::Message() << ToString(c.verb) << " " << c.code
                                    << " action " << c.action);
    // A new pool and client for each row, since the redirect count and the rewritten request stay
    // with a client.
    ScriptedPool pool;
    HttpClient client("agent", &pool);
    Recorder rec(&client);
    pool.replies.push_back({Response(
        c.code, "Location: http://127.0.0.1:8081/next?q=1\r\n", "moved")});
    pool.replies.push_back({Response(200, "", "there")});
    client.set_redirect_action(c.action);
    client.set_server(SocketAddress("127.0.0.1", 8080));
    client.request().verb = c.verb;
    client.request().path = "/first";
    if (c.verb == HTTP_POST) {
      client.request().setContent("text/plain", new MemoryStream("data", 4));
    }
    client.start();
    ASSERT_EQ(1, rec.completions);
    EXPECT_EQ(HE_NONE, rec.error);
    // A redirect that is not followed is a successful result: HE_NONE, with its status and
    // Location left for the caller.
    if (!c.follows) {
      EXPECT_EQ(1u, pool.requests.size());
      EXPECT_EQ(static_cast<uint32_t>(c.code), client.response().scode);
      std::string location;
      EXPECT_TRUE(client.response().getHeader(HH_LOCATION, &location));
      continue;
    }
    ASSERT_EQ(2u, pool.requests.size());
    EXPECT_EQ(200u, client.response().scode);
    // The first request went to port 8080, so 8081 proves that the server changed and not just the
    // path.
    EXPECT_EQ(8081, pool.remotes[1].port());
    const std::string& second = pool.requests[1];
    EXPECT_EQ(c.second_line, FirstLine(second));
    EXPECT_TRUE(HasHeaderLine(second, "Host: 127.0.0.1:8081")) << second;
    // The GET that replaces the POST must carry neither the body nor its type.
    if (c.code == 303) {
      EXPECT_EQ("", Body(second));
      EXPECT_EQ(std::string::npos, second.find("Content-Type")) << second;
      EXPECT_FALSE(client.request().document);
    } else if (c.verb == HTTP_POST) {
      EXPECT_EQ("data", Body(second));  // rewound and sent again
    }
  }
}

TEST_F(HttpClientTest, SixthRedirectIsDeliveredAsTheResult) {
  // Seven replies for six connections: a client that went one too far would be given another
  // redirect and a seventh request would show, instead of the queue running dry.
  for (int i = 0; i < 7; ++i) {
    pool_.replies.push_back({Response(
        302, "Location: http://127.0.0.1:8080/r" + std::to_string(i) + "\r\n",
        "")});
  }
  Request(HTTP_GET, "/start");
  client_.start();
  ASSERT_EQ(1, rec_.completions);
  EXPECT_EQ(HE_NONE, rec_.error);
  EXPECT_EQ(302u, client_.response().scode);
  EXPECT_EQ(6u, pool_.requests.size());  // the first and five followed
  std::string location;
  client_.response().getHeader(HH_LOCATION, &location);
  // Numbering starts at 0, so r5 is the Location of the sixth reply, the one that was not
  // followed.
  EXPECT_EQ("http://127.0.0.1:8080/r5", location);
}

TEST_F(HttpClientTest, ARedirectWithoutAnAbsoluteLocationIsNotFollowed) {
  // The path has no host, so ShouldRedirect refuses it even though a GET would follow a 302 by
  // default.
  pool_.replies.push_back({Response(302, "Location: /relative\r\n", "")});
  Request(HTTP_GET, "/start");
  client_.start();
  ASSERT_EQ(1, rec_.completions);
  EXPECT_EQ(1u, pool_.requests.size());
  EXPECT_EQ(302u, client_.response().scode);
}

TEST_F(HttpClientTest, RedirectOfAOneWayDocumentFailsWithStreamError) {
  pool_.replies.push_back(
      {Response(307, "Location: http://127.0.0.1:8080/b\r\n", "")});
  Request(HTTP_POST, "/a");
  client_.request().setContent("text/plain", new OneWayStream("data"));
  // Needed because a 307 on a POST is not followed by default. The verb and body would be kept, so
  // the document has to be rewound, and that fails.
  client_.set_redirect_action(HttpClient::REDIRECT_ALWAYS);
  client_.start();
  ASSERT_EQ(1, rec_.completions);
  EXPECT_EQ(HE_STREAM, rec_.error);
}

struct ResetCase {
  int resets;        // connections reset before any response byte
  bool one_way;      // the request document cannot be rewound
  HttpError error;
  size_t connections;
};

TEST_F(HttpClientTest, ResetBeforeAnyResponseByteIsRetriedExactlyOnce) {
  // In the second row the first reset uses up the single retry, so the second one is reported. In
  // the third the rewind fails before another stream is requested, hence one connection and an
  // unused 200.
  const ResetCase cases[] = {
      {1, false, HE_NONE, 2},
      {2, false, HE_SOCKET_ERROR, 2},
      {1, true, HE_STREAM, 1},
  };
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resets << " resets, one way "
                                    << c.one_way);
    ScriptedPool pool;
    HttpClient client("agent", &pool);
    Recorder rec(&client);
    // An empty reply with reset fails on the first read, after the request was written, so the
    // response still has the status 500 that allows a retry.
    for (int i = 0; i < c.resets; ++i) pool.replies.push_back({"", true});
    pool.replies.push_back({Response(200, "", "ok")});
    client.set_server(SocketAddress("127.0.0.1", 8080));
    client.request().verb = HTTP_POST;
    client.request().path = "/submit";
    // Both arms of the conditional need a common pointer type, hence the cast on the first.
    client.request().setContent(
        "text/plain", c.one_way ? static_cast<StreamInterface*>(
                                      new OneWayStream("payload"))
                                : new MemoryStream("payload", 7));
    client.start();
    ASSERT_EQ(1, rec.completions);
    EXPECT_EQ(c.error, rec.error);
    EXPECT_EQ(c.connections, pool.requests.size());
    for (const std::string& sent : pool.requests) {
      EXPECT_EQ("payload", Body(sent));  // each attempt sends the whole body
    }
  }
}

// Both attempts fail inside connect() itself, so this also shows that a refusal by the pool takes
// the same retry path as a lost connection.
TEST_F(HttpClientTest, NoStreamFromThePoolIsAConnectFailure) {
  Request(HTTP_GET, "/x");
  LogCapture log(LS_ERROR);
  client_.start();
  ASSERT_EQ(1, rec_.completions);
  EXPECT_EQ(HE_CONNECT_FAILED, rec_.error);
  EXPECT_EQ(2, pool_.asked);  // one retry
  EXPECT_TRUE(log.Contains("RequestConnectedStream error: 99")) << log.text();
}

TEST_F(HttpClientTest, AHostNameIsResolvedBeforeConnecting) {
  // "localhost" comes from the hosts file: no query leaves the machine. The
  // resolver reports back through this thread's queue.
  PhysicalSocketServer ss;
  ScopedSocketServer scope(&ss);
  pool_.replies.push_back({Response(200, "", "named")});
  Request(HTTP_GET, "/x");
  // Replaces the numeric address that Request() set, together with its Host header.
  client_.set_server(SocketAddress("localhost", 8080));
  client_.start();
  // Bounded wait of at most 300 rounds of 10 ms, about 3 seconds, so a lost result fails the check
  // below instead of hanging the run.
  for (int i = 0; i < 300 && rec_.completions == 0; ++i)
    Thread::Current()->ProcessMessages(10);
  ASSERT_EQ(1, rec_.completions);
  EXPECT_EQ(HE_NONE, rec_.error);
  ASSERT_EQ(1u, pool_.remotes.size());
  // The pool is given the resolved address while Host keeps the name, because OnResolveResult
  // assigns server_ directly and does not go through set_server().
  EXPECT_EQ("127.0.0.1", pool_.remotes[0].ipaddr().ToString());
  EXPECT_EQ(8080, pool_.remotes[0].port());
  EXPECT_TRUE(HasHeaderLine(pool_.requests[0], "Host: localhost:8080"))
      << pool_.requests[0];
}

TEST_F(HttpClientTest, HttpsProxyGetsTheAbsoluteUriAndHttp10) {
  ProxyInfo proxy;
  proxy.type = PROXY_TYPE_HTTPS;
  proxy.address = SocketAddress("127.0.0.1", 3128);
  client_.set_proxy(proxy);
  pool_.replies.push_back({Response(200, "", "via proxy")});
  Request(HTTP_GET, "/path?x=1");
  client_.start();
  ASSERT_EQ(1, rec_.completions);
  ASSERT_EQ(1u, pool_.requests.size());
  const std::string& sent = pool_.requests[0];
  // The caller gave only a path; start() built the absolute form from it and the Host header.
  EXPECT_EQ("GET http://127.0.0.1:8080/path?x=1 HTTP/1.0", FirstLine(sent));
  EXPECT_TRUE(HasHeaderLine(sent, "Proxy-Connection: Keep-Alive")) << sent;
  // The line break in the search text keeps Proxy-Connection, which contains the same word, from
  // matching.
  EXPECT_EQ(std::string::npos, sent.find("\r\nConnection:")) << sent;
}

TEST_F(HttpClientTest, ProxyAuthenticationChallenges) {
  ProxyInfo proxy;
  proxy.type = PROXY_TYPE_HTTPS;
  proxy.address = SocketAddress("127.0.0.1", 3128);
  proxy.username = "user";
  proxy.password = testing_util::Password("pw");
  client_.set_proxy(proxy);

  {  // Only an unsupported scheme: the 407 is the result.
    pool_.replies.push_back({Response(
        407, "Proxy-Authenticate: Bearer\r\n", "denied")});
    Request(HTTP_GET, "/a");
    LogCapture log(LS_INFO);
    client_.start();
    ASSERT_EQ(1, rec_.completions);
    // A 407 that cannot be answered is an ordinary result and not a transport error.
    EXPECT_EQ(HE_NONE, rec_.error);
    EXPECT_EQ(407u, client_.response().scode);
    EXPECT_EQ(1u, pool_.requests.size());
    EXPECT_TRUE(log.Contains("Ignoring Proxy-Authenticate: Bearer"))
        << log.text();
  }
  {  // Unsupported first, then Basic: answered and sent again.
    pool_.replies.push_back({Response(
        407,
        "Proxy-Authenticate: Bearer\r\n"
        "Proxy-Authenticate: Basic realm=\"r\"\r\n",
        "denied")});
    pool_.replies.push_back({Response(200, "", "welcome")});
    // start() does not empty the response itself, so the 407 and its headers from the block above
    // have to be cleared here.
    client_.response().clear(true);
    Request(HTTP_GET, "/b");
    client_.start();
    ASSERT_EQ(2, rec_.completions);
    EXPECT_EQ(HE_NONE, rec_.error);
    EXPECT_EQ(200u, client_.response().scode);
    // Pool and client are shared with the block above: one request from there, then the challenged
    // one and its repeat.
    ASSERT_EQ(3u, pool_.requests.size());
    EXPECT_TRUE(HasHeaderLine(pool_.requests[2],
                              "Proxy-Authorization: Basic dXNlcjpwdw=="))
        << pool_.requests[2];
  }
}

TEST_F(HttpClientTest, ResetDropsTheTransferAndTheRequest) {
  // Promises 100 bytes and delivers 4, then blocks, so the transfer is still open when reset() is
  // called.
  pool_.replies.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart"});
  Request(HTTP_GET, "/slow");
  client_.start();
  EXPECT_EQ(0, rec_.completions);  // waiting for the rest of the body
  client_.reset();
  ASSERT_EQ(1, rec_.completions);
  EXPECT_EQ(HE_OPERATION_CANCELLED, rec_.error);
  EXPECT_TRUE(client_.request().path.empty());
  EXPECT_FALSE(client_.request().getHeader(HH_HOST, nullptr));
  // The status of a cleared response, which onHttpComplete reads as no answer received.
  EXPECT_EQ(500u, client_.response().scode);
  EXPECT_EQ(1u, pool_.requests.size());  // the stream went back
}

// ---------------------------------------------------------------------------
// Cache rules

struct ShouldCacheCase {
  HttpVerb verb;
  const char* path;
  uint32_t code;
  const char* headers;  // "Name: value\n" lines of the response
  bool cache;
};

// Each line needs a colon followed by a space, as the value is taken from two characters after the
// colon. An empty text adds nothing, and the last line may lack its newline.
void AddHeaders(HttpData* data, const std::string& lines) {
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    const size_t colon = line.find(": ");
    data->changeHeader(line.substr(0, colon), line.substr(colon + 2),
                       COMBINE_NEW_LINE);
    start = end + 1;
  }
}

TEST(HttpCacheRulesTest, ShouldCache) {
  // The rows for 404 and /a?q show Expires lifting a refusal, and the last two show public doing
  // the same, even for a POST with status 500. The row with public and no-store settles which of
  // them wins.
  const ShouldCacheCase cases[] = {
      {HTTP_GET, "/a", 200, "", true},
      {HTTP_HEAD, "/a", 200, "", true},
      {HTTP_POST, "/a", 200, "", false},
      {HTTP_GET, "/a", 404, "", false},
      {HTTP_GET, "/a", 404, "Expires: Thu, 01 Jan 2026 00:00:00 GMT", true},
      {HTTP_GET, "/a?q", 200, "", false},
      {HTTP_GET, "/a?q", 200, "Expires: Thu, 01 Jan 2026 00:00:00 GMT", true},
      {HTTP_GET, "/a", 206, "Content-Range: bytes 0-1/2", false},
      {HTTP_GET, "/a", 200, "Cache-Control: no-store", false},
      {HTTP_GET, "/a", 200, "Cache-Control: public, no-store", false},
      {HTTP_GET, "/a?q", 200, "Cache-Control: public", true},
      {HTTP_POST, "/a", 500, "Cache-Control: max-age=5, public", true},
  };
  for (const ShouldCacheCase& c : cases) {
    HttpTransaction t;
    t.request.verb = c.verb;
    t.request.path = c.path;
    t.response.scode = c.code;
    AddHeaders(&t.response, c.headers);
    EXPECT_EQ(c.cache, HttpShouldCache(t))
        << ToString(c.verb) << " " << c.path << " " << c.code << " "
        << c.headers;
  }
}

struct FreshnessCase {
  const char* headers;  // times are offsets from |kDate| in {}
  HttpCacheState state;
};

TEST(HttpCacheRulesTest, Freshness) {
  // Fixed times instead of the clock keep the rows that sit exactly on a limit from depending on
  // how fast the test runs.
  const time_t date = 1700000000;
  const time_t now = date + 100;  // 100 s after the response
  const std::string d = HttpDate(date);
  struct Case {
    std::string headers;
    HttpCacheState state;
  };
  // The rows lie around an age of 100: max-age=101 is fresh, 100 is not. Age: 60 makes it 160,
  // past 150, while -60 counts as 0 and 6x0 is ignored. A change 900 seconds back gives a lifetime
  // of only 90.
  const Case cases[] = {
      {"", HCS_NONE},
      {"Date: garbage", HCS_NONE},
      {"Date: " + d, HCS_STALE},
      {"Date: " + d + "\nCache-Control: max-age=101", HCS_FRESH},
      {"Date: " + d + "\nCache-Control: max-age=100", HCS_STALE},
      {"Date: " + d + "\nCache-Control: max-age=150\nAge: 60", HCS_STALE},
      {"Date: " + d + "\nCache-Control: max-age=150\nAge: -60", HCS_FRESH},
      {"Date: " + d + "\nCache-Control: max-age=150\nAge: 6x0", HCS_FRESH},
      {"Date: " + d + "\nExpires: " + HttpDate(date + 200), HCS_FRESH},
      {"Date: " + d + "\nExpires: " + HttpDate(date + 50), HCS_STALE},
      // max-age wins over Expires.
      {"Date: " + d + "\nCache-Control: max-age=10\nExpires: " +
           HttpDate(date + 500),
       HCS_STALE},
      // A tenth of the time since the last change: 2000 s -> 200 s.
      {"Date: " + d + "\nLast-Modified: " + HttpDate(now - 2000), HCS_FRESH},
      {"Date: " + d + "\nLast-Modified: " + HttpDate(now - 900), HCS_STALE},
  };
  for (const Case& c : cases) {
    HttpTransaction t;
    if (!c.headers.empty()) AddHeaders(&t.response, c.headers);
    EXPECT_EQ(c.state, HttpGetCacheState(t, now)) << c.headers;
  }
}

TEST(HttpCacheRulesTest, Validators) {
  const time_t date = 1700000000;
  const std::string d = HttpDate(date);
  struct Case {
    std::string headers;
    HttpValidatorStrength strength;
  };
  // The gap between change and Date has to exceed 60 seconds, so 60 is weak and 61 strong. The
  // last row has no Date, so even 600 seconds do not help.
  const Case cases[] = {
      {"", HVS_NONE},
      {"ETag: \"abc\"", HVS_STRONG},
      {"ETag: W/\"abc\"", HVS_WEAK},
      {"ETag: w/\"abc\"", HVS_WEAK},
      {"Date: " + d + "\nLast-Modified: " + HttpDate(date - 60), HVS_WEAK},
      {"Date: " + d + "\nLast-Modified: " + HttpDate(date - 61), HVS_STRONG},
      {"Last-Modified: " + HttpDate(date - 600), HVS_WEAK},
  };
  for (const Case& c : cases) {
    HttpResponseData response;
    if (!c.headers.empty()) AddHeaders(&response, c.headers);
    EXPECT_EQ(c.strength, HttpResponseValidatorLevel(response)) << c.headers;
  }
  HttpRequestData request;
  EXPECT_EQ(HVS_WEAK, HttpRequestValidatorLevel(request));
  request.setHeader(HH_RANGE, "bytes=0-1");
  EXPECT_EQ(HVS_STRONG, HttpRequestValidatorLevel(request));
  // Range is taken off again so that the verb alone accounts for the strong level below.
  request.removeHeader(HH_RANGE);
  request.verb = HTTP_HEAD;
  EXPECT_EQ(HVS_STRONG, HttpRequestValidatorLevel(request));
}

TEST(HttpCacheRulesTest, CacheHeadersRoundTripWithoutHopByHopLines) {
  HttpResponseData out;
  AddHeaders(&out,
             "Content-Type: text/plain\nConnection: close\nX-Own: a b\n"
             "Transfer-Encoding: chunked\nETag: \"v\"");
  std::string text;
  StringStream sink(text);
  ASSERT_EQ(HE_NONE, HttpWriteCacheHeaders(&out, &sink, nullptr));
  EXPECT_EQ(std::string::npos, text.find("Connection")) << text;
  EXPECT_EQ(std::string::npos, text.find("Transfer-Encoding")) << text;

  LogCapture log(LS_WARNING);
  // |text| already ends with the empty line, so the After header lies beyond it. The junk goes in
  // front to show that reading carries on after a bad line.
  std::string stored = "  Junk line\r\n" + text + "After: end\r\n";
  StringStream source(static_cast<const std::string&>(stored));
  HttpResponseData in;
  ASSERT_EQ(HE_NONE, HttpReadCacheHeaders(&source, &in, COMBINE_REPLACE));
  EXPECT_TRUE(log.Contains("vesk_base::HttpReadCacheHeaders: Malformed cache header"))
      << log.text();
  std::string value;
  EXPECT_TRUE(in.getHeader("X-Own", &value));
  EXPECT_EQ("a b", value);
  EXPECT_TRUE(in.getHeader(HH_ETAG, &value));
  EXPECT_EQ("\"v\"", value);
  EXPECT_FALSE(in.getHeader("After", nullptr));  // past the empty line
}

// The client with a cache attached: stored, served fresh, revalidated.
class HttpClientCacheTest : public HttpClientTest {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it must be writable and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/vesk-httpcache-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    folder_ = std::string(tmpl) + "/";
    ASSERT_TRUE(cache_.Initialize(folder_, 1 << 20));
    client_.set_cache(&cache_);
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so the cache files have to go first.
    cache_.Purge();
    rmdir(folder_.c_str());
  }
  // Both halves of the transaction are cleared because the client lives on between fetches; an
  // If-None-Match left by an earlier validation would otherwise be sent again.
  void Fetch(const std::string& path) {
    client_.response().clear(true);
    client_.request().clear(true);
    Request(HTTP_GET, path);
    client_.start();
  }

  std::string folder_;
  DiskCache cache_;
};

TEST_F(HttpClientCacheTest, FreshEntryIsServedWithoutTheNetwork) {
  // A Date of now with an hour of lifetime keeps the entry fresh however slowly the test runs.
  pool_.replies.push_back({Response(
      200, "Date: " + HttpDate(time(nullptr)) + "\r\nCache-Control: max-age=3600\r\n",
      "cached body")});
  Fetch("/doc");
  ASSERT_EQ(1, rec_.completions);
  EXPECT_EQ("cached body", ResponseBody());
  EXPECT_TRUE(cache_.HasResource("GET_http://127.0.0.1:8080/doc"));

  Fetch("/doc");
  ASSERT_EQ(2, rec_.completions);
  EXPECT_EQ(HE_NONE, rec_.error);
  // Still the one call from the first fetch. The queue is empty by now, so a second trip to the
  // network would also have failed.
  EXPECT_EQ(1, pool_.asked);
  EXPECT_EQ(200u, client_.response().scode);
  EXPECT_EQ("cached body", ResponseBody());
}

TEST_F(HttpClientCacheTest, StaleEntryIsValidatedAndNotModifiedUsesTheCopy) {
  // An age of 1000 seconds against max-age=10 makes the entry stale as soon as it is stored, and
  // the ETag gives PrepareValidate something to send.
  const time_t old = time(nullptr) - 1000;
  pool_.replies.push_back({Response(
      200, "Date: " + HttpDate(old) + "\r\nCache-Control: max-age=10\r\nETag: \"v1\"\r\n",
      "first copy")});
  Fetch("/doc");
  ASSERT_EQ(1, rec_.completions);

  pool_.replies.push_back(
      {"HTTP/1.1 304 Not Modified\r\nDate: " + HttpDate(time(nullptr)) +
       "\r\n\r\n"});
  Fetch("/doc");
  ASSERT_EQ(2, rec_.completions);
  EXPECT_EQ(HE_NONE, rec_.error);
  ASSERT_EQ(2u, pool_.requests.size());
  EXPECT_TRUE(HasHeaderLine(pool_.requests[1], "If-None-Match: \"v1\""))
      << pool_.requests[1];
  // The 304 brought no body, so this text can only come from the stored copy.
  EXPECT_EQ("first copy", ResponseBody());

  // A changed document replaces the entry.
  pool_.replies.push_back({Response(
      200, "Date: " + HttpDate(time(nullptr)) + "\r\nCache-Control: max-age=3600\r\n",
      "second copy")});
  client_.response().clear(true);
  Fetch("/doc");  // not fresh: goes to the network again
  EXPECT_EQ("second copy", ResponseBody());
  Fetch("/doc");
  // Three calls for four fetches: one stores, one validates, one replaces, and the last is served
  // from the new entry.
  EXPECT_EQ(3, pool_.asked);
  EXPECT_EQ("second copy", ResponseBody());
}

}  // namespace
}  // namespace vesk_base
