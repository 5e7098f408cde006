// For tests: coders whose answers a test sets, and I420 pictures and their
// packets.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTESTCODERS_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTESTCODERS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/video_modules/video_coding/videocodecinterface.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {
namespace vcmtest {

// A decoder that hands each payload on as the picture (of the registered
// size), counts what it decoded and can be copied with that count.
class TestDecoder : public VideoDecoder {
 public:
  struct Shared {
    int decoded = 0;  // by every copy
    int copies = 0;
    int resets = 0;
    int releases = 0;
  };

  explicit TestDecoder(std::shared_ptr<Shared> shared = nullptr);
  ~TestDecoder() override;

  int32_t InitDecode(const VideoCodec* codecSettings,
                     int32_t numberOfCores) override;
  int32_t Decode(const EncodedImage& inputImage, bool missingFrames,
                 const RTPFragmentationHeader* fragmentation,
                 const CodecSpecificInfo* codecSpecificInfo,
                 int64_t renderTimeMs) override;
  int32_t RegisterDecodeCompleteCallback(
      DecodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Reset() override;
  int32_t SetCodecConfigParameters(const uint8_t*, int32_t) override {
    return 0;
  }
  VideoDecoder* Copy() override;

  // What the next decodes answer (and whether they give a picture).
  void SetDecodeResult(int32_t result) { decodeResult_ = result; }
  void SetInitResult(int32_t result) { initResult_ = result; }
  void SetCopyable(bool copyable) { copyable_ = copyable; }
  int DecodedHere() const { return decodedHere_; }
  bool LastMissingFrames() const { return lastMissingFrames_; }
  uint32_t LastTimeStamp() const { return lastTimeStamp_; }
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  std::shared_ptr<Shared> shared_;
  DecodedImageCallback* callback_ = nullptr;
  VideoCodec settings_;
  RawImage image_;
  int32_t decodeResult_ = kVideoCodecOk;
  int32_t initResult_ = kVideoCodecOk;
  bool copyable_ = true;
  int decodedHere_ = 0;
  bool lastMissingFrames_ = false;
  uint32_t lastTimeStamp_ = 0;
};

// An encoder that hands each picture on as it is, with answers a test sets.
class TestEncoder : public VideoEncoder {
 public:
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
  int32_t SetPeriodicKeyFrames(bool enable) override;
  int32_t CodecConfigParameters(uint8_t*, int32_t) override { return 7; }

  void SetInitResult(int32_t result) { initResult_ = result; }
  void SetEncodeResult(int32_t result) { encodeResult_ = result; }
  // The frame type of what comes out; -1: what was asked for.
  void SetOutputType(int type) { outputType_ = type; }

  int encodes = 0;
  std::vector<VideoFrameType> requestedTypes;
  uint32_t lastBitRate = 0;
  uint32_t lastFrameRate = 0;
  uint32_t lastPacketLoss = 0;
  int lastRtt = -1;
  bool periodicKeyFrames = false;
  int releases = 0;

 private:
  EncodedImageCallback* callback_ = nullptr;
  int32_t initResult_ = kVideoCodecOk;
  int32_t encodeResult_ = kVideoCodecOk;
  int outputType_ = -1;
  std::vector<uint8_t> buffer_;
};

// A |width| x |height| I420 picture whose bytes follow from |seed|.
void FillI420Frame(VideoFrame& frame, uint32_t width, uint32_t height,
                   uint32_t seed, uint32_t timeStamp);
// Whether |frame| is the picture FillI420Frame makes from these arguments.
bool IsI420Frame(const VideoFrame& frame, uint32_t width, uint32_t height,
                 uint32_t seed);

// One RTP payload of a raw picture with the header the RTP receiver gives
// generic payloads.
struct RawPacket {
  RtpHeaderInfo header;
  std::vector<uint8_t> payload;
};
// |data| cut into payloads of at most |payloadBytes|, numbered from
// |firstSeq|; the last has the marker bit.
std::vector<RawPacket> CutIntoPackets(const uint8_t* data, uint32_t length,
                                      uint32_t payloadBytes, uint16_t firstSeq,
                                      uint32_t timeStamp, uint8_t payloadType);

}  // namespace vcmtest
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMTESTCODERS_H_
