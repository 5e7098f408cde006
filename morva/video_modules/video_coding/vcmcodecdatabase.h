// The codecs of one coding module: the send codec and its encoder, and the
// receive codecs and external decoders by payload type with the decoder in
// use and its copies.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMCODECDATABASE_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMCODECDATABASE_H_

#include <cstdint>
#include <map>
#include <memory>

#include "morva/rtp_rtcp/videocodec.h"
#include "morva/video_modules/video_coding/vcmdecodedframecallback.h"
#include "morva/video_modules/video_coding/vcmencodedframecallback.h"
#include "morva/video_modules/video_coding/vcmgenericdecoder.h"
#include "morva/video_modules/video_coding/vcmgenericencoder.h"
#include "morva/video_modules/video_coding/videocodecinterface.h"

namespace morva {

class VCMCodecDatabase {
 public:
  static constexpr uint32_t kDefaultPayloadSize = 1440;

  explicit VCMCodecDatabase(int32_t id = 0);
  ~VCMCodecDatabase();

  VCMCodecDatabase(const VCMCodecDatabase&) = delete;
  VCMCodecDatabase& operator=(const VCMCodecDatabase&) = delete;

  // The default settings of list index 0 (VP8) and 1 (I420).
  static int32_t Codec(uint8_t listId, VideoCodec* settings);
  static int32_t Codec(VideoCodecType codecType, VideoCodec* settings);

  // Send side.
  int32_t ResetSender();
  // Checks and stores the settings; a maximum of 0 is computed.
  int32_t RegisterSendCodec(const VideoCodec* sendCodec, uint32_t numberOfCores,
                            uint32_t maxPayloadSize);
  int32_t SendCodec(VideoCodec* currentSendCodec) const;
  VideoCodecType SendCodec() const;
  int32_t RegisterExternalEncoder(VideoEncoder* externalEncoder,
                                  uint8_t payloadType, bool internalSource);
  int32_t DeRegisterExternalEncoder(uint8_t payloadType, bool& wasSendCodec);
  // Makes and initialises the encoder of the stored settings; null when it
  // cannot (traced).
  VCMGenericEncoder* SetEncoder(const VideoCodec* settings,
                                VCMEncodedFrameCallback* encodedFrameCallback);
  int32_t SetPeriodicKeyFrames(bool enable);
  uint32_t MaxPayloadSize() const { return maxPayloadSize_; }

  // Receive side.
  int32_t ResetReceiver();
  int32_t RegisterReceiveCodec(const VideoCodec* receiveCodec,
                               uint32_t numberOfCores, bool requireKeyFrame);
  int32_t DeRegisterReceiveCodec(uint8_t payloadType);
  int32_t RegisterExternalDecoder(VideoDecoder* externalDecoder,
                                  uint8_t payloadType,
                                  bool internalRenderTiming);
  int32_t DeRegisterExternalDecoder(uint8_t payloadType);
  int32_t ReceiveCodec(VideoCodec* currentReceiveCodec) const;
  VideoCodecType ReceiveCodec() const;
  bool HasReceiveCodecs() const { return !decoderMap_.empty(); }
  // The decoder of |payloadType| with |decodedFrameCallback| attached; the
  // one in use when the type is 0 or unchanged; null when there is none.
  VCMGenericDecoder* SetDecoder(uint8_t payloadType,
                                VCMDecodedFrameCallback& decodedFrameCallback);
  // Whether the decoder in use leaves the scheduling to the receiver.
  bool RenderTiming() const;
  // A copy of the decoder in use, owned by the caller (release it here).
  VCMGenericDecoder* CreateDecoderCopy() const;
  // The decoder in use becomes a copy of |decoder|, with its callback kept;
  // null (and nothing changed) when no copy can be made.
  VCMGenericDecoder* CopyDecoder(const VCMGenericDecoder& decoder);
  void ReleaseDecoder(VCMGenericDecoder* decoder) const;

 private:
  struct DecoderMapItem {
    VideoCodec settings;
    uint32_t numberOfCores = 1;
    bool requireKeyFrame = false;
  };
  struct ExtDecoderMapItem {
    uint8_t payloadType = 0;
    VideoDecoder* decoder = nullptr;
    bool internalRenderTiming = false;
  };

  void DeleteEncoder();
  void ReleaseCurrentDecoder();
  VCMGenericDecoder* CreateDecoder(VideoCodecType type) const;

  int32_t id_;
  uint32_t numberOfCores_;
  uint32_t maxPayloadSize_;
  bool periodicKeyFrames_;
  bool currentEncIsExternal_;
  VideoCodec sendCodec_;
  VideoCodec receiveCodec_;
  uint8_t externalPayloadType_;
  VideoEncoder* externalEncoder_;
  bool internalSource_;
  std::unique_ptr<VideoEncoder> ownEncoder_;
  std::unique_ptr<VCMGenericEncoder> encoder_;
  VCMGenericDecoder* decoder_;
  bool currentDecIsExternal_;
  std::map<uint8_t, DecoderMapItem> decoderMap_;
  std::map<uint8_t, ExtDecoderMapItem> decExternalMap_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMCODECDATABASE_H_
