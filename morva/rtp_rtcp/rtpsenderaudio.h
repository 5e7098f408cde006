// The audio part of the RTP sender: one packet per coded frame, the marker
// at the start of talk spurts, the audio-level extension, redundant frames
// in RED and out-of-band telephone events.
#ifndef MORVA_RTP_RTCP_RTPSENDERAUDIO_H_
#define MORVA_RTP_RTCP_RTPSENDERAUDIO_H_

#include <cstdint>
#include <memory>

#include "morva/rtp_rtcp/dtmfqueue.h"
#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class RTPSenderBase;
class RtpAudioFeedback;
class RtpClock;

// Inherits the queue in which telephone events wait until SendAudio can start them. Payload types
// of -1 mean not set.
class RTPSenderAudio : public DtmfQueue {
 public:
  RTPSenderAudio(int32_t id, RtpClock* clock, RTPSenderBase* rtpSender);
  ~RTPSenderAudio() override;

  // |payload| is set to a new record, or null for telephone events.
  int32_t RegisterAudioPayload(const char* name, int8_t payloadType,
                               uint32_t frequency, uint8_t channels,
                               uint32_t rate, RtpPayload*& payload);

  int32_t SetRED(int8_t payloadType);
  int32_t RED(int8_t& payloadType) const;
  void SetAudioFrequency(uint32_t frequency);
  uint32_t AudioFrequency() const;
  // Only spaces out event packets made from empty frames; it does not split audio.
  int32_t SetAudioPacketSize(uint16_t packetSizeSamples);
  int32_t SetAudioLevelIndicationStatus(bool enable, uint8_t id);
  int32_t AudioLevelIndicationStatus(bool& enable, uint8_t& id) const;
  int32_t SetAudioLevel(uint8_t levelDBov);

  // Returns -1 until a telephone-event payload type is registered.
  int32_t SendTelephoneEvent(uint8_t key, uint16_t timeMs, uint8_t level);
  bool SendTelephoneEventActive(int8_t& key) const;
  int32_t RegisterAudioCallback(RtpAudioFeedback* feedback);

  int32_t SendAudio(FrameType frameType, int8_t payloadType,
                    uint32_t captureTimestamp, const uint8_t* payload,
                    uint32_t size, const RTPFragmentationHeader* fragmentation);

 private:
  bool MarkerBit(FrameType frameType, int8_t payloadType);
  int32_t SendTelephoneEventPacket(bool ended, uint32_t dtmfTimestamp,
                                   uint16_t duration, bool markerBit);

  int32_t id_;
  // The clock, the sender and the callback are plain pointers that are not deleted here, so they
  // must stay valid while this object uses them.
  RtpClock* clock_;
  RTPSenderBase* rtpSender_;

  std::unique_ptr<CriticalSectionWrapper> audioFeedbackCritsect_;
  RtpAudioFeedback* audioFeedback_ = nullptr;
  // Held while the members below are written. MarkerBit and SendTelephoneEventPacket take it
  // themselves, so SendAudio releases it before calling them.
  std::unique_ptr<CriticalSectionWrapper> sendAudioCritsect_;

  uint32_t frequency_ = 8000;
  // At the default 8000 Hz, 160 samples are 20 ms.
  uint16_t packetSizeSamples_ = 160;

  bool dtmfEventIsOn_ = false;
  bool dtmfEventFirstPacketSent_ = false;
  int8_t dtmfPayloadType_ = -1;
  // Capture time stamp from which the duration of the running event is measured.
  uint32_t dtmfTimestamp_ = 0;
  uint8_t dtmfKey_ = 0;
  uint32_t dtmfLengthSamples_ = 0;
  uint8_t dtmfLevel_ = 0;
  // Clock time in milliseconds at which the last event ended, not that of each packet.
  uint32_t dtmfTimeLastSent_ = 0;
  // Capture time stamp of the last frame handled during an event, used to space out empty frames.
  uint32_t dtmfTimestampLastSent_ = 0;

  int8_t redPayloadType_ = -1;
  // Set by a comfort noise frame and cleared by the next other frame that reaches the check, which
  // then gets the marker.
  bool inbandVADactive_ = false;
  int8_t cngNBPayloadType_ = -1;
  int8_t cngWBPayloadType_ = -1;
  int8_t cngSWBPayloadType_ = -1;
  int8_t lastPayloadType_ = -1;

  bool includeAudioLevelIndication_ = false;
  uint8_t audioLevelIndicationID_ = 0;
  uint8_t audioLevelDBov_ = 0;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPSENDERAUDIO_H_
