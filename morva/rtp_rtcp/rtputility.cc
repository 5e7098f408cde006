#include "morva/rtp_rtcp/rtputility.h"

#include <cctype>

namespace morva {

void WriteBigEndian32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

void WriteBigEndian24(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 16);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value);
}

void WriteBigEndian16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}

uint16_t ReadBigEndian16(const uint8_t* in) {
  return static_cast<uint16_t>((in[0] << 8) | in[1]);
}

uint32_t ReadBigEndian24(const uint8_t* in) {
  return (static_cast<uint32_t>(in[0]) << 16) |
         (static_cast<uint32_t>(in[1]) << 8) | in[2];
}

uint32_t ReadBigEndian32(const uint8_t* in) {
  return (static_cast<uint32_t>(in[0]) << 24) |
         (static_cast<uint32_t>(in[1]) << 16) |
         (static_cast<uint32_t>(in[2]) << 8) | in[3];
}

bool TimestampIsOlder(uint32_t newTimestamp, uint32_t existingTimestamp,
                      bool& wrapped) {
  wrapped = (newTimestamp < 0x0000FFFF && existingTimestamp > 0xFFFF0000) ||
            (newTimestamp > 0xFFFF0000 && existingTimestamp < 0x0000FFFF);
  if (wrapped) return existingTimestamp < newTimestamp;
  return existingTimestamp > newTimestamp;
}

bool NameEqualsIgnoreCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
    if (a[i] == '\0') return true;
  }
  return true;
}

static uint32_t RtpUtilityFractionOf(uint32_t fraction, uint32_t scale) {
  const float part = static_cast<float>(fraction) / 4294967296.0f;
  return static_cast<uint32_t>(part * static_cast<float>(scale));
}

uint32_t NtpToRtpTime(uint32_t seconds, uint32_t fraction, uint32_t rate) {
  return seconds * rate + RtpUtilityFractionOf(fraction, rate);
}

uint32_t NtpToMs(uint32_t seconds, uint32_t fraction) {
  return seconds * 1000u + RtpUtilityFractionOf(fraction, 1000);
}

uint32_t CompactNtp(uint32_t seconds, uint32_t fraction) {
  return (seconds << 16) | (fraction >> 16);
}

// The rate comes in 64 bits: a kbit/s value times 1000 passes 32 bits from
// about 4.3 Gbit/s on, and would be written as a much lower rate.
void BitrateToMantissaExponent(uint64_t bitrate, int mantissaBits,
                               uint32_t& mantissa, uint8_t& exponent) {
  const uint64_t maxMantissa = (uint64_t{1} << mantissaBits) - 1;
  uint8_t e = 0;
  while (e < 63 && bitrate > (maxMantissa << e)) ++e;
  exponent = e;
  mantissa = static_cast<uint32_t>((bitrate >> e) & maxMantissa);
}

// Figured in 64 bits and held at the largest 32-bit rate. Shifted in 32
// bits, with the count taken modulo 32, a large rate from the peer would
// lose its high bits and read as a small one, and the sender would cut its
// rate to almost nothing.
uint32_t MantissaExponentToBitrate(uint32_t mantissa, uint8_t exponent) {
  if (mantissa == 0) return 0;
  if (exponent >= 32) return 0xFFFFFFFFu;
  const uint64_t rate = static_cast<uint64_t>(mantissa) << exponent;
  return rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(rate);
}

}  // namespace morva
