/*
 * Sends each encoded frame to the transport and then reports its size and type to the media
 * optimisation. A transport must be set before Encoded is called, while the media optimisation is
 * optional. The payload type set here goes out with each frame, and the return value carries
 * either an error or, for an internal source, the drop decision.
 */
#include "morva/video_modules/video_coding/vcmencodedframecallback.h"

#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/video_modules/video_coding/vcmencodedframe.h"
#include "morva/video_modules/video_coding/vcmmediaoptimization.h"

namespace morva {

VCMEncodedFrameCallback::VCMEncodedFrameCallback()
    : sendCallback_(nullptr),
      mediaOpt_(nullptr),
      encodedBytes_(0),
      payloadType_(0),
      codecType_(kVideoCodecUnknown),
      internalSource_(false) {}

VCMEncodedFrameCallback::~VCMEncodedFrameCallback() = default;

int32_t VCMEncodedFrameCallback::SetTransportCallback(
    VCMPacketizationCallback* transport) {
  sendCallback_ = transport;
  return kVcmOk;
}

int32_t VCMEncodedFrameCallback::Encoded(
    EncodedImage& encodedImage, const CodecSpecificInfo* codecSpecificInfo,
    const RTPFragmentationHeader* fragmentation) {
  if (sendCallback_ == nullptr) return kVcmUninitialized;
  const FrameType frameType =
      VCMEncodedFrame::ConvertFrameType(encodedImage.frameType);
  RtpModuleVideoHeader videoHeader;
  // Stays null unless the codec is VP8. It points to a local object, so it is valid only during
  // the SendData call.
  const RtpModuleVideoHeader* header = nullptr;
  if (codecSpecificInfo != nullptr &&
      codecSpecificInfo->codecType == kVideoCodecVP8) {
    const CodecSpecificInfoVP8& info = codecSpecificInfo->codecSpecific.VP8;
    videoHeader.hasVp8 = true;
    videoHeader.vp8 = RtpVideoHeaderVp8();
    videoHeader.vp8.pictureId = info.pictureId;
    videoHeader.vp8.nonReference = info.nonReference;
    videoHeader.vp8.temporalIdx = static_cast<int8_t>(info.temporalIdx);
    videoHeader.vp8.layerSync = info.layerSync;
    videoHeader.vp8.tl0PicIdx = static_cast<int16_t>(info.tl0PicIdx);
    videoHeader.vp8.keyIdx = info.keyIdx;
    videoHeader.simulcastIdx = info.simulcastIdx;
    header = &videoHeader;
  }
  const int32_t sent = sendCallback_->SendData(
      frameType, payloadType_, encodedImage.timeStamp, encodedImage.buffer,
      encodedImage.length, fragmentation, header);
  // A failed send leaves encodedBytes_ and the media optimisation untouched, so they count only
  // frames the transport took.
  if (sent < 0) return sent;
  encodedBytes_ = encodedImage.length;
  if (mediaOpt_ != nullptr) {
    mediaOpt_->UpdateWithEncodedData(encodedBytes_, frameType);
    // The size is reported first, so DropFrame is asked after this frame was counted.
    if (internalSource_) return mediaOpt_->DropFrame() ? 1 : 0;
  }
  return kVcmOk;
}

}  // namespace morva
