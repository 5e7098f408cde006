// The engine's part behind the RTP/RTCP interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_RTP_RTCP_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_RTP_RTCP_IMPL_H_

#include "morva/voice_engine/voe_rtp_rtcp.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoERTP_RTCPImpl : public VoERTP_RTCP {
 protected:
  explicit VoERTP_RTCPImpl(voe::SharedData* shared);
  ~VoERTP_RTCPImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_RTP_RTCP_IMPL_H_
