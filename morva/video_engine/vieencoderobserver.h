// An application's receiver of the rates an encoder sends at, and of the
// peer's key-frame requests that reach it.
#ifndef MORVA_VIDEO_ENGINE_VIEENCODEROBSERVER_H_
#define MORVA_VIDEO_ENGINE_VIEENCODEROBSERVER_H_

namespace morva {

class ViEEncoderObserver {
 public:
  // Frames per second and kbit/s.
  virtual void OutgoingRate(const int videoChannel,
                            const unsigned int framerate,
                            const unsigned int bitrate) = 0;
  // The peer asked for a key frame of the stream the encoder sends (an RTCP
  // PLI or FIR), whether the request is honoured or comes too soon after
  // the last one.
  virtual void KeyFrameRequested(const int /*videoChannel*/) {}

 protected:
  virtual ~ViEEncoderObserver() = default;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEENCODEROBSERVER_H_
