// The one BitrateController: the send-side bandwidth estimation fed by RTCP
// feedback, its result split among the observers by their minimum and
// maximum rates.
#ifndef MORVA_VIDEO_ENGINE_BITRATECONTROLLERIMPL_H_
#define MORVA_VIDEO_ENGINE_BITRATECONTROLLERIMPL_H_

#include <cstdint>
#include <map>
#include <memory>

#include "morva/rtp_rtcp/sendsidebandwidthestimation.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_engine/bitratecontroller.h"

namespace morva {

class BitrateControllerImpl : public BitrateController {
 public:
  BitrateControllerImpl();
  ~BitrateControllerImpl() override;

  RtcpBandwidthObserver* CreateRtcpBandwidthObserver() override;
  bool AvailableBandwidth(uint32_t* bandwidth) const override;
  void SetBitrateObserver(BitrateObserver* observer, uint32_t startBitrate,
                          uint32_t minBitrate, uint32_t maxBitrate) override;
  void RemoveBitrateObserver(BitrateObserver* observer) override;

  // From the channels' feedback sinks.
  void OnReceivedEstimatedBitrate(uint32_t bitrate);
  void OnReceivedRtcpReceiverReport(uint8_t fractionLost, uint32_t rtt,
                                    int numberOfPackets, uint32_t nowMs);

 private:
  struct ObserverConfiguration {
    uint32_t startBitrate;
    uint32_t minBitrate;
    uint32_t maxBitrate;
    uint64_t order;  // insertion order, breaks ties of equal maxima
  };

  // Called with the lock held.
  void OnNetworkChanged(uint32_t bitrate, uint8_t fractionLost, uint32_t rtt);

  std::unique_ptr<CriticalSectionWrapper> critsect_;
  SendSideBandwidthEstimation bandwidthEstimation_;
  std::map<BitrateObserver*, ObserverConfiguration> bitrateObservers_;
  uint64_t nextOrder_ = 0;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_BITRATECONTROLLERIMPL_H_
