/*
 * Wraps a video coding module so that a caller can encode or decode one frame per call and get the
 * result in its own object. The module delivers output through callbacks, so Encode and Decode
 * each park a pointer to the caller's output, call the module, then clear the pointer. SendData
 * and FrameToRender fill the parked object while that call is running. Codecs are chosen through
 * SetEncodeCodec and SetDecodeCodec.
 */
#include "morva/media_file/videocoder.h"

#include <cstring>

namespace morva {

VideoCoder::VideoCoder(uint32_t instanceID)
    : vcm_(VideoCodingModule::Create(static_cast<int32_t>(instanceID))),
      decodedVideo_(nullptr),
      videoEncodedData_(nullptr) {
  // Creation can yield null, and a constructor returns no status, so the other methods that use
  // the module test for null and report -1.
  if (vcm_ != nullptr) {
    vcm_->InitializeReceiver();
    vcm_->InitializeSender();
    vcm_->RegisterTransportCallback(this);
    vcm_->RegisterReceiveCallback(this);
  }
}

VideoCoder::~VideoCoder() { DestroyModule(vcm_); }

int32_t VideoCoder::ResetDecoder() {
  if (vcm_ == nullptr)
    return -1;
  // Repeats the constructor's set-up after the reset, with this object registered again for both
  // callbacks.
  vcm_->ResetDecoder();
  vcm_->InitializeSender();
  vcm_->InitializeReceiver();
  vcm_->RegisterTransportCallback(this);
  vcm_->RegisterReceiveCallback(this);
  return 0;
}

int32_t VideoCoder::SetEncodeCodec(VideoCodec& videoCodecInst,
                                   uint32_t numberOfCores,
                                   uint32_t maxPayloadSize) {
  if (vcm_ == nullptr ||
      vcm_->RegisterSendCodec(&videoCodecInst, numberOfCores,
                              maxPayloadSize) != kVcmOk) {
    return -1;
  }
  return 0;
}

int32_t VideoCoder::SetDecodeCodec(VideoCodec& videoCodecInst,
                                   int32_t numberOfCores) {
  if (vcm_ == nullptr)
    return -1;
  // A payload type of 0 counts as unset and is looked up by codec name. The result is written back
  // into the caller's struct.
  if (videoCodecInst.plType == 0) {
    const uint8_t payloadType = PayloadType(videoCodecInst.plName);
    if (payloadType == 255)
      return -1;
    videoCodecInst.plType = payloadType;
  }
  if (vcm_->RegisterReceiveCodec(&videoCodecInst, numberOfCores, false) !=
      kVcmOk) {
    return -1;
  }
  return 0;
}

uint8_t VideoCoder::PayloadType(const char* payloadName) {
  const uint8_t count = VideoCodingModule::NumberOfCodecs();
  for (uint8_t i = 0; i < count; i++) {
    VideoCodec codec;
    if (VideoCodingModule::Codec(i, &codec) != kVcmOk)
      continue;
    // The bound covers the whole name field, so the terminator is compared too: "VP8" does not
    // match "VP80".
    if (strncmp(codec.plName, payloadName, sizeof(codec.plName)) == 0)
      return codec.plType;
  }
  // 255 means no codec matched; SetDecodeCodec turns it into -1.
  return 255;
}

int32_t VideoCoder::Decode(VideoFrame& decodedVideo,
                           const EncodedVideoFrame& encodedData) {
  // Emptied first, so the early return below leaves no old picture in the output.
  decodedVideo.SetLength(0);
  if (encodedData.payloadSize == 0 || vcm_ == nullptr)
    return -1;
  EncodedVideoData stored;
  stored.payloadType = encodedData.payloadType;
  stored.timeStamp = encodedData.timeStamp;
  stored.renderTimeMs = encodedData.renderTimeMs;
  stored.encodedWidth = encodedData.encodedWidth;
  stored.encodedHeight = encodedData.encodedHeight;
  // A stored frame is whole: nothing before it went missing.
  stored.completeFrame = true;
  stored.missingFrame = false;
  stored.payloadData.assign(encodedData.payloadData,
                            encodedData.payloadData + encodedData.payloadSize);
  stored.frameType = encodedData.frameType;
  stored.codec = encodedData.codec;

  // FrameToRender accepts a frame only while this is set, so the callback must arrive before
  // DecodeFromStorage returns.
  decodedVideo_ = &decodedVideo;
  const int32_t result = vcm_->DecodeFromStorage(stored);
  decodedVideo_ = nullptr;
  return result == kVcmOk ? 0 : -1;
}

int32_t VideoCoder::Encode(const VideoFrame& videoFrame,
                           EncodedVideoFrame& videoEncodedData) {
  videoEncodedData_ = &videoEncodedData;
  // If the module accepts the frame but never calls SendData, Encode returns 0 with a payload size
  // of 0.
  videoEncodedData.payloadSize = 0;
  const int32_t result = vcm_ == nullptr ? -1 : vcm_->AddVideoFrame(videoFrame);
  videoEncodedData_ = nullptr;
  return result == kVcmOk ? 0 : -1;
}

int32_t VideoCoder::FrameToRender(VideoFrame& videoFrame) {
  if (decodedVideo_ == nullptr)
    return -1;
  return decodedVideo_->CopyFrame(videoFrame);
}

int32_t VideoCoder::SendData(FrameType frameType, uint8_t payloadType,
                             uint32_t timeStamp, const uint8_t* payloadData,
                             uint32_t payloadSize,
                             const RTPFragmentationHeader* fragmentationHeader,
                             const RtpModuleVideoHeader* /*videoHeader*/) {
  if (videoEncodedData_ == nullptr)
    return -1;
  // The buffer must hold payloadSize bytes before the copy below.
  if (videoEncodedData_->VerifyAndAllocate(payloadSize) != 0)
    return -1;
  videoEncodedData_->frameType = frameType;
  videoEncodedData_->payloadType = payloadType;
  videoEncodedData_->timeStamp = timeStamp;
  if (fragmentationHeader != nullptr)
    videoEncodedData_->fragmentationHeader.CopyFrom(*fragmentationHeader);
  if (payloadSize > 0)
    std::memcpy(videoEncodedData_->payloadData, payloadData, payloadSize);
  videoEncodedData_->payloadSize = payloadSize;
  return 0;
}

}  // namespace morva
