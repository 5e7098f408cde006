// Lip sync of one video channel with one voice channel: once a second the
// playout delays of both streams are compared through their RTCP sender
// reports and the side that is ahead is delayed, in bounded steps.
#ifndef MORVA_VIDEO_ENGINE_VIESYNCMODULE_H_
#define MORVA_VIDEO_ENGINE_VIESYNCMODULE_H_

#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/module.h"

namespace morva {

class RtpRtcp;
class VideoCodingModule;
class VoEVideoSync;

class ViESyncModule : public Module {
 public:
  ViESyncModule(int id, VideoCodingModule& vcm);
  ~ViESyncModule() override;

  // Without an interface the voice channel is unbound, and a voice channel id
  // of 0 or more is then refused (-1).
  int ConfigureSync(int voiceChannelId, VoEVideoSync* voeSyncInterface,
                    RtpRtcp* videoRtcpModule);
  int VoiceChannel();

  // The network delay difference (ms) of two streams' sender reports, or a
  // value outside +-1000 when it cannot be judged.
  static int NetworkDelayDiff(uint32_t videoNtpSecs, uint32_t videoNtpFrac,
                              uint32_t videoRcvSecs, uint32_t videoRcvFrac,
                              uint32_t audioNtpSecs, uint32_t audioNtpFrac,
                              uint32_t audioRcvSecs, uint32_t audioRcvFrac);

  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

 private:
  std::unique_ptr<CriticalSectionWrapper> dataCritsect_;
  const int id_;
  VideoCodingModule& vcm_;
  RtpRtcp* videoRtcpModule_ = nullptr;
  int voiceChannelId_ = -1;
  VoEVideoSync* voiceSyncInterface_ = nullptr;
  int64_t lastSyncTime_;
  int extraVideoDelayMs_ = 0;
  int lastVideoDelayMs_ = 0;
  int extraAudioDelayMs_ = 0;
  int lastSyncDirection_ = 0;
  int networkDelayMs_ = 0;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIESYNCMODULE_H_
