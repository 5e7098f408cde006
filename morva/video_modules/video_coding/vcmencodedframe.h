// One encoded frame as the decoder gets it.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMENCODEDFRAME_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMENCODEDFRAME_H_

#include <cstdint>
#include <memory>

#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/rtp_rtcp/videocodec.h"
#include "morva/video_modules/video_coding/codecspecificinfo.h"
#include "morva/video_modules/video_coding/vcmpacket.h"
#include "morva/video_modules/video_coding/videocodingdefines.h"

namespace morva {

class VCMEncodedFrame {
 public:
  VCMEncodedFrame();
  virtual ~VCMEncodedFrame();

  VCMEncodedFrame(const VCMEncodedFrame&) = delete;
  VCMEncodedFrame& operator=(const VCMEncodedFrame&) = delete;

  // Frees the buffer and forgets everything.
  virtual void Reset();

  // Grows the buffer to at least |minimumSize| bytes, keeping its contents;
  // -1 when memory runs out.
  int32_t VerifyAndAllocate(uint32_t minimumSize);

  // Takes the VP8 fields of a packet's video header; any other codec marks
  // the information unknown.
  void CopyCodecSpecific(const VCMVideoHeader* header);

  // Hands a copy to the storage callback; 0.
  int32_t Store(VCMFrameStorageCallback& storeCallback) const;

  static morva::FrameType ConvertFrameType(VideoFrameType frameType);
  static VideoFrameType ConvertToVideoFrameType(morva::FrameType frameType);

  const uint8_t* Buffer() const { return buffer_.get(); }
  uint32_t Length() const { return length_; }
  uint32_t Size() const { return size_; }
  uint32_t TimeStamp() const { return timeStamp_; }
  uint32_t EncodedWidth() const { return encodedWidth_; }
  uint32_t EncodedHeight() const { return encodedHeight_; }
  void SetEncodedSize(uint32_t width, uint32_t height) {
    encodedWidth_ = width;
    encodedHeight_ = height;
  }
  int64_t RenderTimeMs() const { return renderTimeMs_; }
  void SetRenderTime(int64_t renderTimeMs) { renderTimeMs_ = renderTimeMs; }
  VideoFrameType FrameType() const { return frameType_; }
  bool Complete() const { return completeFrame_; }
  bool MissingFrame() const { return missingFrame_; }
  uint8_t PayloadType() const { return payloadType_; }
  const CodecSpecificInfo* CodecSpecific() const { return &codecSpecificInfo_; }
  VideoCodecType Codec() const { return codec_; }
  const RTPFragmentationHeader* FragmentationHeader() const {
    return &fragmentation_;
  }

 protected:
  // The fields Reset forgets, the buffer kept.
  void ResetFields();
  // Copies |other| whole, its bytes into a buffer of their size; -1 when
  // memory runs out.
  int32_t CopyEncodedFrame(const VCMEncodedFrame& other);

  // All ones while unknown.
  uint32_t encodedWidth_;
  uint32_t encodedHeight_;
  uint32_t timeStamp_;
  VideoFrameType frameType_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t length_;
  uint32_t size_;
  bool completeFrame_;
  int64_t renderTimeMs_;
  uint8_t payloadType_;
  bool missingFrame_;
  CodecSpecificInfo codecSpecificInfo_;
  VideoCodecType codec_;
  RTPFragmentationHeader fragmentation_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMENCODEDFRAME_H_
