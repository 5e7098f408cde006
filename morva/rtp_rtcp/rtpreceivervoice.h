// The audio part of the RTP receiver: telephone events, comfort noise and
// single-block RED.
#ifndef MORVA_RTP_RTCP_RTPRECEIVERVOICE_H_
#define MORVA_RTP_RTCP_RTPRECEIVERVOICE_H_

#include <cstdint>
#include <memory>
#include <set>

#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class RTPReceiver;
class RtpTelephoneEventObserver;
struct RtpHeaderInfo;
struct RtpPayloadDetails;

class RTPReceiverVoice {
 public:
  RTPReceiverVoice(int32_t id, RTPReceiver* receiver);
  ~RTPReceiverVoice();

  // A new payload record, or null when none is made.
  RtpPayload* RegisterReceiveAudioPayload(const char* name, int8_t payloadType,
                                          uint32_t frequency, uint8_t channels,
                                          uint32_t rate);
  bool TelephoneEventPayloadType(int8_t payloadType) const;
  // True for a comfort-noise type, with its frequency; |changed| when it
  // differs from the one seen before.
  bool CNGPayloadType(int8_t payloadType, uint32_t& frequency, bool& changed);

  int32_t ParseAudioCodecSpecific(RtpHeaderInfo& header, const uint8_t* payload,
                                  uint16_t length,
                                  const RtpPayloadDetails& details, bool isRed);
  void SetTelephoneEventStatus(bool report, bool forwardToDecoder,
                               bool reportEnds);
  bool TelephoneEvent() const;
  bool TelephoneEventForwardToDecoder() const;
  void RegisterObserver(RtpTelephoneEventObserver* observer);
  uint32_t AudioFrequency() const;

 private:
  int32_t id_;
  RTPReceiver* receiver_;
  std::unique_ptr<CriticalSectionWrapper> critsect_;
  uint32_t lastReceivedFrequency_ = 8000;
  bool telephoneEvent_ = false;
  bool telephoneEventForwardToDecoder_ = false;
  bool telephoneEventDetectEndOfTone_ = false;
  int8_t telephoneEventPayloadType_ = -1;
  std::set<uint8_t> telephoneEventReported_;
  int8_t cngNBPayloadType_ = -1;
  int8_t cngWBPayloadType_ = -1;
  int8_t cngSWBPayloadType_ = -1;
  int8_t cngPayloadType_ = -1;
  RtpTelephoneEventObserver* observer_ = nullptr;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPRECEIVERVOICE_H_
