// The binary framing of the link between the helper and the plugins: a
// 16-bit type, a 32-bit payload length and the payload, all big-endian.
#ifndef VESK_VERNOSTIN_FRAMEDMESSAGESOCKET_H_
#define VESK_VERNOSTIN_FRAMEDMESSAGESOCKET_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/vernostin/messagesocket.h"

namespace ostin {

class FramedMessageSocket : public MessageSocket {
 public:
  // Type and length.
  static constexpr size_t kHeaderLength = 6;

  // May listen or connect (role 3), idle.
  FramedMessageSocket();
  ~FramedMessageSocket() override;

  bool FrameMessage(uint16_t type, const std::string& text,
                    vesk_base::ByteBuffer* out) override;
  // A frame longer than the bound of its type (MT_DATA kMaxDataLength,
  // every other type kMaxControlLength) ends the connection.
  void ParseMessages(vesk_base::ByteBuffer* in, MessageList* out) override;
  MessageSocket* CreateSocket(vesk_base::AsyncSocket* accepted,
                              const std::string& cookie) override;

 protected:
  // For an accepted connection (see MessageSocket).
  FramedMessageSocket(vesk_base::AsyncSocket* accepted,
                      const std::string& cookie);
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_FRAMEDMESSAGESOCKET_H_
