// What the coding module asks of an encoder or a decoder, the pictures they
// take and give, and their results.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCODECINTERFACE_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCODECINTERFACE_H_

#include <cstdint>
#include <new>

#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/rtp_rtcp/videocodec.h"
#include "morva/video_modules/video_coding/codecspecificinfo.h"
#include "morva/video_modules/video_coding/videocodingdefines.h"

namespace morva {

// Results of the coders.
enum : int32_t {
  kVideoCodecOk = 0,
  kVideoCodecNoOutput = 1,
  kVideoCodecRequestSli = 2,  // decoded, but corrupt (feedback mode)
  kVideoCodecError = -1,
  kVideoCodecMemory = -3,
  kVideoCodecErrParameter = -4,
  kVideoCodecUninitialized = -7,
};

// One I420 picture in one buffer: Y, then U, then V.
struct RawImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t timeStamp = 0;  // 90 kHz
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  uint32_t size = 0;
};

struct EncodedImage {
  uint32_t encodedWidth = 0;
  uint32_t encodedHeight = 0;
  uint32_t timeStamp = 0;
  VideoFrameType frameType = kDeltaFrame;
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  uint32_t size = 0;
  bool completeFrame = false;
};

// Replaces a picture's |buffer| (made by new[]) by one of |size| bytes,
// none for 0; |capacity| follows and |length| becomes 0. False, with no
// buffer left, when memory runs out.
inline bool ReplaceImageBuffer(uint8_t*& buffer, uint32_t& capacity,
                               uint32_t& length, uint32_t size) {
  delete[] buffer;
  buffer = size > 0 ? new (std::nothrow) uint8_t[size] : nullptr;
  capacity = buffer != nullptr ? size : 0;
  length = 0;
  return buffer != nullptr || size == 0;
}

class EncodedImageCallback {
 public:
  virtual ~EncodedImageCallback() {}
  virtual int32_t Encoded(EncodedImage& encodedImage,
                          const CodecSpecificInfo* codecSpecificInfo,
                          const RTPFragmentationHeader* fragmentation) = 0;
};

class DecodedImageCallback {
 public:
  virtual ~DecodedImageCallback() {}
  virtual int32_t Decoded(RawImage& decodedImage) = 0;
  virtual int32_t ReceivedDecodedReferenceFrame(uint64_t /*pictureId*/) {
    return -1;
  }
  virtual int32_t ReceivedDecodedFrame(uint64_t /*pictureId*/) { return -1; }
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() {}
  virtual int32_t InitEncode(const VideoCodec* codecSettings,
                             int32_t numberOfCores,
                             uint32_t maxPayloadSize) = 0;
  virtual int32_t Encode(const RawImage& inputImage,
                         const CodecSpecificInfo* codecSpecificInfo,
                         VideoFrameType frameType) = 0;
  virtual int32_t RegisterEncodeCompleteCallback(
      EncodedImageCallback* callback) = 0;
  virtual int32_t Release() = 0;
  virtual int32_t SetChannelParameters(uint32_t packetLoss, int rttMs) = 0;
  virtual int32_t SetRates(uint32_t newBitRateKbit, uint32_t frameRate) = 0;
  virtual int32_t SetPeriodicKeyFrames(bool enable) = 0;
  virtual int32_t CodecConfigParameters(uint8_t* buffer, int32_t size) = 0;
};

class VideoDecoder {
 public:
  virtual ~VideoDecoder() {}
  virtual int32_t InitDecode(const VideoCodec* codecSettings,
                             int32_t numberOfCores) = 0;
  virtual int32_t Decode(const EncodedImage& inputImage, bool missingFrames,
                         const RTPFragmentationHeader* fragmentation,
                         const CodecSpecificInfo* codecSpecificInfo,
                         int64_t renderTimeMs) = 0;
  virtual int32_t RegisterDecodeCompleteCallback(
      DecodedImageCallback* callback) = 0;
  virtual int32_t Release() = 0;
  virtual int32_t Reset() = 0;
  virtual int32_t SetCodecConfigParameters(const uint8_t* buffer,
                                           int32_t size) = 0;
  // A new decoder in the same state, or null.
  virtual VideoDecoder* Copy() = 0;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCODECINTERFACE_H_
