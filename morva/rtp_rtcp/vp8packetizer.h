// Plans and writes the RTP packets of one VP8 frame, each with its VP8
// payload descriptor.
#ifndef MORVA_RTP_RTCP_VP8PACKETIZER_H_
#define MORVA_RTP_RTCP_VP8PACKETIZER_H_

#include <cstdint>
#include <deque>

#include "morva/rtp_rtcp/rtpsendertypes.h"

namespace morva {

class Vp8Packetizer {
 public:
  // The frame is one partition; |maxPayloadLength| is the room behind the
  // RTP header.
  Vp8Packetizer(const uint8_t* payload, uint32_t size,
                const RtpVideoHeaderVp8& header, int maxPayloadLength);

  // Writes the next packet's descriptor and payload into |buffer| (room for
  // the maximum payload length); the bytes written, or -1 when the frame
  // cannot be cut or every packet was written. |last| is set on the last.
  int NextPacket(uint8_t* buffer, bool* last);

  // Descriptor bytes beyond the first one.
  int ExtensionLength() const;

 private:
  struct PlannedPacket {
    uint32_t start;
    uint32_t size;
    bool firstFragment;
    int partitionIndex;
  };
  bool Plan();
  int WriteDescriptor(uint8_t* buffer, const PlannedPacket& packet) const;

  const uint8_t* payload_;
  uint32_t size_;
  RtpVideoHeaderVp8 header_;
  int maxPayloadLength_;
  std::deque<PlannedPacket> packets_;
  bool planned_ = false;
  bool planFailed_ = false;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_VP8PACKETIZER_H_
