// The VP8 encoder of the coding module: one stream, or up to four simulcast
// streams each coded by its own encoder context, with partitioned output,
// temporal layers, reference selection in feedback mode and the codec
// information the RTP layer sends with every frame.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VP8ENCODER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VP8ENCODER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "morva/video_modules/video_coding/referencepictureselection.h"
#include "morva/video_modules/video_coding/temporallayers.h"
#include "morva/video_modules/video_coding/videocodecinterface.h"
#include "vpk/vpk_codec.h"
#include "vpk/vpk_enc_config.h"

namespace morva {

class VP8Encoder : public VideoEncoder {
 public:
  // A new encoder owned by the caller, or null when none can be made.
  static VP8Encoder* Create();

  ~VP8Encoder() override;

  VP8Encoder(const VP8Encoder&) = delete;
  VP8Encoder& operator=(const VP8Encoder&) = delete;

  int32_t InitEncode(const VideoCodec* codecSettings, int32_t numberOfCores,
                     uint32_t maxPayloadSize) override;
  int32_t Encode(const RawImage& inputImage,
                 const CodecSpecificInfo* codecSpecificInfo,
                 VideoFrameType frameType) override;
  int32_t RegisterEncodeCompleteCallback(
      EncodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t SetChannelParameters(uint32_t packetLoss, int rttMs) override;
  int32_t SetRates(uint32_t newBitRateKbit, uint32_t frameRate) override;
  int32_t SetPeriodicKeyFrames(bool) override { return -1; }
  int32_t CodecConfigParameters(uint8_t*, int32_t) override { return -1; }

  // What the encoder runs with, for tools and tests: the configuration of
  // encoder |index| (0: the full-size stream), null when there is none; the
  // speed; the largest intra frame in percent of a frame's share; the flags
  // of the last frame handed to the codec.
  const vpk_enc_config* Configuration(size_t index) const;
  int CpuSpeed() const { return cpuSpeed_; }
  uint32_t MaxIntraTarget() const { return rcMaxIntraTarget_; }
  long LastEncodeFlags() const { return lastFlags_; }
  // Whether simulcast stream |streamIdx| (0: the lowest) is sent.
  bool Sending(size_t streamIdx) const;

 private:
  VP8Encoder();

  // The split share of simulcast stream |streamIdx| of |newBitrateKbit|;
  // switches the stream on (asking for a key frame) or off.
  uint32_t GetStreamBitrate(int streamIdx, uint32_t newBitrateKbit);
  // The largest intra frame in percent of a frame's share of the rate.
  uint32_t MaxIntraTargetOf(uint32_t optimalBuffersizeMs) const;
  // Switches simulcast stream |streamIdx| on, asking for a key frame when
  // it was off.
  void StartStream(int streamIdx);
  int32_t InitAndSetControlSettings();
  int32_t GetEncodedPartitions(const RawImage& inputImage);
  void PopulateCodecSpecific(CodecSpecificInfo* codecSpecific,
                             const vpk_enc_packet& pkt, int streamIdx,
                             uint32_t timestamp);
  // Grows the buffer of encoder |index| to hold |needed| bytes.
  bool GrowEncodedBuffer(size_t index, uint64_t needed);

  EncodedImageCallback* encodedCompleteCallback_;
  VideoCodec codec_;
  bool inited_;
  uint32_t timestamp_;
  uint16_t pictureId_;
  bool feedbackMode_;
  int cpuSpeed_;
  uint32_t rcMaxIntraTarget_;
  int tokenPartitions_;
  ReferencePictureSelection rps_;
  std::unique_ptr<TemporalLayers> temporalLayers_;
  bool keyFrameRequest_;
  bool lowRateKeyFrameLatch_;
  uint32_t lowRateKeyFrameBitrate_;
  long lastFlags_;
  // By simulcast stream index.
  std::vector<bool> sendStream_;
  // By encoder index (0: the full-size stream).
  std::vector<vpk_img> rawImages_;
  std::vector<EncodedImage> encodedImages_;
  std::vector<vpk_codec_context> encoders_;
  std::vector<vpk_enc_config> configurations_;
  std::vector<vpk_rational> downsamplingFactors_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VP8ENCODER_H_
