/*
 * Checks the byte order helpers, timestamp ordering, NTP conversions and the mantissa and exponent
 * form of bit rates, mostly at their limits, and then that RtpClock keeps advancing when the
 * millisecond tick wraps.
 */
#include "morva/rtp_rtcp/rtputility.h"

#include <gtest/gtest.h>

#include "morva/rtp_rtcp/rtpclock.h"
#include "platform/clock.h"

namespace morva {
namespace {

TEST(RtpUtility, ByteHelpers) {
  uint8_t b[4] = {};
  WriteBigEndian32(b, 0x01020304);
  EXPECT_EQ(0x01, b[0]);
  EXPECT_EQ(0x01020304u, ReadBigEndian32(b));
  WriteBigEndian24(b, 0xABCDEF);
  EXPECT_EQ(0xABCDEFu, ReadBigEndian24(b));
  WriteBigEndian16(b, 0xFEDC);
  EXPECT_EQ(0xFEDC, ReadBigEndian16(b));
}

TEST(RtpUtility, TimestampIsOlder) {
  struct Case {
    uint32_t next, existing;
    bool older, wrapped;
  } cases[] = {
      {5, 0xFFFFFFF0, false, true},
      {0xFFFFFFF0, 5, true, true},
      {10, 20, true, false},
      {20, 10, false, false},
      {0x10000, 0xFFFFFFF0, true, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so the check fails if the function leaves it
    // unwritten.
    bool wrapped = !c.wrapped;
    EXPECT_EQ(c.older, TimestampIsOlder(c.next, c.existing, wrapped))
        << c.next << " " << c.existing;
    EXPECT_EQ(c.wrapped, wrapped);
  }
}

TEST(RtpUtility, NtpConversions) {
  // A fraction of 0x80000000 is half a second, or 4000 units at 8000 Hz; 0x40000000 below is a
  // quarter, or 250 ms.
  EXPECT_EQ(10u * 8000 + 4000, NtpToRtpTime(10, 0x80000000u, 8000));
  EXPECT_EQ(10u * 1000 + 250, NtpToMs(10, 0x40000000u));
  // The low 16 bits of the seconds, 0x5678, followed by the high 16 bits of the fraction, 0x1234.
  EXPECT_EQ(0x56781234u, CompactNtp(0x12345678u, 0x12345678u));
  EXPECT_TRUE(NameEqualsIgnoreCase("PCMU", "pcmu", 4));
  EXPECT_FALSE(NameEqualsIgnoreCase("PCMA", "pcmu", 4));
}

TEST(RtpUtility, MantissaExponent) {
  struct Case {
    uint64_t rate;
    int bits;
    uint32_t mantissa;
    uint8_t exponent;
  } cases[] = {
      {2000000, 17, 125000, 4},
      {131071, 17, 131071, 0},
      {131072, 17, 65536, 1},
      {262143, 18, 262143, 0},
      {0, 18, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t mantissa = 0;
    uint8_t exponent = 0;
    // 2000000 needs exponent 4, as 2000000 / 8 = 250000 still exceeds the 17-bit limit of 131071,
    // while 2000000 / 16 = 125000 fits.
    BitrateToMantissaExponent(c.rate, c.bits, mantissa, exponent);
    EXPECT_EQ(c.mantissa, mantissa) << c.rate;
    EXPECT_EQ(c.exponent, exponent) << c.rate;
  }
  EXPECT_EQ(4000u, MantissaExponentToBitrate(1000, 2));
  EXPECT_EQ(0xFFFFFFFFu, MantissaExponentToBitrate(0x3FFFF, 20));
  // Exponents from 32 up saturate, but a zero mantissa is tested first and gives 0 with the same
  // exponent.
  EXPECT_EQ(0xFFFFFFFFu, MantissaExponentToBitrate(1, 63));
  EXPECT_EQ(0u, MantissaExponentToBitrate(0, 63));
}

TEST(RtpClock, NtpAdvancesWithTheTick) {
  platform::SetFakeClockMs(0xFFFFFF00u);  // next to the tick's wrap
  RtpClock clock;
  uint32_t s0 = 0, f0 = 0;
  clock.CurrentNtp(s0, f0);
  // Within a minute of the real wall time, in the 1900 epoch.
  const uint64_t wall = (RtpClock::SystemTime100ns() - 116444736000000000ull) /
                            10000000 + 2208988800ull;
  // The subtraction is unsigned, so a clock ahead of the wall time would fail as well.
  EXPECT_LE(wall - s0, 60u);
  // The wrap is 256 ms away, so the tick ends at 1244.
  platform::AdvanceFakeClockMs(1500);  // across the wrap
  uint32_t s1 = 0, f1 = 0;
  clock.CurrentNtp(s1, f1);
  const int64_t ms0 = int64_t{s0} * 1000 + NtpToMs(0, f0);
  const int64_t ms1 = int64_t{s1} * 1000 + NtpToMs(0, f1);
  // Converting each fraction to milliseconds truncates, which can shift the difference by one.
  EXPECT_NEAR(1500, ms1 - ms0, 1);
  EXPECT_EQ(0xFFFFFF00u + 1500u, clock.NowMs());
  EXPECT_EQ(NtpToRtpTime(s1, f1, 90000), CurrentRtpTime(clock, 90000));
  // The fake time is set through free functions, so it would otherwise outlast this test.
  platform::ClearFakeClock();
}

}  // namespace
}  // namespace morva
