/*
 * Replaces real codecs by passing bytes through unchanged: the encoder emits the raw picture as
 * its encoded image, and the decoder returns the encoded bytes as a picture. With FillI420Frame
 * and IsI420Frame, a test can follow a picture through coding and transport and compare it byte
 * for byte. Preset results make a coder fail on demand, and counters keep what was asked of it;
 * the Shared ones add up over a decoder and its copies.
 */
#include "morva/video_modules/video_coding/test/vcmtestcoders.h"

#include <algorithm>
#include <cstring>

namespace morva {
namespace vcmtest {

namespace {

// Since 7 * 256 is a multiple of 256, offset * 7 alone would repeat every 256 bytes; the shift
// moves the pattern by 1 per 512 bytes. Seed 3000 gives 216 at offset 0 and 223 at offset 1. Seeds
// that differ by a multiple of 256 give the same picture.
uint8_t TestPictureByte(uint32_t seed, uint64_t offset) {
  return static_cast<uint8_t>(seed * 29 + offset * 7 + (offset >> 9));
}

}  // namespace

TestDecoder::TestDecoder(std::shared_ptr<Shared> shared)
    : shared_(shared != nullptr ? std::move(shared)
                                : std::make_shared<Shared>()) {}

TestDecoder::~TestDecoder() { delete[] image_.buffer; }

int32_t TestDecoder::InitDecode(const VideoCodec* codecSettings, int32_t) {
  // Null settings leave the earlier ones in place. New ones are stored even when the preset result
  // is an error.
  if (codecSettings != nullptr) settings_ = *codecSettings;
  return initResult_;
}

int32_t TestDecoder::Decode(const EncodedImage& inputImage, bool missingFrames,
                            const RTPFragmentationHeader*,
                            const CodecSpecificInfo*, int64_t) {
  // Noted before the preset result is looked at, so refused frames show up here too.
  lastMissingFrames_ = missingFrames;
  lastTimeStamp_ = inputImage.timeStamp;
  if (decodeResult_ < 0 || decodeResult_ == kVideoCodecNoOutput) {
    return decodeResult_;
  }
  decodedHere_++;
  shared_->decoded++;
  if (callback_ != nullptr) {
    if (image_.size < inputImage.length) {
      ReplaceImageBuffer(image_.buffer, image_.size, image_.length,
                         inputImage.length);
    }
    // memcpy must not get a null pointer even for zero bytes.
    if (inputImage.length > 0) {
      std::memcpy(image_.buffer, inputImage.buffer, inputImage.length);
    }
    image_.length = inputImage.length;
    // The size comes from InitDecode's settings, not from the input, so those must match the
    // frames.
    image_.width = settings_.width;
    image_.height = settings_.height;
    image_.timeStamp = inputImage.timeStamp;
    callback_->Decoded(image_);
  }
  return decodeResult_;
}

int32_t TestDecoder::RegisterDecodeCompleteCallback(
    DecodedImageCallback* callback) {
  callback_ = callback;
  return 0;
}

int32_t TestDecoder::Release() {
  shared_->releases++;
  return 0;
}

int32_t TestDecoder::Reset() {
  shared_->resets++;
  return 0;
}

VideoDecoder* TestDecoder::Copy() {
  if (!copyable_) return nullptr;
  shared_->copies++;
  // The copy shares the counters but is not given the callback or the image buffer: each decoder
  // deletes its own buffer, and a callback has to be registered on the copy itself.
  TestDecoder* copy = new TestDecoder(shared_);
  copy->settings_ = settings_;
  copy->decodedHere_ = decodedHere_;
  return copy;
}

int32_t TestEncoder::InitEncode(const VideoCodec* codecSettings, int32_t,
                                uint32_t) {
  if (codecSettings != nullptr) {
    lastBitRate = codecSettings->startBitrate;
    lastFrameRate = codecSettings->maxFramerate;
  }
  return initResult_;
}

int32_t TestEncoder::Encode(const RawImage& inputImage,
                            const CodecSpecificInfo*,
                            VideoFrameType frameType) {
  encodes++;
  requestedTypes.push_back(frameType);
  if (encodeResult_ != kVideoCodecOk) return encodeResult_;
  if (callback_ == nullptr) return kVideoCodecUninitialized;
  // A null input gives an empty image. The bytes live in a member, so they stay valid until the
  // next Encode.
  buffer_.assign(inputImage.buffer, inputImage.buffer != nullptr
                                        ? inputImage.buffer + inputImage.length
                                        : inputImage.buffer);
  EncodedImage image;
  image.encodedWidth = inputImage.width;
  image.encodedHeight = inputImage.height;
  image.timeStamp = inputImage.timeStamp;
  // A negative outputType_ echoes the requested type; other values override it.
  image.frameType =
      outputType_ < 0 ? frameType : static_cast<VideoFrameType>(outputType_);
  image.buffer = buffer_.data();
  image.length = static_cast<uint32_t>(buffer_.size());
  image.size = image.length;
  image.completeFrame = true;
  callback_->Encoded(image, nullptr, nullptr);
  return kVideoCodecOk;
}

int32_t TestEncoder::RegisterEncodeCompleteCallback(
    EncodedImageCallback* callback) {
  callback_ = callback;
  return 0;
}

int32_t TestEncoder::Release() {
  releases++;
  return 0;
}

int32_t TestEncoder::SetChannelParameters(uint32_t packetLoss, int rttMs) {
  lastPacketLoss = packetLoss;
  lastRtt = rttMs;
  return 0;
}

int32_t TestEncoder::SetRates(uint32_t newBitRateKbit, uint32_t frameRate) {
  // Overwrites what InitEncode stored, so the fields hold the latest of the two.
  lastBitRate = newBitRateKbit;
  lastFrameRate = frameRate;
  return 0;
}

int32_t TestEncoder::SetPeriodicKeyFrames(bool enable) {
  periodicKeyFrames = enable;
  return 0;
}

void FillI420Frame(VideoFrame& frame, uint32_t width, uint32_t height,
                   uint32_t seed, uint32_t timeStamp) {
  const uint32_t length = static_cast<uint32_t>(I420FrameLength(width, height));
  frame.VerifyAndAllocate(length);
  for (uint32_t i = 0; i < length; ++i) {
    frame.Buffer()[i] = TestPictureByte(seed, i);
  }
  frame.SetLength(length);
  frame.SetWidth(width);
  frame.SetHeight(height);
  frame.SetTimeStamp(timeStamp);
}

bool IsI420Frame(const VideoFrame& frame, uint32_t width, uint32_t height,
                 uint32_t seed) {
  const uint64_t length = I420FrameLength(width, height);
  // Sizes first: the loop below relies on the length to stay inside the buffer. The time stamp is
  // not compared.
  if (frame.Width() != width || frame.Height() != height ||
      frame.Length() != length) {
    return false;
  }
  for (uint64_t i = 0; i < length; ++i) {
    if (frame.Buffer()[i] != TestPictureByte(seed, i)) return false;
  }
  return true;
}

std::vector<RawPacket> CutIntoPackets(const uint8_t* data, uint32_t length,
                                      uint32_t payloadBytes, uint16_t firstSeq,
                                      uint32_t timeStamp, uint8_t payloadType) {
  // 2500 bytes cut by 1000 from sequence number 65535 give 1000, 1000 and 500 bytes numbered
  // 65535, 0 and 1, with the marker on the last. No data gives no packets; payloadBytes must be
  // above 0 or the loop would not end.
  std::vector<RawPacket> packets;
  uint32_t offset = 0;
  uint16_t seq = firstSeq;
  while (offset < length) {
    const uint32_t bytes = std::min(payloadBytes, length - offset);
    RawPacket packet;
    packet.header.payloadType = payloadType;
    packet.header.sequenceNumber = seq++;
    packet.header.timestamp = timeStamp;
    packet.header.marker = offset + bytes == length;
    packet.header.frameType = kVideoFrameKey;
    packet.header.codec = 0;  // generic
    packet.header.isFirstPacket = offset == 0;
    packet.payload.assign(data + offset, data + offset + bytes);
    packets.push_back(std::move(packet));
    offset += bytes;
  }
  return packets;
}

}  // namespace vcmtest
}  // namespace morva
