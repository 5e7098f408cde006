#include "vesk/vernostin/framedmessagesocket.h"

#include "platform/errors.h"
#include "vesk/base/logging.h"

namespace ostin {

using vesk_base::ByteBuffer;

FramedMessageSocket::FramedMessageSocket()
    : MessageSocket(ROLE_CLIENT | ROLE_SERVER) {}

FramedMessageSocket::FramedMessageSocket(vesk_base::AsyncSocket* accepted,
                                         const std::string& cookie)
    : MessageSocket(accepted, cookie) {}

FramedMessageSocket::~FramedMessageSocket() = default;

bool FramedMessageSocket::FrameMessage(uint16_t type, const std::string& text,
                                       ByteBuffer* out) {
  out->WriteUInt16(type);
  out->WriteUInt32(static_cast<uint32_t>(text.size()));
  out->WriteString(text);
  return true;
}

void FramedMessageSocket::ParseMessages(ByteBuffer* in, MessageList* out) {
  // Every frame starts at the buffer's first byte, so that an incomplete
  // one can be put back by resetting the read position.
  in->Shift(0);
  while (in->Length() >= kHeaderLength) {
    uint16_t type = 0;
    uint32_t length = 0;
    in->ReadUInt16(&type);
    in->ReadUInt32(&length);
    const size_t limit = type == MT_DATA ? kMaxDataLength : kMaxControlLength;
    if (length > limit) {
      // The peer would make us buffer without bound; the stream cannot be
      // resynchronised past such a frame either.
      LOG(LS_ERROR) << "Frame too long, type=" << type
                    << " length=" << length << " limit=" << limit
                    << "; closing the connection.";
      in->Shift(in->Length());
      CloseAfterSending(WSAEMSGSIZE);
      return;
    }
    if (in->Length() < length) {
      in->ResetReadPosition();
      return;
    }
    std::string text;
    in->ReadString(&text, length);
    in->Shift(0);
    out->emplace_back(type, std::move(text));
  }
}

MessageSocket* FramedMessageSocket::CreateSocket(
    vesk_base::AsyncSocket* accepted, const std::string& cookie) {
  return new FramedMessageSocket(accepted, cookie);
}

}  // namespace ostin
