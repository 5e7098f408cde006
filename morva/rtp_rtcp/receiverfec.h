// The receive-side front end of forward error correction: strips the RED
// header of each received packet, keeps media and parity packets for the
// decoder and delivers received and recovered media packets to its owner.
#ifndef MORVA_RTP_RTCP_RECEIVERFEC_H_
#define MORVA_RTP_RTCP_RECEIVERFEC_H_

#include <cstdint>

#include "morva/rtp_rtcp/forwarderrorcorrection.h"

namespace morva {

struct RtpHeaderInfo;

// The owner: takes each media packet the front end hands back.
class RecoveredPacketReceiver {
 public:
  virtual ~RecoveredPacketReceiver() = default;
  // 0 when the packet was taken.
  virtual int32_t OnRecoveredPacket(const RtpHeaderInfo& header,
                                    const uint8_t* payload,
                                    uint16_t payloadLength) = 0;
};

class ReceiverFEC {
 public:
  ReceiverFEC(int32_t id, RecoveredPacketReceiver* owner);
  ~ReceiverFEC();

  void SetPayloadTypeFEC(uint8_t payloadType) { payloadTypeFec_ = payloadType; }

  // |packet| is the whole RED packet as received, |payloadLength| the bytes
  // after its RTP header. 0, or -1 for a packet that cannot be taken.
  int32_t AddReceivedFECPacket(const RtpHeaderInfo& header,
                               const uint8_t* packet, uint16_t payloadLength,
                               bool& isFec);
  // Delivers what was received and recovered; 0 or -1.
  int32_t ProcessReceivedFEC();

 private:
  int32_t Deliver(const ForwardErrorCorrection::Packet& packet);

  int32_t id_;
  RecoveredPacketReceiver* owner_;
  ForwardErrorCorrection fec_;
  ForwardErrorCorrection::ReceivedPacketList receivedPackets_;
  ForwardErrorCorrection::RecoveredPacketList recoveredPackets_;
  uint8_t payloadTypeFec_ = 255;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RECEIVERFEC_H_
