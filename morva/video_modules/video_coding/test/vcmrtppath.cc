/*
 * Simulates a network inside one process: sent packets are copied into a queue ordered by due time
 * and handed to the other side's RTP module once that time has come. VCMRtpPath builds the two
 * transports first, then the modules that send through them, and last links the transports to
 * their receiving modules. Register the codec and enable the options wanted before sending, then
 * keep calling DeliverDue with times from the clock that stamped the packets.
 */
#include "morva/video_modules/video_coding/test/vcmrtppath.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "morva/system/ticktime.h"

namespace morva {
namespace vcmtest {

LossyTransport::LossyTransport(const LossyPathConfig& config,
                               std::function<int64_t()> nowMs)
    : config_(config), nowMs_(std::move(nowMs)), random_(config.seed) {}

void LossyTransport::SetLossRate(double lossRate) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.lossRate = lossRate;
}

void LossyTransport::SetReorderRate(double reorderRate) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.reorderRate = reorderRate;
}

int LossyTransport::Queue(const void* data, int length, bool media) {
  if (data == nullptr || length <= 0) return -1;
  const int64_t now = nowMs_();
  std::lock_guard<std::mutex> lock(mutex_);
  if (media) {
    mediaSent_++;
    if (std::uniform_real_distribution<double>(0.0, 1.0)(random_) <
        config_.lossRate) {
      mediaLost_++;
      // The sender is told the packet went out. The early return leaves the burst state alone, and
      // a loss rate of 0 never gets here because the draw is at least 0.
      return length;  // gone on the way
    }
  }
  // A gap of more than 5 ms since the last queued packet starts a new burst with its own jitter.
  // The gap runs from packet to packet, so packets at 100, 104 and 108 share one draw.
  if (now - lastSendMs_ > 5 && config_.jitterMs > 0) {
    burstJitterMs_ =
        std::uniform_int_distribution<int64_t>(0, config_.jitterMs)(random_);
  }
  lastSendMs_ = now;
  // No packet overtakes the ones sent before it...
  int64_t due = std::max(now + config_.delayMs + burstJitterMs_, lastDueMs_);
  // With a 20 ms delay, a packet sent at 100 with jitter 15 is due at 135; one sent at 110 with
  // jitter 0 would be due at 130 and is moved to 135. The extra hold-back below is left out of
  // lastDueMs_, which is what lets later packets pass.
  lastDueMs_ = due;
  // ...but some fall behind.
  if (media && config_.reorderRate > 0.0 &&
      std::uniform_real_distribution<double>(0.0, 1.0)(random_) <
          config_.reorderRate) {
    due += std::uniform_int_distribution<int64_t>(1, 10)(random_);
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Equal due times leave in the order queued, as a multimap inserts after equal keys.
  queue_.emplace(due, std::vector<uint8_t>(bytes, bytes + length));
  return length;
}

int LossyTransport::SendPacket(int, const void* data, int length) {
  return Queue(data, length, true);
}

int LossyTransport::SendRTCPPacket(int, const void* data, int length) {
  return Queue(data, length, false);
}

int LossyTransport::DeliverDue(int64_t nowMs) {
  int delivered = 0;
  for (;;) {
    std::vector<uint8_t> packet;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto first = queue_.begin();
      // The queue is read afresh for each packet, so one queued during delivery and already due
      // goes out in this call too.
      if (first == queue_.end() || first->first > nowMs) break;
      packet = std::move(first->second);
      queue_.erase(first);
    }
    // Outside the lock: the receiver may send at once (RTCP, resends).
    if (receiver_ != nullptr) {
      receiver_->IncomingPacket(packet.data(),
                                static_cast<uint16_t>(packet.size()));
    }
    delivered++;
  }
  return delivered;
}

int64_t LossyTransport::NextDueMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty() ? -1 : queue_.begin()->first;
}

void LossyTransport::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
}

VCMRtpPath::VCMRtpPath(const LossyPathConfig& forward, RtpData* payloadSink,
                       RtcpIntraFrameObserver* intraFrameObserver,
                       RtpClock* clock)
    : config_(forward), clock_(clock) {
  std::function<int64_t()> now;
  if (clock_ != nullptr) {
    now = [this] { return static_cast<int64_t>(clock_->NowMs()); };
  } else {
    now = [] { return TickTime::Now(); };
  }
  LossyPathConfig backward = forward;
  // The way back keeps the delay, on which BaseRttMs() counts, and drops the randomness.
  backward.lossRate = 0.0;
  backward.jitterMs = 0;
  backward.reorderRate = 0.0;
  backward.seed = forward.seed + 1;
  forward_ = std::make_unique<LossyTransport>(forward, now);
  backward_ = std::make_unique<LossyTransport>(backward, now);

  RtpRtcp::Configuration sending;
  sending.id = 1;
  sending.clock = clock_;
  sending.outgoingTransport = forward_.get();
  sending.intraFrameCallback = intraFrameObserver;
  sender_.reset(RtpRtcp::CreateRtpRtcp(sending));
  RtpRtcp::Configuration receiving;
  receiving.id = 2;
  receiving.clock = clock_;
  receiving.outgoingTransport = backward_.get();
  receiving.incomingData = payloadSink;
  receiver_.reset(RtpRtcp::CreateRtpRtcp(receiving));
  forward_->SetReceiver(receiver_.get());
  backward_->SetReceiver(sender_.get());

  sender_->SetRTCPStatus(kRtcpCompound);
  receiver_->SetRTCPStatus(kRtcpCompound);
  receiver_->SetKeyFrameRequestMethod(kKeyFrameReqPliRtcp);
  sender_->SetSendingStatus(true);
  sender_->SetSendingMediaStatus(true);
}

// The thread must end before the members go: it uses both transports, and destroying a joinable
// std::thread terminates the program.
VCMRtpPath::~VCMRtpPath() { StopDelivery(); }

int32_t VCMRtpPath::RegisterCodec(const VideoCodec& codec) {
  if (sender_->RegisterSendPayload(codec) != 0) return -1;
  return receiver_->RegisterReceivePayload(codec) != 0 ? -1 : 0;
}

int32_t VCMRtpPath::EnableNack(uint16_t packetsStored) {
  // The sender needs the history, or it would have nothing to resend when a NACK arrives.
  if (sender_->SetStorePacketsStatus(true, packetsStored) != 0) return -1;
  return receiver_->SetNACKStatus(kNackRtcp) != 0 ? -1 : 0;
}

int32_t VCMRtpPath::EnableReferenceReports(const VideoCodec& codec) {
  if (receiver_->RegisterSendPayload(codec) != 0 ||
      receiver_->SetSendingStatus(true) != 0 ||
      receiver_->SetSendingMediaStatus(true) != 0) {
    return -1;
  }
  const uint8_t payload[1] = {0};
  return receiver_->SendOutgoingData(kVideoFrameKey, codec.plType, 0, payload,
                                     sizeof(payload)) != 0
             ? -1
             : 0;
}

int32_t VCMRtpPath::EnableFec() {
  if (sender_->SetGenericFECStatus(true, kRedPayloadType, kFecPayloadType) !=
      0) {
    return -1;
  }
  // The receiver must know both payload types to unpack what the sender wraps. On -1, steps
  // already done are not undone.
  VideoCodec red;
  CopyPayloadName(red.plName, "red");
  red.plType = kRedPayloadType;
  red.codecType = kVideoCodecRED;
  VideoCodec fec;
  CopyPayloadName(fec.plName, "ULPFEC");
  fec.plType = kFecPayloadType;
  fec.codecType = kVideoCodecULPFEC;
  if (receiver_->RegisterReceivePayload(red) != 0) return -1;
  return receiver_->RegisterReceivePayload(fec) != 0 ? -1 : 0;
}

int VCMRtpPath::DeliverDue(int64_t nowMs) {
  return forward_->DeliverDue(nowMs) + backward_->DeliverDue(nowMs);
}

void VCMRtpPath::StartDelivery() {
  if (running_.exchange(true)) return;
  delivery_ = std::thread([this] {
    while (running_) {
      // Compares against the real clock, so due times must come from it too: use this on a path
      // built with a null clock.
      DeliverDue(TickTime::Now());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

void VCMRtpPath::StopDelivery() {
  if (!running_.exchange(false)) return;
  if (delivery_.joinable()) delivery_.join();
}

uint32_t VCMRtpPath::BaseRttMs() const {
  return static_cast<uint32_t>(2 * config_.delayMs);
}

}  // namespace vcmtest
}  // namespace morva
