// The codec interface of the engine: the list of video codecs, a channel's
// send and receive codecs, key frames and codec statistics.
#ifndef MORVA_VIDEO_ENGINE_VIECODEC_H_
#define MORVA_VIDEO_ENGINE_VIECODEC_H_

#include "morva/rtp_rtcp/videocodec.h"
#include "morva/video_engine/viecodecobserver.h"
#include "morva/video_engine/vieencoderobserver.h"

namespace morva {

class VideoEngine;

// A channel's decoder events reach the application through this.
using ViEDecoderObserver = ViECodecObserver;

// Applications get this interface from GetInterface and give it back with Release. Constructor and
// destructor are protected, so code outside the hierarchy can neither create one nor delete it
// through this type.
class ViECodec {
 public:
  static ViECodec* GetInterface(VideoEngine* videoEngine);

  virtual int Release() = 0;
  virtual int NumberOfCodecs() const = 0;
  // The index is an unsigned char, so a larger integer is reduced modulo 256 before the call: 256
  // arrives as 0 and names the first entry instead of being out of range.
  virtual int GetCodec(const unsigned char listNumber,
                       VideoCodec& videoCodec) const = 0;
  virtual int SetSendCodec(const int videoChannel,
                           const VideoCodec& videoCodec) = 0;
  virtual int GetSendCodec(const int videoChannel,
                           VideoCodec& videoCodec) const = 0;
  virtual int SetReceiveCodec(const int videoChannel,
                              const VideoCodec& videoCodec) = 0;
  virtual int GetReceiveCodec(const int videoChannel,
                              VideoCodec& videoCodec) const = 0;
  // An array parameter is only a pointer in C++, so the 128 isn't enforced by the compiler. The
  // caller must supply a buffer of that size; the length comes back separately in
  // configParametersSize.
  virtual int GetCodecConfigParameters(
      const int videoChannel, unsigned char configParameters[128],
      unsigned char& configParametersSize) const = 0;
  virtual int SetImageScaleStatus(const int videoChannel,
                                  const bool enable) = 0;
  virtual int GetSendCodecStastistics(const int videoChannel,
                                      unsigned int& keyFrames,
                                      unsigned int& deltaFrames) const = 0;
  virtual int GetReceiveCodecStastistics(const int videoChannel,
                                         unsigned int& keyFrames,
                                         unsigned int& deltaFrames) const = 0;
  virtual int GetCodecTargetBitrate(const int videoChannel,
                                    unsigned int* bitrate) const = 0;
  // The count itself is the return value and is unsigned, so unlike the int methods this one has
  // no room for a separate -1.
  virtual unsigned int GetDiscardedPackets(const int videoChannel) const = 0;
  virtual int SetKeyFrameRequestCallbackStatus(const int videoChannel,
                                               const bool enable) = 0;
  virtual int SetSignalKeyPacketLossStatus(const int videoChannel,
                                           const bool enable,
                                           const bool onlyKeyFrames) = 0;
  // The observer is passed by reference, so there is no null to pass for removal;
  // DeregisterEncoderObserver does that and needs only the channel.
  virtual int RegisterEncoderObserver(const int videoChannel,
                                      ViEEncoderObserver& observer) = 0;
  virtual int DeregisterEncoderObserver(const int videoChannel) = 0;
  virtual int RegisterDecoderObserver(const int videoChannel,
                                      ViEDecoderObserver& observer) = 0;
  virtual int DeregisterDecoderObserver(const int videoChannel) = 0;
  virtual int SendKeyFrame(const int videoChannel) = 0;
  virtual int WaitForFirstKeyFrame(const int videoChannel, bool wait) = 0;

 protected:
  ViECodec() = default;
  virtual ~ViECodec() = default;
};

// The values are written out one by one, so adding or reordering names doesn't shift the numbers
// that applications may compare against.
enum ViECodecError {
  kViECodecInvalidArgument = 12100,
  kViECodecObserverAlreadyRegistered = 12101,
  kViECodecObserverNotRegistered = 12102,
  kViECodecInvalidCodec = 12103,
  kViECodecInvalidChannelId = 12104,
  kViECodecInUse = 12105,
  kViECodecReceiveOnlyChannel = 12106,
  kViECodecUnknownError = 12107,
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIECODEC_H_
