// An application's receiver of the rates an encoder sends at.
#ifndef MORVA_VIDEO_ENGINE_VIEENCODEROBSERVER_H_
#define MORVA_VIDEO_ENGINE_VIEENCODEROBSERVER_H_

namespace morva {

class ViEEncoderObserver {
 public:
  // Frames per second and kbit/s.
  virtual void OutgoingRate(const int videoChannel,
                            const unsigned int framerate,
                            const unsigned int bitrate) = 0;

 protected:
  virtual ~ViEEncoderObserver() = default;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEENCODEROBSERVER_H_
