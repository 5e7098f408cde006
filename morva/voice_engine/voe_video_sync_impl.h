// The engine's part behind the video synchronisation interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_VIDEO_SYNC_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_VIDEO_SYNC_IMPL_H_

#include "morva/voice_engine/voe_video_sync.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoEVideoSyncImpl : public VoEVideoSync {
 public:
  int GetPlayoutBufferSize(int& bufferMs) override;
  int SetMinimumPlayoutDelay(int channel, int delayMs) override;
  int GetDelayEstimate(int channel, int& delayMs) override;
  int SetInitTimestamp(int channel, unsigned int timestamp) override;
  int SetInitSequenceNumber(int channel, short sequenceNumber) override;
  int GetPlayoutTimestamp(int channel, unsigned int& timestamp) override;
  int GetRtpRtcp(int channel, RtpRtcp*& rtpRtcpModule) override;

 protected:
  explicit VoEVideoSyncImpl(voe::SharedData* shared);
  ~VoEVideoSyncImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_VIDEO_SYNC_IMPL_H_
