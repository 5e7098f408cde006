// Drives one decoder: refuses what cannot be decoded yet, remembers the
// render time and decode start of every frame sent to it.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMGENERICDECODER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMGENERICDECODER_H_

#include <cstdint>

#include "morva/video_modules/video_coding/vcmdecodedframecallback.h"
#include "morva/video_modules/video_coding/vcmencodedframe.h"
#include "morva/video_modules/video_coding/videocodecinterface.h"

namespace morva {

class VCMGenericDecoder {
 public:
  // |owned| decoders are deleted with this one. An external decoder
  // belongs to whoever registered it.
  VCMGenericDecoder(VideoDecoder* decoder, int32_t id, bool isExternal,
                    bool owned);
  ~VCMGenericDecoder();

  VCMGenericDecoder(const VCMGenericDecoder&) = delete;
  VCMGenericDecoder& operator=(const VCMGenericDecoder&) = delete;

  int32_t InitDecode(const VideoCodec* settings, int32_t numberOfCores,
                     bool requireKeyFrame);
  // kVcmCodecError for a frame that needs a key frame decoded first.
  int32_t Decode(const VCMEncodedFrame& frame, int64_t nowMs);
  int32_t Release();
  int32_t Reset();
  int32_t SetCodecConfigParameters(const uint8_t* buffer, int32_t size);
  int32_t RegisterDecodeCompleteCallback(VCMDecodedFrameCallback* callback);

  VCMDecodedFrameCallback* DecodeCompleteCallback() const { return callback_; }
  VideoDecoder* Decoder() const { return decoder_; }
  bool External() const { return isExternal_; }

 private:
  static constexpr int kFrameInfos = 10;

  int32_t id_;
  VCMDecodedFrameCallback* callback_;
  VCMFrameInformation frameInfos_[kFrameInfos];
  int nextFrameInfoIdx_;
  VideoDecoder* decoder_;
  bool isExternal_;
  bool owned_;
  bool requireKeyFrame_;
  bool keyFrameDecoded_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMGENERICDECODER_H_
