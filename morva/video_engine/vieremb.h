// Adds up the receive-side bandwidth estimates of a channel group's remote
// streams and sends the total once a second (sooner after a marked drop) in
// an RTCP REMB through one of the group's modules.
#ifndef MORVA_VIDEO_ENGINE_VIEREMB_H_
#define MORVA_VIDEO_ENGINE_VIEREMB_H_

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>

#include "morva/rtp_rtcp/rtcpsender.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/module.h"

namespace morva {

class ProcessThread;
class RtpRtcp;

class VieRemb : public RtcpReceiveBitrateObserver, public Module {
 public:
  // Registers itself with |processThread| until destroyed.
  explicit VieRemb(ProcessThread* processThread);
  ~VieRemb() override;

  void AddReceiveChannel(RtpRtcp* rtpRtcp);
  void RemoveReceiveChannel(RtpRtcp* rtpRtcp);
  void AddRembSender(RtpRtcp* rtpRtcp);
  void RemoveRembSender(RtpRtcp* rtpRtcp);

  // A module's estimate for one remote SSRC changed (bit/s).
  void OnReceiveBitrateChanged(uint32_t ssrc, uint32_t bitrate) override;
  void UpdateBitrateEstimate(uint32_t ssrc, uint32_t bitrate);

  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

 private:
  ProcessThread* processThread_;
  std::unique_ptr<CriticalSectionWrapper> listCritsect_;
  int64_t lastRembTime_;
  uint32_t lastSendBitrate_ = 0;
  std::list<RtpRtcp*> receiveModules_;
  std::list<RtpRtcp*> rembModules_;
  // SSRC -> (update time ms, bit/s).
  std::map<uint32_t, std::pair<int64_t, uint32_t>> updateTimeBitrates_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEREMB_H_
