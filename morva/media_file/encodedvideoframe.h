// One encoded video frame on its way between the video coding module, the
// file coders and a file. The data buffer grows on demand and never shrinks.
#ifndef MORVA_MEDIA_FILE_ENCODEDVIDEOFRAME_H_
#define MORVA_MEDIA_FILE_ENCODEDVIDEOFRAME_H_

#include <cstdint>

#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/rtp_rtcp/videocodec.h"

namespace morva {

struct EncodedVideoFrame {
  EncodedVideoFrame();
  ~EncodedVideoFrame();
  EncodedVideoFrame(const EncodedVideoFrame&) = delete;
  EncodedVideoFrame& operator=(const EncodedVideoFrame&) = delete;

  // Replaces the buffer by one of exactly |newSize| bytes that keeps the
  // first dataSize bytes; -1 when memory runs out (the buffer stays).
  int32_t VerifyAndAllocate(uint32_t newSize);

  uint8_t payloadType;
  uint32_t timeStamp;
  int64_t renderTimeMs;
  uint32_t encodedWidth;
  uint32_t encodedHeight;
  uint8_t* payloadData;
  uint32_t payloadSize;    // bytes in use
  uint32_t bufferSize;     // bytes allocated
  RTPFragmentationHeader fragmentationHeader;
  FrameType frameType;
  VideoCodecType codec;
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_ENCODEDVIDEOFRAME_H_
