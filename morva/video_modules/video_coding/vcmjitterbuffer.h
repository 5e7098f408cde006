// Collects received packets into frames, keeps the frames in time-stamp
// order, chooses the frame the decoder gets next, builds the list of packets
// to retransmit, drops frames that are too old, restarts at key frames after
// losses, measures the incoming rates and feeds the jitter estimator.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMJITTERBUFFER_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMJITTERBUFFER_H_

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_modules/video_coding/jitterbuffercommon.h"
#include "morva/video_modules/video_coding/vcmclock.h"
#include "morva/video_modules/video_coding/vcmdecodingstate.h"
#include "morva/video_modules/video_coding/vcmevent.h"
#include "morva/video_modules/video_coding/vcmframebuffer.h"
#include "morva/video_modules/video_coding/vcminterframedelay.h"
#include "morva/video_modules/video_coding/vcmjitterestimator.h"
#include "morva/video_modules/video_coding/vcmpacket.h"
#include "morva/video_modules/video_coding/videocodingdefines.h"

namespace morva {

// A frame taken for decoding without its completeness, whose arrival is
// still growing.
struct VCMJitterSample {
  uint32_t timestamp = 0;
  uint32_t frameSize = 0;
  int64_t latestPacketTime = -1;
};

class VCMJitterBuffer {
 public:
  VCMJitterBuffer(VCMClock* clock, int32_t vcmId = 0, int32_t receiverId = 0,
                  bool master = true);
  ~VCMJitterBuffer();

  VCMJitterBuffer(const VCMJitterBuffer&) = delete;
  VCMJitterBuffer& operator=(const VCMJitterBuffer&) = delete;

  // Takes the content of |rhs| (the dual buffer copying the primary).
  void CopyFrom(const VCMJitterBuffer& rhs);

  void Start();
  // Frees the frames and wakes the waiting threads.
  void Stop();
  bool Running() const;
  void Flush();

  // Complete frames received: key and golden, delta and alt-ref.
  void FrameStatistics(uint32_t& receivedDeltaFrames,
                       uint32_t& receivedKeyFrames) const;
  // Frames per second and bit/s.
  void IncomingRateStatistics(uint32_t& frameRate, uint32_t& bitRate);
  uint32_t DiscardedPackets() const;

  // The frame that takes |packet|: kVcmOk, kVcmUninitialized when not
  // running, kVcmOldPacketError for an old packet, kVcmFlushIndicator when
  // too many old packets flushed the buffer, kVcmJitterBufferError when no
  // frame is left.
  int32_t GetFrame(const VCMPacket& packet, VCMEncodedFrame*& frame);
  // The frame's result (VCMFrameBufferEnum, kFirstPacket for the first
  // packet of a frame), or kVcmMemory when too many old frames flushed the
  // buffer.
  int32_t InsertPacket(VCMEncodedFrame* frame, const VCMPacket& packet);

  // The oldest complete frame that continues the decoded sequence, waiting
  // up to |maxWaitTimeMs| for one.
  VCMEncodedFrame* GetCompleteFrameForDecoding(uint32_t maxWaitTimeMs);
  // The oldest frame, made decodable, complete or not.
  VCMEncodedFrame* GetFrameForDecoding();
  // The time stamp of the oldest frame with its RTP frame type and render
  // time, waiting up to |maxWaitTimeMs| for one; -1 when none.
  int64_t NextTimestamp(uint32_t maxWaitTimeMs, FrameType& incomingFrameType,
                        int64_t& renderTimeMs);
  void ReleaseFrame(VCMEncodedFrame* frame);

  int64_t LastPacketTime(const VCMEncodedFrame* frame,
                         bool& retransmitted) const;
  uint32_t LastDecodedTimestamp() const;
  // Whether the next frame is complete and continues the decoded sequence
  // (true while nothing is buffered).
  bool CompleteSequenceWithNextFrame();

  // The sequence numbers to ask for again, and their number in |listSize|:
  // 0 with nothing to ask for, 0xFFFF (and null) when a key frame is needed.
  // Before the first decode the list starts at the first key frame whose
  // first packet came.
  uint16_t* GetNackList(uint16_t& listSize);
  void SetNackMode(VCMNackMode mode, int lowRttNackThresholdMs,
                   int highRttNackThresholdMs);
  VCMNackMode NackMode() const;

  void UpdateRtt(uint32_t rttMs);
  // The jitter estimate rounded, plus 10 ms.
  uint32_t EstimatedJitterMs();

 private:
  using FrameList = std::list<VCMFrameBuffer*>;

  int32_t TraceId() const { return (vcmId_ << 16) + receiverId_; }
  VCMFrameBuffer* GetEmptyFrame();
  bool RecycleFramesUntilKeyFrame();
  // Drops |frame| from the list and returns it to the pool unless the
  // decoder has it.
  void DropFrame(VCMFrameBuffer* frame);
  void FreeFrame(VCMFrameBuffer* frame);
  bool InList(const VCMFrameBuffer* frame) const;
  void InsertInListByTimestamp(VCMFrameBuffer* frame);
  VCMFrameBuffer* FindFrameByTimestamp(uint32_t timestamp) const {
    // Packets mostly belong to the newest frame.
    for (auto it = frameList_.rbegin(); it != frameList_.rend(); ++it) {
      if ((*it)->TimeStamp() == timestamp) return *it;
    }
    return nullptr;
  }
  int32_t UpdateFrameState(VCMFrameBuffer* frame);
  // Whether the packet before |packet| ended a frame of another time stamp.
  bool EndsAnotherFrame(const VCMPacket& packet) const;
  // The frame that begins right after |packet| learns its start (and may
  // complete); kVcmMemory when that flushed the buffer.
  int32_t StartFollowingFrame(const VCMPacket& packet);
  VCMFrameBuffer* FindOldestCompleteContinuousFrame();
  VCMFrameBuffer* FindOldestCompleteKeyFrame() const;
  // The oldest key frame in the list that holds its first packet.
  const VCMFrameBuffer* FirstStartedKeyFrame() const;
  void CleanUpOldFrames();
  // Older than or as old as the last decoded frame.
  bool IsOldTimestamp(uint32_t timestamp) const {
    // Nothing is old before the first frame was decoded.
    if (lastDecodedState_.in_initial_state()) return false;
    return LatestTimestamp(lastDecodedState_.time_stamp(), timestamp) ==
           lastDecodedState_.time_stamp();
  }
  bool NackApplies() const;
  bool FecCoversRtt() const;
  void FlushInternal();
  void ResetStatistics();
  VCMEncodedFrame* GetFrameForDecodingNack();
  // Waits on |event| with the lock released, up to |maxWaitTimeMs| by the
  // clock, until |ready| holds after a clean-up; false when the time is
  // up, the wait failed or the buffer stopped. |waiters| (when given)
  // counts the threads inside the wait.
  template <typename Ready>
  bool WaitLocked(VCMEvent& event, int* waiters, uint32_t maxWaitTimeMs,
                  Ready ready);
  // Wakes a thread waiting for a packet. Without a waiter the signal would
  // only wake the next wait early, to find what it checked before waiting.
  void SignalPacket() {
    if (packetWaiters_ > 0) packetEvent_.Set();
  }
  // Hands |frame| to the decoder: estimator, list, decoding state.
  void PrepareForDecoding(VCMFrameBuffer* frame, bool makeDecodable);
  void UpdateJitterAndDelayEstimates(VCMJitterSample& sample,
                                     bool incompleteFrame);
  void UpdateJitterAndDelayEstimates(VCMFrameBuffer& frame,
                                     bool incompleteFrame);
  void UpdateJitterAndDelayEstimates(int64_t latestPacketTimeMs,
                                     uint32_t timestamp, uint32_t frameSize,
                                     bool incompleteFrame);
  bool IsPacketRetransmitted(const VCMPacket& packet) const {
    for (uint32_t i = 0; i < nackSeqNumLength_; ++i) {
      if (nackSeqNum_[i] == packet.seqNum) return true;
    }
    return false;
  }
  int32_t GetLowHighSequenceNumbers(int32_t& lowSeqNum,
                                    int32_t& highSeqNum) const;
  uint32_t EstimatedJitterMsInternal();

  int32_t vcmId_;
  int32_t receiverId_;
  VCMClock* clock_;
  bool running_;
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  bool master_;
  VCMEvent frameEvent_;
  VCMEvent packetEvent_;
  std::vector<std::unique_ptr<VCMFrameBuffer>> frameBuffers_;
  FrameList frameList_;
  VCMDecodingState lastDecodedState_;
  uint8_t receiveStatistics_[4];  // key, delta, golden, alt-ref
  uint8_t incomingFrameRate_;
  uint32_t incomingFrameCount_;
  int64_t timeLastIncomingFrameCount_;
  uint32_t incomingBitCount_;
  uint32_t incomingBitRate_;
  uint32_t dropCount_;
  uint32_t numConsecutiveOldFrames_;
  uint32_t numConsecutiveOldPackets_;
  uint32_t discardedPackets_;
  VCMJitterEstimator jitterEstimate_;
  VCMInterFrameDelay interFrameDelay_;
  VCMJitterSample waitingForCompletion_;
  uint32_t rttMs_;
  VCMNackMode nackMode_;
  int lowRttNackThresholdMs_;
  int highRttNackThresholdMs_;
  int32_t nackSeqNumInternal_[kNackHistoryLength];
  uint16_t nackSeqNum_[kNackHistoryLength];
  uint32_t nackSeqNumLength_;
  bool waitingForKeyFrame_;
  bool firstPacket_;
  int packetWaiters_;  // threads waiting on packetEvent_
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMJITTERBUFFER_H_
