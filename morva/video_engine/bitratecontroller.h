// Shares the send bit rate that the remote side's feedback (REMB, TMMBR,
// receiver reports) allows among the encoders of one channel group.
#ifndef MORVA_VIDEO_ENGINE_BITRATECONTROLLER_H_
#define MORVA_VIDEO_ENGINE_BITRATECONTROLLER_H_

#include <cstdint>

#include "morva/rtp_rtcp/rtcpreceiverobservers.h"

namespace morva {

// Implemented by whoever encodes at the shared rate.
class BitrateObserver {
 public:
  virtual ~BitrateObserver() = default;
  // Bit rate in bit/s, fraction lost on 0..255, round-trip time in ms.
  virtual void OnNetworkChanged(uint32_t bitrateBps, uint8_t fractionLost,
                                uint32_t rttMs) = 0;
};

class BitrateController {
 public:
  // A new controller owned by the caller.
  static BitrateController* CreateBitrateController();

  virtual ~BitrateController() = default;

  // A new feedback sink bound to this controller, owned by the caller (one
  // per channel); it must not outlive the controller.
  virtual RtcpBandwidthObserver* CreateRtcpBandwidthObserver() = 0;

  // The current send bit rate in bit/s; false while there is none.
  virtual bool AvailableBandwidth(uint32_t* bandwidth) const = 0;

  // Adds or replaces an observer's configuration (bit/s).
  virtual void SetBitrateObserver(BitrateObserver* observer,
                                  uint32_t startBitrate, uint32_t minBitrate,
                                  uint32_t maxBitrate) = 0;
  // Nothing when the observer is unknown.
  virtual void RemoveBitrateObserver(BitrateObserver* observer) = 0;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_BITRATECONTROLLER_H_
