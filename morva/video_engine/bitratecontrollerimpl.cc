/*
 * Feedback enters through per-channel sinks, which pass bit-rate estimates straight on and turn
 * running packet counts into differences. The controller hands both to the estimation, and when
 * that returns true it splits the new rate: minimums first, then equal shares of the rest up to
 * each maximum. Feedback, configuration and removal take the same lock, and observers are called
 * back while it is held.
 */
#include "morva/video_engine/bitratecontrollerimpl.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace morva {

namespace {

// One channel's feedback: counts the packets between receiver reports of each
// remote SSRC and forwards everything to the controller.
class RtcpBandwidthObserverImpl : public RtcpBandwidthObserver {
 public:
  explicit RtcpBandwidthObserverImpl(BitrateControllerImpl* owner)
      : owner_(owner) {}

  void OnReceivedBitrateEstimate(uint32_t bitrate) override {
    owner_->OnReceivedEstimatedBitrate(bitrate);
  }

  void OnReceivedReportBlock(uint32_t remoteSsrc, uint8_t fractionLost,
                             uint32_t rttMs, uint32_t lastReceived,
                             uint32_t nowMs) override {
    int numberOfPackets = 0;
    auto it = ssrcToLastReceived_.find(remoteSsrc);
    // An SSRC seen for the first time has no baseline and counts 0 packets. Later ones use
    // unsigned subtraction, so a counter that wraps from 4294967290 to 4 still gives 10.
    if (it != ssrcToLastReceived_.end())
      numberOfPackets = static_cast<int>(lastReceived - it->second);
    ssrcToLastReceived_[remoteSsrc] = lastReceived;
    owner_->OnReceivedRtcpReceiverReport(fractionLost, rttMs, numberOfPackets,
                                         nowMs);
  }

 private:
  std::map<uint32_t, uint32_t> ssrcToLastReceived_;
  BitrateControllerImpl* owner_;
};

}  // namespace

BitrateController* BitrateController::CreateBitrateController() {
  return new BitrateControllerImpl();
}

BitrateControllerImpl::BitrateControllerImpl()
    : critsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

BitrateControllerImpl::~BitrateControllerImpl() = default;

RtcpBandwidthObserver* BitrateControllerImpl::CreateRtcpBandwidthObserver() {
  return new RtcpBandwidthObserverImpl(this);
}

bool BitrateControllerImpl::AvailableBandwidth(uint32_t* bandwidth) const {
  return bandwidthEstimation_.AvailableBandwidth(bandwidth);
}

void BitrateControllerImpl::SetBitrateObserver(BitrateObserver* observer,
                                               uint32_t startBitrate,
                                               uint32_t minBitrate,
                                               uint32_t maxBitrate) {
  CriticalSectionScoped cs(critsect_.get());
  auto it = bitrateObservers_.find(observer);
  if (it != bitrateObservers_.end()) {
    it->second.startBitrate = startBitrate;
    it->second.minBitrate = minBitrate;
    it->second.maxBitrate = maxBitrate;
  } else {
    // The order number is drawn only for a new observer; reconfiguring one keeps its place among
    // equal maxima.
    bitrateObservers_[observer] = {startBitrate, minBitrate, maxBitrate,
                                   nextOrder_++};
  }
  uint32_t sumStart = 0;
  uint32_t sumMin = 0;
  uint32_t sumMax = 0;
  for (const auto& [obs, config] : bitrateObservers_) {
    sumStart += config.startBitrate;
    sumMin += config.minBitrate;
    sumMax += config.maxBitrate;
  }
  // Only a sole observer sets the rate to its start value; with others present the running rate
  // stays and just the limits move.
  if (bitrateObservers_.size() == 1)
    bandwidthEstimation_.SetSendBitrate(sumStart);
  bandwidthEstimation_.SetMinMaxBitrate(sumMin, sumMax);
}

void BitrateControllerImpl::RemoveBitrateObserver(BitrateObserver* observer) {
  // Callbacks run under this lock, so once this returns the controller no longer calls the
  // observer.
  CriticalSectionScoped cs(critsect_.get());
  bitrateObservers_.erase(observer);
}

void BitrateControllerImpl::OnReceivedEstimatedBitrate(uint32_t bitrate) {
  CriticalSectionScoped cs(critsect_.get());
  uint32_t newBitrate = 0;
  uint8_t fractionLost = 0;
  uint16_t rtt = 0;
  if (bandwidthEstimation_.UpdateBandwidthEstimate(bitrate, &newBitrate,
                                                   &fractionLost, &rtt)) {
    OnNetworkChanged(newBitrate, fractionLost, rtt);
  }
}

void BitrateControllerImpl::OnReceivedRtcpReceiverReport(uint8_t fractionLost,
                                                         uint32_t rtt,
                                                         int numberOfPackets,
                                                         uint32_t nowMs) {
  CriticalSectionScoped cs(critsect_.get());
  uint32_t newBitrate = 0;
  uint8_t loss = fractionLost;
  // A count that came out negative is clamped to 0 before the unsigned conversion, which would
  // otherwise make it huge. |loss| goes in as reported, and observers get whatever the estimation
  // leaves in it.
  if (bandwidthEstimation_.UpdatePacketLoss(
          static_cast<uint32_t>(std::max(numberOfPackets, 0)), rtt, nowMs,
          &loss, &newBitrate)) {
    OnNetworkChanged(newBitrate, loss, rtt);
  }
}

void BitrateControllerImpl::OnNetworkChanged(uint32_t bitrate,
                                             uint8_t fractionLost,
                                             uint32_t rtt) {
  const size_t count = bitrateObservers_.size();
  if (count == 0)
    return;
  uint32_t sumMin = 0;
  for (const auto& [obs, config] : bitrateObservers_)
    sumMin += config.minBitrate;
  if (bitrate <= sumMin) {
    for (const auto& [obs, config] : bitrateObservers_)
      obs->OnNetworkChanged(config.minBitrate, fractionLost, rtt);
    // The minimums add up to more than the estimate or just equal it, so the estimation is set to
    // what the encoders were really told.
    bandwidthEstimation_.SetSendBitrate(sumMin);
    return;
  }
  // Cannot underflow, since |bitrate| is above |sumMin| here.
  uint32_t share = (bitrate - sumMin) / static_cast<uint32_t>(count);
  // Ascending maximum, ties in insertion order.
  std::vector<std::tuple<uint32_t, uint64_t, BitrateObserver*, uint32_t>> order;
  order.reserve(count);
  for (const auto& [obs, config] : bitrateObservers_)
    order.emplace_back(config.maxBitrate, config.order, obs, config.minBitrate);
  // Order numbers are unique, so the comparison never gets as far as the pointers.
  std::sort(order.begin(), order.end());
  size_t left = count;
  // Smallest maximum first, so what a capped observer leaves goes to those still to come. With
  // 900, minimums of 100 and maximums 200, 250 and 1000, the share is 200; the first is capped and
  // lifts it to 250, the second to 350, and the third gets 450.
  for (const auto& [maxBitrate, unusedOrder, obs, minBitrate] : order) {
    --left;
    uint32_t allocation = minBitrate + share;
    if (maxBitrate < allocation) {
      if (left > 0)
        share += (allocation - maxBitrate) / static_cast<uint32_t>(left);
      allocation = maxBitrate;
    }
    obs->OnNetworkChanged(allocation, fractionLost, rtt);
  }
}

}  // namespace morva
