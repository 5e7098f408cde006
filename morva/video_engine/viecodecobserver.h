// The application's receiver of a video channel's incoming codec, rates and
// key-frame requests.
#ifndef MORVA_VIDEO_ENGINE_VIECODECOBSERVER_H_
#define MORVA_VIDEO_ENGINE_VIECODECOBSERVER_H_

#include "morva/rtp_rtcp/videocodec.h"

namespace morva {

class ViECodecObserver {
 public:
  virtual void IncomingCodecChanged(const int videoChannel,
                                    const VideoCodec& videoCodec) = 0;
  virtual void IncomingRate(const int videoChannel,
                            const unsigned int framerate,
                            const unsigned int bitrate) = 0;
  virtual void RequestNewKeyFrame(const int videoChannel) = 0;

 protected:
  virtual ~ViECodecObserver() = default;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIECODECOBSERVER_H_
