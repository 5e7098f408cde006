/*
 * Smooths the reported loss and the packet counts, and owns at most one protection method, which
 * receives these figures only when UpdateMethod is called. Callers therefore supply the figures
 * first and call UpdateMethod last. FilteredLoss returns its result without keeping it for the
 * method; the loss the method sees is the one given to UpdateFilteredLossPr. SetMethod,
 * RemoveMethod and Reset can destroy the current method, and a pointer obtained from
 * SelectedMethod dies with it.
 */
#include "morva/video_modules/video_coding/vcmlossprotectionlogic.h"

#include "morva/video_modules/video_coding/vcmfecmethod.h"
#include "morva/video_modules/video_coding/vcmnackfecmethod.h"
#include "morva/video_modules/video_coding/vcmnackmethod.h"
#include "morva/video_modules/video_coding/vcmnumeric.h"

namespace morva {

namespace {
constexpr float kLossPrFilterAlpha = 0.9999f;
constexpr int64_t kLossPrShortFilterWinMs = 1000;
constexpr int kLossLowRttNackMs = 20;
}  // namespace

VCMLossProtectionLogic::VCMLossProtectionLogic(int64_t nowMs)
    : rtt_(0),
      lossPr_(0.0f),
      bitRate_(0.0f),
      frameRate_(0.0f),
      keyFrameSize_(0.0f),
      lastPrUpdateT_(0),
      lastPacketPerFrameUpdateT_(0),
      lastPacketPerFrameUpdateTKey_(0),
      lossPr255_(kLossPrFilterAlpha),
      shortMaxLossPr255_(0),
      packetsPerFrame_(kLossPrFilterAlpha),
      packetsPerFrameKey_(kLossPrFilterAlpha),
      codecWidth_(0),
      codecHeight_(0),
      numLayers_(1),
      maxPayloadSize_(1460) {
  // Replaces the zero times above, so the first filter steps measure their elapsed time from nowMs
  // and not from 0.
  Reset(nowMs);
}

VCMLossProtectionLogic::~VCMLossProtectionLogic() = default;

bool VCMLossProtectionLogic::SetMethod(VCMProtectionMethodEnum type) {
  if (selectedMethod_ != nullptr && selectedMethod_->Type() == type) {
    return false;
  }
  std::unique_ptr<VCMProtectionMethod> method;
  switch (type) {
    case kNack:
      method = std::make_unique<VCMNackMethod>();
      break;
    case kFec:
      method = std::make_unique<VCMFecMethod>();
      break;
    case kNackFec:
      method = std::make_unique<VCMNackFecMethod>(kLossLowRttNackMs, -1);
      break;
    default:
      return false;
  }
  // The size may have been set before this method existed, so it is handed over here. An
  // unsupported type has already returned, with the old method still in place.
  method->SetMaxPayloadSize(maxPayloadSize_);
  selectedMethod_ = std::move(method);
  return true;
}

bool VCMLossProtectionLogic::RemoveMethod(VCMProtectionMethodEnum type) {
  if (selectedMethod_ == nullptr) return false;
  // A method of another type stays selected, and the result is true all the same.
  if (selectedMethod_->Type() == type) selectedMethod_.reset();
  return true;
}

VCMProtectionMethodEnum VCMLossProtectionLogic::SelectedType() const {
  return selectedMethod_ != nullptr ? selectedMethod_->Type() : kNone;
}

void VCMLossProtectionLogic::UpdateMaxLossHistory(uint8_t lossPr255,
                                                  int64_t nowMs) {
  // While the newest entry is less than a second old, samples can only raise the running maximum.
  if (lossPrHistory_[0].timeMs >= 0 &&
      nowMs - lossPrHistory_[0].timeMs < kLossPrShortFilterWinMs) {
    if (lossPr255 > shortMaxLossPr255_) shortMaxLossPr255_ = lossPr255;
    return;
  }
  // A new window: the maximum of the last one goes into the history.
  if (lossPrHistory_[0].timeMs == -1) {
    shortMaxLossPr255_ = lossPr255;
  } else {
    // Moves from the oldest end, so no entry is overwritten before it is copied, and the tenth
    // drops out. Losses of 10 at 0 ms, 30 at 500 ms and 20 at 1000 ms leave 30 stamped 1000,
    // followed by 10 stamped 0.
    for (int i = kLossPrHistorySize - 2; i >= 0; --i) {
      lossPrHistory_[i + 1] = lossPrHistory_[i];
    }
  }
  // Zero means the past window saw no loss after its opening sample, so the current sample fills
  // the entry.
  if (shortMaxLossPr255_ == 0) shortMaxLossPr255_ = lossPr255;
  lossPrHistory_[0].lossPr255 = shortMaxLossPr255_;
  lossPrHistory_[0].timeMs = nowMs;
  shortMaxLossPr255_ = 0;
}

uint8_t VCMLossProtectionLogic::MaxFilteredLossPr(int64_t nowMs) const {
  // Starting from the open window lets a new peak count before it reaches the history.
  uint8_t maxFound = shortMaxLossPr255_;
  for (const LossPrHistory& entry : lossPrHistory_) {
    // Entries run from newest to oldest, so the first unused or expired one ends the search. One
    // that is exactly 10000 ms old still counts.
    if (entry.timeMs == -1 ||
        nowMs - entry.timeMs > kLossPrHistorySize * kLossPrShortFilterWinMs) {
      break;
    }
    if (entry.lossPr255 > maxFound) maxFound = entry.lossPr255;
  }
  return maxFound;
}

uint8_t VCMLossProtectionLogic::FilteredLoss(int64_t nowMs,
                                             VCMLossFilterMode mode,
                                             uint8_t lossPr255) {
  // Both filters take the sample whatever the mode, so a later call with another mode finds them
  // up to date.
  UpdateMaxLossHistory(lossPr255, nowMs);
  lossPr255_.Apply(static_cast<float>(nowMs - lastPrUpdateT_),
                   static_cast<float>(lossPr255));
  lastPrUpdateT_ = nowMs;
  switch (mode) {
    case kNoFilter:
      return lossPr255;
    case kAvgFilter:
      return VcmTruncate<uint8_t>(lossPr255_.Value() + 0.5);
    case kMaxFilter:
      return MaxFilteredLossPr(nowMs);
  }
  return lossPr255;
}

void VCMLossProtectionLogic::UpdatePacketsPerFrame(float nPackets,
                                                   int64_t nowMs) {
  packetsPerFrame_.Apply(static_cast<float>(nowMs - lastPacketPerFrameUpdateT_),
                         nPackets);
  lastPacketPerFrameUpdateT_ = nowMs;
}

void VCMLossProtectionLogic::UpdatePacketsPerFrameKey(float nPackets,
                                                      int64_t nowMs) {
  // Key frames have their own update time, so the elapsed time spans from one key frame update to
  // the next.
  packetsPerFrameKey_.Apply(
      static_cast<float>(nowMs - lastPacketPerFrameUpdateTKey_), nPackets);
  lastPacketPerFrameUpdateTKey_ = nowMs;
}

void VCMLossProtectionLogic::UpdateFrameSize(uint16_t width, uint16_t height) {
  codecWidth_ = width;
  codecHeight_ = height;
}

void VCMLossProtectionLogic::UpdateMaxPayloadSize(uint16_t bytes) {
  // Zero keeps the last size. Any other value is also stored for methods selected later.
  if (bytes == 0) return;
  maxPayloadSize_ = bytes;
  if (selectedMethod_ != nullptr) selectedMethod_->SetMaxPayloadSize(bytes);
}

bool VCMLossProtectionLogic::UpdateMethod() {
  if (selectedMethod_ == nullptr) return false;
  currentParameters_.rtt = rtt_;
  currentParameters_.lossPr = lossPr_;
  currentParameters_.bitRate = bitRate_;
  currentParameters_.packetsPerFrame = packetsPerFrame_.Value();
  currentParameters_.packetsPerFrameKey = packetsPerFrameKey_.Value();
  currentParameters_.frameRate = frameRate_;
  currentParameters_.codecWidth = codecWidth_;
  currentParameters_.codecHeight = codecHeight_;
  currentParameters_.numLayers = numLayers_;
  return selectedMethod_->UpdateParameters(&currentParameters_);
}

// Also drops the selected method, so UpdateMethod returns false until SetMethod is called again.
// The round-trip time, rates, frame dimensions, layer count and payload size survive.
void VCMLossProtectionLogic::Reset(int64_t nowMs) {
  lastPrUpdateT_ = nowMs;
  lastPacketPerFrameUpdateT_ = nowMs;
  lastPacketPerFrameUpdateTKey_ = nowMs;
  lossPr255_.Reset(kLossPrFilterAlpha);
  packetsPerFrame_.Reset(kLossPrFilterAlpha);
  for (LossPrHistory& entry : lossPrHistory_) entry = LossPrHistory();
  shortMaxLossPr255_ = 0;
  selectedMethod_.reset();
}

}  // namespace morva
