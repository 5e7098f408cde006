/*
 * Computes how much FEC key and delta frames get. ProtectionFactor turns loss, bit rate, frame
 * rate and picture size into a table row and column and stores both factors on the table's scale.
 * UpdateParameters runs it first and then converts the stored factors in place, so a conversion
 * must always follow a fresh computation.
 */
#include "morva/video_modules/video_coding/vcmfecmethod.h"

#include <algorithm>
#include <cmath>

#include "morva/video_modules/video_coding/fecratetable.h"
#include "morva/video_modules/video_coding/vcmnumeric.h"

namespace morva {

namespace {

// The base layer's share of the bit rate, by number of temporal layers.
constexpr float kFecBaseLayerShare[4] = {1.0f, 0.6f, 0.4f, 0.25f};
// Rates are scaled to a picture of 704 x 576.
constexpr float kFecReferenceArea = 704.0f * 576.0f;
// With more than one packet a frame gets at least this rate.
constexpr uint8_t kFecMinRateMultiPacket = 51;
// ConvertFECRate turns 128 into 257, capped to 255, so a higher factor would gain nothing.
constexpr int kFecMaxProtectionFactor = 128;

int FecClampIndex(int64_t index) {
  return static_cast<int>(std::clamp<int64_t>(index, 0, kFecRateTableRows - 1));
}

int FecLayers(int numLayers) { return std::clamp(numLayers, 1, 4); }

}  // namespace

VCMFecMethod::VCMFecMethod() : VCMProtectionMethod(kFec) {}

VCMFecMethod::VCMFecMethod(VCMProtectionMethodEnum type)
    : VCMProtectionMethod(type) {}

int VCMFecMethod::BitsPerFrame(
    const VCMProtectionParameters* parameters) const {
  const int layers = FecLayers(parameters->numLayers);
  // Written as a negation so that NaN is caught along with zero and negative rates.
  if (!(parameters->frameRate > 0.0f)) return 0;
  const float bits = kFecBaseLayerShare[layers - 1] * parameters->bitRate;
  const float frames =
      static_cast<float>(std::pow(0.5, layers - 1)) * parameters->frameRate;
  return VcmTruncate<int>(static_cast<double>(bits) /
                          static_cast<double>(frames));
}

bool VCMFecMethod::ProtectionFactor(const VCMProtectionParameters* parameters) {
  // Truncation makes a loss below 1/255 count as none.
  const uint8_t packetLoss =
      VcmTruncate<uint8_t>(static_cast<double>(parameters->lossPr) * 255.0);
  const uint32_t area =
      uint32_t{parameters->codecWidth} * parameters->codecHeight;
  // Without loss nothing is needed; without frame rate or picture nothing
  // can be computed.
  if (packetLoss == 0 || !(parameters->frameRate > 0.0f) || area == 0) {
    protectionFactorK_ = 0;
    protectionFactorD_ = 0;
    return true;
  }
  const int bitsPerFrame = BitsPerFrame(parameters);
  const uint16_t payload = maxPayloadSize_ > 0 ? maxPayloadSize_ : 1460;
  // Kilobits to packets: with 1460 bytes of payload, 5 kbit give 0.93, truncated to 0, and so 1
  // packet; 6 kbit give 1.01 and so 2, where the minimum rate starts to apply.
  const double packets = bitsPerFrame * 1000.0 / (8.0 * payload) + 0.5;
  const uint8_t numPackets =
      VcmTruncate<uint8_t>(VcmTruncate<int64_t>(packets) + 1.0);

  // Smaller pictures count as if they had more bits: a quarter of the reference area gives a
  // factor of about 1.52, so 10 kbit become 15.
  const float resolutionFactor = static_cast<float>(
      1.0 / std::pow(static_cast<float>(area) / kFecReferenceArea, 0.3f));
  const uint16_t effRate = VcmTruncate<uint16_t>(
      static_cast<double>(resolutionFactor) * bitsPerFrame);

  const int lossIndex = std::min<int>(packetLoss, kFecRateTableColumns - 1);
  const int deltaIndex = DeltaRateIndex(effRate);
  uint8_t factorD = FecRateTable(deltaIndex, lossIndex);
  if (numPackets > 1 && factorD < kFecMinRateMultiPacket) {
    factorD = kFecMinRateMultiPacket;
  }
  if (factorD > kFecMaxProtectionFactor) factorD = kFecMaxProtectionFactor;
  protectionFactorD_ = factorD;

  // Key frames are larger: their rate index grows with the packet ratio.
  const int64_t deltaPackets = VcmTruncate<int64_t>(
      static_cast<double>(parameters->packetsPerFrame) + 0.5);
  int64_t boost = 2;
  if (deltaPackets > 0) {
    // Whole-number ratio: 7 key packets to 2 delta packets give 3. Without delta packets the boost
    // stays 2.
    boost = VcmTruncate<int64_t>(
                static_cast<double>(parameters->packetsPerFrameKey) + 0.5) /
            deltaPackets;
  }
  if (boost < 2) boost = 2;
  const int keyIndex = KeyRateIndex(effRate, boost);
  const int tableK = FecRateTable(keyIndex, lossIndex);
  const int scaledD =
      std::min(kFecMaxProtectionFactor,
               VcmTruncate<int>(static_cast<double>(scaleProtKey_) * factorD));
  // The key factor never falls below the loss index or the scaled delta factor, even where the
  // table gives less.
  const int factorK =
      std::min(kFecMaxProtectionFactor, std::max({lossIndex, tableK, scaledD}));
  protectionFactorK_ = static_cast<uint8_t>(factorK);
  useUepProtectionK_ = false;
  useUepProtectionD_ = false;
  return true;
}

int VCMFecMethod::DeltaRateIndex(int64_t effectiveRate) {
  // Integer division truncates toward zero, as every index here.
  return FecClampIndex((effectiveRate - 5) / 5);
}

int VCMFecMethod::KeyRateIndex(int64_t effectiveRate, int64_t keyBoost) {
  keyBoost = std::clamp<int64_t>(keyBoost, 2, 1 << 20);
  return FecClampIndex((keyBoost * effectiveRate - 5) / 5 + 1);
}

uint8_t VCMFecMethod::ConvertFECRate(uint8_t codeRate) {
  // Returns early because 255 would make the divisor below zero. For 51 the result is 51 * 255 /
  // 204 + 0.5 = 64.25, cut to 64.
  if (codeRate >= 255) return 255;
  const double rate = codeRate * 255.0 / (255.0 - codeRate) + 0.5;
  return static_cast<uint8_t>(std::min(255, VcmTruncate<int>(rate)));
}

bool VCMFecMethod::UpdateParameters(const VCMProtectionParameters* parameters) {
  ProtectionFactor(parameters);
  protectionFactorK_ = ConvertFECRate(protectionFactorK_);
  protectionFactorD_ = ConvertFECRate(protectionFactorD_);
  return true;
}

}  // namespace morva
