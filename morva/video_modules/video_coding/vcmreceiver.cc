/*
 * Passes packets into a jitter buffer and frames out of it, with the timing object consulted in
 * both directions. On the way in, a render time or target delay out of bounds resets buffer and
 * timing together, and the caller gets the flush indicator. On the way out, the time left before
 * the next frame is due decides between waiting for it to complete and taking it as it is. A dual
 * receiver, if given, copies the buffer before an incomplete frame leaves it and afterwards
 * updates its state from the frame taken.
 */
#include "morva/video_modules/video_coding/vcmreceiver.h"

#include <algorithm>

#include "morva/system/trace.h"

namespace morva {

namespace {
constexpr int64_t kReceiverMaxLateMs = 2000;
constexpr uint32_t kReceiverMaxTargetDelayMs = 2000;
constexpr int kReceiverLowRttNackMs = 20;
}  // namespace

// Even a master stays kPassive until Reset or Initialize has run. The timing is held by reference
// and the clock by pointer, so both must outlive the receiver.
VCMReceiver::VCMReceiver(VCMTiming& timing, VCMClock* clock, int32_t vcmId,
                         int32_t receiverId, bool master)
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()),
      vcmId_(vcmId),
      clock_(clock),
      receiverId_(receiverId),
      master_(master),
      jitterBuffer_(clock, vcmId, receiverId, master),
      timing_(timing),
      state_(kPassive) {}

VCMReceiver::~VCMReceiver() { renderWaitEvent_.Set(); }

void VCMReceiver::Reset() {
  CriticalSectionScoped lock(critSect_.get());
  if (jitterBuffer_.Running()) {
    jitterBuffer_.Flush();
  } else {
    jitterBuffer_.Start();
  }
  // A signal left set would end the next wait in FrameForRendering at once.
  renderWaitEvent_.Reset();
  state_ = master_ ? kReceiving : kPassive;
}

// Reset enters critSect_ again while it is held here, so the critical section must let its owning
// thread re-enter.
int32_t VCMReceiver::Initialize() {
  CriticalSectionScoped lock(critSect_.get());
  Reset();
  if (!master_) {
    // With NACK off, UpdateState ignores the primary's frames; a dual receiver takes part only
    // after SetNackMode turns it on.
    jitterBuffer_.SetNackMode(kNoNack, kReceiverLowRttNackMs, -1);
    state_ = kPassive;
  }
  return kVcmOk;
}

void VCMReceiver::UpdateRtt(uint32_t rttMs) { jitterBuffer_.UpdateRtt(rttMs); }

// The two belong together: with the old timing kept, the next packets would be judged by the same
// mapping that led to the flush.
void VCMReceiver::FlushAndResetTiming(int64_t nowMs) {
  jitterBuffer_.Flush();
  timing_.Reset(nowMs);
}

int32_t VCMReceiver::InsertPacket(const VCMPacket& packet, uint16_t frameWidth,
                                  uint16_t frameHeight) {
  VCMEncodedFrame* buffer = nullptr;
  const int32_t got = jitterBuffer_.GetFrame(packet, buffer);
  if (got == kVcmOldPacketError) return kVcmOk;  // too late, dropped
  if (got != kVcmOk) return got;
  CriticalSectionScoped lock(critSect_.get());
  // A zero in either dimension means the size is unknown, and the frame keeps what it has.
  if (frameWidth != 0 && frameHeight != 0) {
    buffer->SetEncodedSize(frameWidth, frameHeight);
  }
  const int64_t nowMs = clock_->MillisecondTimestamp();
  if (master_) {
    Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
               "Packet seqNo %u of frame %u at %u", packet.seqNum,
               packet.timestamp, static_cast<uint32_t>(nowMs));
  }
  const int64_t renderTimeMs = timing_.RenderTimeMs(packet.timestamp, nowMs);
  if (renderTimeMs < 0) {
    // The time stamp is far ahead of what the timing expects.
    FlushAndResetTiming(nowMs);
    return kVcmFlushIndicator;
  }
  // The limit itself still passes: at time 10000 a render time of 8000 goes on, and 7999 flushes.
  if (renderTimeMs < nowMs - kReceiverMaxLateMs) {
    Trace::Add(kTraceWarning, kTraceVideoCoding, TraceId(),
               "This frame should have been rendered more than %u ms ago."
               "Flushing jitter buffer and resetting timing.",
               static_cast<uint32_t>(kReceiverMaxLateMs));
    FlushAndResetTiming(nowMs);
    return kVcmFlushIndicator;
  }
  // This check does not look at the packet: once the target delay exceeds the limit, whichever
  // packet gets this far triggers the flush.
  if (timing_.TargetVideoDelay() > kReceiverMaxTargetDelayMs) {
    Trace::Add(kTraceWarning, kTraceVideoCoding, TraceId(),
               "More than %u ms target delay. Flushing jitter buffer and "
               "resetting timing.",
               kReceiverMaxTargetDelayMs);
    FlushAndResetTiming(nowMs);
    return kVcmFlushIndicator;
  }
  // The render time is set while the frame holds no data, so later packets of the same frame do
  // not move it. A negative answer from the timing falls back to the current time.
  if (buffer->Length() == 0) {
    if (master_) {
      Trace::Add(kTraceDebug, kTraceVideoCoding, TraceId(),
                 "First packet of frame %u at %u", packet.timestamp,
                 static_cast<uint32_t>(nowMs));
    }
    const int64_t firstRenderTimeMs =
        timing_.RenderTimeMs(packet.timestamp, nowMs);
    buffer->SetRenderTime(firstRenderTimeMs >= 0 ? firstRenderTimeMs : nowMs);
  }
  const int32_t inserted = jitterBuffer_.InsertPacket(buffer, packet);
  if (inserted == kVcmMemory) {
    // Too many old frames flushed the buffer.
    return kVcmFlushIndicator;
  }
  if (inserted < 0) {
    Trace::Add(kTraceError, kTraceVideoCoding, TraceId(),
               "Error inserting packet seqNo=%u, timeStamp=%u", packet.seqNum,
               packet.timestamp);
    return kVcmJitterBufferError;
  }
  return kVcmOk;
}

VCMEncodedFrame* VCMReceiver::FrameForDecoding(uint16_t maxWaitTimeMs,
                                               int64_t& nextRenderTimeMs,
                                               bool renderTiming,
                                               VCMReceiver* dualReceiver) {
  const int64_t startTimeMs = clock_->MillisecondTimestamp();
  FrameType incomingFrameType = kVideoFrameDelta;
  nextRenderTimeMs = -1;
  // The result is 64 bits wide so that a negative value can mean "nothing came" beside the full
  // range of 32-bit time stamps: 0xFFFFFFFF arrives as 4294967295, not as -1.
  const int64_t ret = jitterBuffer_.NextTimestamp(
      maxWaitTimeMs, incomingFrameType, nextRenderTimeMs);
  if (ret < 0) return nullptr;
  const uint32_t timeStamp = static_cast<uint32_t>(ret);

  // The newest jitter estimate goes in before the current delay is updated, and both before the
  // waiting time is asked for below.
  timing_.SetRequiredDelay(jitterBuffer_.EstimatedJitterMs());
  timing_.UpdateCurrentDelay(timeStamp);

  // NextTimestamp may have used up part of the wait. With 50 ms allowed and 20 spent, 30 are left;
  // with 60 spent the result is held at 0, as -10 would become a huge unsigned wait.
  const int64_t spentMs = clock_->MillisecondTimestamp() - startTimeMs;
  const uint32_t waitLeftMs =
      static_cast<uint32_t>(std::max<int64_t>(0, maxWaitTimeMs - spentMs));
  VCMEncodedFrame* frame =
      renderTiming
          ? FrameForDecodingWithRenderTiming(nextRenderTimeMs, waitLeftMs,
                                             dualReceiver)
          : FrameForRendering(nextRenderTimeMs, waitLeftMs, dualReceiver);
  if (frame != nullptr) {
    bool retransmitted = false;
    const int64_t lastPacketTimeMs =
        jitterBuffer_.LastPacketTime(frame, retransmitted);
    if (lastPacketTimeMs >= 0 && !retransmitted) {
      // Only frames that came on time tell the sender's clock.
      timing_.IncomingTimestamp(timeStamp, lastPacketTimeMs);
    }
    // The dual receiver hears of a frame only when one was really taken; a null result leaves its
    // state alone.
    if (dualReceiver != nullptr) dualReceiver->UpdateState(*frame);
  }
  return frame;
}

// The copy must come first, because taking the frame changes this buffer. It is made just for a
// passive dual receiver, since one that is already recovering would have its own buffer
// overwritten, and not when the next frame follows on without a loss. The result may still be
// null.
VCMEncodedFrame* VCMReceiver::TakeIncompleteFrame(VCMReceiver* dualReceiver) {
  if (dualReceiver != nullptr && dualReceiver->State() == kPassive &&
      dualReceiver->NackMode() == kNackInfinite &&
      !jitterBuffer_.CompleteSequenceWithNextFrame()) {
    // The dual receiver keeps what the primary is about to decode past, and
    // keeps asking for what is missing.
    dualReceiver->CopyJitterBufferStateFromReceiver(*this);
  }
  return jitterBuffer_.GetFrameForDecoding();
}

VCMEncodedFrame* VCMReceiver::FrameForDecodingWithRenderTiming(
    int64_t nextRenderTimeMs, uint32_t waitLeftMs, VCMReceiver* dualReceiver) {
  const uint32_t waitTimeMs =
      timing_.MaxWaitingTime(nextRenderTimeMs, clock_->MillisecondTimestamp());
  if (VCMEncodedFrame* frame = jitterBuffer_.GetCompleteFrameForDecoding(0)) {
    return frame;
  }
  if (waitLeftMs == 0 && waitTimeMs > 0) {
    // Time is left before the frame is due: it may still complete.
    return nullptr;
  }
  // The return above has dealt with an expired wait before the due time, so a minimum of 0 here
  // means the frame is due now. If nothing can be taken, the wait below still gets its turn.
  if (std::min(waitTimeMs, waitLeftMs) == 0) {
    // No time to wait for the rest of it.
    if (VCMEncodedFrame* frame = TakeIncompleteFrame(dualReceiver)) {
      return frame;
    }
  }
  if (VCMEncodedFrame* frame =
          jitterBuffer_.GetCompleteFrameForDecoding(waitLeftMs)) {
    return frame;
  }
  // The wait took time, so the due time is checked against a fresh clock reading. A frame with
  // time left stays in the buffer for the next call.
  if (timing_.MaxWaitingTime(nextRenderTimeMs, clock_->MillisecondTimestamp()) >
      0) {
    return nullptr;
  }
  return TakeIncompleteFrame(dualReceiver);
}

// Holds the frame back until it is due, for callers that show it as soon as it is decoded. With 35
// ms to go and 20 ms of wait left it returns null without sleeping; with 40 ms left it sleeps 35
// and then takes the frame, complete or not.
VCMEncodedFrame* VCMReceiver::FrameForRendering(int64_t nextRenderTimeMs,
                                                uint32_t waitLeftMs,
                                                VCMReceiver* dualReceiver) {
  const uint32_t waitTimeMs =
      timing_.MaxWaitingTime(nextRenderTimeMs, clock_->MillisecondTimestamp());
  if (waitLeftMs < waitTimeMs) return nullptr;  // not due within the wait
  // Within this class the destructor alone sets the event, so this is normally a plain sleep until
  // the due time.
  renderWaitEvent_.Wait(waitTimeMs);
  if (VCMEncodedFrame* frame = jitterBuffer_.GetCompleteFrameForDecoding(0)) {
    return frame;
  }
  return TakeIncompleteFrame(dualReceiver);
}

void VCMReceiver::ReleaseFrame(VCMEncodedFrame* frame) {
  jitterBuffer_.ReleaseFrame(frame);
}

int32_t VCMReceiver::ReceiveStatistics(uint32_t& bitRate, uint32_t& frameRate) {
  // The buffer takes the two arguments in the opposite order. The division that follows drops the
  // remainder, so 1999 bit/s is reported as 1.
  jitterBuffer_.IncomingRateStatistics(frameRate, bitRate);
  bitRate /= 1000;
  return kVcmOk;
}

int32_t VCMReceiver::ReceivedFrameCount(VCMFrameCount& frameCount) const {
  jitterBuffer_.FrameStatistics(frameCount.numDeltaFrames,
                                frameCount.numKeyFrames);
  return kVcmOk;
}

uint32_t VCMReceiver::DiscardedPackets() const {
  return jitterBuffer_.DiscardedPackets();
}

VCMNackStatus VCMReceiver::NackList(uint16_t* nackList, uint16_t& size) {
  uint16_t nackListSize = 0;
  const uint16_t* internalList = jitterBuffer_.GetNackList(nackListSize);
  // A null list with the count 0xFFFF is a signal, not a length. It has to be tested before the
  // size check, which would otherwise ask the caller for room for 65535 numbers.
  if (internalList == nullptr && nackListSize == 0xFFFF) {
    size = 0;
    return kNackKeyFrameRequest;
  }
  // Nothing is copied when the room is too small; the caller can come back with the size it gets
  // here.
  if (nackListSize > size) {
    size = nackListSize;
    return kNackNeedMoreMemory;
  }
  if (internalList != nullptr && nackListSize > 0) {
    std::copy(internalList, internalList + nackListSize, nackList);
  } else {
    nackListSize = 0;
  }
  size = nackListSize;
  return kNackOk;
}

void VCMReceiver::SetNackMode(VCMNackMode nackMode) {
  CriticalSectionScoped lock(critSect_.get());
  jitterBuffer_.SetNackMode(nackMode, kReceiverLowRttNackMs, -1);
  // A change of mode ends a dual receiver's recovery, whatever state it was in.
  if (!master_) state_ = kPassive;
}

VCMNackMode VCMReceiver::NackMode() const {
  CriticalSectionScoped lock(critSect_.get());
  return jitterBuffer_.NackMode();
}

VCMReceiverState VCMReceiver::State() const {
  CriticalSectionScoped lock(critSect_.get());
  return state_;
}

void VCMReceiver::SetState(VCMReceiverState state) {
  CriticalSectionScoped lock(critSect_.get());
  state_ = state;
}

// Replaces the buffer and leaves state_ as it is; UpdateState moves the state once the primary has
// taken its frame.
void VCMReceiver::CopyJitterBufferStateFromReceiver(
    const VCMReceiver& receiver) {
  jitterBuffer_.CopyFrom(receiver.jitterBuffer_);
}

void VCMReceiver::UpdateState(const VCMEncodedFrame& frame) {
  if (jitterBuffer_.NackMode() == kNoNack) return;
  CriticalSectionScoped lock(critSect_.get());
  if (frame.Complete() && frame.FrameType() == kKeyFrame) {
    // The primary starts afresh: nothing to recover.
    state_ = kPassive;
    return;
  }
  // After catching up, one complete frame settles the matter: a loss before it starts a new
  // recovery, otherwise the dual receiver is done. An incomplete frame falls through to the test
  // below.
  if (state_ == kWaitForPrimaryDecode && frame.Complete()) {
    state_ = frame.MissingFrame() ? kReceiving : kPassive;
    return;
  }
  // A complete delta frame without a loss changes nothing here, so a recovery under way goes on.
  if (!frame.Complete() || frame.MissingFrame()) {
    // The primary decodes past a loss: the dual receiver recovers it.
    state_ = kReceiving;
  }
}

// Equal time stamps mean that the dual decoder has reached the last frame this receiver decoded.
// Although const here, the call moves the dual receiver to kWaitForPrimaryDecode, under that
// receiver's own lock.
bool VCMReceiver::DualDecoderCaughtUp(const VCMEncodedFrame* dualFrame,
                                      VCMReceiver& dualReceiver) const {
  if (dualFrame == nullptr) return false;
  if (jitterBuffer_.LastDecodedTimestamp() == dualFrame->TimeStamp()) {
    dualReceiver.SetState(kWaitForPrimaryDecode);
    return true;
  }
  return false;
}

}  // namespace morva
