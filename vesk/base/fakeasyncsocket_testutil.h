// A socket whose far end is the test (or a fuzz target), and a password,
// for tests of the socket adapters. No test framework is needed.
#ifndef VESK_BASE_FAKEASYNCSOCKET_TESTUTIL_H_
#define VESK_BASE_FAKEASYNCSOCKET_TESTUTIL_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "vesk/base/asyncsocket.h"
#include "vesk/base/cryptstring.h"

namespace vesk_base {
namespace testing_util {

// A socket whose peer is the test: what the adapter sends is collected in
// |sent|, what the test Feed()s is read back by Recv.
class FakeAsyncSocket : public AsyncSocket {
 public:
  ~FakeAsyncSocket() override {
    if (deleted) *deleted = true;
  }
  SocketAddress GetLocalAddress() const override { return SocketAddress(); }
  SocketAddress GetRemoteAddress() const override { return remote; }
  int Bind(const SocketAddress&) override { return 0; }
  int Connect(const SocketAddress& addr) override {
    ++connects;
    remote = addr;
    state = CS_CONNECTING;
    incoming.clear();
    return 0;
  }
  int Send(const void* pv, size_t cb) override {
    if (send_fails) {
      error = WSAECONNRESET;
      return -1;
    }
    if (send_blocks || send_room == 0) {
      error = WSAEWOULDBLOCK;
      return -1;
    }
    if (cb > send_room) cb = send_room;
    send_room -= cb;
    sent.append(static_cast<const char*>(pv), cb);
    return static_cast<int>(cb);
  }
  int SendTo(const void* pv, size_t cb, const SocketAddress&) override {
    return Send(pv, cb);
  }
  int Recv(void* pv, size_t cb) override {
    ++recvs;
    if (incoming.empty()) {
      error = WSAEWOULDBLOCK;
      return -1;
    }
    size_t n = cb < incoming.size() ? cb : incoming.size();
    std::memcpy(pv, incoming.data(), n);
    incoming.erase(0, n);
    return static_cast<int>(n);
  }
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) override {
    if (paddr) *paddr = remote;
    return Recv(pv, cb);
  }
  int Listen(int) override { return 0; }
  AsyncSocket* Accept(SocketAddress*) override { return nullptr; }
  int Close() override {
    ++closes;
    state = CS_CLOSED;
    return 0;
  }
  int ShutdownSend() override {
    if (!can_shut_down) return -1;
    ++shutdowns;
    return 0;
  }
  int GetError() const override { return error; }
  void SetError(int e) override { error = e; }
  ConnState GetState() const override { return state; }
  int EstimateMTU(uint16_t*) override { return -1; }
  int GetOption(Option, int*) override { return -1; }
  int SetOption(Option, int) override { return -1; }

  // The peer's side.
  void Connected() {
    state = CS_CONNECTED;
    SignalConnectEvent(this);
  }
  void Feed(const std::string& bytes) {
    incoming += bytes;
    SignalReadEvent(this);
  }
  void PeerClose(int err) { SignalCloseEvent(this, err); }
  // Everything sent since the last call.
  std::string TakeSent() {
    std::string s;
    s.swap(sent);
    return s;
  }

  SocketAddress remote;
  ConnState state = CS_CLOSED;
  int error = 0;
  int connects = 0;
  int closes = 0;
  int recvs = 0;
  int shutdowns = 0;
  bool can_shut_down = false;  // ShutdownSend succeeds
  bool* deleted = nullptr;     // set when the socket is deleted
  bool send_fails = false;
  bool send_blocks = false;  // a peer that does not read
  size_t send_room = SIZE_MAX;  // bytes taken before sends would block
  std::string sent;
  std::string incoming;
};

// A password other than the system's empty one.
class TestPassword : public CryptStringImpl {
 public:
  explicit TestPassword(const std::string& text) : text_(text) {}
  size_t GetLength() const override { return text_.size(); }
  void CopyTo(char* dest, bool nullterminate) const override {
    std::memcpy(dest, text_.data(), text_.size());
    if (nullterminate) dest[text_.size()] = '\0';
  }
  std::string UrlEncode() const override { return text_; }
  CryptStringImpl* Copy() const override { return new TestPassword(text_); }
  void CopyRawTo(std::vector<unsigned char>* dest) const override {
    dest->assign(text_.begin(), text_.end());
  }

 private:
  std::string text_;
};

inline CryptString Password(const std::string& text) {
  return CryptString(TestPassword(text));
}

}  // namespace testing_util
}  // namespace vesk_base

#endif  // VESK_BASE_FAKEASYNCSOCKET_TESTUTIL_H_
