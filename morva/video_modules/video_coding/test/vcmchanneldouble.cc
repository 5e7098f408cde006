/*
 * Records what a receiving coding module calls back with, then forwards requests to the RTP/RTCP
 * module and frames to the render sink, while arriving payloads take the opposite way into the
 * coding module. One mutex guards the record and the sink. The module pointers and the preset
 * result are read without it, so they are to be set before callbacks arrive on other threads.
 */
#include "morva/video_modules/video_coding/test/vcmchanneldouble.h"

#include "morva/system/trace.h"

namespace morva {
namespace vcmtest {

void ChannelDouble::SetRenderSink(std::function<void(const VideoFrame&)> sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  renderSink_ = std::move(sink);
}

int32_t ChannelDouble::RequestKeyFrame() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.keyFrameRequests++;
  }
  // Called with the lock released: the mutex is not recursive, so a call that led back into this
  // object would deadlock.
  return rtpRtcp_ != nullptr ? rtpRtcp_->RequestKeyFrame() : requestResult_;
}

int32_t ChannelDouble::SliceLossIndicationRequest(uint64_t pictureId) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.sliceLossPictureIds.push_back(pictureId);
  }
  // The record keeps all 64 bits, the message just the low eight: picture 300 is sent as 44.
  return rtpRtcp_ != nullptr ? rtpRtcp_->SendRTCPSliceLossIndication(
                                   static_cast<uint8_t>(pictureId))
                             : requestResult_;
}

int32_t ChannelDouble::ResendPackets(const uint16_t* sequenceNumbers,
                                     uint16_t length) {
  Trace::Add(kTraceStream, kTraceVideo, id_, "%s(length: %d)", __func__,
             static_cast<int>(length));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.resendLists.emplace_back(sequenceNumbers, sequenceNumbers + length);
  }
  // Without a module this answers 0, not the preset result.
  return rtpRtcp_ != nullptr ? rtpRtcp_->SendNACK(sequenceNumbers, length) : 0;
}

int32_t ChannelDouble::ReceiveStatistics(uint32_t bitRate, uint32_t frameRate) {
  std::lock_guard<std::mutex> lock(mutex_);
  Trace::Add(kTraceStream, kTraceVideo, id_, "%s: bitrate %u, framerate %u",
             __func__, bitRate, frameRate);
  record_.receiveStatistics.emplace_back(bitRate, frameRate);
  return 0;
}

int32_t ChannelDouble::FrameToRender(VideoFrame& videoFrame) {
  std::function<void(const VideoFrame&)> sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.framesRendered++;
    // A copy lets the sink run unlocked, so it may itself call Recorded() or SetRenderSink().
    sink = renderSink_;
  }
  if (sink) sink(videoFrame);
  return 0;
}

int32_t ChannelDouble::ReceivedDecodedReferenceFrame(uint64_t pictureId) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.referencePictureIds.push_back(pictureId);
  }
  return rtpRtcp_ != nullptr ? rtpRtcp_->SendRTCPPictureSelection(pictureId)
                             : 0;
}

int32_t ChannelDouble::OnReceivedPayloadData(const uint8_t* payload,
                                             uint16_t length,
                                             const RtpHeaderInfo& header) {
  // Without a coding module the payload is dropped and reported as taken.
  if (vcm_ == nullptr) return 0;
  return vcm_->IncomingPacket(payload, length, header) != 0 ? -1 : 0;
}

ChannelDouble::Record ChannelDouble::Recorded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_;
}

void ChannelDouble::ClearRecord() {
  std::lock_guard<std::mutex> lock(mutex_);
  record_ = Record();
}

}  // namespace vcmtest
}  // namespace morva
