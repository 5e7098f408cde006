/*
 * Holds the bytes and metadata of one encoded frame. size_ is the room in buffer_ and length_ the
 * part in use: VerifyAndAllocate changes only the room, so whoever writes bytes must move length_
 * too. Codec details are merged packet by packet, Store copies the frame out to a callback, and
 * CopyEncodedFrame duplicates it into another object.
 */
#include "morva/video_modules/video_coding/vcmencodedframe.h"

#include <cstring>
#include <new>

namespace morva {

VCMEncodedFrame::VCMEncodedFrame() : length_(0), size_(0) { ResetFields(); }

VCMEncodedFrame::~VCMEncodedFrame() = default;

void VCMEncodedFrame::ResetFields() {
  encodedWidth_ = 0xFFFFFFFF;
  encodedHeight_ = 0xFFFFFFFF;
  timeStamp_ = 0;
  frameType_ = kDeltaFrame;
  length_ = 0;
  completeFrame_ = false;
  renderTimeMs_ = -1;
  payloadType_ = 0;
  missingFrame_ = false;
  codecSpecificInfo_ = CodecSpecificInfo();
  codec_ = kVideoCodecUnknown;
  fragmentation_ = RTPFragmentationHeader();
}

void VCMEncodedFrame::Reset() {
  ResetFields();
  buffer_.reset();
  // Must fall together with the buffer, or VerifyAndAllocate would report room in an array that is
  // gone.
  size_ = 0;
}

int32_t VCMEncodedFrame::VerifyAndAllocate(uint32_t minimumSize) {
  if (minimumSize <= size_) return 0;
  // A failed allocation returns -1 with the old buffer, its bytes and size_ intact.
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[minimumSize]);
  if (!grown) return -1;
  // Only the length_ bytes in use move over; the rest of the new array is uninitialised. Pointers
  // into the old array dangle afterwards.
  if (buffer_ && length_ > 0) std::memcpy(grown.get(), buffer_.get(), length_);
  buffer_ = std::move(grown);
  size_ = minimumSize;
  return 0;
}

void VCMEncodedFrame::CopyCodecSpecific(const VCMVideoHeader* header) {
  if (header == nullptr) return;
  if (header->codec != kRtpCodecVp8) {
    codecSpecificInfo_.codecType = kVideoCodecUnknown;
    return;
  }
  CodecSpecificInfoVP8& vp8 = codecSpecificInfo_.codecSpecific.VP8;
  // The first VP8 header sets defaults, later ones are merged in. A field marked absent (-1, or
  // 255 for temporalIdx) keeps the earlier value: picture 17 followed by -1 stays 17.
  if (codecSpecificInfo_.codecType != kVideoCodecVP8) {
    vp8.pictureId = -1;
    vp8.temporalIdx = 0;
    vp8.layerSync = false;
    vp8.keyIdx = -1;
    codecSpecificInfo_.codecType = kVideoCodecVP8;
  }
  vp8.nonReference = header->vp8.nonReference;
  if (header->vp8.pictureId != -1) vp8.pictureId = header->vp8.pictureId;
  if (header->vp8.temporalIdx != 255) {
    vp8.temporalIdx = header->vp8.temporalIdx;
    vp8.layerSync = header->vp8.layerSync;
  }
  if (header->vp8.keyIdx != -1) {
    vp8.keyIdx = static_cast<int8_t>(header->vp8.keyIdx);
  }
}

int32_t VCMEncodedFrame::Store(VCMFrameStorageCallback& storeCallback) const {
  EncodedVideoData data;
  data.payloadType = payloadType_;
  data.timeStamp = timeStamp_;
  data.renderTimeMs = renderTimeMs_;
  data.encodedWidth = encodedWidth_;
  data.encodedHeight = encodedHeight_;
  data.completeFrame = completeFrame_;
  data.missingFrame = missingFrame_;
  // An empty frame may have no buffer, so payloadData is left empty. Codec details and
  // fragmentation are not handed over.
  if (length_ > 0)
    data.payloadData.assign(buffer_.get(), buffer_.get() + length_);
  data.frameType = ConvertFrameType(frameType_);
  data.codec = codec_;
  storeCallback.StoreReceivedFrame(data);
  return 0;
}

FrameType VCMEncodedFrame::ConvertFrameType(VideoFrameType frameType) {
  switch (frameType) {
    case kKeyFrame:
      return kVideoFrameKey;
    case kGoldenFrame:
      return kVideoFrameGolden;
    case kAltRefFrame:
      return kVideoFrameAltRef;
    case kSkipFrame:
      return kFrameEmpty;
    default:
      return kVideoFrameDelta;
  }
}

VideoFrameType VCMEncodedFrame::ConvertToVideoFrameType(
    morva::FrameType frameType) {
  switch (frameType) {
    case kVideoFrameKey:
      return kKeyFrame;
    case kVideoFrameGolden:
      return kGoldenFrame;
    case kVideoFrameAltRef:
      return kAltRefFrame;
    // Not a full inverse of ConvertFrameType: a skip frame becomes kFrameEmpty there and comes
    // back as a delta frame.
    default:
      return kDeltaFrame;
  }
}

int32_t VCMEncodedFrame::CopyEncodedFrame(const VCMEncodedFrame& other) {
  if (this == &other) return 0;
  // A buffer for what |other| holds; it grows again when more comes.
  std::unique_ptr<uint8_t[]> copy;
  // The copy is made before any member changes, so -1 leaves this frame as it was. An empty source
  // leaves a null buffer and size_ 0.
  if (other.length_ > 0) {
    copy.reset(new (std::nothrow) uint8_t[other.length_]);
    if (!copy) return -1;
    std::memcpy(copy.get(), other.buffer_.get(), other.length_);
  }
  buffer_ = std::move(copy);
  size_ = other.length_;
  length_ = other.length_;
  encodedWidth_ = other.encodedWidth_;
  encodedHeight_ = other.encodedHeight_;
  timeStamp_ = other.timeStamp_;
  frameType_ = other.frameType_;
  completeFrame_ = other.completeFrame_;
  renderTimeMs_ = other.renderTimeMs_;
  payloadType_ = other.payloadType_;
  missingFrame_ = other.missingFrame_;
  codecSpecificInfo_ = other.codecSpecificInfo_;
  codec_ = other.codec_;
  fragmentation_.CopyFrom(other.fragmentation_);
  return 0;
}

}  // namespace morva
