// The codec interface inside the engine object.
#ifndef MORVA_VIDEO_ENGINE_VIECODECIMPL_H_
#define MORVA_VIDEO_ENGINE_VIECODECIMPL_H_

#include "morva/video_engine/viecodec.h"
#include "morva/video_engine/vierefcount.h"

namespace morva {

// Declarations are enough here because the class handles these types only through pointers and
// references.
class ViEChannel;
class ViEChannelManagerScoped;
class ViEEncoder;
class ViESharedData;

// Implements the public codec interface on top of state shared with the engine's other parts. The
// const methods can still record a last error, since constness does not reach through the shared
// data pointer.
class ViECodecImpl : public ViECodec {
 public:
  explicit ViECodecImpl(ViESharedData* sharedData);
  ~ViECodecImpl() override;

  // Gives back one reference; the engine cannot be deleted while references are held.
  int Release() override;
  int NumberOfCodecs() const override;
  // Accepts 0 up to NumberOfCodecs() - 1 and overwrites the record on success.
  int GetCodec(const unsigned char listNumber,
               VideoCodec& videoCodec) const override;
  // A maxBitrate of 0 asks for a derived maximum, which GetSendCodec() then reports.
  int SetSendCodec(const int videoChannel,
                   const VideoCodec& videoCodec) override;
  int GetSendCodec(const int videoChannel,
                   VideoCodec& videoCodec) const override;
  int SetReceiveCodec(const int videoChannel,
                      const VideoCodec& videoCodec) override;
  int GetReceiveCodec(const int videoChannel,
                      VideoCodec& videoCodec) const override;
  int GetCodecConfigParameters(
      const int videoChannel, unsigned char configParameters[128],
      unsigned char& configParametersSize) const override;
  int SetImageScaleStatus(const int videoChannel, const bool enable) override;
  int GetSendCodecStastistics(const int videoChannel, unsigned int& keyFrames,
                              unsigned int& deltaFrames) const override;
  int GetReceiveCodecStastistics(const int videoChannel,
                                 unsigned int& keyFrames,
                                 unsigned int& deltaFrames) const override;
  int GetCodecTargetBitrate(const int videoChannel,
                            unsigned int* bitrate) const override;
  // Returns the largest unsigned value if the channel does not exist.
  unsigned int GetDiscardedPackets(const int videoChannel) const override;
  int SetKeyFrameRequestCallbackStatus(const int videoChannel,
                                       const bool enable) override;
  int SetSignalKeyPacketLossStatus(const int videoChannel, const bool enable,
                                   const bool onlyKeyFrames) override;
  int RegisterEncoderObserver(const int videoChannel,
                              ViEEncoderObserver& observer) override;
  int DeregisterEncoderObserver(const int videoChannel) override;
  int RegisterDecoderObserver(const int videoChannel,
                              ViEDecoderObserver& observer) override;
  int DeregisterDecoderObserver(const int videoChannel) override;
  int SendKeyFrame(const int videoChannel) override;
  int WaitForFirstKeyFrame(const int videoChannel, bool wait) override;

  // Hands out the counter itself and not its value, so code outside the class can count references
  // up and down.
  ViERefCount& RefCount() { return refCount_; }

  // The settings check of send and receive codecs.
  static bool CodecValid(const VideoCodec& videoCodec);

 private:
  // The channel or its encoder, or null with 12104 and the line.
  ViEChannel* ChannelOrError(const ViEChannelManagerScoped& scoped,
                             int videoChannel, const char* function) const;
  // missingText is the wording traced in front of the channel number when no encoder is found.
  ViEEncoder* EncoderOrError(const ViEChannelManagerScoped& scoped,
                             int videoChannel, const char* function,
                             const char* missingText) const;

  // Not owned: it is never deleted here, and it must outlive this object.
  ViESharedData* sharedData_;
  // Counts the interface references currently held by users.
  ViERefCount refCount_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIECODECIMPL_H_
