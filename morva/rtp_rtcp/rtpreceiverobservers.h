// What the RTP receiver tells the engine, hands its payloads to, and asks of
// its module.
#ifndef MORVA_RTP_RTCP_RTPRECEIVEROBSERVERS_H_
#define MORVA_RTP_RTCP_RTPRECEIVEROBSERVERS_H_

#include <cstdint>

#include "morva/rtp_rtcp/bandwidthtypes.h"

namespace morva {

struct RtpHeaderInfo;

enum RtpPacketKind { kPacketRtp = 0, kPacketKeepAlive = 1 };
enum RtpAliveType { kRtpDead = 0, kRtpNoRtp = 1, kRtpAlive = 2 };

class RtpFeedback {
 public:
  virtual ~RtpFeedback() = default;
  // -1 when no decoder could be made.
  virtual int32_t OnInitializeDecoder(int32_t id, int8_t payloadType,
                                      const char* payloadName,
                                      uint32_t frequency, uint8_t channels,
                                      uint32_t rate) = 0;
  virtual void OnPacketTimeout(int32_t id) = 0;
  virtual void OnReceivedPacket(int32_t id, RtpPacketKind kind) = 0;
  virtual void OnPeriodicDeadOrAlive(int32_t id, RtpAliveType alive) = 0;
  virtual void OnIncomingSSRCChanged(int32_t id, uint32_t ssrc) = 0;
  virtual void OnIncomingCSRCChanged(int32_t id, uint32_t csrc, bool added) = 0;
};

class RtpData {
 public:
  virtual ~RtpData() = default;
  virtual int32_t OnReceivedPayloadData(const uint8_t* payload, uint16_t length,
                                        const RtpHeaderInfo& header) = 0;
};

class RtpTelephoneEventObserver {
 public:
  virtual ~RtpTelephoneEventObserver() = default;
  virtual void OnReceivedTelephoneEvent(int32_t id, uint8_t event,
                                        bool endOfEvent) = 0;
};

// The module's side of the receiver.
class RtpReceiverModule {
 public:
  virtual ~RtpReceiverModule() = default;
  virtual void OnRemoteSSRCChanged(uint32_t ssrc) = 0;
  // 0 with the smallest round-trip time to |ssrc|, or -1 when none is known.
  virtual int32_t MinRtt(uint32_t ssrc, uint16_t& rttMs) = 0;
  // The over-use input of a received video packet; the rate control region.
  virtual RateControlRegion OnOverUseStateUpdate(
      const RateControlSample& sample) = 0;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPRECEIVEROBSERVERS_H_
