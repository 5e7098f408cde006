// The video part of the RTP receiver: feeds the delay detector, hands RED to
// the parity front end and depacketises VP8 and generic payloads.
#ifndef MORVA_RTP_RTCP_RTPRECEIVERVIDEO_H_
#define MORVA_RTP_RTCP_RTPRECEIVERVIDEO_H_

#include <cstdint>
#include <memory>

#include "morva/rtp_rtcp/delayoverusedetector.h"
#include "morva/rtp_rtcp/receiverfec.h"
#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/rtp_rtcp/windowbitrate.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class RTPReceiver;
class RtpReceiverModule;
struct RtpHeaderInfo;

// Inherits RecoveredPacketReceiver so that the parity front end can return media packets through
// OnRecoveredPacket, beside those that arrive directly through ParseRTPPacket.
class RTPReceiverVideo : public RecoveredPacketReceiver {
 public:
  RTPReceiverVideo(int32_t id, RTPReceiver* receiver,
                   RtpReceiverModule* module);
  ~RTPReceiverVideo() override;

  RtpPayload* RegisterReceiveVideoPayload(const char* name, int8_t payloadType,
                                          uint32_t maxRate);
  // The header is a mutable reference, so a caller must expect its fields to change during the
  // parse. OnRecoveredPacket gets a const one instead, and needs a copy before it can pass it to
  // ParseVideoCodecSpecific.
  int32_t ParseRTPPacket(RtpHeaderInfo& header, const uint8_t* payload,
                         uint16_t payloadLength, RtpVideoCodecTypes type,
                         bool isRed, const uint8_t* packet,
                         uint16_t packetLength, int64_t nowMs);
  // Media packets the parity front end hands back.
  int32_t OnRecoveredPacket(const RtpHeaderInfo& header, const uint8_t* payload,
                            uint16_t length) override;
  void ResetOverUseDetector();
  void SetPacketOverHead(uint16_t bytes);
  BandwidthUsage OverUseState() const;

 private:
  int32_t ParseVideoCodecSpecific(RtpHeaderInfo& header, const uint8_t* payload,
                                  uint16_t length, RtpVideoCodecTypes type);
  int32_t ReceiveVp8Codec(RtpHeaderInfo& header, const uint8_t* payload,
                          uint16_t length);
  int32_t ReceiveGenericCodec(RtpHeaderInfo& header, const uint8_t* payload,
                              uint16_t length);

  int32_t id_;
  RTPReceiver* receiver_;
  RtpReceiverModule* module_;
  // Declared before receiveFEC_ and overUseDetector_, so it is created before them and destroyed
  // after them.
  std::unique_ptr<CriticalSectionWrapper> critsect_;
  // Owned here, whereas receiver_ and module_ are plain pointers that must stay valid for as long
  // as this object uses them.
  std::unique_ptr<ReceiverFEC> receiveFEC_;
  DelayOveruseDetector overUseDetector_;
  WindowBitrate videoBitRate_;
  // In bytes. It starts at 28, so the value is defined before SetPacketOverHead is first called.
  uint16_t packetOverHead_ = 28;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPRECEIVERVIDEO_H_
