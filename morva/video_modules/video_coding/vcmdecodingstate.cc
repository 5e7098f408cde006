/*
 * Remembers where the last decoded frame stood and judges whether another frame can follow it.
 * SetState and SetStateOneBack move the state and end the initial phase, in which any frame is
 * accepted. ContinuousFrame tries the base layer index first and then, only with full sync or a
 * layer sync frame, the picture id and the sequence number. A frame value of -1 is unknown and
 * does not match.
 */
#include "morva/video_modules/video_coding/vcmdecodingstate.h"

#include "morva/video_modules/video_coding/jitterbuffercommon.h"
#include "morva/video_modules/video_coding/vcmframebuffer.h"
#include "morva/video_modules/video_coding/vcmpacket.h"

namespace morva {

VCMDecodingState::VCMDecodingState() { Reset(); }

void VCMDecodingState::Reset() {
  sequenceNum_ = 0;
  timeStamp_ = 0;
  pictureId_ = -1;
  temporalId_ = -1;
  tl0PicId_ = -1;
  fullSync_ = true;
  inInitialState_ = true;
}

void VCMDecodingState::SetState(const VCMFrameBuffer* frame) {
  if (frame == nullptr) return;
  // Must run before the fields below change, as it compares the frame with the previous one.
  UpdateSyncState(frame);
  if (frame->HighSequenceNumber() >= 0) {
    sequenceNum_ = static_cast<uint16_t>(frame->HighSequenceNumber());
  }
  timeStamp_ = frame->TimeStamp();
  pictureId_ = frame->PictureId();
  temporalId_ = frame->TemporalId();
  tl0PicId_ = frame->Tl0PicId();
  inInitialState_ = false;
}

void VCMDecodingState::SetStateOneBack(const VCMFrameBuffer* frame) {
  if (frame == nullptr) return;
  if (frame->LowSequenceNumber() >= 0) {
    // The cast wraps the number to 16 bits: a frame that starts at 0 leaves the state at 65535.
    sequenceNum_ = static_cast<uint16_t>(frame->LowSequenceNumber() - 1);
  }
  timeStamp_ = frame->TimeStamp() - 1;
  if (frame->TemporalId() != -1) temporalId_ = frame->TemporalId();
  if (frame->PictureId() != -1) {
    pictureId_ = frame->PictureId() == 0 ? 0x7FFF : frame->PictureId() - 1;
  }
  if (frame->Tl0PicId() != -1) {
    tl0PicId_ = frame->Tl0PicId() == 0 ? 255 : frame->Tl0PicId() - 1;
  }
  inInitialState_ = false;
}

void VCMDecodingState::UpdateEmptyFrame(const VCMFrameBuffer* frame) {
  if (frame == nullptr || inInitialState_ || frame->HighSequenceNumber() < 0)
    return;
  sequenceNum_ = static_cast<uint16_t>(
      LatestSequenceNumber(frame->HighSequenceNumber(), sequenceNum_));
}

void VCMDecodingState::UpdateSyncState(const VCMFrameBuffer* frame) {
  if (inInitialState_) return;
  if (frame->TemporalId() == -1 || frame->Tl0PicId() == -1) {
    fullSync_ = true;
  } else if (frame->FrameType() == kKeyFrame || frame->LayerSync()) {
    fullSync_ = true;
  } else if (fullSync_) {
    // A gap in both the picture id and the number loses sync. Once it is lost, continuity alone
    // does not bring it back; only the branches above do.
    fullSync_ = ContinuousPictureId(frame->PictureId()) ||
                ContinuousSeqNum(frame->LowSequenceNumber());
  }
}

bool VCMDecodingState::ContinuousFrame(const VCMFrameBuffer* frame) const {
  if (frame == nullptr) return false;
  if (inInitialState_) return true;
  // Comes before the sync check, because a base-layer frame does not depend on the upper layers
  // where sync was lost.
  if (ContinuousLayer(frame->TemporalId(), frame->Tl0PicId())) return true;
  if (!fullSync_ && !frame->LayerSync()) return false;
  if (ContinuousPictureId(frame->PictureId())) return true;
  return ContinuousSeqNum(frame->LowSequenceNumber());
}

bool VCMDecodingState::ContinuousPictureId(int pictureId) const {
  if (pictureId == -1 || pictureId_ == -1) return false;
  int next = pictureId_ + 1;
  // The id may have 7 or 15 bits, so the mask applies only when the id falls: after 127 both 0 and
  // 128 match, but after 300 the expected id stays 301 and 44 fails.
  if (pictureId < pictureId_) next &= pictureId_ < 128 ? 0x7F : 0x7FFF;
  return pictureId == next;
}

bool VCMDecodingState::ContinuousSeqNum(int lowSeqNum) const {
  return lowSeqNum >= 0 && lowSeqNum == static_cast<uint16_t>(sequenceNum_ + 1);
}

bool VCMDecodingState::ContinuousLayer(int temporalId, int tl0PicId) const {
  if (temporalId == -1 || tl0PicId == -1) return false;
  // A state without layer values has no index to compare with, so any base-layer frame starts the
  // layering.
  if (tl0PicId_ == -1 && temporalId_ == -1) return temporalId == 0;
  return temporalId == 0 && tl0PicId == ((tl0PicId_ + 1) & 0xFF);
}

}  // namespace morva
