// The operations through which the audio and video send parts build and
// send their packets on the RTP sender.
#ifndef MORVA_RTP_RTCP_RTPSENDERBASE_H_
#define MORVA_RTP_RTCP_RTPSENDERBASE_H_

#include <cstdint>

#include "morva/rtp_rtcp/sentpackethistory.h"

namespace morva {

class RTPSenderBase {
 public:
  virtual ~RTPSenderBase() = default;
  virtual uint32_t SSRC() const = 0;
  // The last time stamp written.
  virtual uint32_t Timestamp() const = 0;
  // Writes a header for the next sequence number; its length, or -1.
  virtual int32_t BuildRTPheader(uint8_t* buffer, int8_t payloadType,
                                 bool marker, uint32_t captureTimestamp,
                                 bool timestampProvided = true) = 0;
  virtual uint16_t RTPHeaderLength() const = 0;
  // The number before the increment.
  virtual uint16_t IncrementSequenceNumber() = 0;
  virtual uint16_t SequenceNumber() const = 0;
  virtual uint16_t MaxPayloadLength() const = 0;
  virtual uint16_t MaxDataPayloadLength() const = 0;
  virtual uint16_t PacketOverHead() const = 0;
  virtual uint32_t ActualSendBitrateKbit() const = 0;
  virtual int32_t SendToNetwork(uint8_t* buffer, uint16_t payloadLength,
                                uint16_t rtpHeaderLength,
                                StorageType storage) = 0;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPSENDERBASE_H_
