/*
 * Drives the server socket through a fake transport, with no network involved. A test feeds the
 * bytes a page would send and compares what the socket wrote, what the recorder saw and what was
 * logged. The fixture accepts a connected fake for each test, and Open brings it past the
 * handshake and, on request, past the cookie. Tests that loop over cases call TearDown and SetUp
 * themselves, because a socket that was closed or refused would carry its state into the next
 * case.
 */
#include "vesk/vernostin/websocketmessagesocket.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "vesk/base/bytebuffer.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/vernostin/messagesocket_testutil.h"

namespace ostin {
namespace {

using vesk_base::ByteBuffer;
using vesk_base::testing_util::FakeAsyncSocket;
using vesk_base::testing_util::LogCapture;
using WS = WebSocketMessageSocket;

// Sixteen characters long; HandleMessage accepts a cookie only when its length equals
// kCookieLength.
const char kWebSocketCookie[] = "Zyxw9876_-abcdEF";
// RFC 6455, section 1.3; the accept value was checked with python3's
// hashlib and base64 modules.
const char kSampleKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
const char kSampleAccept[] = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// Ends each header with a line end and adds the blank line that Handshake searches for.
std::string Request(const std::vector<std::string>& headers) {
  std::string r = "GET / HTTP/1.1\r\n";
  for (const std::string& h : headers) r += h + "\r\n";
  return r + "\r\n";
}

// The Connection value is a list on purpose, so the handshake has to find "Upgrade" inside it.
const std::vector<std::string>& BrowserHeaders() {
  static const std::vector<std::string> h = {
      "Host: 127.0.0.1:4000", "Upgrade: websocket", "Connection: keep-alive, Upgrade",
      std::string("Sec-WebSocket-Key: ") + kSampleKey, "Origin: https://page.test",
      "Sec-WebSocket-Version: 13"};
  return h;
}

// A frame as a page sends it: masked unless |mask| is false.
std::string ClientFrame(uint8_t opcode, const std::string& payload, bool fin = true,
                        bool mask = true) {
  // Assembled by hand, because WriteFrame can neither mask nor produce a frame that is not final.
  ByteBuffer b;
  b.WriteUInt8(static_cast<uint8_t>((fin ? 0x80 : 0) | opcode));
  const uint8_t m = mask ? 0x80 : 0;
  if (payload.size() < 126) {
    // The mask flag shares its byte with the length: a masked payload of 5 bytes gives 0x85.
    b.WriteUInt8(static_cast<uint8_t>(m | payload.size()));
  } else if (payload.size() <= 0xFFFF) {
    b.WriteUInt8(m | 126);
    b.WriteUInt16(static_cast<uint16_t>(payload.size()));
  } else {
    b.WriteUInt8(m | 127);
    b.WriteUInt64(payload.size());
  }
  const char key[4] = {0x12, 0x34, 0x56, 0x78};
  std::string body = payload;
  if (mask) {
    b.WriteBytes(key, 4);
    // XOR undoes itself, so ReadFrame gets the payload back by applying the same key.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(body[i] ^ key[i % 4]);
  }
  b.WriteString(body);
  return std::string(b.Data(), b.Length());
}

// Uses the code under test, so a comparison with it shows which frame was sent, not that its
// layout is right. The layout is checked against literal bytes in LengthForms.
std::string ServerFrame(uint8_t opcode, const std::string& payload) {
  ByteBuffer b;
  WS::WriteFrame(opcode, payload, &b);
  return std::string(b.Data(), b.Length());
}

// Written apart from the socket's own StatusPayload, so the byte order of the code is checked
// independently.
std::string Status(uint16_t code, const std::string& reason = "") {
  return std::string(1, static_cast<char>(code >> 8)) +
         std::string(1, static_cast<char>(code & 0xFF)) + reason;
}

using Peer = testing_util::MessageSocketRecorder;

class WebSocketMessageSocketTest : public ::testing::Test {
 protected:
  // The fake has to be connected before CreateSocket takes it, as an accepted socket would be. The
  // factory may die at the end of this function; the socket it made does not depend on it.
  void SetUp() override {
    fake_ = new FakeAsyncSocket();
    fake_->state = vesk_base::Socket::CS_CONNECTED;
    WS factory;
    // The cast is valid because this factory's CreateSocket makes a WebSocketMessageSocket.
    socket_.reset(static_cast<WS*>(factory.CreateSocket(fake_, kWebSocketCookie)));
    peer_.Watch(socket_.get());
  }
  void TearDown() override {
    socket_.reset();
    // Runs what the destroyed socket left on this thread's queue, so that it does not reach into
    // the next test.
    vesk_base::Thread::Current()->ProcessMessages(0);
  }
  // Handshake and a right cookie.
  void Open(bool authorize) {
    fake_->Feed(Request(BrowserHeaders()));
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(socket_->protocol_state(), WS::PS_OPEN);
    if (authorize) {
      fake_->Feed(ClientFrame(WS::OP_TEXT, std::string("[\"auth\",\"") + kWebSocketCookie + "\"]"));
      ASSERT_TRUE(socket_->authorized());
    }
    // Drops the 101 answer and the greeting, so that tests compare only what they cause
    // themselves.
    fake_->TakeSent();
  }

  // Not deleted by the fixture: the accepted socket takes it over, so the pointer must not be used
  // once that socket is gone and its messages have run.
  FakeAsyncSocket* fake_;
  std::unique_ptr<WS> socket_;
  Peer peer_;
};

// Both cases use the same key and must therefore get the same answer, byte for byte. The second
// also offers an extension, which the answer leaves out and thereby declines.
TEST_F(WebSocketMessageSocketTest, HandshakeAnswersWithAcceptValue) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
  };
  const Case cases[] = {
      {"browser", BrowserHeaders()},
      // As the built-in client of a server-side script runtime sends it.
      {"lower-case names",
       {"host: 127.0.0.1:4000", "connection: upgrade", "upgrade: websocket",
        std::string("sec-websocket-key: ") + kSampleKey,
        "sec-websocket-version: 13", "origin: https://page.test",
        "sec-websocket-extensions: permessage-deflate; client_max_window_bits"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp once, so each case first drops the existing socket.
    TearDown();
    SetUp();
    fake_->Feed(Request(c.headers));
    EXPECT_EQ(socket_->protocol_state(), WS::PS_OPEN);
    EXPECT_EQ(fake_->TakeSent(),
              std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Accept: ") +
                  kSampleAccept + "\r\n\r\n");
    // The Origin header becomes the description of the host.
    EXPECT_EQ(socket_->host_description(), "https://page.test");
  }
}

TEST_F(WebSocketMessageSocketTest, HandshakeRejections) {
  // Removes the header lines that begin with |prefix|; the others keep their order.
  auto without = [](const std::string& prefix) {
    std::vector<std::string> h;
    for (const std::string& s : BrowserHeaders())
      if (s.rfind(prefix, 0) != 0) h.push_back(s);
    return h;
  };
  // Replaces a header line in place, so that a case differs from a valid request in just one
  // header.
  auto with = [](const std::string& prefix, const std::string& line) {
    std::vector<std::string> h;
    for (const std::string& s : BrowserHeaders()) h.push_back(s.rfind(prefix, 0) == 0 ? line : s);
    return h;
  };
  struct Case {
    const char* name;
    std::string request;
    // A piece of the expected log text, which shows that the request failed at the intended check
    // and not at an earlier one.
    const char* log;
    std::string reply;
  };
  const Case cases[] = {
      {"missing origin", Request(without("Origin")), "MissingOrigin. Handshake: ", ""},
      {"missing key", Request(without("Sec-WebSocket-Key")), "MissingSec-WebSocket-Key", ""},
      {"not GET", "POST / HTTP/1.1\r\n\r\n", "Malformed GET. Handshake: ", ""},
      {"bad upgrade", Request(with("Upgrade", "Upgrade: h2c")),
       "Upgrade header is invalid:h2c. Handshake: ", ""},
      {"bad connection", Request(with("Connection", "Connection: close")),
       "Connection header is invalid:close", ""},
      {"short key", Request(with("Sec-WebSocket-Key", "Sec-WebSocket-Key: abc")),
       "Unexpected - websocket key length should be 60.", ""},
      {"version 8", Request(with("Sec-WebSocket-Version", "Sec-WebSocket-Version: 8")),
       "Requested invalid websocket version: 8",
       "HTTP/1.1 400 Bad Request\r\nSec-WebSocket-Version: 13\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    LogCapture log;
    fake_->Feed(c.request);
    EXPECT_TRUE(log.Contains(c.log)) << log.text();
    // Only the wrong version gets a reply; the other refusals are silent.
    EXPECT_EQ(fake_->TakeSent(), c.reply);
    // A refused request neither opens the protocol nor closes the connection.
    EXPECT_EQ(socket_->protocol_state(), WS::PS_HANDSHAKE);
    EXPECT_EQ(socket_->state(), MessageSocket::STATE_CONNECTED);
  }
  // A rejected request is quoted without the secrets a browser may send.
  {
    TearDown();
    SetUp();
    LogCapture log;
    // Leaving out the origin forces a refusal that logs the whole request, which is what puts the
    // two secret headers at risk of being quoted.
    std::vector<std::string> headers = without("Origin");
    headers.push_back("Cookie: session=cookie-secret");
    headers.push_back("Authorization: Basic auth-secret");
    fake_->Feed(Request(headers));
    EXPECT_TRUE(log.Contains("Cookie: REDACTED")) << log.text();
    EXPECT_FALSE(log.Contains("cookie-secret")) << log.text();
    EXPECT_FALSE(log.Contains("auth-secret")) << log.text();
  }
  // The connection stays; the next request is a new handshake.
  fake_->Feed(Request(BrowserHeaders()));
  // Sent on the socket that has just refused a request, to show that the refused bytes were
  // consumed.
  EXPECT_EQ(socket_->protocol_state(), WS::PS_OPEN);
}

TEST_F(WebSocketMessageSocketTest, SplitHandshakeAndOverlongHandshake) {
  const std::string request = Request(BrowserHeaders());
  LogCapture log;
  fake_->Feed(request.substr(0, 40));
  EXPECT_TRUE(log.Contains("Incomplete handshake received."));
  EXPECT_EQ(socket_->protocol_state(), WS::PS_HANDSHAKE);
  // The rest arrives together with the first frame.
  fake_->Feed(request.substr(40) +
              ClientFrame(WS::OP_TEXT, std::string("[\"auth\",\"") + kWebSocketCookie + "\"]"));
  // The cookie frame came in the same read as the end of the request, so being authorized proves
  // that ParseMessages goes on to the frames after a handshake.
  EXPECT_EQ(socket_->protocol_state(), WS::PS_OPEN);
  EXPECT_TRUE(socket_->authorized());

  TearDown();
  SetUp();
  // 9019 bytes without a blank line, above the limit of 8192.
  fake_->Feed("GET / HTTP/1.1\r\nX: " + std::string(9000, 'a'));
  // Gives the socket further chances to read in case one read does not take everything; the
  // counter keeps a failure from looping for ever.
  for (int i = 0; i < 1000 && !fake_->incoming.empty(); ++i) fake_->Feed("");
  EXPECT_EQ(peer_.closed, 1);
  EXPECT_EQ(fake_->closes, 1);
}

TEST_F(WebSocketMessageSocketTest, AuthorizationAndData) {
  Open(false);
  // The frame is valid and gets parsed, but no message may reach the recorder before the cookie.
  fake_->Feed(ClientFrame(WS::OP_TEXT, "[\"early\"]"));
  EXPECT_TRUE(peer_.messages.empty());  // not authorised: dropped

  fake_->Feed(ClientFrame(WS::OP_TEXT, std::string("[\"auth\",\"") + kWebSocketCookie + "\"]"));
  EXPECT_EQ(fake_->TakeSent(), ServerFrame(WS::OP_TEXT, "[\"o-ready\"]"));
  EXPECT_EQ(peer_.authorized, 1);

  // Text that mentions auth but is no auth message is data.
  fake_->Feed(ClientFrame(WS::OP_TEXT, "[\"auth\",5]") +
              ClientFrame(WS::OP_TEXT, "[\"ping\",\"auth\"]"));
  // Both texts pass ParseAuth's search for "auth" and fail later: the first has a number in place
  // of the cookie, the second has "auth" in the wrong position.
  EXPECT_EQ(peer_.messages, (std::vector<std::string>{"[\"auth\",5]", "[\"ping\",\"auth\"]"}));

  EXPECT_TRUE(socket_->Send("[\"pong\"]"));
  EXPECT_EQ(fake_->TakeSent(), ServerFrame(WS::OP_TEXT, "[\"pong\"]"));
  LogCapture log;
  // Types other than data and the cookie response have no WebSocket form, so the send has to fail.
  EXPECT_FALSE(socket_->SendMessage(MT_HOST_DESCRIPTION, "x"));
  EXPECT_TRUE(log.Contains("WebSocketMessageSocket only supports MT_DATA. Requested type: 4"));
}

TEST_F(WebSocketMessageSocketTest, FramesSplitAcrossReadsAndSendsStayWholeAndInOrder) {
  Open(true);
  // A read that ends inside a frame: its start waits for the rest.
  const std::string second = ClientFrame(WS::OP_TEXT, "[\"second\"]");
  // Three bytes are the two header bytes and one of the four mask bytes, so ReadFrame has to put
  // back a header it has already read.
  fake_->Feed(ClientFrame(WS::OP_TEXT, "[\"first\"]") + second.substr(0, 3));
  EXPECT_EQ(peer_.messages, std::vector<std::string>{"[\"first\"]"});
  fake_->Feed(second.substr(3) + ClientFrame(WS::OP_TEXT, "[\"third\"]"));
  EXPECT_EQ(peer_.messages,
            (std::vector<std::string>{"[\"first\"]", "[\"second\"]", "[\"third\"]"}));

  // A kernel that takes part of a frame: the rest, then the next frame, go
  // out when the socket can write again.
  const std::string both =
      ServerFrame(WS::OP_TEXT, "[\"one\"]") + ServerFrame(WS::OP_TEXT, "[\"two\"]");
  // Each frame is 9 bytes long, so with room for 4 the remaining 14 must wait in the socket.
  fake_->send_room = 4;
  EXPECT_TRUE(socket_->Send("[\"one\"]"));
  EXPECT_TRUE(socket_->Send("[\"two\"]"));
  EXPECT_EQ(fake_->TakeSent(), both.substr(0, 4));
  EXPECT_EQ(socket_->pending_output(), both.size() - 4);
  fake_->send_room = SIZE_MAX;
  // Reports the transport as writable, which is what makes the socket send its waiting bytes.
  fake_->SignalWriteEvent(fake_);
  EXPECT_EQ(fake_->TakeSent(), both.substr(4));
  EXPECT_EQ(socket_->pending_output(), 0u);
  // With nothing pending, a new frame goes out at once and needs no write event.
  EXPECT_TRUE(socket_->Send("[\"three\"]"));
  EXPECT_EQ(fake_->TakeSent(), ServerFrame(WS::OP_TEXT, "[\"three\"]"));
}

TEST_F(WebSocketMessageSocketTest, WrongCookieClosesWithPolicyViolation) {
  Open(false);
  LogCapture log;
  // The wrong cookie has the same length as the right one, so it is refused for its content. The
  // frame behind it must not be delivered.
  fake_->Feed(ClientFrame(WS::OP_TEXT, "[\"auth\",\"0000000000000000\"]") +
              ClientFrame(WS::OP_TEXT, "[\"after\"]"));
  EXPECT_EQ(fake_->TakeSent(), ServerFrame(WS::OP_CLOSE, Status(1008, "bad cookie")));
  EXPECT_FALSE(log.Contains("o-ready"));
  // The expected cookie must not end up in the log either.
  EXPECT_FALSE(log.Contains(kWebSocketCookie));
  EXPECT_FALSE(socket_->authorized());
  EXPECT_TRUE(peer_.messages.empty());
  EXPECT_EQ(peer_.closed, 1);
  EXPECT_EQ(fake_->closes, 1);
  EXPECT_EQ(socket_->state(), MessageSocket::STATE_CLOSED);
}

TEST_F(WebSocketMessageSocketTest, FramesFromThePage) {
  Open(true);
  LogCapture log;
  // The last argument turns masking off, which a client may not do.
  fake_->Feed(ClientFrame(WS::OP_TEXT, "[\"bare\"]", true, false));
  EXPECT_TRUE(log.Contains("Received an unmasked packet; discarding."));
  fake_->Feed(ClientFrame(WS::OP_BINARY, "\x01\x02"));
  EXPECT_TRUE(log.Contains("Received binary packet. Ignoring."));
  // No fragmented message is under way, so there is nothing for this frame to continue.
  fake_->Feed(ClientFrame(WS::OP_CONTINUATION, "stray"));
  EXPECT_TRUE(log.Contains("Received an unexpected continuation frame. Discarding frame."));
  EXPECT_TRUE(peer_.messages.empty());

  // Three fragments with a ping between them: one message and a pong.
  fake_->Feed(ClientFrame(WS::OP_TEXT, "[\"a", false) +
              ClientFrame(WS::OP_CONTINUATION, "bc", false) +
              ClientFrame(WS::OP_PING, "beat"));
  // The pong must not wait for the fragmented message to finish.
  EXPECT_EQ(fake_->TakeSent(), ServerFrame(WS::OP_PONG, "beat"));
  EXPECT_TRUE(peer_.messages.empty());
  // A new data frame inside the sequence is dropped, but the fragments collected so far are kept.
  fake_->Feed(ClientFrame(WS::OP_TEXT, "[\"intruder\"]"));
  EXPECT_TRUE(log.Contains("Received a non-control frame in the middle of a fragmented"));
  fake_->Feed(ClientFrame(WS::OP_CONTINUATION, "\"]", true));
  // The pieces '["a', 'bc' and '"]' arrive as one message, with neither the ping nor the intruder
  // mixed in.
  EXPECT_EQ(peer_.messages, std::vector<std::string>{"[\"abc\"]"});

  // A 70000-byte message in the 64-bit length form, fed in small parts.
  const std::string big = "[\"" + std::string(70000, 'q') + "\"]";
  // The payload is 70004 bytes, too long for the 16-bit form, which ends at 65535.
  const std::string frame = ClientFrame(WS::OP_TEXT, big);
  // Until the last part arrives the frame stays incomplete, and its header is parsed anew each
  // time.
  for (size_t pos = 0; pos < frame.size(); pos += 5000) fake_->Feed(frame.substr(pos, 5000));
  for (int i = 0; i < 1000 && !fake_->incoming.empty(); ++i) fake_->Feed("");
  ASSERT_EQ(peer_.messages.size(), 2u);
  EXPECT_EQ(peer_.messages[1], big);
}

TEST_F(WebSocketMessageSocketTest, CloseFrameIsEchoed) {
  Open(true);
  fake_->Feed(ClientFrame(WS::OP_CLOSE, Status(1001, "going away")) +
              ClientFrame(WS::OP_TEXT, "[\"late\"]"));
  // The answer repeats the code without the reason, and the text frame behind the close is
  // ignored.
  EXPECT_EQ(fake_->TakeSent(), ServerFrame(WS::OP_CLOSE, Status(1001)));
  EXPECT_TRUE(peer_.messages.empty());
  EXPECT_EQ(peer_.closed, 1);
  // A close asked for by the page counts as orderly, so no error is reported.
  EXPECT_EQ(peer_.close_error, 0);
  EXPECT_EQ(fake_->closes, 1);
  EXPECT_FALSE(socket_->Send("[\"x\"]"));
}

TEST_F(WebSocketMessageSocketTest, CloseFrameWithInvalidCodeGetsProtocolError) {
  struct Case {
    std::string payload;
    std::string answer;
  };
  // The codes sit at the edges of the accepted ranges: 999, 2999 and 5000 lie just outside, 4999
  // just inside. 1005 and 1006 are reserved for local use. A single byte cannot hold a code, while
  // an empty payload is allowed and answered in kind.
  const Case cases[] = {
      {Status(999), Status(1002)},  {Status(5000), Status(1002)},
      {Status(1005), Status(1002)}, {Status(1006), Status(1002)},
      {Status(2999), Status(1002)}, {std::string(1, '\x03'), Status(1002)},
      {Status(4999), Status(4999)}, {"", ""},
  };
  for (const Case& c : cases) {
    Open(true);
    fake_->Feed(ClientFrame(WS::OP_CLOSE, c.payload));
    EXPECT_EQ(fake_->TakeSent(), ServerFrame(WS::OP_CLOSE, c.answer)) << c.payload.size();
    EXPECT_EQ(peer_.closed, 1);
    // A fresh socket for the next case.
    TearDown();
    SetUp();
    peer_.Reset();
  }
}

TEST_F(WebSocketMessageSocketTest, OversizedFramesCloseWithMessageTooBig) {
  struct Case {
    const char* name;
    std::string header;
  };
  ByteBuffer huge;
  // 0x81 is a final text frame; 0x89 below is a final ping.
  huge.WriteUInt8(0x81);
  huge.WriteUInt8(0x80 | 127);
  // One more than 32 bits can hold, which meets the first of the two size checks in ReadFrame; the
  // other two cases meet the second.
  huge.WriteUInt64(0x100000000ull);
  ByteBuffer data;
  data.WriteUInt8(0x81);
  data.WriteUInt8(0x80 | 127);
  data.WriteUInt64(MessageSocket::kMaxDataLength + 1);
  ByteBuffer ping;
  ping.WriteUInt8(0x89);
  ping.WriteUInt8(0x80 | 126);
  // 126 bytes is one too many for a control frame, though harmless for a text frame.
  ping.WriteUInt16(126);
  const Case cases[] = {
      {"beyond 32 bits", std::string(huge.Data(), huge.Length())},
      {"beyond the data bound", std::string(data.Data(), data.Length())},
      {"control frame beyond 125", std::string(ping.Data(), ping.Length())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    peer_.Reset();
    SetUp();
    Open(true);
    // The announced payload does not arrive in full, so the refusal must come from the length
    // alone. The bytes that follow must not be read as further frames.
    fake_->Feed(c.header + std::string(64, 'z'));
    EXPECT_EQ(fake_->TakeSent(), ServerFrame(WS::OP_CLOSE, Status(1009, "message too big")));
    EXPECT_EQ(peer_.closed, 1);
    EXPECT_EQ(peer_.close_error, WSAEMSGSIZE);
    EXPECT_EQ(fake_->closes, 1);
  }
}

// A page's message of 100 MB is refused from its frame header: the close
// goes out, nothing more of the connection is read (also while the close
// waits for the page to read), its sending half is shut down, so that the
// page reads the close and the end of the stream rather than a reset, and
// the socket is closed a second later.
TEST_F(WebSocketMessageSocketTest, ARefusedMessageIsNotReadAndItsSocketLingers) {
  // Runs once with a page that takes the close frame at once and once with one whose connection is
  // blocked, so that the close has to wait.
  for (bool page_reads : {true, false}) {
    SCOPED_TRACE(page_reads);
    TearDown();
    peer_.Reset();
    SetUp();
    bool deleted = false;
    fake_->deleted = &deleted;
    fake_->can_shut_down = true;
    Open(true);
    fake_->send_blocks = !page_reads;
    ByteBuffer header;
    header.WriteUInt8(0x81);
    header.WriteUInt8(0x80 | 127);
    // 104857600 bytes, of which only 4000 are ever supplied with the header.
    header.WriteUInt64(100 << 20);
    header.WriteUInt32(0);  // the mask
    fake_->Feed(std::string(header.Data(), header.Length()) + std::string(4000, 'z'));
    // Taken after the refusal; the count must not rise while 50 more blocks, 204800 bytes in all,
    // are offered.
    const int recvs = fake_->recvs;
    for (int i = 0; i < 50; ++i) fake_->Feed(std::string(4096, 'z'));
    EXPECT_EQ(recvs, fake_->recvs);
    if (!page_reads) {
      // While the close frame is stuck, the end must neither be reported nor the sending half shut
      // down, or the page would miss the frame.
      EXPECT_EQ(peer_.closed, 0);
      EXPECT_EQ(fake_->shutdowns, 0);
      fake_->send_blocks = false;
      fake_->SignalWriteEvent(fake_);
    }
    EXPECT_EQ(fake_->TakeSent(), ServerFrame(WS::OP_CLOSE, Status(1009, "message too big")));
    EXPECT_EQ(peer_.closed, 1);
    EXPECT_EQ(peer_.close_error, WSAEMSGSIZE);
    EXPECT_EQ(fake_->shutdowns, 1);
    // The recorder already knows of the end, but the transport itself is still open.
    EXPECT_EQ(fake_->closes, 0);
    fake_->Feed(std::string(4096, 'z'));
    EXPECT_EQ(recvs, fake_->recvs);
    // The transport has to outlive the message socket, since destroying it here would cut the wait
    // short.
    socket_.reset();
    EXPECT_FALSE(deleted);
    const auto start = std::chrono::steady_clock::now();
    // The delayed close runs on this thread, so its messages have to be pumped; five seconds is
    // the limit if it never comes.
    while (!deleted && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      vesk_base::Thread::Current()->ProcessMessages(50);
    }
    EXPECT_TRUE(deleted);
    // A little under one second, because the wait began before |start| was taken.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    SetUp();  // a socket for TearDown
  }
}

TEST(WebSocketWriteFrameTest, LengthForms) {
  struct Case {
    size_t length;
    std::string header;
  };
  // The lengths lie on both sides of each change of form: 125 and 126, 65535 and 65536. The
  // headers contain zero bytes, so their sizes are given explicitly.
  const Case cases[] = {
      {0, std::string("\x81\x00", 2)},
      {125, std::string("\x81\x7D", 2)},
      {126, std::string("\x81\x7E\x00\x7E", 4)},
      {65535, std::string("\x81\x7E\xFF\xFF", 4)},
      {65536, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string payload(c.length, 'p');
    ByteBuffer out;
    WS::WriteFrame(WS::OP_TEXT, payload, &out);
    EXPECT_EQ(std::string(out.Data(), out.Length()), c.header + payload);
  }
}

TEST(WebSocketRoleTest, ServerOnly) {
  WS socket;
  EXPECT_EQ(socket.role(), MessageSocket::ROLE_SERVER);
  LogCapture log;
  // The role is checked before the argument matters, so a null pointer is enough here.
  EXPECT_FALSE(socket.ConnectClient(nullptr));
  EXPECT_TRUE(log.Contains("Requested Connect on non-client socket."));
}

}  // namespace
}  // namespace ostin
