// Test doubles for code that drives a BrowserListener: page connections whose
// sockets record what is sent to them and take messages from the test.

#ifndef VESK_VERNOSTIN_BROWSERLISTENER_TESTUTIL_H_
#define VESK_VERNOSTIN_BROWSERLISTENER_TESTUTIL_H_

#include <json/json.h>

#include <cstring>
#include <string>
#include <vector>

#include "vesk/base/asyncsocket.h"
#include "vesk/base/bytebuffer.h"
#include "vesk/base/logcapture_testutil.h"
#include "vesk/base/logging.h"
#include "vesk/base/socketaddress.h"
#include "vesk/base/thread.h"
#include "vesk/vernostin/browserconnection.h"
#include "vesk/vernostin/browserlistener.h"
#include "vesk/vernostin/framedmessagesocket.h"

namespace ostin {

// A connected stream that takes every byte and never delivers any.
class FakeStreamSocket : public vesk_base::AsyncSocket {
 public:
  vesk_base::SocketAddress GetLocalAddress() const override {
    return vesk_base::SocketAddress("127.0.0.1", 1);
  }
  vesk_base::SocketAddress GetRemoteAddress() const override {
    return vesk_base::SocketAddress("127.0.0.1", 2);
  }
  int Bind(const vesk_base::SocketAddress&) override { return 0; }
  int Connect(const vesk_base::SocketAddress&) override { return 0; }
  int Send(const void*, size_t cb) override { return static_cast<int>(cb); }
  int SendTo(const void*, size_t cb, const vesk_base::SocketAddress&) override {
    return static_cast<int>(cb);
  }
  int Recv(void*, size_t) override { return -1; }
  int RecvFrom(void*, size_t, vesk_base::SocketAddress*) override { return -1; }
  int Listen(int) override { return -1; }
  vesk_base::AsyncSocket* Accept(vesk_base::SocketAddress*) override {
    return nullptr;
  }
  int Close() override { return 0; }
  int GetError() const override { return 0; }
  void SetError(int) override {}
  ConnState GetState() const override { return CS_CONNECTED; }
  int EstimateMTU(uint16_t*) override { return -1; }
  int GetOption(Option, int*) override { return -1; }
  int SetOption(Option, int) override { return -1; }
};

// An accepted page connection: records the data messages sent to it and
// lets the test deliver messages as if the page had sent them.
class FakePageSocket : public FramedMessageSocket {
 public:
  FakePageSocket() : FramedMessageSocket(new FakeStreamSocket, "cookie") {}

  void SendRaw(const vesk_base::ByteBuffer& data) override {
    // Frames: 16-bit type, 32-bit length, payload (big-endian).
    const char* bytes = data.Data();
    size_t left = data.Length();
    while (left >= kHeaderLength) {
      const unsigned char* h = reinterpret_cast<const unsigned char*>(bytes);
      uint16_t type = static_cast<uint16_t>((h[0] << 8) | h[1]);
      size_t length = (static_cast<size_t>(h[2]) << 24) | (h[3] << 16) |
                      (h[4] << 8) | h[5];
      if (left < kHeaderLength + length) break;
      if (type == MT_DATA) sent.emplace_back(bytes + kHeaderLength, length);
      bytes += kHeaderLength + length;
      left -= kHeaderLength + length;
    }
  }

  void Deliver(const std::string& text) { SignalMessage(this, text); }
  // Each line of |text| as one message, in order.
  void DeliverLines(const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      Deliver(text.substr(start, end - start));
      start = end + 1;
    }
  }
  void Authorize() {
    set_authorized(true);
    SignalAuthorized(this);
  }
  void PeerCloses() { SignalClosed(this, 0); }

  // Parsed copies of what was sent.
  std::vector<Json::Value> SentJson() const {
    std::vector<Json::Value> out;
    for (const std::string& text : sent) {
      Json::Value value;
      BrowserListener::ParseMessage(text, &value, nullptr);
      out.push_back(value);
    }
    return out;
  }

  std::vector<std::string> sent;
};

// A listener whose connections are FakePageSockets added by the test.
class FakeBrowserListener : public BrowserListener {
 public:
  FakeBrowserListener() : BrowserListener(vesk_base::Thread::Current()) {}

  FakePageSocket* AddPage(bool websocket = false,
                          const std::string& host_description = "") {
    FakePageSocket* socket = new FakePageSocket;
    socket->set_host_description(host_description);
    AddConnection(socket, websocket);
    return socket;
  }
  const std::string& NameOf(FakePageSocket* socket) {
    for (BrowserConnection* connection : connections()) {
      if (connection->socket() == socket) return connection->name();
    }
    static const std::string kNone;
    return kNone;
  }
  BrowserConnection* RecordOf(FakePageSocket* socket) {
    return FindConnection(NameOf(socket));
  }
};

// Collects the log lines at or above INFO written while it lives.
class LogCapture : public vesk_base::testing_util::LogCapture {
 public:
  explicit LogCapture(int min_severity = vesk_base::LS_INFO)
      : vesk_base::testing_util::LogCapture(min_severity) {}
};

// Runs the current thread's queue so that disposed records are deleted.
inline void RunPendingMessages() {
  vesk_base::Thread::Current()->ProcessMessages(0);
}

}  // namespace ostin

#endif  // VESK_VERNOSTIN_BROWSERLISTENER_TESTUTIL_H_
