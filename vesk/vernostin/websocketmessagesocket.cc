/*
 * Speaks the server half of WebSocket over a byte stream. Input enters through ParseMessages,
 * which first has Handshake answer the HTTP request and then takes frames from ReadFrame, turning
 * text into cookie or data messages and handling close and ping itself. Output goes through
 * WriteFrame, either by way of FrameMessage or directly for pongs and close frames.
 * protocol_state_ moves from handshake to open to closed by the peer, while fragment_opcode_ and
 * fragment_buffer_ hold a message that is still arriving in pieces. Refusals after the handshake
 * end in SendCloseAndDrop, after which reading and sending stop.
 */
#include "vesk/vernostin/websocketmessagesocket.h"

#include <json/json.h>

#include <exception>
#include <map>
#include <memory>
#include <string_view>

#include "platform/errors.h"
#include "vesk/base/base64.h"
#include "vesk/base/httpcommon.h"
#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/base/messagehash.h"
#include "vesk/base/stringops.h"
#include "vesk/vernostin/messageredaction.h"

namespace ostin {

using vesk_base::ByteBuffer;

const char WebSocketMessageSocket::kGreeting[] = "[\"o-ready\"]";
const char WebSocketMessageSocket::kHandshakeGuid[] =
    "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

namespace {

// An opening handshake that has not ended within this many bytes is not
// one; waiting for more would buffer without bound.
constexpr size_t kMaxHandshakeLength = 8192;
// The 24 Base64 characters of a 16-byte key plus the 36 characters of the GUID.
constexpr size_t kKeyWithGuidLength = 60;
constexpr size_t kSha1Length = 20;

const char kHeaderEnd[] = "\r\n\r\n";
const char kLineEnd[] = "\r\n";

// Bit 3 separates the two groups: 8, 9 and 10 have it set, while 0, 1 and 2 do not.
bool IsControl(uint8_t opcode) { return (opcode & 0x08) != 0; }

// Header names are case-insensitive (RFC 7230, section 3.2); clients that
// send them all in lower case are common. A later duplicate replaces an
// earlier one.
typedef std::map<std::string, std::string, vesk_base::HttpHeaderLess>
    HeaderMap;

// Reads the "name: value" lines from |start|, which must lie just past the request line.
HeaderMap ParseHeaders(const std::string& handshake, size_t start) {
  HeaderMap headers;
  size_t pos = start;
  while (pos < handshake.size()) {
    size_t end = handshake.find(kLineEnd, pos);
    // The last header has no line end of its own, because Handshake cuts the text in front of the
    // blank line. The step of two below then moves |pos| past the end and stops the loop.
    if (end == std::string::npos)
      end = handshake.size();
    std::string line = handshake.substr(pos, end - pos);
    pos = end + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;  // not a header line
    headers[line.substr(0, colon)] =
        vesk_base::string_trim(line.substr(colon + 1));
  }
  return headers;
}

// Whether a peer may send |code| in a close frame (RFC 6455, section 7.4):
// the defined codes that are not reserved for local use, and the ranges
// left to libraries and applications.
bool IsValidPeerCloseCode(uint16_t code) {
  // The codes missing from the switch, such as 1004, 1005, 1006 and 1015, are refused, as is the
  // unassigned range up to 2999.
  if (code >= 3000 && code <= 4999) return true;
  switch (code) {
    case 1000: case 1001: case 1002: case 1003: case 1007: case 1008:
    case 1009: case 1010: case 1011: case 1012: case 1013: case 1014:
      return true;
    default:
      return false;
  }
}

// Builds a close payload with the code in network byte order: 1009 is 0x03F1 and becomes the bytes
// 03 F1. Code and reason together must stay within kMaxControlPayload; the longest reason used
// here makes 17 bytes.
std::string StatusPayload(uint16_t status, const std::string& reason) {
  std::string payload;
  payload.push_back(static_cast<char>(status >> 8));
  payload.push_back(static_cast<char>(status & 0xFF));
  payload += reason;
  return payload;
}

}  // namespace

WebSocketMessageSocket::WebSocketMessageSocket() : MessageSocket(ROLE_SERVER) {}

WebSocketMessageSocket::WebSocketMessageSocket(vesk_base::AsyncSocket* accepted,
                                               const std::string& cookie)
    : MessageSocket(accepted, cookie) {}

WebSocketMessageSocket::~WebSocketMessageSocket() = default;

// The new object starts in PS_HANDSHAKE with its own fragment state and shares nothing with the
// socket that created it. The caller owns it.
MessageSocket* WebSocketMessageSocket::CreateSocket(
    vesk_base::AsyncSocket* accepted, const std::string& cookie) {
  return new WebSocketMessageSocket(accepted, cookie);
}

// Appends one whole frame to |out|, or returns false and leaves |out| untouched.
bool WebSocketMessageSocket::FrameMessage(uint16_t type,
                                          const std::string& text,
                                          ByteBuffer* out) {
  // Before the 101 answer a frame would corrupt the HTTP exchange; after
  // the close frame nothing may follow it.
  if (protocol_state_ == PS_HANDSHAKE || close_pending()) {
    LOG(LS_ERROR) << "WebSocket is not open; message type " << type
                  << " not sent.";
    return false;
  }
  switch (type) {
    // |text| is ignored here, since the page expects the fixed greeting.
    case MT_COOKIE_RESPONSE:
      WriteFrame(OP_TEXT, kGreeting, out);
      return true;
    case MT_DATA:
      WriteFrame(OP_TEXT, text, out);
      return true;
    default:
      LOG(LS_ERROR) << "WebSocketMessageSocket only supports MT_DATA. "
                    << "Requested type: " << type;
      return false;
  }
}

void WebSocketMessageSocket::HandleMessage(uint16_t type,
                                           const std::string& text) {
  // The length test makes a socket whose own cookie is not kCookieLength long refuse each cookie
  // message; without it an unset cookie would match an empty one from the page.
  if (type == MT_COOKIE &&
      (cookie().size() != kCookieLength || text != cookie())) {
    // A greeting here would tell the page it is connected while every
    // message it sends is dropped.
    LOG(LS_ERROR) << "Wrong cookie from the page (length " << text.size()
                  << "); closing the connection.";
    SendCloseAndDrop(StatusPayload(CLOSE_POLICY_VIOLATION, "bad cookie"),
                     WSAECONNABORTED);
    return;
  }
  MessageSocket::HandleMessage(type, text);
}

// Takes as many complete units from |in| as it holds and leaves an unfinished one there for the
// next call. Messages are only collected in |out|, not acted on here.
void WebSocketMessageSocket::ParseMessages(ByteBuffer* in, MessageList* out) {
  // ReadFrame goes back to the start of the buffer when a frame is incomplete, so bytes already
  // consumed must be gone before it runs.
  in->Shift(0);
  if (protocol_state_ == PS_HANDSHAKE) {
    // False covers both an unfinished request and a refused one. The state stays PS_HANDSHAKE
    // either way, so the next bytes are tried as a handshake again.
    if (!Handshake(in))
      return;
    protocol_state_ = PS_OPEN;
    // A client may have sent frames right behind its request; they are
    // read now rather than waiting for more data that may never come.
  }
  if (protocol_state_ == PS_CLOSED_BY_PEER) {
    if (in->Length() > 0) {
      LOG(LS_ERROR) << "Received frames after the socket was closed with a "
                    << "close frame.";
    }
    return;
  }

  Frame frame;
  bool discard = false;
  // A close begun earlier, for instance by HandleMessage for a wrong cookie, keeps later frames
  // from being read while it is pending.
  while (!close_pending() && ReadFrame(in, &frame, &discard)) {
    // The frame's bytes are already consumed, so skipping it moves on to the next one.
    if (discard)
      continue;
    switch (frame.opcode) {
      case OP_TEXT: {
        std::string cookie;
        // Text that is not a well-formed auth message is not an error; it passes on unchanged as
        // data.
        if (ParseAuth(frame.payload, &cookie))
          out->emplace_back(MT_COOKIE, std::move(cookie));
        else
          out->emplace_back(MT_DATA, std::move(frame.payload));
        break;
      }
      case OP_BINARY:
        LOG(LS_ERROR) << "Received binary packet. Ignoring.";
        break;
      case OP_CLOSE:
        LOG(LS_INFO) << "Received Close frame from remote side.";
        // Set before the answer goes out, so that frames behind the close are not parsed by a
        // later call.
        protocol_state_ = PS_CLOSED_BY_PEER;
        // The closing handshake (RFC 6455, section 5.5.1): answer with the
        // page's status code, then end the connection. A code no peer may
        // send (or a one-byte payload) is answered as a protocol error.
        if (frame.payload.size() == 1 ||
            (frame.payload.size() >= 2 &&
             !IsValidPeerCloseCode(static_cast<uint16_t>(
                 (static_cast<uint8_t>(frame.payload[0]) << 8) |
                 static_cast<uint8_t>(frame.payload[1]))))) {
          LOG(LS_WARNING) << "Close frame with an invalid status code; "
                          << "answering with a protocol error.";
          SendCloseAndDrop(StatusPayload(CLOSE_PROTOCOL_ERROR, ""), 0);
          return;
        }
        // Only the two code bytes are echoed: 1001 with the reason "going away" is answered by 03
        // E9 alone, and an empty payload by an empty one.
        SendCloseAndDrop(frame.payload.size() >= 2 ? frame.payload.substr(0, 2)
                                                   : std::string(),
                         0);
        return;
      case OP_PING:
        // The pong must carry the ping's payload; ReadFrame has already held it to 125 bytes.
        SendPong(frame.payload);
        break;
      case OP_PONG:
        LOG(LS_INFO) << "Got websocket pong, data is: " << frame.payload;
        break;
      // Reserved opcodes such as 3 end here and the frame is dropped. Continuations do not,
      // because ReadFrame either discards them or replaces their opcode.
      default:
        break;
    }
  }
}

// A refused request is consumed but the connection stays, so the client may send another one. Only
// an overlong request ends the connection.
bool WebSocketMessageSocket::Handshake(ByteBuffer* in) {
  std::string_view unread(in->Data(), in->Length());
  size_t end = unread.find(kHeaderEnd);
  if (end == std::string_view::npos) {
    // The bound applies while the blank line is missing: 8192 unread bytes still wait, 8193 close
    // the connection.
    if (unread.size() > kMaxHandshakeLength) {
      LOG(LS_ERROR) << "Handshake longer than " << kMaxHandshakeLength
                    << " bytes; closing the connection.";
      in->Shift(in->Length());
      // No close frame is sent, since the exchange is still HTTP and the client could not read
      // one.
      CloseAfterSending(WSAEMSGSIZE);
      return false;
    }
    LOG(LS_WARNING) << "Incomplete handshake received.";
    return false;
  }
  // Copied before Shift, because the view points into the buffer that Shift changes. Bytes behind
  // the blank line stay in |in| for ReadFrame.
  std::string handshake(unread.substr(0, end));
  in->Shift(end + 4);

  // Without a line end the whole text is the request line.
  size_t line_end = handshake.find(kLineEnd);
  std::string request_line = handshake.substr(0, line_end);
  if (!vesk_base::string_match_prefix(request_line, "GET") ||
      !vesk_base::string_ends_with(request_line, "HTTP/1.1")) {
    LOG(LS_ERROR) << "Malformed GET" << ". Handshake: " << RedactRequestHeaders(handshake);
    return false;
  }
  HeaderMap headers;
  // A request without headers skips this, as npos + 2 would wrap round to 1. The map then stays
  // empty and the check below fails at "Host".
  if (line_end != std::string::npos)
    headers = ParseHeaders(handshake, line_end + 2);

  static const char* const kRequired[] = {
      "Host", "Upgrade", "Connection", "Sec-WebSocket-Key", "Origin",
      "Sec-WebSocket-Version"};
  // Once this loop has passed, the lookups with operator[] below find existing entries instead of
  // inserting empty ones.
  for (const char* name : kRequired) {
    if (headers.find(name) == headers.end()) {
      LOG(LS_ERROR) << "Missing" << name << ". Handshake: " << RedactRequestHeaders(handshake);
      return false;
    }
  }
  const std::string& upgrade = headers["Upgrade"];
  if (!vesk_base::string_match(upgrade, "*websocket*")) {
    LOG(LS_ERROR) << "Upgrade header is invalid:" << upgrade
                  << ". Handshake: " << RedactRequestHeaders(handshake);
    return false;
  }
  const std::string& connection = headers["Connection"];
  // Matched as part of a list, since browsers send values such as "keep-alive, Upgrade".
  if (!vesk_base::string_match(connection, "*Upgrade*")) {
    LOG(LS_ERROR) << "Connection header is invalid:" << connection
                  << ". Handshake: " << RedactRequestHeaders(handshake);
    return false;
  }
  const std::string& version = headers["Sec-WebSocket-Version"];
  if (version != "13") {
    LOG(LS_INFO) << "Requested invalid websocket version: " << version;
    std::string answer =
        "HTTP/1.1 400 Bad Request\r\nSec-WebSocket-Version: "
        "13"
        "\r\n\r\n";
    // The answer names the supported version, so the client can repeat its request with 13 on the
    // same connection.
    SendRaw(ByteBuffer(answer.data(), answer.size()));
    return false;
  }
  set_host_description(headers["Origin"]);

  std::string key = headers["Sec-WebSocket-Key"] + kHandshakeGuid;
  if (key.size() != kKeyWithGuidLength) {
    LOG(LS_ERROR) << "Unexpected - websocket key length should be 60.";
    return false;
  }
  char hash[kSha1Length];
  if (vesk_base::ComputeDigest("sha-1", key.data(), key.size(), hash,
                               sizeof(hash)) != kSha1Length) {
    LOG(LS_ERROR) << "Hashing failed for key: " << key;
    return false;
  }
  std::string answer =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Accept: ";
  // The digest is binary and may hold zero bytes, so its length is passed explicitly. What is
  // encoded is the raw 20 bytes, not their hex form.
  answer += vesk_base::Base64Encode(std::string(hash, sizeof(hash)));
  answer += "\r\n\r\n";
  // Goes out through SendRaw because FrameMessage refuses while the state is PS_HANDSHAKE;
  // ParseMessages switches to PS_OPEN only after this returns.
  SendRaw(ByteBuffer(answer.data(), answer.size()));
  return true;
}

// Works in the order of the wire: two fixed bytes, extended length, mask, payload. The size is
// judged before the payload has arrived, so an oversized message is refused from its header.
bool WebSocketMessageSocket::ReadFrame(ByteBuffer* in, Frame* frame,
                                       bool* discard) {
  // |in| starts at a frame: an incomplete frame is put back by resetting the
  // read position.
  uint8_t byte0 = 0, byte1 = 0;
  if (!in->ReadUInt8(&byte0) || !in->ReadUInt8(&byte1)) {
    in->ResetReadPosition();
    return false;
  }
  const bool fin = (byte0 & 0x80) != 0;
  uint8_t opcode = byte0 & 0x0F;
  const bool masked = (byte1 & 0x80) != 0;
  uint64_t length = byte1 & 0x7F;
  // 126 and 127 are markers, not lengths: the real length follows in 2 or 8 bytes. The bytes FE 00
  // 7E announce a masked payload of 126 bytes.
  if (length == 126) {
    uint16_t length16 = 0;
    if (!in->ReadUInt16(&length16)) {
      in->ResetReadPosition();
      return false;
    }
    length = length16;
  } else if (length == 127) {
    if (!in->ReadUInt64(&length)) {
      in->ResetReadPosition();
      return false;
    }
    if (length > 0xFFFFFFFFull) {
      LOG(LS_ERROR) << "Unable to handle messages longer than uin32_max.";
      // The rest of that payload would be read as frames: end the
      // connection instead.
      in->Shift(in->Length());
      SendCloseAndDrop(StatusPayload(CLOSE_MESSAGE_TOO_BIG, "message too big"),
                       WSAEMSGSIZE);
      return false;
    }
  }
  // The fragments of one message share a single bound, so each new one may only use what the
  // earlier ones left. The subtraction cannot wrap, since what is buffered passed this same check.
  const size_t limit = IsControl(opcode)
                           ? kMaxControlPayload
                           : kMaxDataLength - fragment_buffer_.Length();
  if (length > limit) {
    LOG(LS_ERROR) << "WebSocket message too big, opcode="
                  << static_cast<int>(opcode) << " length=" << length
                  << "; closing the connection.";
    in->Shift(in->Length());
    SendCloseAndDrop(StatusPayload(CLOSE_MESSAGE_TOO_BIG, "message too big"),
                     WSAEMSGSIZE);
    return false;
  }
  uint8_t mask[4] = {0, 0, 0, 0};
  if (masked && !in->ReadBytes(reinterpret_cast<char*>(mask), sizeof(mask))) {
    in->ResetReadPosition();
    return false;
  }
  // The header and mask have been read by now, so Length() counts only what follows them.
  // Resetting makes the next call parse the header again.
  if (in->Length() < length) {
    in->ResetReadPosition();
    return false;
  }
  frame->payload.clear();
  in->ReadString(&frame->payload, static_cast<size_t>(length));
  // Makes the next frame the start of the buffer, the point that a later ResetReadPosition returns
  // to.
  in->Shift(0);
  // The mask repeats every four bytes, so payload byte 5 is combined with mask[1].
  if (masked) {
    for (size_t i = 0; i < frame->payload.size(); ++i)
      frame->payload[i] = static_cast<char>(frame->payload[i] ^ mask[i % 4]);
  }

  *discard = !fin;
  if (!masked) {
    // Clients must mask (RFC 6455, section 5.1).
    LOG(LS_ERROR) << "Received an unmasked packet; discarding.";
    *discard = true;
  }

  if (fragment_opcode_ != 0 && !IsControl(opcode) && opcode != OP_CONTINUATION) {
    LOG(LS_ERROR) << "Received a non-control frame in the middle of a "
                  << "fragmented data sequence. Discarding frame.";
    *discard = true;
  } else if (fragment_opcode_ == 0 && opcode == OP_CONTINUATION) {
    LOG(LS_ERROR) << "Received an unexpected continuation frame. "
                  << "Discarding frame.";
    *discard = true;
  } else if (fin && opcode == OP_CONTINUATION) {
    // The last fragment completes the message: the buffered '["abc' and a final '"]' become
    // '["abc"]'.
    std::string whole(fragment_buffer_.Data(), fragment_buffer_.Length());
    whole += frame->payload;
    frame->payload.swap(whole);
    // A continuation does not name its type, so the opcode of the first fragment is restored for
    // the switch in ParseMessages.
    opcode = fragment_opcode_;
    fragment_buffer_.Shift(fragment_buffer_.Length());
    fragment_opcode_ = 0;
  } else if (fin) {
    // A whole frame, or a control frame between the fragments of a message.
  } else if (IsControl(opcode)) {
    LOG(LS_ERROR) << "Fragmented control frames are not allowed. "
                  << "Discarding frame.";
    *discard = true;
  } else {
    // Only the first fragment carries the message type; later ones must not overwrite it with 0.
    if (opcode != OP_CONTINUATION)
      fragment_opcode_ = opcode;
    // |discard| is already true for an unfinished message, so ParseMessages skips this frame while
    // its payload waits here.
    fragment_buffer_.WriteString(frame->payload);
  }
  frame->opcode = opcode;
  return true;
}

void WebSocketMessageSocket::WriteFrame(uint8_t opcode,
                                        const std::string& payload,
                                        ByteBuffer* out) {
  // 0x80 is the final-fragment bit; with OP_TEXT the byte is 0x81.
  out->WriteUInt8(static_cast<uint8_t>(0x80 | opcode));
  const size_t length = payload.size();
  // The shortest form that fits is used, as the protocol requires. The mask bit stays clear, since
  // a server must not mask.
  if (length < 126) {
    out->WriteUInt8(static_cast<uint8_t>(length));
  } else if (length <= 0xFFFF) {
    out->WriteUInt8(126);
    out->WriteUInt16(static_cast<uint16_t>(length));
  } else {
    out->WriteUInt8(127);
    out->WriteUInt64(static_cast<uint64_t>(length));
  }
  out->WriteString(payload);
}

void WebSocketMessageSocket::SendPong(const std::string& payload) {
  ByteBuffer frame;
  WriteFrame(OP_PONG, payload, &frame);
  SendRaw(frame);
}

// Accepts an array whose first two elements are strings, the first being "auth"; further elements
// are ignored.
bool WebSocketMessageSocket::ParseAuth(const std::string& text,
                                       std::string* cookie) {
  // A cheap test that spares ordinary messages a JSON parse. It proves nothing by itself:
  // '["ping","auth"]' passes it and is turned away by the check of the first element.
  if (text.find("auth") == std::string::npos)
    return false;
  Json::Value value;
  if (!vesk_base::ParseJson(text, &value, nullptr))
    return false;
  std::string method;
  Json::Value element;
  if (!vesk_base::GetValueFromJsonArray(value, 0, &element) ||
      !element.isString() || !vesk_base::GetStringFromJson(element, &method) ||
      method != "auth") {
    return false;
  }
  if (!vesk_base::GetValueFromJsonArray(value, 1, &element) ||
      !element.isString()) {
    return false;
  }
  return vesk_base::GetStringFromJson(element, cookie);
}

void WebSocketMessageSocket::SendCloseAndDrop(const std::string& payload,
                                              int error) {
  // Only one close frame may be sent, and the first reason given for closing stands.
  if (close_pending())
    return;
  ByteBuffer frame;
  WriteFrame(OP_CLOSE, payload, &frame);
  // The frame must be queued before CloseAfterSending, which ends the connection once the output
  // is out.
  SendRaw(frame);
  CloseAfterSending(error);
}

}  // namespace ostin
