// The last frame given to the decoder, and whether a frame continues it.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMDECODINGSTATE_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMDECODINGSTATE_H_

#include <cstdint>

#include "morva/video_modules/video_coding/jitterbuffercommon.h"
#include "morva/video_modules/video_coding/vcmpacket.h"

namespace morva {

class VCMFrameBuffer;

class VCMDecodingState {
 public:
  VCMDecodingState();

  void Reset();
  // Follows a frame given to the decoder.
  void SetState(const VCMFrameBuffer* frame);
  // Stands just before |frame|, so that it continues the state (a restart
  // at a key frame).
  void SetStateOneBack(const VCMFrameBuffer* frame);
  // An old packet of the last decoded frame moves the sequence number on.
  void UpdateOldPacket(const VCMPacket* packet) {
    if (packet == nullptr || packet->timestamp != timeStamp_) return;
    sequenceNum_ = static_cast<uint16_t>(
        LatestSequenceNumber(packet->seqNum, sequenceNum_));
  }
  // An empty frame that continues the state was dropped: the state stands
  // after its packets.
  void UpdateEmptyFrame(const VCMFrameBuffer* frame);
  void SetSeqNum(uint16_t newSeqNum) { sequenceNum_ = newSeqNum; }

  bool ContinuousFrame(const VCMFrameBuffer* frame) const;

  uint16_t sequence_num() const { return sequenceNum_; }
  uint32_t time_stamp() const { return timeStamp_; }
  int picture_id() const { return pictureId_; }
  int temporal_id() const { return temporalId_; }
  int tl0_pic_id() const { return tl0PicId_; }
  bool full_sync() const { return fullSync_; }
  bool in_initial_state() const { return inInitialState_; }

 private:
  void UpdateSyncState(const VCMFrameBuffer* frame);
  bool ContinuousPictureId(int pictureId) const;
  bool ContinuousSeqNum(int lowSeqNum) const;
  bool ContinuousLayer(int temporalId, int tl0PicId) const;

  uint16_t sequenceNum_;
  uint32_t timeStamp_;
  int pictureId_;
  int temporalId_;
  int tl0PicId_;
  bool fullSync_;
  bool inInitialState_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMDECODINGSTATE_H_
