// Big-endian byte helpers, timestamp order and the NTP/RTP time conversions
// shared by every part of the RTP/RTCP module.
#ifndef MORVA_RTP_RTCP_RTPUTILITY_H_
#define MORVA_RTP_RTCP_RTPUTILITY_H_

#include <cstddef>
#include <cstdint>

namespace morva {

void WriteBigEndian32(uint8_t* out, uint32_t value);
void WriteBigEndian24(uint8_t* out, uint32_t value);
void WriteBigEndian16(uint8_t* out, uint16_t value);
uint16_t ReadBigEndian16(const uint8_t* in);
uint32_t ReadBigEndian24(const uint8_t* in);
uint32_t ReadBigEndian32(const uint8_t* in);

// True when |newTimestamp| comes before |existingTimestamp|. |wrapped| is set
// when one lies below 0x0000FFFF and the other above 0xFFFF0000; the order is
// then reversed.
bool TimestampIsOlder(uint32_t newTimestamp, uint32_t existingTimestamp,
                      bool& wrapped);

// The first |n| characters of |a| and |b| are equal ignoring case.
bool NameEqualsIgnoreCase(const char* a, const char* b, size_t n);

// NTP time (seconds since 1900, 32-bit fraction) in RTP units of |rate| Hz
// and in milliseconds, in 32-bit arithmetic.
uint32_t NtpToRtpTime(uint32_t seconds, uint32_t fraction, uint32_t rate);
uint32_t NtpToMs(uint32_t seconds, uint32_t fraction);
// The middle 32 bits of an NTP time stamp.
uint32_t CompactNtp(uint32_t seconds, uint32_t fraction);

// Bit rate (bit/s) as mantissa x 2^exponent with a mantissa of
// |mantissaBits| bits: the smallest exponent 0..63 that holds the rate.
void BitrateToMantissaExponent(uint64_t bitrate, int mantissaBits,
                               uint32_t& mantissa, uint8_t& exponent);
// mantissa x 2^exponent in 64 bits, saturated to 32 bits, so that a peer's
// exponent never wraps into a small rate.
uint32_t MantissaExponentToBitrate(uint32_t mantissa, uint8_t exponent);

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPUTILITY_H_
