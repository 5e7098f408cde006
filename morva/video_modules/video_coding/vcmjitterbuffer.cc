/*
 * Collects video packets into frames and hands the frames to a decoder in timestamp order, while
 * measuring arrival jitter and listing the sequence numbers to ask for again. The network path
 * calls GetFrame and then InsertPacket; the decoding path takes a frame, which leaves the list in
 * state kStateDecoding, and gives it back through ReleaseFrame. frameBuffers_ owns the frames as a
 * pool, and frameList_ holds plain pointers to those in use, sorted by timestamp.
 * lastDecodedState_ says where the decoded sequence stands and so decides what is old, continuous
 * or missing. Both paths share this state under critSect_, and Start must come first.
 */
#include "morva/video_modules/video_coding/vcmjitterbuffer.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>

#include "morva/system/trace.h"

namespace morva {

namespace {

// How long a frame decoded while incomplete may go without a further late packet before
// InsertPacket passes its size and time to the jitter estimate.
constexpr int64_t kJbWaitingSampleMaxAgeMs = 2000;
// Within this time of the last measurement IncomingRateStatistics returns the stored rates,
// provided both are above zero.
constexpr int64_t kJbRateReuseMs = 1000;

uintptr_t JbAddress(const void* object) {
  return reinterpret_cast<uintptr_t>(object);
}

}  // namespace

// The buffer refuses frames until Start sets running_. A threshold of -1 counts as not set in
// NackApplies and FecCoversRtt. The pool begins with kStartNumberOfFrames frames, and
// GetEmptyFrame adds more on demand up to kMaxNumberOfFrames.
VCMJitterBuffer::VCMJitterBuffer(VCMClock* clock, int32_t vcmId,
                                 int32_t receiverId, bool master)
    : vcmId_(vcmId),
      receiverId_(receiverId),
      clock_(clock),
      running_(false),
      critSect_(CriticalSectionWrapper::CreateCriticalSection()),
      master_(master),
      incomingFrameRate_(0),
      incomingFrameCount_(0),
      timeLastIncomingFrameCount_(0),
      incomingBitCount_(0),
      incomingBitRate_(0),
      dropCount_(0),
      numConsecutiveOldFrames_(0),
      numConsecutiveOldPackets_(0),
      discardedPackets_(0),
      jitterEstimate_(vcmId, receiverId),
      interFrameDelay_(clock->MillisecondTimestamp()),
      rttMs_(0),
      nackMode_(kNoNack),
      lowRttNackThresholdMs_(-1),
      highRttNackThresholdMs_(-1),
      nackSeqNumLength_(0),
      waitingForKeyFrame_(false),
      firstPacket_(true),
      packetWaiters_(0) {
  std::memset(receiveStatistics_, 0, sizeof(receiveStatistics_));
  // Filling with -1 sets every byte to 0xFF, so each signed entry reads as -1, the kind of
  // negative value GetNackList skips.
  std::memset(nackSeqNumInternal_, -1, sizeof(nackSeqNumInternal_));
  std::memset(nackSeqNum_, 0, sizeof(nackSeqNum_));
  for (int i = 0; i < kStartNumberOfFrames; ++i) {
    frameBuffers_.push_back(std::make_unique<VCMFrameBuffer>());
  }
}

VCMJitterBuffer::~VCMJitterBuffer() { Stop(); }

// Takes over the state of another buffer while holding both locks. Listed frames are copied with
// their contents; the source's free, empty-length and decoding frames become fresh pool frames
// here, because a frame being decoded belongs to the source's decoder.
void VCMJitterBuffer::CopyFrom(const VCMJitterBuffer& rhs) {
  if (this == &rhs) return;
  CriticalSectionScoped lock(critSect_.get());
  CriticalSectionScoped otherLock(rhs.critSect_.get());
  vcmId_ = rhs.vcmId_;
  receiverId_ = rhs.receiverId_;
  running_ = rhs.running_;
  // The copy takes the opposite role, so of the two buffers just one writes the complete-frame
  // trace in UpdateFrameState.
  master_ = !rhs.master_;
  std::memcpy(receiveStatistics_, rhs.receiveStatistics_,
              sizeof(receiveStatistics_));
  incomingFrameRate_ = rhs.incomingFrameRate_;
  incomingFrameCount_ = rhs.incomingFrameCount_;
  timeLastIncomingFrameCount_ = rhs.timeLastIncomingFrameCount_;
  incomingBitCount_ = rhs.incomingBitCount_;
  incomingBitRate_ = rhs.incomingBitRate_;
  dropCount_ = rhs.dropCount_;
  numConsecutiveOldFrames_ = rhs.numConsecutiveOldFrames_;
  numConsecutiveOldPackets_ = rhs.numConsecutiveOldPackets_;
  discardedPackets_ = rhs.discardedPackets_;
  jitterEstimate_ = rhs.jitterEstimate_;
  interFrameDelay_ = rhs.interFrameDelay_;
  waitingForCompletion_ = rhs.waitingForCompletion_;
  rttMs_ = rhs.rttMs_;
  std::memcpy(nackSeqNumInternal_, rhs.nackSeqNumInternal_,
              sizeof(nackSeqNumInternal_));
  std::memcpy(nackSeqNum_, rhs.nackSeqNum_, sizeof(nackSeqNum_));
  nackSeqNumLength_ = rhs.nackSeqNumLength_;
  waitingForKeyFrame_ = rhs.waitingForKeyFrame_;
  firstPacket_ = rhs.firstPacket_;
  lastDecodedState_ = rhs.lastDecodedState_;

  // Frames the decoder holds stay until they are released; every other
  // frame makes room for the copies.
  frameList_.clear();
  std::vector<std::unique_ptr<VCMFrameBuffer>> kept;
  for (std::unique_ptr<VCMFrameBuffer>& frame : frameBuffers_) {
    if (frame->GetState() == kStateDecoding) kept.push_back(std::move(frame));
  }
  // This destroys the frames that were not kept. frameList_ holds plain pointers to them, so it
  // had to be emptied before.
  frameBuffers_ = std::move(kept);
  for (const std::unique_ptr<VCMFrameBuffer>& other : rhs.frameBuffers_) {
    // A failed allocation gives null instead of an exception; the frame is then skipped and the
    // pool ends up smaller.
    std::unique_ptr<VCMFrameBuffer> copy(new (std::nothrow) VCMFrameBuffer);
    if (!copy) continue;
    // Only the frames in the list carry anything worth copying; the others
    // keep the pool's size.
    const VCMFrameBufferStateEnum state = other->GetState();
    if (other->Length() > 0 && state != kStateFree && state != kStateDecoding &&
        rhs.InList(other.get())) {
      if (copy->CopyFrom(*other) != 0) continue;
      // The list may take the pointer before the pool takes ownership, since moving the unique_ptr
      // does not move the frame itself.
      InsertInListByTimestamp(copy.get());
    }
    frameBuffers_.push_back(std::move(copy));
  }
}

// Puts counters, events and the waiting sample back to their beginnings. The frame list and the
// decoded state are not touched here; Stop is what clears them. Stop also sets both events, so
// they are reset to keep a new wait from waking on that old signal.
void VCMJitterBuffer::Start() {
  CriticalSectionScoped lock(critSect_.get());
  running_ = true;
  ResetStatistics();
  std::memset(receiveStatistics_, 0, sizeof(receiveStatistics_));
  numConsecutiveOldFrames_ = 0;
  numConsecutiveOldPackets_ = 0;
  discardedPackets_ = 0;
  frameEvent_.Reset();
  packetEvent_.Reset();
  waitingForCompletion_ = VCMJitterSample();
  firstPacket_ = true;
  nackSeqNumLength_ = 0;
  waitingForKeyFrame_ = false;
  rttMs_ = 0;
  Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
             "JB(0x%" PRIxPTR "): Jitter buffer: start", JbAddress(this));
}

// Expects the caller to hold the lock. The measuring period begins now, so the first rate does not
// count the time before the start.
void VCMJitterBuffer::ResetStatistics() {
  incomingFrameRate_ = 0;
  incomingFrameCount_ = 0;
  incomingBitCount_ = 0;
  incomingBitRate_ = 0;
  dropCount_ = 0;
  timeLastIncomingFrameCount_ = clock_->MillisecondTimestamp();
}

// running_ turns false under the lock before the events are set, so a thread waking in WaitLocked
// sees it and gives up. The events are set after the lock is released, because a woken thread
// needs the lock to go on.
void VCMJitterBuffer::Stop() {
  {
    CriticalSectionScoped lock(critSect_.get());
    running_ = false;
    lastDecodedState_.Reset();
    frameList_.clear();
    // A frame the decoder holds stays intact until it is released.
    for (std::unique_ptr<VCMFrameBuffer>& frame : frameBuffers_) {
      if (frame->GetState() != kStateDecoding) frame->SetState(kStateFree);
    }
    Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
               "JB(0x%" PRIxPTR "): Jitter buffer: stop", JbAddress(this));
  }
  // Wake the threads that wait for a frame or a packet.
  frameEvent_.Set();
  packetEvent_.Set();
}

bool VCMJitterBuffer::Running() const {
  CriticalSectionScoped lock(critSect_.get());
  return running_;
}

void VCMJitterBuffer::Flush() {
  CriticalSectionScoped lock(critSect_.get());
  FlushInternal();
}

// Expects the caller to hold the lock, as GetFrame and UpdateFrameState do when too many old
// packets or frames come in a row. Frames the decoder holds keep their contents. With the decoded
// state reset, no timestamp from before the flush can make new frames look old, and firstPacket_
// makes the next packet restart the delay measurement.
void VCMJitterBuffer::FlushInternal() {
  frameList_.clear();
  for (std::unique_ptr<VCMFrameBuffer>& frame : frameBuffers_) {
    if (frame->GetState() != kStateDecoding) frame->SetState(kStateFree);
  }
  lastDecodedState_.Reset();
  frameEvent_.Reset();
  packetEvent_.Reset();
  numConsecutiveOldFrames_ = 0;
  numConsecutiveOldPackets_ = 0;
  jitterEstimate_.Reset();
  interFrameDelay_.Reset(clock_->MillisecondTimestamp());
  waitingForCompletion_ = VCMJitterSample();
  firstPacket_ = true;
  nackSeqNumLength_ = 0;
  Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
             "JB(0x%" PRIxPTR "): Jitter buffer: flush", JbAddress(this));
}

// The slots are filled by UpdateFrameState: 0 key, 1 delta, 2 golden, 3 alt-ref. Golden frames are
// therefore reported as key frames and alt-ref frames as delta frames.
void VCMJitterBuffer::FrameStatistics(uint32_t& receivedDeltaFrames,
                                      uint32_t& receivedKeyFrames) const {
  CriticalSectionScoped lock(critSect_.get());
  receivedDeltaFrames = uint32_t{receiveStatistics_[1]} + receiveStatistics_[3];
  receivedKeyFrames = uint32_t{receiveStatistics_[0]} + receiveStatistics_[2];
}

uint32_t VCMJitterBuffer::DiscardedPackets() const {
  CriticalSectionScoped lock(critSect_.get());
  return discardedPackets_;
}

// Measures the rates since the last measurement and starts a new period. The reported frame rate
// is the mean of the stored and the new one: with 20 stored and 30 frames in 1000 ms, rate is
// 30.5, the sum 50.5 is cut to 50 and 25 is reported, while 30 is stored for next time.
void VCMJitterBuffer::IncomingRateStatistics(uint32_t& frameRate,
                                             uint32_t& bitRate) {
  CriticalSectionScoped lock(critSect_.get());
  const int64_t now = clock_->MillisecondTimestamp();
  int64_t diff = now - timeLastIncomingFrameCount_;
  if (diff < kJbRateReuseMs && incomingFrameRate_ > 0 && incomingBitRate_ > 0) {
    frameRate = incomingFrameRate_;
    bitRate = incomingBitRate_;
    return;
  }
  if (incomingFrameCount_ != 0) {
    // A clock that stood still or went back would otherwise cause a division by zero or a negative
    // rate.
    if (diff <= 0) diff = 1;
    double rate =
        incomingFrameCount_ * 1000.0 / static_cast<double>(diff) + 0.5;
    if (rate < 1.0) rate = 1.0;
    if (rate > 255.0) rate = 255.0;  // the stored rate has eight bits
    frameRate = static_cast<uint32_t>(incomingFrameRate_ + rate) / 2;
    incomingFrameRate_ = static_cast<uint8_t>(rate);
    if (incomingBitCount_ == 0) {
      bitRate = 0;
    } else {
      // Bits per millisecond times 1000, split into 100 and 10, so the result is a multiple of 10:
      // 1000000 bits in 1000 ms give 100000, then 1000000 bits per second. The product is taken in
      // 64 bits, since in 32 it would overflow beyond about 42.9 million bits.
      bitRate =
          static_cast<uint32_t>(10 * ((uint64_t{100} * incomingBitCount_) /
                                      static_cast<uint64_t>(diff)));
    }
    incomingBitRate_ = bitRate;
    incomingFrameCount_ = 0;
    incomingBitCount_ = 0;
    timeLastIncomingFrameCount_ = now;
  } else {
    // No frame was completed in this period. incomingFrameRate_ keeps its value and enters the
    // next mean; the zero bit rate is enough to stop the stored rates from being reused.
    timeLastIncomingFrameCount_ = now;
    frameRate = 0;
    bitRate = 0;
    incomingBitRate_ = 0;
  }
}

// Says whether missing packets are asked for again. kNackInfinite ignores the round-trip time; the
// other modes stop at the high threshold, unless it is negative, which means no limit. With a
// threshold of 100, a round trip of 99 ms still qualifies and 100 ms does not.
bool VCMJitterBuffer::NackApplies() const {
  return nackMode_ != kNoNack &&
         (nackMode_ == kNackInfinite || highRttNackThresholdMs_ < 0 ||
          static_cast<int64_t>(rttMs_) < highRttNackThresholdMs_);
}

// True in hybrid mode once the round trip is above the low threshold; EstimatedJitterMsInternal
// then passes 0 as the round-trip multiplier. A negative threshold turns this off.
bool VCMJitterBuffer::FecCoversRtt() const {
  return nackMode_ == kNackHybrid && lowRttNackThresholdMs_ >= 0 &&
         static_cast<int64_t>(rttMs_) > lowRttNackThresholdMs_;
}

bool VCMJitterBuffer::InList(const VCMFrameBuffer* frame) const {
  return std::find(frameList_.begin(), frameList_.end(), frame) !=
         frameList_.end();
}

// Keeps frameList_ sorted from oldest to newest, which the methods that look at its front rely on.
// Inserting 6000 into 3000, 9000 steps back over 9000, stops at 3000 and places the frame between
// them. A frame with an equal timestamp goes behind the one already there.
void VCMJitterBuffer::InsertInListByTimestamp(VCMFrameBuffer* frame) {
  // Mostly the newest: search from the back.
  auto it = frameList_.end();
  while (it != frameList_.begin()) {
    auto before = std::prev(it);
    if (LatestTimestamp((*before)->TimeStamp(), frame->TimeStamp()) ==
        frame->TimeStamp()) {
      break;
    }
    it = before;
  }
  frameList_.insert(it, frame);
}

// Returns a frame to the pool unless the decoder holds it. It does not touch frameList_, so the
// caller must take the frame out of the list, or a pool frame would still be listed.
void VCMJitterBuffer::FreeFrame(VCMFrameBuffer* frame) {
  if (frame != nullptr && frame->GetState() != kStateDecoding) {
    frame->SetState(kStateFree);
  }
}

void VCMJitterBuffer::DropFrame(VCMFrameBuffer* frame) {
  frameList_.remove(frame);
  FreeFrame(frame);
}

// Expects the caller to hold the lock. Changing the state to kStateEmpty is what reserves the
// frame, since the search takes free frames only. The frame is not in the list yet; InsertPacket
// puts it there with its first accepted packet. Null means the buffer is stopped, the pool is at
// its limit or memory ran out.
VCMFrameBuffer* VCMJitterBuffer::GetEmptyFrame() {
  if (!running_) return nullptr;
  for (std::unique_ptr<VCMFrameBuffer>& frame : frameBuffers_) {
    if (frame->GetState() == kStateFree) {
      frame->SetState(kStateEmpty);
      return frame.get();
    }
  }
  if (frameBuffers_.size() < static_cast<size_t>(kMaxNumberOfFrames)) {
    std::unique_ptr<VCMFrameBuffer> frame(new (std::nothrow) VCMFrameBuffer);
    if (!frame) return nullptr;
    frame->SetState(kStateEmpty);
    VCMFrameBuffer* added = frame.get();
    frameBuffers_.push_back(std::move(frame));
    Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
               "JB(0x%" PRIxPTR ") FB(0x%" PRIxPTR
               "): Jitter buffer increased to:%d frames",
               JbAddress(this), JbAddress(added),
               static_cast<int>(frameBuffers_.size()));
    return added;
  }
  return nullptr;
}

// Finds the frame a packet belongs to, or reserves one for it; the caller then passes that frame
// to InsertPacket. On any result other than kVcmOk the frame is null. The lock is released between
// the two calls.
int32_t VCMJitterBuffer::GetFrame(const VCMPacket& packet,
                                  VCMEncodedFrame*& frame) {
  frame = nullptr;
  CriticalSectionScoped lock(critSect_.get());
  if (!running_) return kVcmUninitialized;
  if (IsOldTimestamp(packet.timestamp)) {
    // A packet without payload is neither counted as discarded nor as part of a run of old
    // packets.
    if (packet.sizeBytes > 0) {
      discardedPackets_++;
      numConsecutiveOldPackets_++;
    }
    lastDecodedState_.UpdateOldPacket(&packet);
    // A long unbroken run of old packets suggests that the stream's timestamps have jumped back,
    // and nothing would be accepted again until the decoded state is reset. The flush comes with
    // the packet after kMaxConsecutiveOldPackets of them; one packet that is not old restarts the
    // count.
    if (numConsecutiveOldPackets_ > kMaxConsecutiveOldPackets) {
      FlushInternal();
      return kVcmFlushIndicator;
    }
    return kVcmOldPacketError;
  }
  numConsecutiveOldPackets_ = 0;
  if (VCMFrameBuffer* found = FindFrameByTimestamp(packet.timestamp)) {
    frame = found;
    return kVcmOk;
  }
  // Pool frames are taken under the lock: the decoding thread releases
  // frames at the same time.
  VCMFrameBuffer* empty = GetEmptyFrame();
  if (empty == nullptr) {
    // With the pool used up, the oldest listed frames are given up to make room. If no frame comes
    // free even so, for instance because the decoder holds them, the packet is refused.
    RecycleFramesUntilKeyFrame();
    empty = GetEmptyFrame();
  }
  if (empty == nullptr) return kVcmJitterBufferError;
  frame = empty;
  return kVcmOk;
}

// Adds a packet to the frame GetFrame returned and reacts to what that made of the frame. The
// result is the frame's own, replaced by kFirstPacket when the frame enters the list, and by
// kVcmMemory when the buffer was flushed along the way.
int32_t VCMJitterBuffer::InsertPacket(VCMEncodedFrame* encodedFrame,
                                      const VCMPacket& packet) {
  CriticalSectionScoped lock(critSect_.get());
  VCMFrameBuffer* frame = static_cast<VCMFrameBuffer*>(encodedFrame);
  if (frame == nullptr) return kStateError;
  const int64_t now = clock_->MillisecondTimestamp();
  // Counting from the first packet's arrival keeps the idle time before the stream out of the
  // first delay.
  if (firstPacket_) {
    interFrameDelay_.Reset(now);
    firstPacket_ = false;
  }
  if (packet.frameType != kFrameEmpty) {
    // GetFrameForDecoding leaves a sample here for a frame it took. Late packets of that frame
    // still add to its size, so the sample is held back until it has been quiet for 2000 ms: with
    // a last packet at 5000, a packet of another frame at 7000 sends it to the estimate.
    if (waitingForCompletion_.latestPacketTime >= 0 &&
        waitingForCompletion_.timestamp == packet.timestamp) {
      // A late packet of the frame the decoder took without it.
      waitingForCompletion_.frameSize += packet.sizeBytes;
      waitingForCompletion_.latestPacketTime = now;
    } else if (waitingForCompletion_.latestPacketTime >= 0 &&
               waitingForCompletion_.latestPacketTime +
                       kJbWaitingSampleMaxAgeMs <=
                   now) {
      UpdateJitterAndDelayEstimates(waitingForCompletion_, true);
      waitingForCompletion_ = VCMJitterSample();
    }
  }
  // Read before the packet goes in, since inserting may change the state. An empty frame can
  // already be listed, so the list is searched as well; without that the frame could be listed
  // twice.
  const VCMFrameBufferStateEnum previousState = frame->GetState();
  const bool listed = previousState != kStateEmpty || InList(frame);
  lastDecodedState_.UpdateOldPacket(&packet);
  // Raw pictures carry no start of their own: a packet after the end of
  // another frame begins its frame, in whatever order they came. The RTP
  // receiver marks a raw picture's first packet only when it follows the
  // packet received just before it; a first packet that came late or was
  // resent would leave its frame never complete, and the picture lost.
  const bool rawPicture =
      packet.codec == kVideoCodecI420 && packet.frameType != kFrameEmpty;
  VCMFrameBufferEnum frameResult;
  if (rawPicture && !packet.isFirstPacket && EndsAnotherFrame(packet)) {
    VCMPacket startPacket = packet;
    startPacket.isFirstPacket = true;
    frameResult = frame->InsertPacket(startPacket, now);
  } else {
    frameResult = frame->InsertPacket(packet, now);
  }
  int32_t result = frameResult;
  // Just positive results count as an accepted packet; a refused one adds nothing to the bit count
  // and does not put its frame in the list.
  if (frameResult > 0) {
    incomingBitCount_ += packet.sizeBytes << 3;
    // A nack count above zero later makes the decoding methods call FrameNacked instead of taking
    // a delay sample, because the arrival time of a resent packet includes the wait for the
    // resend.
    if (IsPacketRetransmitted(packet)) frame->IncrementNackCount();
    if (previousState == kStateEmpty && !listed) {
      // This must come before UpdateFrameState, which searches the list for this very frame to
      // decide whether to wake the decoder.
      InsertInListByTimestamp(frame);
      result = kFirstPacket;
    }
  }
  switch (frameResult) {
    case kIncomplete:
      SignalPacket();
      break;
    case kCompleteSession:
      if (UpdateFrameState(frame) == kVcmMemory) result = kVcmMemory;
      SignalPacket();
      break;
    case kSizeError:
    case kTimeStampError:
      // The frame is lost with the packet; the frames around it stay. It goes
      // back to the pool, where it could be reset and left empty: an empty
      // frame whose first packet was the refused one is in no list, so it
      // would never be freed or taken again, and the pool would run dry.
      DropFrame(frame);
      break;
    case kStateError:
      // A frame already back in the pool stays there: making it empty would
      // take it out of the pool with no list holding it, as above.
      break;
    default:
      break;
  }
  // The packet may be the last of its picture while the next picture's first packet is already
  // here unmarked. If the frame's completion flushed the buffer above, the list is empty and
  // nothing is found.
  if (rawPicture && frameResult > 0 &&
      StartFollowingFrame(packet) == kVcmMemory) {
    result = kVcmMemory;
  }
  return result;
}

// Packets of one picture have consecutive numbers and one timestamp, so if the number just before
// belongs to another timestamp, this packet begins its frame. The cast wraps: the number before 0
// is 65535. The decoded state is asked too, because the previous picture may have left the list.
bool VCMJitterBuffer::EndsAnotherFrame(const VCMPacket& packet) const {
  const uint16_t previous = static_cast<uint16_t>(packet.seqNum - 1);
  if (!lastDecodedState_.in_initial_state() &&
      lastDecodedState_.sequence_num() == previous &&
      lastDecodedState_.time_stamp() != packet.timestamp) {
    return true;
  }
  for (const VCMFrameBuffer* other : frameList_) {
    if (other->TimeStamp() != packet.timestamp && !other->HasNoPackets() &&
        other->HighSequenceNumber() == previous) {
      return true;
    }
  }
  return false;
}

// The counterpart of EndsAnotherFrame for the opposite order of arrival. If 101 of the next
// picture came before 100, its frame could not be known to start at 101; when 100 arrives, that
// frame is marked as started and, if that completes it, handled like any other complete frame.
int32_t VCMJitterBuffer::StartFollowingFrame(const VCMPacket& packet) {
  // Held as an int so that a frame whose low number is -1 cannot match; 65535 is followed by 0.
  const int next = static_cast<uint16_t>(packet.seqNum + 1);
  for (VCMFrameBuffer* other : frameList_) {
    if (other->TimeStamp() == packet.timestamp ||
        other->GetState() != kStateIncomplete ||
        other->LowSequenceNumber() != next || other->HasFirstPacket()) {
      continue;
    }
    if (!other->MarkFirstPacket()) return kVcmOk;
    const int32_t updated = UpdateFrameState(other);
    SignalPacket();
    // The search must end here, since UpdateFrameState may have removed the frame or emptied the
    // list being walked.
    return updated;
  }
  return kVcmOk;
}

// Handles a frame whose packets are complete: it is counted, then either dropped as too old or
// marked complete and announced to the waiting decoder. Returns kVcmMemory only if the buffer was
// flushed, in which case the frame is no longer in the list.
int32_t VCMJitterBuffer::UpdateFrameState(VCMFrameBuffer* frame) {
  if (frame == nullptr) {
    Trace::Add(kTraceWarning, kTraceVideoCoding, TraceId(),
               "JB(0x%" PRIxPTR ") FB(0x%" PRIxPTR
               "): UpdateFrameState NULL frame pointer",
               JbAddress(this), JbAddress(frame));
    return 0;
  }
  if (master_) {
    Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
               "JB(0x%" PRIxPTR ") FB(0x%" PRIxPTR
               "): Complete frame added to jitter buffer, size:%d type %d",
               JbAddress(this), JbAddress(frame),
               static_cast<int>(frame->Length()),
               static_cast<int>(frame->RtpFrameType()));
  }
  // The flag keeps a frame that comes through here more than once from raising the frame rate
  // again.
  if (frame->Length() > 0 && !frame->GetCountedFrame()) {
    incomingFrameCount_++;
    frame->SetCountedFrame(true);
  }
  if (IsOldTimestamp(frame->TimeStamp())) {
    Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
               "JB(0x%" PRIxPTR ") FB(0x%" PRIxPTR
               "): Dropping old frame in Jitter buffer",
               JbAddress(this), JbAddress(frame));
    DropFrame(frame);
    dropCount_++;
    Trace::Add(kTraceWarning, kTraceVideoCoding, TraceId(),
               "Jitter buffer drop count: %d, consecutive drops: %u",
               static_cast<int>(dropCount_), numConsecutiveOldFrames_);
    numConsecutiveOldFrames_++;
    // As with old packets in GetFrame, a long run of old frames means the decoded state no longer
    // fits the stream, so both are started afresh. A frame that is not old ends the run.
    if (numConsecutiveOldFrames_ > kMaxConsecutiveOldFrames) {
      FlushInternal();
      return kVcmMemory;
    }
    return 0;
  }
  numConsecutiveOldFrames_ = 0;
  frame->SetState(kStateComplete);
  if (frame->IsSessionComplete()) {
    switch (frame->RtpFrameType()) {
      case kVideoFrameKey:
        receiveStatistics_[0]++;
        break;
      case kVideoFrameDelta:
        receiveStatistics_[1]++;
        break;
      case kVideoFrameGolden:
        receiveStatistics_[2]++;
        break;
      case kVideoFrameAltRef:
        receiveStatistics_[3]++;
        break;
      default:
        break;
    }
  }
  // Without resends any complete frame is worth waking the decoder for. With them, a frame behind
  // a gap cannot be decoded yet, so the event is set only for the next one in sequence.
  if (!NackApplies() || FindOldestCompleteContinuousFrame() == frame) {
    frameEvent_.Set();
  }
  return 0;
}

// Expects the caller to hold the lock. Only the front is examined, which is enough because the
// list is sorted; the first frame that is neither old nor a passable empty one ends the work. A
// lone empty frame is left in place, as packets with content may still come for it.
void VCMJitterBuffer::CleanUpOldFrames() {
  while (!frameList_.empty()) {
    VCMFrameBuffer* oldest = frameList_.front();
    if (IsOldTimestamp(oldest->TimeStamp())) {
      frameList_.pop_front();
      FreeFrame(oldest);
    } else if (oldest->GetState() == kStateEmpty && frameList_.size() > 1 &&
               lastDecodedState_.ContinuousFrame(oldest)) {
      // Nothing but empty packets: the sequence goes on behind them. The
      // decoded state also moves past them, where the frame could only be
      // dropped: the next frame would otherwise not continue the decoded
      // sequence, and would wait as if the empty packets had been lost.
      lastDecodedState_.UpdateEmptyFrame(oldest);
      frameList_.pop_front();
      FreeFrame(oldest);
    } else {
      break;
    }
  }
}

// Returns the frame the decoder can take next without a gap, or null. An incomplete frame with
// temporal id 1 is passed over, and a complete one behind it is taken if it continues the decoded
// state; an incomplete frame with id 0 ends the search.
VCMFrameBuffer* VCMJitterBuffer::FindOldestCompleteContinuousFrame() {
  for (VCMFrameBuffer* frame : frameList_) {
    if (frame->GetState() == kStateComplete &&
        lastDecodedState_.ContinuousFrame(frame)) {
      // While a key frame is awaited, a delta frame in sequence is no use, and the search stops
      // instead of looking further.
      if (waitingForKeyFrame_ && frame->RtpFrameType() != kVideoFrameKey) {
        return nullptr;
      }
      return frame;
    }
    // Only a higher-layer frame may be skipped.
    if (frame->TemporalId() <= 0) break;
  }
  return nullptr;
}

// Gives GetNackList a starting point before the first decode. The first packet must be there, or
// the frame's lowest number would not be its true start and the lost ones before it would go
// unasked.
const VCMFrameBuffer* VCMJitterBuffer::FirstStartedKeyFrame() const {
  for (const VCMFrameBuffer* frame : frameList_) {
    const VCMFrameBufferStateEnum state = frame->GetState();
    if (state != kStateIncomplete && state != kStateComplete) continue;
    if (frame->RtpFrameType() == kVideoFrameKey && frame->HasFirstPacket()) return frame;
  }
  return nullptr;
}

// The way past a gap for GetFrameForDecodingNack: a key frame needs no earlier frame, so
// continuity is not checked.
VCMFrameBuffer* VCMJitterBuffer::FindOldestCompleteKeyFrame() const {
  for (VCMFrameBuffer* frame : frameList_) {
    if (frame->GetState() == kStateComplete &&
        frame->RtpFrameType() == kVideoFrameKey) {
      return frame;
    }
  }
  return nullptr;
}

// The common last step of handing out a frame; expects the caller to hold the lock. The frame
// leaves the list first, so that cleaning up cannot free it, and kStateDecoding then protects it
// from Flush, Stop and CopyFrom until ReleaseFrame.
void VCMJitterBuffer::PrepareForDecoding(VCMFrameBuffer* frame,
                                         bool makeDecodable) {
  frameList_.remove(frame);
  if (makeDecodable) {
    frame->MakeSessionDecodable();
    // This has to be asked before SetState below makes this frame the last decoded one; afterwards
    // the gap in front of it could no longer be seen.
    if (frame->RtpFrameType() != kVideoFrameKey &&
        !lastDecodedState_.ContinuousFrame(frame)) {
      frame->SetPreviousFrameLoss();
    }
  }
  frame->SetState(kStateDecoding);
  CleanUpOldFrames();
  if (frame->RtpFrameType() == kVideoFrameKey) waitingForKeyFrame_ = false;
  // Under the lock: the network path reads the state while inserting.
  lastDecodedState_.SetState(frame);
}

// Waits until ready() holds, the time is up or the buffer stops. The lock must be held on entry
// and is held again on return, but it is released during the wait so that packets can come in;
// frames looked up before the call may be gone after it.
template <typename Ready>
bool VCMJitterBuffer::WaitLocked(VCMEvent& event, int* waiters,
                                 uint32_t maxWaitTimeMs, Ready ready) {
  // The deadline is fixed once, so waking early does not extend the wait: with 100 ms from 1000, a
  // wake at 1040 that finds nothing leaves 60 ms.
  const int64_t endWaitTimeMs = clock_->MillisecondTimestamp() + maxWaitTimeMs;
  int64_t waitTimeMs = maxWaitTimeMs;
  while (waitTimeMs > 0) {
    if (waiters != nullptr) ++*waiters;
    critSect_->Leave();
    const EventTypeWrapper ret =
        event.Wait(static_cast<unsigned long>(waitTimeMs));
    critSect_->Enter();
    if (waiters != nullptr) --*waiters;
    if (ret != kEventSignaled || !running_) return false;
    CleanUpOldFrames();
    if (ready()) return true;
    waitTimeMs = endWaitTimeMs - clock_->MillisecondTimestamp();
  }
  return false;
}

// Returns a complete frame in sequence, waiting up to maxWaitTimeMs for one, or null. Incomplete
// frames are left to GetFrameForDecoding.
VCMEncodedFrame* VCMJitterBuffer::GetCompleteFrameForDecoding(
    uint32_t maxWaitTimeMs) {
  CriticalSectionScoped lock(critSect_.get());
  if (!running_) return nullptr;
  CleanUpOldFrames();
  if (lastDecodedState_.in_initial_state() && NackApplies()) {
    waitingForKeyFrame_ = true;
  }
  VCMFrameBuffer* frame = FindOldestCompleteContinuousFrame();
  if (frame == nullptr) {
    if (maxWaitTimeMs == 0) return nullptr;
    const bool found = WaitLocked(frameEvent_, nullptr, maxWaitTimeMs, [&] {
      frame = FindOldestCompleteContinuousFrame();
      return frame != nullptr;
    });
    if (!found) return nullptr;
  } else {
    // The frame was found without waiting, so a signal already given for it is cleared; the next
    // wait would otherwise wake at once for nothing.
    frameEvent_.Reset();
  }
  if (frame->NackCount() > 0) {
    jitterEstimate_.FrameNacked();
  } else if (frame->Length() > 0) {
    UpdateJitterAndDelayEstimates(*frame, false);
  }
  PrepareForDecoding(frame, false);
  return frame;
}

// Takes the oldest frame even if packets are missing. When resends are in use the choice is left
// to GetFrameForDecodingNack, which takes complete frames only.
VCMEncodedFrame* VCMJitterBuffer::GetFrameForDecoding() {
  CriticalSectionScoped lock(critSect_.get());
  if (!running_) return nullptr;
  if (NackApplies()) return GetFrameForDecodingNack();
  CleanUpOldFrames();
  if (frameList_.empty()) return nullptr;
  VCMFrameBuffer* oldest = frameList_.front();
  // Once a newer frame is in the list the oldest is no longer waited for.
  if (frameList_.size() == 1 && oldest->GetState() != kStateComplete) {
    return nullptr;  // more of it may come
  }
  if (oldest->NackCount() > 0) {
    jitterEstimate_.FrameNacked();
  } else if (oldest->Length() > 0) {
    // The frame now taken becomes the waiting sample, so the one before it is sent to the estimate
    // first, or it would be lost. A latestPacketTime of -1 means there is none.
    if (waitingForCompletion_.latestPacketTime >= 0) {
      UpdateJitterAndDelayEstimates(waitingForCompletion_, true);
    }
    waitingForCompletion_.timestamp = oldest->TimeStamp();
    waitingForCompletion_.frameSize = oldest->Length();
    waitingForCompletion_.latestPacketTime = oldest->LatestPacketTimeMs();
  }
  PrepareForDecoding(oldest, true);
  return oldest;
}

// Expects the caller to hold the lock. It prefers the next frame in sequence and otherwise jumps
// to the oldest complete key frame, giving up what lies between. Null means the decoder has to
// wait for resent packets.
VCMEncodedFrame* VCMJitterBuffer::GetFrameForDecodingNack() {
  CleanUpOldFrames();
  if (lastDecodedState_.in_initial_state()) waitingForKeyFrame_ = true;
  VCMFrameBuffer* frame = FindOldestCompleteContinuousFrame();
  if (frame == nullptr) frame = FindOldestCompleteKeyFrame();
  if (frame == nullptr) return nullptr;
  if (frame->NackCount() > 0) {
    jitterEstimate_.FrameNacked();
  } else if (frame->Length() > 0) {
    UpdateJitterAndDelayEstimates(*frame, false);
  }
  PrepareForDecoding(frame, true);
  return frame;
}

// Looks at the oldest frame without taking it, so the same frame can be reported again. The result
// is 64 bits wide so that -1, for nothing there, differs from every 32-bit timestamp. The two
// output values are left untouched in that case.
int64_t VCMJitterBuffer::NextTimestamp(uint32_t maxWaitTimeMs,
                                       FrameType& incomingFrameType,
                                       int64_t& renderTimeMs) {
  CriticalSectionScoped lock(critSect_.get());
  if (!running_) return -1;
  CleanUpOldFrames();
  if (frameList_.empty() && maxWaitTimeMs > 0) {
    WaitLocked(packetEvent_, &packetWaiters_, maxWaitTimeMs,
               [&] { return !frameList_.empty(); });
    if (!running_) return -1;
  }
  // The wait may have ended by timeout, so the list is checked again.
  if (frameList_.empty()) return -1;
  const VCMFrameBuffer* oldest = frameList_.front();
  incomingFrameType = oldest->RtpFrameType();
  renderTimeMs = oldest->RenderTimeMs();
  return oldest->TimeStamp();
}

void VCMJitterBuffer::ReleaseFrame(VCMEncodedFrame* encodedFrame) {
  CriticalSectionScoped lock(critSect_.get());
  VCMFrameBuffer* frame = static_cast<VCMFrameBuffer*>(encodedFrame);
  if (frame == nullptr) return;
  if (frame->GetState() != kStateDecoding) frameList_.remove(frame);
  // The state is set directly, since FreeFrame would leave a frame in kStateDecoding as it is.
  frame->SetState(kStateFree);
}

// The frame must not be null. A frame with a nack count above zero is reported as retransmitted.
int64_t VCMJitterBuffer::LastPacketTime(const VCMEncodedFrame* encodedFrame,
                                        bool& retransmitted) const {
  CriticalSectionScoped lock(critSect_.get());
  const VCMFrameBuffer* frame =
      static_cast<const VCMFrameBuffer*>(encodedFrame);
  retransmitted = frame->NackCount() > 0;
  return frame->LatestPacketTimeMs();
}

uint32_t VCMJitterBuffer::LastDecodedTimestamp() const {
  CriticalSectionScoped lock(critSect_.get());
  return lastDecodedState_.time_stamp();
}

// Tells whether decoding can go on without a gap. An empty list, or a single frame still being
// received, does not count as a gap. Before the first decode only a key frame will do.
bool VCMJitterBuffer::CompleteSequenceWithNextFrame() {
  CriticalSectionScoped lock(critSect_.get());
  CleanUpOldFrames();
  if (frameList_.empty()) return true;
  const VCMFrameBuffer* oldest = frameList_.front();
  if (frameList_.size() == 1 && !oldest->IsSessionComplete()) return true;
  // The session's completeness: the frame's own flag is set only when it is
  // handed to the decoder.
  if (!oldest->IsSessionComplete()) return false;
  if (lastDecodedState_.in_initial_state()) {
    return oldest->RtpFrameType() == kVideoFrameKey;
  }
  if (oldest->LowSequenceNumber() == -1) return false;
  return lastDecodedState_.ContinuousFrame(oldest);
}

// Drops frames from the front until a key frame leads the list. The front goes first in any case,
// even if it is a key frame, so each call on a list with frames makes progress and the loop in
// GetNackList ends. False means the list is now empty and a key frame is needed.
bool VCMJitterBuffer::RecycleFramesUntilKeyFrame() {
  while (!frameList_.empty()) {
    VCMFrameBuffer* oldest = frameList_.front();
    dropCount_++;
    Trace::Add(kTraceWarning, kTraceVideoCoding, TraceId(),
               "Jitter buffer drop count:%d, lowSeq %d",
               static_cast<int>(dropCount_), oldest->LowSequenceNumber());
    Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
               "JB(0x%" PRIxPTR ") FB(0x%" PRIxPTR "): RecycleFrame, size:%d",
               JbAddress(this), JbAddress(oldest),
               static_cast<int>(oldest->Length()));
    frameList_.pop_front();
    FreeFrame(oldest);
    if (!frameList_.empty() &&
        frameList_.front()->RtpFrameType() == kVideoFrameKey) {
      // The decoded state is set to just before the key frame, so the dropped frames count as
      // passed and are not asked for again.
      lastDecodedState_.SetStateOneBack(frameList_.front());
      return true;
    }
  }
  waitingForKeyFrame_ = true;
  lastDecodedState_.Reset();
  return false;
}

// Gives the span in which packets can be missing: from the last decoded number to the newest one
// received. -1 stands for none. Empty frames do not raise the upper end.
int32_t VCMJitterBuffer::GetLowHighSequenceNumbers(int32_t& lowSeqNum,
                                                   int32_t& highSeqNum) const {
  lowSeqNum = lastDecodedState_.in_initial_state()
                  ? -1
                  : lastDecodedState_.sequence_num();
  highSeqNum = -1;
  for (const VCMFrameBuffer* frame : frameList_) {
    const VCMFrameBufferStateEnum state = frame->GetState();
    if (state == kStateIncomplete || state == kStateComplete) {
      highSeqNum =
          LatestSequenceNumber(frame->HighSequenceNumber(), highSeqNum);
    }
  }
  return 0;
}

namespace {

// The numbers after |low| up to |high|, across the wrap.
int32_t JbNackCount(int32_t low, int32_t high) {
  int32_t count = high - low;
  // From 65530 to 3 the difference is -65527, and adding 65536 gives 9: five numbers up to 65535
  // and four from 0 to 3. If high is less than 256 behind low, as with 105 and 100, it is taken as
  // late rather than wrapped, and nothing is missing.
  if (high < low) count = (low - high < 256) ? 0 : count + 65536;
  return count;
}

}  // namespace

// Lists the sequence numbers to ask for again. Null with size 0 means nothing to ask for, and null
// with 0xFFFF asks for a key frame. Otherwise the result points into nackSeqNum_, which the next
// call overwrites.
uint16_t* VCMJitterBuffer::GetNackList(uint16_t& listSize) {
  CriticalSectionScoped lock(critSect_.get());
  listSize = 0;
  if (!NackApplies()) return nullptr;
  int32_t low = -1;
  int32_t high = -1;
  GetLowHighSequenceNumbers(low, high);
  if (low == -1 && high >= 0) {
    // Nothing decoded yet: what is missing of the first key frame whose
    // start came, and after it, is asked for; without such a frame a key
    // frame is needed. Asking for a key frame whenever frames wait before
    // the first decode starves a lossy raw-picture stream: over a link that
    // loses packets and pauses, 382 key-frame requests let 16 of 376
    // pictures through, where asking for the missing packets shows them.
    const VCMFrameBuffer* start = FirstStartedKeyFrame();
    if (start == nullptr) {
      listSize = 0xFFFF;
      return nullptr;
    }
    // low is the last number not wanted, so it lies one before the key frame's first: 499 for a
    // start at 500, and 65535 for a start at 0.
    low = static_cast<uint16_t>(start->LowSequenceNumber() - 1);
  }
  if (low == -1 || high == -1) return nullptr;

  int32_t count = JbNackCount(low, high);
  // Catching up by resends is given up beyond this length, which is also what bounds the writes to
  // the arrays below.
  if (count > kNackHistoryLength) {
    Trace::Add(kTraceWarning, kTraceVideoCoding, TraceId(),
               "Nack list too large, try to find a key frame and restart from "
               "seq: %d. Lowest seq in jb %d",
               high, low);
    while (count > kNackHistoryLength) {
      if (!RecycleFramesUntilKeyFrame()) {
        // No key frame left: restart from the newest number and ask for
        // one.
        int32_t restart = high;
        if (high < low) restart = (low - high < 256) ? 0 : low;
        lastDecodedState_.SetSeqNum(static_cast<uint16_t>(restart));
        listSize = 0xFFFF;
        Trace::Add(
            kTraceDebug, kTraceVideoCoding, TraceId(),
            "\tNo key frame found, request one. _lastDecodedSeqNum[0] %d",
            static_cast<int>(lastDecodedState_.sequence_num()));
        return nullptr;
      }
      GetLowHighSequenceNumbers(low, high);
      // If either end is unknown there is nothing to count, and the zero ends the loop.
      count = (low == -1 || high == -1) ? 0 : JbNackCount(low, high);
    }
    Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
               "\tKey frame found. _lastDecodedSeqNum[0] %d",
               static_cast<int>(lastDecodedState_.sequence_num()));
    // Nothing is asked for this time; the next call works out the list from the new starting
    // point.
    listSize = 0;
    return nullptr;
  }

  // First every number in the span is written down, then the frames strike out theirs. With low
  // 100 and high 104 the entries are 101 to 104; if frames hold 101 and 104, then 102 and 103 move
  // to the front and the size is 2. The cast carries the count from 65535 on to 0.
  for (int32_t i = 0; i < count; ++i) {
    nackSeqNumInternal_[i] = static_cast<uint16_t>(low + 1 + i);
  }
  for (const VCMFrameBuffer* frame : frameList_) {
    const VCMFrameBufferStateEnum state = frame->GetState();
    if (state != kStateIncomplete && state != kStateComplete) continue;
    if (nackMode_ == kNackHybrid) {
      frame->BuildSoftNackList(nackSeqNumInternal_, count);
    } else {
      frame->BuildHardNackList(nackSeqNumInternal_, count);
    }
  }
  // What no frame holds moves to the front.
  uint32_t size = 0;
  for (int32_t i = 0; i < count; ++i) {
    // A negative entry is one that a frame has struck out.
    if (nackSeqNumInternal_[i] >= 0) {
      nackSeqNum_[size++] = static_cast<uint16_t>(nackSeqNumInternal_[i]);
    }
  }
  nackSeqNumLength_ = size;
  listSize = static_cast<uint16_t>(size);
  return nackSeqNum_;
}

// Negative thresholds mean not set: no upper limit for resends, and no use of the low threshold.
// When resends are switched off, the estimate's count of resent frames is cleared too.
void VCMJitterBuffer::SetNackMode(VCMNackMode mode, int lowRttNackThresholdMs,
                                  int highRttNackThresholdMs) {
  CriticalSectionScoped lock(critSect_.get());
  nackMode_ = mode;
  lowRttNackThresholdMs_ = lowRttNackThresholdMs;
  highRttNackThresholdMs_ = highRttNackThresholdMs;
  if (nackMode_ == kNoNack) jitterEstimate_.ResetNackCount();
}

VCMNackMode VCMJitterBuffer::NackMode() const {
  CriticalSectionScoped lock(critSect_.get());
  return nackMode_;
}

// The value is kept for comparison with the two thresholds and also passed on to the jitter
// estimate.
void VCMJitterBuffer::UpdateRtt(uint32_t rttMs) {
  CriticalSectionScoped lock(critSect_.get());
  rttMs_ = rttMs;
  jitterEstimate_.UpdateRtt(rttMs);
}

uint32_t VCMJitterBuffer::EstimatedJitterMs() {
  CriticalSectionScoped lock(critSect_.get());
  return EstimatedJitterMsInternal();
}

// Expects the caller to hold the lock. The estimate is rounded to the nearest millisecond and 10
// ms are added: 23.6 becomes 24 and then 34.
uint32_t VCMJitterBuffer::EstimatedJitterMsInternal() {
  const double rttMult = FecCoversRtt() ? 0.0 : 1.0;
  return static_cast<uint32_t>(jitterEstimate_.GetJitterEstimate(rttMult) +
                               0.5) +
         10;
}

// Passes on a sample held back for late packets. A time of -1 means the sample was never filled,
// and it is ignored.
void VCMJitterBuffer::UpdateJitterAndDelayEstimates(VCMJitterSample& sample,
                                                    bool incompleteFrame) {
  if (sample.latestPacketTime == -1) return;
  Trace::Add(
      kTraceDebug, kTraceVideoCoding, TraceId(),
      incompleteFrame
          ? "Received incomplete frame timestamp %u frame size %u at time %u"
          : "Received complete frame timestamp %u frame size %u at time %u",
      sample.timestamp, sample.frameSize,
      static_cast<uint32_t>(sample.latestPacketTime));
  UpdateJitterAndDelayEstimates(sample.latestPacketTime, sample.timestamp,
                                sample.frameSize, incompleteFrame);
}

// Passes on a frame directly, for the paths that take complete frames. The jitter in the trace is
// read before the update, so it shows the old value.
void VCMJitterBuffer::UpdateJitterAndDelayEstimates(VCMFrameBuffer& frame,
                                                    bool incompleteFrame) {
  if (frame.LatestPacketTimeMs() == -1) return;
  Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
             incompleteFrame
                 ? "Received incomplete frame timestamp %u frame type %d frame "
                   "size %u at time %u, jitter estimate was %u"
                 : "Received complete frame timestamp %u frame type %d frame "
                   "size %u at time %u, jitter estimate was %u",
             frame.TimeStamp(), static_cast<int>(frame.RtpFrameType()),
             frame.Length(), static_cast<uint32_t>(frame.LatestPacketTimeMs()),
             EstimatedJitterMsInternal());
  UpdateJitterAndDelayEstimates(frame.LatestPacketTimeMs(), frame.TimeStamp(),
                                frame.Length(), incompleteFrame);
}

void VCMJitterBuffer::UpdateJitterAndDelayEstimates(int64_t latestPacketTimeMs,
                                                    uint32_t timestamp,
                                                    uint32_t frameSize,
                                                    bool incompleteFrame) {
  Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
             "Packet received and sent to jitter estimate with: "
             "timestamp=%u wallClock=%u",
             timestamp, static_cast<uint32_t>(latestPacketTimeMs));
  int64_t frameDelay = 0;
  // A frame older than the previous one gives no usable delay, so the jitter estimate stays as it
  // was.
  if (interFrameDelay_.CalculateDelay(timestamp, &frameDelay,
                                      latestPacketTimeMs)) {
    jitterEstimate_.UpdateEstimate(frameDelay, frameSize, incompleteFrame);
  }
}

}  // namespace morva
