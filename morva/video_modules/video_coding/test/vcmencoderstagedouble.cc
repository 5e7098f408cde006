/*
 * Takes a sending coding module's encoded frames and protection requests, counts them under one
 * mutex, and lets an RTP/RTCP module, when set, do the real work. Without one, a frame is copied
 * and goes to the sink, or into the record when there is no sink either. Feedback from the peer
 * comes in through the observer methods; of these, the key-frame request alone is passed to the
 * coding module. Calls into the modules and the sink are made with the mutex released.
 */
#include "morva/video_modules/video_coding/test/vcmencoderstagedouble.h"

#include "morva/system/trace.h"

namespace morva {
namespace vcmtest {

void EncoderStageDouble::SetPayloadSink(PayloadSink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
}

bool EncoderStageDouble::TakeDropNextFrame() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Reads and clears under one lock, so two callers cannot both take the same mark.
  const bool drop = dropNextFrame_;
  dropNextFrame_ = false;
  return drop;
}

void EncoderStageDouble::SetSentRates(uint32_t videoBps, uint32_t nackBps,
                                      uint32_t fecBps) {
  std::lock_guard<std::mutex> lock(mutex_);
  sentRates_[0] = videoBps;
  sentRates_[1] = nackBps;
  sentRates_[2] = fecBps;
}

int32_t EncoderStageDouble::SendStatistics(uint32_t bitRate,
                                           uint32_t frameRate) {
  Trace::Add(kTraceStream, kTraceVideo, id_, "%s: bitrate %u, framerate %u",
             __func__, bitRate, frameRate);
  std::lock_guard<std::mutex> lock(mutex_);
  record_.sendStatistics.emplace_back(bitRate, frameRate);
  return 0;
}

int32_t EncoderStageDouble::SendData(
    FrameType frameType, uint8_t payloadType, uint32_t timeStamp,
    const uint8_t* payloadData, uint32_t payloadSize,
    const RTPFragmentationHeader* fragmentation,
    const RtpModuleVideoHeader* videoHeader) {
  // A paused stage reports success but counts nothing and sets no drop mark.
  if (paused_) return 0;
  PayloadSink sink;
  SentFrame frame;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dropAfterKeyFrame_ && frameType == kVideoFrameKey) {
      Trace::Add(kTraceStream, kTraceVideo, id_,
                 "%s: Sending key frame, drop next frame", __func__);
      // The mark stays until TakeDropNextFrame() clears it; two key frames before that still mark
      // one drop.
      dropNextFrame_ = true;
    }
    record_.framesSent++;
    if (rtpRtcp_ == nullptr) {
      frame.frameType = frameType;
      frame.payloadType = payloadType;
      frame.timeStamp = timeStamp;
      if (payloadData != nullptr && payloadSize > 0) {
        // The payload is copied because the frame may be kept in the record after the caller's
        // buffer is reused.
        frame.payload.assign(payloadData, payloadData + payloadSize);
      }
      frame.fragments = fragmentation != nullptr ? fragmentation->Size() : 0;
      frame.hasVideoHeader = videoHeader != nullptr;
      if (videoHeader != nullptr) frame.videoHeader = *videoHeader;
      sink = sink_;
      if (!sink) record_.frames.push_back(frame);
    }
  }
  if (rtpRtcp_ != nullptr) {
    return rtpRtcp_->SendOutgoingData(
        frameType, static_cast<int8_t>(payloadType), timeStamp, payloadData,
        payloadSize, fragmentation, videoHeader);
  }
  return sink ? sink(frame) : 0;
}

int32_t EncoderStageDouble::ProtectionRequest(
    const FecProtectionParams* deltaParams,
    const FecProtectionParams* keyParams, uint32_t* sentVideoRateBps,
    uint32_t* sentNackRateBps, uint32_t* sentFecRateBps) {
  // Both parameter sets and the three outputs must be non-null, as they are dereferenced
  // unchecked.
  Trace::Add(kTraceStream, kTraceVideo, id_,
             "%s, deltaFECRate: %u, key_fecrate: %u, "
             "delta_use_uep_protection: %d, key_use_uep_protection: %d, ",
             __func__, static_cast<unsigned>(deltaParams->fecRate),
             static_cast<unsigned>(keyParams->fecRate),
             deltaParams->useUepProtection ? 1 : 0,
             keyParams->useUepProtection ? 1 : 0);
  uint32_t rates[3];
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.protectionRequests++;
    record_.lastDelta = *deltaParams;
    record_.lastKey = *keyParams;
    // Preset rates in the order video, NACK, FEC; they are the answer when no module is set.
    rates[0] = sentRates_[0];
    rates[1] = sentRates_[1];
    rates[2] = sentRates_[2];
  }
  if (rtpRtcp_ != nullptr) {
    // A refused FEC setting is traced and no more: the rates are still filled in and the result
    // stays 0.
    if (rtpRtcp_->SetFecProtection(deltaParams, keyParams) != 0) {
      Trace::Add(kTraceError, kTraceVideo, id_,
                 "%s: Could not update FEC parameters", __func__);
    }
    // Here FEC comes before NACK, hence rates[2] ahead of rates[1]; the null first argument is an
    // output not asked for.
    rtpRtcp_->SentBitrates(nullptr, &rates[0], &rates[2], &rates[1]);
  }
  *sentVideoRateBps = rates[0];
  *sentNackRateBps = rates[1];
  *sentFecRateBps = rates[2];
  return 0;
}

int32_t EncoderStageDouble::SetVideoQMSettings(uint32_t frameRate,
                                               uint32_t width,
                                               uint32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_.qmSettings.push_back({frameRate, width, height});
  return 0;
}

void EncoderStageDouble::OnReceivedIntraFrameRequest(uint32_t /*ssrc*/) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.intraFrameRequests++;
  }
  // Called unlocked, since the coding module could answer by calling back into this stage, which
  // takes the same mutex.
  if (vcm_ != nullptr) vcm_->IntraFrameRequest();
}

void EncoderStageDouble::OnReceivedSliceLossIndication(uint32_t /*ssrc*/,
                                                       uint8_t pictureId) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_.sliceLossPictureIds.push_back(pictureId);
}

void EncoderStageDouble::OnReceivedReferencePictureSelection(
    uint32_t /*ssrc*/, uint64_t pictureId) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_.referencePictureIds.push_back(pictureId);
}

EncoderStageDouble::Record EncoderStageDouble::Recorded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_;
}

void EncoderStageDouble::ClearRecord() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Preset rates, the sink and a pending drop mark survive this.
  record_ = Record();
}

}  // namespace vcmtest
}  // namespace morva
