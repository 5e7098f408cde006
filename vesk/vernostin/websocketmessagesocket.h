// The server side of the local WebSocket (RFC 6455) that pages open to the
// helper directly. Text frames carry the same messages as the plugins' link:
// ["auth", cookie] is the cookie message, every other text frame one data
// message; the cookie's answer is the greeting ["o-ready"].
#ifndef VESK_VERNOSTIN_WEBSOCKETMESSAGESOCKET_H_
#define VESK_VERNOSTIN_WEBSOCKETMESSAGESOCKET_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/vernostin/messagesocket.h"

namespace ostin {

class WebSocketMessageSocket : public MessageSocket {
 public:
  // Values of protocol_state().
  enum ProtocolState {
    PS_HANDSHAKE = 0,  // waiting for the opening handshake
    PS_OPEN = 1,
    PS_CLOSED_BY_PEER = 2,  // the page sent a close frame
  };
  enum Opcode : uint8_t {
    OP_CONTINUATION = 0,
    OP_TEXT = 1,
    OP_BINARY = 2,
    OP_CLOSE = 8,
    OP_PING = 9,
    OP_PONG = 10,
  };
  // Status codes of the close frames this socket sends.
  enum CloseStatus : uint16_t {
    CLOSE_NORMAL = 1000,
    CLOSE_PROTOCOL_ERROR = 1002,  // a close frame with an invalid code
    CLOSE_POLICY_VIOLATION = 1008,  // wrong cookie
    CLOSE_MESSAGE_TOO_BIG = 1009,
  };

  // One frame as read: opcode and unmasked payload.
  struct Frame {
    uint8_t opcode = 0;
    std::string payload;
  };

  // The answer to a cookie message: a JSON array holding "o-ready".
  static const char kGreeting[];
  // Appended to the page's key before hashing (RFC 6455, section 1.3).
  static const char kHandshakeGuid[];
  // Control frames carry at most this much (RFC 6455, section 5.5).
  static constexpr size_t kMaxControlPayload = 125;

  // Server only (role 2), idle.
  WebSocketMessageSocket();
  ~WebSocketMessageSocket() override;

  // MT_COOKIE_RESPONSE becomes the greeting, MT_DATA a text frame; other
  // types cannot be sent.
  bool FrameMessage(uint16_t type, const std::string& text,
                    vesk_base::ByteBuffer* out) override;
  void ParseMessages(vesk_base::ByteBuffer* in, MessageList* out) override;
  MessageSocket* CreateSocket(vesk_base::AsyncSocket* accepted,
                              const std::string& cookie) override;
  // A wrong cookie gets no greeting: the page is told with a close frame
  // (policy violation) and the connection ends.
  void HandleMessage(uint16_t type, const std::string& text) override;

  // Reads the opening handshake from |in| and answers it; true when the
  // connection is open.
  bool Handshake(vesk_base::ByteBuffer* in);
  // Reads one frame. False when it has not fully arrived (|in| keeps it) or
  // the connection is being dropped; true when a frame was consumed, with
  // |discard| telling whether to skip it.
  bool ReadFrame(vesk_base::ByteBuffer* in, Frame* frame, bool* discard);
  // One final, unmasked frame.
  static void WriteFrame(uint8_t opcode, const std::string& payload,
                         vesk_base::ByteBuffer* out);
  void SendPong(const std::string& payload);
  // The cookie of an ["auth", cookie] message.
  static bool ParseAuth(const std::string& text, std::string* cookie);

  int protocol_state() const { return protocol_state_; }

 protected:
  // For an accepted connection (see MessageSocket).
  WebSocketMessageSocket(vesk_base::AsyncSocket* accepted,
                         const std::string& cookie);

 private:
  // Sends a close frame with |payload| (status code and reason) and ends
  // the connection once it is out; SignalClosed then carries |error|.
  void SendCloseAndDrop(const std::string& payload, int error);

  int protocol_state_ = PS_HANDSHAKE;
  uint8_t fragment_opcode_ = 0;
  // Fragmented messages are rare: no block until one comes.
  vesk_base::ByteBuffer fragment_buffer_{nullptr, 0};
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_WEBSOCKETMESSAGESOCKET_H_
