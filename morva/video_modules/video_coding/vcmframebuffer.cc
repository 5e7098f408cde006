/*
 * Gathers the packets of one frame into a single buffer and tracks the frame's state. A free
 * buffer refuses packets until the caller moves it to another state; the first packet with media
 * turns an empty one incomplete, and a decoding one accepts no more. sessionInfo_ keeps pointers
 * into buffer_, so whenever the array is replaced they must be moved, and length_ must follow the
 * bytes the session adds or removes.
 */
#include "morva/video_modules/video_coding/vcmframebuffer.h"

#include <cstring>

#include "morva/video_modules/video_coding/jitterbuffercommon.h"

namespace morva {

namespace {
constexpr uint32_t kFrameStartCodeBytes = 4;
}  // namespace

VCMFrameBuffer::VCMFrameBuffer()
    : state_(kStateFree),
      frameCounted_(false),
      latestPacketTimeMs_(-1),
      nackCount_(0) {}

VCMFrameBuffer::~VCMFrameBuffer() = default;

void VCMFrameBuffer::Reset() {
  // ResetFields rather than the base Reset, so the allocated buffer and its size_ stay for the
  // next frame.
  ResetFields();
  sessionInfo_.Reset();
  frameCounted_ = false;
  latestPacketTimeMs_ = -1;
  nackCount_ = 0;
  state_ = kStateFree;
}

VCMFrameBufferEnum VCMFrameBuffer::InsertPacket(const VCMPacket& packet,
                                                int64_t timeInMs) {
  if (state_ == kStateDecoding) return kNoError;  // too late for it
  if (state_ == kStateFree) return kStateError;
  const bool timestampSet = !HasNoPackets();
  // The first packet fixes the timestamp; a packet with another one belongs to a different frame.
  if (timestampSet && timeStamp_ != packet.timestamp) return kTimeStampError;

  const uint32_t startCode = packet.insertStartCode ? kFrameStartCodeBytes : 0;
  if (packet.sizeBytes > 0 && packet.dataPtr == nullptr) return kSizeError;
  // Summed in 64 bits so that it cannot wrap before the limit is checked.
  const uint64_t requiredSize =
      uint64_t{length_} + packet.sizeBytes + startCode;
  if (requiredSize > kMaxJBFrameSizeBytes) return kSizeError;
  if (packet.dataPtr != nullptr) payloadType_ = packet.payloadType;
  if (!timestampSet) {
    timeStamp_ = packet.timestamp;
    codec_ = packet.codec;
  }
  if (state_ == kStateEmpty && packet.frameType != kFrameEmpty) {
    SetState(kStateIncomplete);
  }
  if (requiredSize > size_) {
    // Grow in whole steps, never beyond the largest frame.
    const uint64_t needed = requiredSize - size_;
    // The division is rounded up by always adding a step, so a need of exactly two steps grows the
    // buffer by three.
    uint64_t grown = size_ + (needed / kBufferIncStepSizeBytes + 1) *
                                 kBufferIncStepSizeBytes;
    if (grown > kMaxJBFrameSizeBytes) grown = kMaxJBFrameSizeBytes;
    // Read before the growth, which frees the old array; the session needs both addresses to move
    // its pointers.
    const uint8_t* oldBuffer = buffer_.get();
    if (VerifyAndAllocate(static_cast<uint32_t>(grown)) != 0) return kSizeError;
    sessionInfo_.UpdateDataPointers(oldBuffer, buffer_.get());
  }
  CopyCodecSpecific(&packet.codecSpecificHeader);

  const int inserted = sessionInfo_.InsertPacket(packet, buffer_.get());
  // Both failures return before length_ and the packet time change.
  if (inserted == -1) return kSizeError;
  if (inserted == -2) return kDuplicatePacket;
  length_ += static_cast<uint32_t>(inserted);
  latestPacketTimeMs_ = timeInMs;
  if (sessionInfo_.IsSessionComplete()) return kCompleteSession;
  // The new packet can show that a frame held complete lacks something, so it goes back to
  // incomplete. kStateComplete itself is not set here; the caller learns of completion from the
  // return value.
  if (state_ == kStateComplete) state_ = kStateIncomplete;
  return kIncomplete;
}

void VCMFrameBuffer::SetState(VCMFrameBufferStateEnum state) {
  if (state_ == state) return;
  switch (state) {
    case kStateFree:
      Reset();
      break;
    case kStateDecoding:
      // The decoder reads these base fields, so they are fixed from the session on entry. A
      // repeated call returns above and does not refresh them.
      frameType_ = ConvertToVideoFrameType(sessionInfo_.FrameType());
      completeFrame_ = sessionInfo_.IsSessionComplete();
      missingFrame_ = sessionInfo_.PreviousFrameLoss();
      break;
    default:
      break;
  }
  state_ = state;
}

int VCMFrameBuffer::MakeSessionDecodable() {
  const int removed = sessionInfo_.MakeDecodable(buffer_.get());
  length_ -= static_cast<uint32_t>(removed);
  return removed;
}

void VCMFrameBuffer::IncrementNackCount() {
  // Stops at the largest 16-bit value instead of wrapping to a negative count.
  if (nackCount_ < INT16_MAX) ++nackCount_;
}

int32_t VCMFrameBuffer::CopyFrom(const VCMFrameBuffer& other) {
  if (this == &other) return 0;
  if (CopyEncodedFrame(other) != 0) return -1;
  sessionInfo_ = other.sessionInfo_;
  // The copied session still points into the other frame's buffer; without this step it would
  // dangle once that buffer goes.
  sessionInfo_.UpdateDataPointers(other.buffer_.get(), buffer_.get());
  state_ = other.state_;
  frameCounted_ = other.frameCounted_;
  latestPacketTimeMs_ = other.latestPacketTimeMs_;
  nackCount_ = other.nackCount_;
  return 0;
}

// Refills the frame from what Store handed out. State, session, codec details and fragmentation
// keep their values, and on -3 nothing has changed.
int32_t VCMFrameBuffer::ExtractFromStorage(
    const EncodedVideoData& frameFromStorage) {
  const size_t payloadSize = frameFromStorage.payloadData.size();
  // Checked before the cast below, which would cut a larger size to 32 bits.
  if (payloadSize > kMaxJBFrameSizeBytes) return -3;
  if (VerifyAndAllocate(static_cast<uint32_t>(payloadSize)) != 0) return -3;
  frameType_ = ConvertToVideoFrameType(frameFromStorage.frameType);
  timeStamp_ = frameFromStorage.timeStamp;
  payloadType_ = frameFromStorage.payloadType;
  encodedWidth_ = frameFromStorage.encodedWidth;
  encodedHeight_ = frameFromStorage.encodedHeight;
  missingFrame_ = frameFromStorage.missingFrame;
  completeFrame_ = frameFromStorage.completeFrame;
  renderTimeMs_ = frameFromStorage.renderTimeMs;
  codec_ = frameFromStorage.codec;
  if (payloadSize > 0) {
    std::memcpy(buffer_.get(), frameFromStorage.payloadData.data(),
                payloadSize);
  }
  length_ = static_cast<uint32_t>(payloadSize);
  return 0;
}

}  // namespace morva
