// The program's transport for the video-conferencing kit: instead of opening
// sockets it hands every packet the kit sends to the kit video media channel,
// which sends it over the session's transport channels like any other media
// channel, and lets that channel pass received packets back to the kit. The
// kit finds it under the name "UDP".

#ifndef VESK_SESSION_PHONE_VESKDEZTRANSPORT_H_
#define VESK_SESSION_PHONE_VESKDEZTRANSPORT_H_

#include "platform/dez/deztransport.h"
#include "vesk/base/buffer.h"
#include "vesk/base/socket.h"

namespace phone {

// What the bridge uses of the kit video media channel: the two connection
// slots, socket options on its RTP and RTCP sockets, and sending.
class DezTransportMediaChannel {
 public:
  enum Component { kRtp = 0, kRtcp = 1 };
  // |connection| null detaches the slot.
  virtual void SetDezConnection(int component, platform::DezConnection* connection) = 0;
  // 0 on success.
  virtual int SetDezSocketOption(int component, vesk_base::Socket::Option option,
                                 int value) = 0;
  virtual bool SendDezPacket(vesk_base::Buffer* packet) = 0;
  virtual bool SendDezRtcp(vesk_base::Buffer* packet) = 0;

 protected:
  virtual ~DezTransportMediaChannel() {}
};

class VeskDezTransport {
 public:
  static constexpr char kName[] = "UDP";
  static constexpr uint32_t kVersion = 0x10100;
  static constexpr int kDefaultBufferSize = 8192;
  // The room a packet of the kit gets beyond its bytes (for SRTP).
  static constexpr size_t kSendReserve = 2048;

  // A new transport object; false (with |*out| null) when it cannot be
  // made. Free it through its table's delete operation.
  static bool Create(platform::DezTransport** out);

  // The kit's receive context of an open connection (null when closed).
  static void* ReceiveContext(const platform::DezConnection* connection);
  static int Component(const platform::DezConnection* connection);
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VESKDEZTRANSPORT_H_
