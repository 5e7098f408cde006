/*
 * Checks the pool first against fake sockets, where the test decides when a connect succeeds or
 * fails, and then against real loopback connections. The fakes count connects and closes, which
 * shows whether a request reused the connection or made a new one. Log lines are compared as well,
 * since they name the path taken. The last test runs server, pool and HTTP client on one thread,
 * so its I/O moves only while the socket server is pumped.
 */
#include "vesk/base/socketpool.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "vesk/base/httpbase.h"
#include "vesk/base/memorystream.h"
#include "vesk/base/physicalsocketserver.h"
#include "vesk/base/socketadapters_testutil.h"

namespace vesk_base {
namespace {

using testing_util::FakeAsyncSocket;
using testing_util::LogCapture;

// A fake socket whose Connect can be made to fail at once. With connect_error at 0 it behaves like
// its base class.
class ConnectFailSocket : public FakeAsyncSocket {
 public:
  int Connect(const SocketAddress& addr) override {
    if (connect_error == 0) return FakeAsyncSocket::Connect(addr);
    ++connects;
    // Stored before returning -1, because the pool asks the socket for its error right after a
    // failed Connect.
    error = connect_error;
    return -1;
  }
  int connect_error = 0;
};

// Hands out fake sockets and records the families asked for. The pool's stream owns each socket,
// so last may be used only while that pool is alive.
class FakeFactory : public SocketFactory {
 public:
  Socket* CreateSocket(int, int) override { return nullptr; }
  Socket* CreateSocket(int) override { return nullptr; }
  AsyncSocket* CreateAsyncSocket(int type) override {
    return CreateAsyncSocket(kAfInet, type);
  }
  AsyncSocket* CreateAsyncSocket(int family, int type) override {
    // Recorded before the refusal below, so a failed creation is counted too.
    families.push_back(family);
    EXPECT_EQ(SOCK_STREAM, type);
    if (fail) return nullptr;
    last = new ConnectFailSocket;
    return last;
  }
  bool fail = false;
  std::vector<int> families;
  ConnectFailSocket* last = nullptr;
};

// Log lines start with the full name of the logging method, so these prefixes tie each expected
// text to the method that wrote it.
const char kPrefix[] = "vesk_base::ReuseSocketPool::RequestConnectedStream: ";
const char kWatchPrefix[] = "vesk_base::ReuseSocketPool::OnStreamEvent: ";

TEST(ReuseSocketPoolTest, ReusesOneConnectionToTheSameAddress) {
  FakeFactory factory;
  ReuseSocketPool pool(&factory);
  const SocketAddress server("10.1.2.3", 80);
  LogCapture log(LS_VERBOSE);

  // A value the pool does not use, so that the 0 stored on success is noticed.
  int error = 99;
  StreamInterface* stream = pool.RequestConnectedStream(server, &error);
  ASSERT_NE(nullptr, stream);
  EXPECT_EQ(0, error);
  EXPECT_EQ(SS_OPENING, stream->GetState());
  ConnectFailSocket* socket = factory.last;
  EXPECT_EQ(1, socket->connects);
  EXPECT_EQ(server, socket->remote);
  // Without this the stream would stay in SS_OPENING, and the next request would reconnect instead
  // of reusing it.
  socket->Connected();
  // The first request already called Close() before connecting, so later checks count from here
  // and not from zero.
  const int closes = socket->closes;

  // Only one stream is out at a time.
  EXPECT_EQ(nullptr, pool.RequestConnectedStream(server, &error));
  EXPECT_EQ(-1, error);

  pool.ReturnConnectedStream(stream);
  // A reuse shows as the same pointer with the connect and close counts unchanged.
  EXPECT_EQ(stream, pool.RequestConnectedStream(server, &error));
  EXPECT_EQ(0, error);
  EXPECT_EQ(1, socket->connects);
  EXPECT_EQ(closes, socket->closes);
  EXPECT_EQ(1u, factory.families.size());
  EXPECT_EQ(1u, log.Count(std::string(kPrefix) + "Creating new socket"));
  EXPECT_EQ(1u, log.Count(std::string(kPrefix) +
                          "Opening connection to: 10.1.2.3:80"));
  EXPECT_EQ(1u, log.Count(std::string(kPrefix) +
                          "Reusing connection to: 10.1.2.3:80"));

  // Another address: the same stream object, closed and reconnected.
  pool.ReturnConnectedStream(stream);
  const SocketAddress other("10.1.2.4", 8080);
  EXPECT_EQ(stream, pool.RequestConnectedStream(other, nullptr));
  // The reconnect costs one more close and one more connect, but no new socket: the factory has
  // still been asked just once.
  EXPECT_EQ(closes + 1, socket->closes);
  EXPECT_EQ(2, socket->connects);
  EXPECT_EQ(other, socket->remote);
  EXPECT_EQ(1u, factory.families.size());
}

TEST(ReuseSocketPoolTest, WatchesTheIdleConnection) {
  struct Case {
    const char* name;
    int events;
    int error;
    bool kept;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"writable", SE_WRITE, 0, true,
       "Pooled Socket unexpectedly writable: ignoring"},
      {"readable", SE_READ, 0, false,
       "Pooled Socket unexpectedly readable: closing"},
      {"peer_closed", SE_CLOSE, WSAECONNRESET, false,
       "Connection closed with error: 10054"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFactory factory;
    ReuseSocketPool pool(&factory);
    const SocketAddress server("127.0.0.1", 8000);
    StreamInterface* stream = pool.RequestConnectedStream(server, nullptr);
    ASSERT_NE(nullptr, stream);
    ConnectFailSocket* socket = factory.last;
    socket->Connected();
    const int closes = socket->closes;

    // Events while checked out belong to the user, not the pool.
    stream->SignalEvent(stream, SE_READ, 0);
    EXPECT_EQ(closes, socket->closes);

    pool.ReturnConnectedStream(stream);
    // Created after the return, so the capture holds no lines from the first request.
    LogCapture log(LS_VERBOSE);
    stream->SignalEvent(stream, c.events, c.error);
    EXPECT_TRUE(log.Contains(std::string(kWatchPrefix) + c.line)) << log.text();
    EXPECT_EQ(closes + (c.kept ? 0 : 1), socket->closes);

    // The next request reuses or reconnects transparently.
    EXPECT_EQ(stream, pool.RequestConnectedStream(server, nullptr));
    // A kept connection stays at one connect; a closed one needs a second, and the caller sees the
    // same stream pointer either way.
    EXPECT_EQ(c.kept ? 1 : 2, socket->connects);
  }
}

TEST(ReuseSocketPoolTest, Failures) {
  FakeFactory factory;
  ReuseSocketPool pool(&factory);
  int error = 0;

  // No socket exists in this case to ask for an error, so the pool reports -1.
  factory.fail = true;
  EXPECT_EQ(nullptr,
            pool.RequestConnectedStream(SocketAddress("1.2.3.4", 1), &error));
  EXPECT_EQ(-1, error);

  // A connect that fails at once; the stream stays for the next request.
  factory.fail = false;
  StreamInterface* first =
      pool.RequestConnectedStream(SocketAddress("1.2.3.4", 1), &error);
  ASSERT_NE(nullptr, first);
  ConnectFailSocket* socket = factory.last;
  pool.ReturnConnectedStream(first);
  socket->connect_error = WSAENETUNREACH;
  // A failed request does not check the stream out, which is why the next one may follow without a
  // return in between.
  EXPECT_EQ(nullptr,
            pool.RequestConnectedStream(SocketAddress("1.2.3.5", 1), &error));
  EXPECT_EQ(WSAENETUNREACH, error);
  socket->connect_error = 0;
  EXPECT_EQ(first,
            pool.RequestConnectedStream(SocketAddress("1.2.3.5", 1), &error));
  EXPECT_EQ(0, error);
  EXPECT_EQ(2u, factory.families.size());  // the failed creation + one

  // A foreign stream handed back is not taken.
  MemoryStream foreign;
  // The pool's own stream is still out at this point. Accepting the foreign one would mark the
  // pool free, and the request below would succeed.
  pool.ReturnConnectedStream(&foreign);
  EXPECT_EQ(nullptr,
            pool.RequestConnectedStream(SocketAddress("1.2.3.5", 1), &error));
}

TEST(ReuseSocketPoolTest, SocketFamilyFollowsTheAddress) {
  const struct {
    SocketAddress remote;
    int family;
  } cases[] = {
      {SocketAddress("127.0.0.1", 80), kAfInet},
      {SocketAddress("::1", 80), kAfInet6},
      {SocketAddress("unresolved.test", 80), kAfInet},
  };
  for (const auto& c : cases) {
    FakeFactory factory;
    // A new pool for each row, because a pool asks the factory for a socket only until it has one.
    ReuseSocketPool pool(&factory);
    ASSERT_NE(nullptr, pool.RequestConnectedStream(c.remote, nullptr));
    EXPECT_EQ((std::vector<int>{c.family}), factory.families)
        << c.remote.ToString();
  }
}

// A loopback HTTP server on the test's thread: answers every request on a
// connection with a fixed response and counts the connections.
class LoopbackServer : public sig::has_slots<> {
 public:
  explicit LoopbackServer(PhysicalSocketServer* ss)
      : listener_(ss->CreateAsyncSocket(SOCK_STREAM)) {
    // Port 0 lets the system choose a free port; address() reads back the one it chose.
    EXPECT_EQ(0, listener_->Bind(SocketAddress("127.0.0.1", 0)));
    EXPECT_EQ(0, listener_->Listen(5));
    listener_->SignalReadEvent.connect(this, &LoopbackServer::OnAccept);
  }
  SocketAddress address() const { return listener_->GetLocalAddress(); }
  void CloseClients() {
    // Closes the sockets but keeps the entries, so the indexes shared with pending_ stay valid.
    for (auto& c : clients_) c->Close();
  }
  int accepts = 0;
  int requests = 0;

 private:
  void OnAccept(AsyncSocket* listener) {
    AsyncSocket* s = listener->Accept(nullptr);
    if (!s) return;
    ++accepts;
    s->SignalReadEvent.connect(this, &LoopbackServer::OnRead);
    // clients_ and pending_ grow together: the same index gives a connection and its unread text.
    // OnRead() relies on this and on every connected socket being listed.
    clients_.emplace_back(s);
    pending_.emplace_back();
  }
  void OnRead(AsyncSocket* s) {
    size_t index = 0;
    while (clients_[index].get() != s) ++index;
    char buf[4096];
    int n;
    while ((n = s->Recv(buf, sizeof(buf))) > 0) pending_[index].append(buf, n);
    size_t end;
    // A request ends at the blank line, so this counts only requests without a body. The loop
    // handles several that arrive in one read, and an incomplete one waits in pending_ for more
    // data.
    while ((end = pending_[index].find("\r\n\r\n")) != std::string::npos) {
      pending_[index].erase(0, end + 4);
      ++requests;
      const std::string response =
          "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
      s->Send(response.data(), response.size());
    }
  }
  std::unique_ptr<AsyncSocket> listener_;
  std::vector<std::unique_ptr<AsyncSocket>> clients_;
  std::vector<std::string> pending_;
};

// Counts completions, so that a test can pump until a given step of an exchange is done.
class CompletionNotify : public IHttpNotify {
 public:
  HttpError onHttpHeaderComplete(bool, uint32_t&) override { return HE_NONE; }
  void onHttpComplete(HttpMode, HttpError error) override {
    ++completes;
    last_error = error;
  }
  void onHttpClosed(HttpError) override {}
  int completes = 0;
  HttpError last_error = HE_NONE;
};

TEST(ReuseSocketPoolTest, RealConnectionCarriesRequestsAndReconnects) {
  // Declared first so that it is destroyed last, after the pool and the server whose sockets it
  // created.
  PhysicalSocketServer ss;
  LoopbackServer server(&ss);
  ReuseSocketPool pool(&ss);

  StreamInterface* pooled = nullptr;
  // One GET through the pool; true when it got the body.
  auto fetch = [&](bool expect_reuse) {
    int error = -5;
    StreamInterface* stream =
        pool.RequestConnectedStream(server.address(), &error);
    EXPECT_EQ(0, error);
    if (!stream) return false;
    pooled = stream;
    EXPECT_EQ(expect_reuse ? SS_OPEN : SS_OPENING, stream->GetState());
    HttpBase http;
    CompletionNotify notify;
    http.notify(&notify);
    EXPECT_TRUE(http.attach(stream));
    // Attaching to a stream that is still opening reports a completion once it is connected. An
    // open stream skips that wait, so the count is set to 1 by hand and the later steps end at 2
    // and 3 in both cases.
    if (!expect_reuse) {
      EXPECT_TRUE(testing_util::PumpUntil(
          &ss, [&] { return notify.completes == 1; }));
    } else {
      notify.completes = 1;
    }
    HttpRequestData request;
    request.path = "/";
    request.setHeader(HH_HOST, "127.0.0.1");
    http.send(&request);
    EXPECT_TRUE(testing_util::PumpUntil(
        &ss, [&] { return notify.completes == 2; }));
    HttpResponseData response;
    // The response document owns this stream; the raw pointer is good for reading the body until
    // the response goes out of scope.
    auto* body = new MemoryStream;
    response.document.reset(body);
    http.recv(&response);
    EXPECT_TRUE(testing_util::PumpUntil(
        &ss, [&] { return notify.completes == 3; }));
    EXPECT_EQ(HE_NONE, notify.last_error);
    size_t size = 0;
    body->GetSize(&size);
    std::string text(body->GetBuffer(), size);
    // The HTTP object is local to this call, so it has to let go of the stream before the pool
    // takes it back.
    EXPECT_EQ(stream, http.detach());
    pool.ReturnConnectedStream(stream);
    return text == "hello";
  };

  EXPECT_TRUE(fetch(false));
  EXPECT_TRUE(fetch(true));
  EXPECT_EQ(1, server.accepts);
  EXPECT_EQ(2, server.requests);

  // The server drops the idle connection; the pool notices and the next
  // request reconnects.
  server.CloseClients();
  // The close reaches the pool's watcher only while events are pumped. The pointer is still valid,
  // since the pool keeps the stream object after closing it.
  EXPECT_TRUE(testing_util::PumpUntil(
      &ss, [&] { return pooled->GetState() == SS_CLOSED; }));
  EXPECT_TRUE(fetch(false));
  // Three requests over two connections: the first two shared one, the third needed its own.
  EXPECT_EQ(2, server.accepts);
  EXPECT_EQ(3, server.requests);
}

}  // namespace
}  // namespace vesk_base
