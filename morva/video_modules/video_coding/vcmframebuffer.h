// A frame of the jitter buffer: the encoded frame with the packets it was
// made of and its state in the buffer.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMFRAMEBUFFER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMFRAMEBUFFER_H_

#include <cstdint>

#include "morva/video_modules/video_coding/vcmencodedframe.h"
#include "morva/video_modules/video_coding/vcmpacket.h"
#include "morva/video_modules/video_coding/vcmsessioninfo.h"
#include "morva/video_modules/video_coding/videocodingdefines.h"

namespace morva {

enum VCMFrameBufferStateEnum : int {
  kStateFree = 0,   // in the pool
  kStateEmpty = 1,  // taken, no media packet yet
  kStateIncomplete = 2,
  kStateComplete = 3,
  kStateDecoding = 4,  // handed to the decoder
};

// Results of InsertPacket; the jitter buffer adds kFirstPacket.
enum VCMFrameBufferEnum : int {
  kSizeError = -1,
  kTimeStampError = -2,
  kStateError = -4,
  kNoError = 0,
  kIncomplete = 1,
  kFirstPacket = 2,
  kCompleteSession = 3,
  kDuplicatePacket = 5,
};

class VCMFrameBuffer : public VCMEncodedFrame {
 public:
  VCMFrameBuffer();
  ~VCMFrameBuffer() override;

  // Forgets the frame and returns it to the pool; its buffer keeps its size.
  void Reset() override;

  VCMFrameBufferEnum InsertPacket(const VCMPacket& packet, int64_t timeInMs);

  VCMFrameBufferStateEnum GetState() const { return state_; }
  // Decoding takes the session's frame type, completeness and loss flag.
  void SetState(VCMFrameBufferStateEnum state);

  // Copies |other| with its buffer and packets; -1 when memory runs out.
  int32_t CopyFrom(const VCMFrameBuffer& other);

  // The frame of a stored record; -3 when the buffer cannot take it.
  int32_t ExtractFromStorage(const EncodedVideoData& frameFromStorage);

  int LowSequenceNumber() const { return sessionInfo_.LowSequenceNumber(); }
  int HighSequenceNumber() const { return sessionInfo_.HighSequenceNumber(); }
  int PictureId() const { return sessionInfo_.PictureId(); }
  int TemporalId() const { return sessionInfo_.TemporalId(); }
  bool LayerSync() const { return sessionInfo_.LayerSync(); }
  int Tl0PicId() const { return sessionInfo_.Tl0PicId(); }
  // The session's RTP frame type.
  morva::FrameType RtpFrameType() const { return sessionInfo_.FrameType(); }
  bool IsSessionComplete() const { return sessionInfo_.IsSessionComplete(); }
  // See VCMSessionInfo::MarkFirstPacket.
  bool MarkFirstPacket() { return sessionInfo_.MarkFirstPacket(); }
  // Whether the first packet held begins the frame.
  bool HasFirstPacket() const {
    return !sessionInfo_.Packets().empty() &&
           sessionInfo_.Packets().front().isFirstPacket;
  }
  // No packet, not even an empty one.
  bool HasNoPackets() const { return sessionInfo_.LowSequenceNumber() == -1; }
  // Cuts what a decoder cannot use; the bytes removed.
  int MakeSessionDecodable();
  int BuildHardNackList(int* list, int num) const {
    return sessionInfo_.BuildHardNackList(list, num);
  }
  int BuildSoftNackList(int* list, int num) const {
    return sessionInfo_.BuildSoftNackList(list, num);
  }
  void SetPreviousFrameLoss() { sessionInfo_.SetPreviousFrameLoss(); }
  const VCMSessionInfo& SessionInfo() const { return sessionInfo_; }

  void IncrementNackCount();
  int16_t NackCount() const { return nackCount_; }
  int64_t LatestPacketTimeMs() const { return latestPacketTimeMs_; }
  bool GetCountedFrame() const { return frameCounted_; }
  void SetCountedFrame(bool counted) { frameCounted_ = counted; }

 private:
  VCMFrameBufferStateEnum state_;
  bool frameCounted_;
  VCMSessionInfo sessionInfo_;
  int64_t latestPacketTimeMs_;
  int16_t nackCount_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMFRAMEBUFFER_H_
