// A transport that keeps every packet sent through it.
#ifndef MORVA_RTP_RTCP_RTPTESTTRANSPORT_H_
#define MORVA_RTP_RTCP_RTPTESTTRANSPORT_H_

#include <cstdint>
#include <vector>

#include "morva/rtp_rtcp/transport.h"

namespace morva {

// Reports success by returning the full length. Setting |fail| makes SendPacket refuse with -1 and
// record nothing, while SendRTCPPacket ignores it.
class RtpTestTransport : public Transport {
 public:
  int SendPacket(int, const void* data, int length) override {
    if (fail) return -1;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Copies the bytes, since senders build packets in local buffers that are gone after the call.
    packets.emplace_back(p, p + length);
    return length;
  }
  int SendRTCPPacket(int, const void* data, int length) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    rtcp.emplace_back(p, p + length);
    return length;
  }
  std::vector<std::vector<uint8_t>> packets;
  std::vector<std::vector<uint8_t>> rtcp;
  bool fail = false;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPTESTTRANSPORT_H_
