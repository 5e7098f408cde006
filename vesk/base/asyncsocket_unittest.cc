/*
 * Checks the adapter against an inner socket with fixed answers and a sink that logs each signal
 * with its sender. One test sends calls down and signals up through a plain adapter; the other
 * overrides a handler and shows that the override replaces the re-emit. The adapter owns the inner
 * socket, so its deletion is observed through a flag outside it.
 */
#include "vesk/base/asyncsocket.h"

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"

namespace vesk_base {
namespace {

// A socket whose results are scripted and whose deletion is observable.
class ScriptedSocket : public AsyncSocket {
 public:
  // |deleted| must outlive the socket, as the destructor writes through it.
  explicit ScriptedSocket(bool* deleted) : deleted_(deleted) {}
  ~ScriptedSocket() override { *deleted_ = true; }

  SocketAddress GetLocalAddress() const override { return SocketAddress("10.0.0.1", 1); }
  SocketAddress GetRemoteAddress() const override { return SocketAddress("10.0.0.2", 2); }
  // The result depends on the port, which shows that the address got through: 9 gives 0, 8 gives
  // -1.
  int Bind(const SocketAddress& addr) override { return addr.port() == 9 ? 0 : -1; }
  int Connect(const SocketAddress&) override { return 0; }
  int Send(const void*, size_t cb) override { return static_cast<int>(cb); }
  int SendTo(const void*, size_t cb, const SocketAddress&) override {
    // One less than Send returns, so a SendTo wrongly forwarded to Send would show: 5 bytes give 4
    // here and 5 there.
    return static_cast<int>(cb) - 1;
  }
  int Recv(void*, size_t) override {
    // Sets an error along with the -1, so that the test can read it back through the adapter's
    // GetError.
    error_ = WSAEWOULDBLOCK;
    return -1;
  }
  int RecvFrom(void*, size_t, SocketAddress*) override { return -1; }
  int Listen(int backlog) override { return backlog; }
  AsyncSocket* Accept(SocketAddress*) override { return nullptr; }
  int Close() override { return 0; }
  int GetError() const override { return error_; }
  void SetError(int error) override { error_ = error; }
  ConnState GetState() const override { return CS_CONNECTING; }
  int EstimateMTU(uint16_t* mtu) override {
    *mtu = 1492;
    return 0;
  }
  int GetOption(Option, int* value) override {
    *value = 42;
    return 0;
  }
  int SetOption(Option opt, int) override { return opt == OPT_NODELAY ? 0 : -1; }

 private:
  bool* deleted_;
  int error_ = 0;
};

// Logs each signal as a letter in |kinds| (r read, w write, c connect, x close), with its sender
// at the same index of |senders|.
class Sink : public sig::has_slots<> {
 public:
  void Attach(AsyncSocket* s) {
    s->SignalReadEvent.connect(this, &Sink::OnRead);
    s->SignalWriteEvent.connect(this, &Sink::OnWrite);
    s->SignalConnectEvent.connect(this, &Sink::OnConnect);
    s->SignalCloseEvent.connect(this, &Sink::OnClose);
  }
  void OnRead(AsyncSocket* s) { senders.push_back(s), kinds.push_back('r'); }
  void OnWrite(AsyncSocket* s) { senders.push_back(s), kinds.push_back('w'); }
  void OnConnect(AsyncSocket* s) { senders.push_back(s), kinds.push_back('c'); }
  void OnClose(AsyncSocket* s, int err) {
    senders.push_back(s), kinds.push_back('x');
    close_error = err;
  }
  std::vector<AsyncSocket*> senders;
  std::string kinds;
  int close_error = 0;
};

TEST(AsyncSocketAdapterTest, ForwardsOperationsAndReEmitsAsItself) {
  bool deleted = false;
  auto* inner = new ScriptedSocket(&deleted);
  {
    // Lives in a block of its own so that its destructor has run before |deleted| is checked at
    // the end.
    AsyncSocketAdapter adapter(inner);
    EXPECT_EQ("10.0.0.1:1", adapter.GetLocalAddress().ToString());
    EXPECT_EQ("10.0.0.2:2", adapter.GetRemoteAddress().ToString());
    EXPECT_EQ(0, adapter.Bind(SocketAddress("1.2.3.4", 9)));
    EXPECT_EQ(-1, adapter.Bind(SocketAddress("1.2.3.4", 8)));
    EXPECT_EQ(5, adapter.Send("hello", 5));
    EXPECT_EQ(4, adapter.SendTo("hello", 5, SocketAddress()));
    char buf[4];
    EXPECT_EQ(-1, adapter.Recv(buf, sizeof(buf)));
    EXPECT_EQ(WSAEWOULDBLOCK, adapter.GetError());
    adapter.SetError(77);
    // Read from the inner socket to show that the error is stored there and not in the adapter.
    EXPECT_EQ(77, inner->GetError());
    EXPECT_EQ(3, adapter.Listen(3));
    EXPECT_EQ(Socket::CS_CONNECTING, adapter.GetState());
    uint16_t mtu = 0;
    EXPECT_EQ(0, adapter.EstimateMTU(&mtu));
    EXPECT_EQ(1492, mtu);
    int value = 0;
    EXPECT_EQ(0, adapter.GetOption(Socket::OPT_SNDBUF, &value));
    EXPECT_EQ(42, value);
    EXPECT_EQ(-1, adapter.SetOption(Socket::OPT_RCVBUF, 1));

    Sink sink;
    sink.Attach(&adapter);
    // Emitted by the inner socket, yet the sink is attached to the adapter alone, so every letter
    // logged has passed through a handler.
    inner->SignalConnectEvent(inner);
    inner->SignalReadEvent(inner);
    inner->SignalWriteEvent(inner);
    inner->SignalCloseEvent(inner, WSAECONNRESET);
    EXPECT_EQ("crwx", sink.kinds);
    for (AsyncSocket* s : sink.senders) EXPECT_EQ(&adapter, s);
    EXPECT_EQ(WSAECONNRESET, sink.close_error);
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);
}

// An adapter may change what the owner sees by overriding the handlers.
class SwallowingAdapter : public AsyncSocketAdapter {
 public:
  using AsyncSocketAdapter::AsyncSocketAdapter;

 protected:
  // Emits nothing, so a read event ends here and the owner never sees it.
  void OnReadEvent(AsyncSocket*) override { ++swallowed; }

 public:
  int swallowed = 0;
};

TEST(AsyncSocketAdapterTest, OverriddenHandlerReplacesTheReEmit) {
  bool deleted = false;
  auto* inner = new ScriptedSocket(&deleted);
  SwallowingAdapter adapter(inner);
  Sink sink;
  sink.Attach(&adapter);
  inner->SignalReadEvent(inner);
  inner->SignalWriteEvent(inner);
  // The read stopped at the override while the write took the default path, so |kinds| holds w and
  // no r.
  EXPECT_EQ(1, adapter.swallowed);
  EXPECT_EQ("w", sink.kinds);
}

}  // namespace
}  // namespace vesk_base
