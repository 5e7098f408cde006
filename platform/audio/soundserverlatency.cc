#include "platform/audio/soundserverlatency.h"

#include <algorithm>

namespace platform {

namespace {

// |a| beyond |b| by more than the server rounds away (its microseconds
// against our frames).
bool Beyond(uint32_t a, uint32_t b, uint32_t slack) { return a > b + slack; }

}  // namespace

SoundServerLatency::SoundServerLatency(AudioFlow flow, uint32_t rate,
                                       uint32_t buffer_frames)
    : flow_(flow),
      rate_(rate),
      period_(std::max<uint32_t>(rate / 100, 1)),
      buffer_(buffer_frames) {
  granted_ = Asked();
}

SoundServerLatency::Attributes SoundServerLatency::Asked() const {
  Attributes a;
  if (flow_ == AudioFlow::kCapture) {
    a.target = period_;
    return a;
  }
  a.target = buffer_ + step_ * period_;
  a.request = period_ / 2;
  a.prebuffer = period_;
  return a;
}

void SoundServerLatency::Grant(const Attributes& granted) { granted_ = granted; }

bool SoundServerLatency::GrantDiffers() const {
  // Less than was asked changes nothing: the stream keeps what it asked
  // for (and a server that shares its device with a client that asked for
  // less plays it ahead by less).
  const Attributes asked = Asked();
  const uint32_t slack = period_ / 10;
  if (flow_ == AudioFlow::kCapture)
    return Beyond(granted_.target, asked.target, slack);
  return Beyond(granted_.target, asked.target, slack) ||
         Beyond(granted_.request, asked.request, slack) ||
         Beyond(granted_.prebuffer, asked.prebuffer, slack);
}

uint32_t SoundServerLatency::Ms(uint32_t frames) const {
  return static_cast<uint32_t>((uint64_t{frames} * 1000 + rate_ / 2) / rate_);
}

std::string SoundServerLatency::Describe(const Attributes& a) const {
  if (flow_ == AudioFlow::kCapture)
    return "fragments of " + std::to_string(Ms(a.target)) + " ms";
  return "a target of " + std::to_string(Ms(a.target)) + " ms, requests of " +
         std::to_string(Ms(a.request)) + " ms, " +
         std::to_string(Ms(a.prebuffer)) + " ms before it plays";
}

uint32_t SoundServerLatency::KeptFrames() const {
  // A server that plays only once it holds its prebuffer must be given it.
  return std::max({Asked().target, granted_.target, granted_.prebuffer});
}

uint32_t SoundServerLatency::HiddenFrames() const {
  if (flow_ == AudioFlow::kCapture)
    return 0;
  const uint32_t kept = KeptFrames();
  return kept > buffer_ ? kept - buffer_ : 0;
}

uint32_t SoundServerLatency::ClientQueued(uint32_t ring, uint64_t at_server,
                                          uint32_t hidden, uint32_t capacity) {
  const uint64_t unplayed = uint64_t{ring} + at_server;
  const uint64_t told = unplayed > hidden ? unplayed - hidden : 0;
  return static_cast<uint32_t>(
      std::min<uint64_t>(capacity, std::max<uint64_t>(ring, told)));
}

SoundServerLatency::Change SoundServerLatency::OnUnderrun(uint64_t now_ns) {
  lastEventNs_ = now_ns;
  if (flow_ == AudioFlow::kCapture || step_ >= kMostSteps)
    return Change::kNone;
  ++step_;
  const bool again = raising_;
  raising_ = true;
  return again ? Change::kRaisedAgain : Change::kRaised;
}

SoundServerLatency::Change SoundServerLatency::OnTime(uint64_t now_ns) {
  if (step_ == 0 || now_ns < lastEventNs_ + kQuietNs)
    return Change::kNone;
  --step_;
  raising_ = false;
  lastEventNs_ = now_ns;
  return Change::kLowered;
}

}  // namespace platform
