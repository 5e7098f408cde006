// One jitter buffer with its timing: checks each packet's render time before
// it goes in, and chooses when to wait for a complete frame and when to take
// an incomplete one; a primary receiver hands its buffer to a dual receiver
// before it decodes past a loss.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMRECEIVER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMRECEIVER_H_

#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_modules/video_coding/vcmclock.h"
#include "morva/video_modules/video_coding/vcmencodedframe.h"
#include "morva/video_modules/video_coding/vcmevent.h"
#include "morva/video_modules/video_coding/vcmjitterbuffer.h"
#include "morva/video_modules/video_coding/vcmpacket.h"
#include "morva/video_modules/video_coding/vcmtiming.h"
#include "morva/video_modules/video_coding/videocodingdefines.h"

namespace morva {

enum VCMNackStatus : int {
  kNackOk = 0,
  kNackNeedMoreMemory = 1,  // the list is longer than the room given
  kNackKeyFrameRequest = 2,
};

enum VCMReceiverState : int {
  kReceiving = 0,
  kPassive = 1,
  kWaitForPrimaryDecode = 2,  // the dual decoder caught up
};

class VCMReceiver {
 public:
  VCMReceiver(VCMTiming& timing, VCMClock* clock, int32_t vcmId = -1,
              int32_t receiverId = -1, bool master = true);
  ~VCMReceiver();

  VCMReceiver(const VCMReceiver&) = delete;
  VCMReceiver& operator=(const VCMReceiver&) = delete;

  int32_t Initialize();
  // Flushes (or starts) the jitter buffer; the master receives, a dual one
  // goes passive.
  void Reset();
  void UpdateRtt(uint32_t rttMs);
  // 0, kVcmFlushIndicator when the buffer was flushed (a key frame is
  // needed), or a negative error; old packets are dropped with 0.
  int32_t InsertPacket(const VCMPacket& packet, uint16_t frameWidth,
                       uint16_t frameHeight);
  // The next frame to decode, waiting up to |maxWaitTimeMs|; null when none
  // is due. |nextRenderTimeMs| gets the oldest frame's render time.
  // |renderTiming|: the decoder's output is scheduled by its render time,
  // so the frame may be decoded before it is due.
  VCMEncodedFrame* FrameForDecoding(uint16_t maxWaitTimeMs,
                                    int64_t& nextRenderTimeMs,
                                    bool renderTiming = true,
                                    VCMReceiver* dualReceiver = nullptr);
  void ReleaseFrame(VCMEncodedFrame* frame);
  // kbit/s and frames per second.
  int32_t ReceiveStatistics(uint32_t& bitRate, uint32_t& frameRate);
  int32_t ReceivedFrameCount(VCMFrameCount& frameCount) const;
  uint32_t DiscardedPackets() const;

  // The sequence numbers to ask for again; |size| holds the room given and
  // gets the numbers in the list (or the room needed).
  VCMNackStatus NackList(uint16_t* nackList, uint16_t& size);
  void SetNackMode(VCMNackMode nackMode);
  VCMNackMode NackMode() const;
  VCMReceiverState State() const;

  // The dual receiver: follows the frame the primary took for decoding.
  void UpdateState(const VCMEncodedFrame& frame);
  // The primary: whether the dual decoder reached what it decoded.
  bool DualDecoderCaughtUp(const VCMEncodedFrame* dualFrame,
                           VCMReceiver& dualReceiver) const;

 private:
  VCMEncodedFrame* FrameForDecodingWithRenderTiming(int64_t nextRenderTimeMs,
                                                    uint32_t waitLeftMs,
                                                    VCMReceiver* dualReceiver);
  VCMEncodedFrame* FrameForRendering(int64_t nextRenderTimeMs,
                                     uint32_t waitLeftMs,
                                     VCMReceiver* dualReceiver);
  // The dual receiver copies this buffer before an incomplete frame is
  // taken, and the incomplete frame.
  VCMEncodedFrame* TakeIncompleteFrame(VCMReceiver* dualReceiver);
  void CopyJitterBufferStateFromReceiver(const VCMReceiver& receiver);
  void SetState(VCMReceiverState state);
  void FlushAndResetTiming(int64_t nowMs);
  int32_t TraceId() const { return (vcmId_ << 16) + receiverId_; }

  std::unique_ptr<CriticalSectionWrapper> critSect_;
  int32_t vcmId_;
  VCMClock* clock_;
  int32_t receiverId_;
  bool master_;
  VCMJitterBuffer jitterBuffer_;
  VCMTiming& timing_;
  VCMEvent renderWaitEvent_;
  VCMReceiverState state_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMRECEIVER_H_
