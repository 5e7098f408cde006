/*
 * Checks the integer Gabor response against a floating-point double sum over the same pixels. The
 * test builds the tables once, spot-checks them, and then uses one object for inner, clipped,
 * empty, constant and very large windows. It ends by freeing the tables and comparing the stored
 * form after a round trip in text and binary.
 */
#include "tarsel_legacy/modules/facevector/vfv_gabor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The response as a double sum over the window of the integer form (its
// rectangle, clipped, and its circle in 1/64 pixel), mean removed.
std::complex<double> gaborReference(const eim_ByteImage& imageA, double pxA, double pyA, double kxA,
                                    double kyA, double sigmaA, double lnPA) {
  const double gL = (kxA * kxA + kyA * kyA) / (sigmaA * sigmaA);
  // Solves exp(-g·r²/2) = 1/precision for r. With k = (0.9, -0.4), sigma 2 and precision 20, g =
  // 0.2425 and r is about 4.97, so x = 20.3 gives columns 15 to 24; the right bound is exclusive.
  const double rL = std::sqrt(2.0 * lnPA / gL);
  const int32 x0L = std::max(0, static_cast<int32>(std::nearbyint(pxA - rL)));
  const int32 y0L = std::max(0, static_cast<int32>(std::nearbyint(pyA - rL)));
  const int32 x1L = std::min(imageA.width(), static_cast<int32>(std::nearbyint(pxA + rL)));
  const int32 y1L = std::min(imageA.height(), static_cast<int32>(std::nearbyint(pyA + rL)));
  const int64 radius2L = static_cast<int64>(std::nearbyint(rL * rL * 4096.0));
  // Offsets count 1/64 pixel, so squares scale by 4096. In the same case (15 - 20.3 + 0.5)·64 =
  // -307.2 becomes -307.
  const int64 cx0L = static_cast<int64>(std::nearbyint((x0L - pxA + 0.5) * 64.0));
  int64 cyL = static_cast<int64>(std::nearbyint((y0L - pyA + 0.5) * 64.0));
  double sumVL = 0.0;
  int32 countL = 0;
  std::complex<double> sumL, envelopeSumL;
  for (int32 y = y0L; y < y1L; ++y, cyL += 64) {
    for (int32 x = x0L; x < x1L; ++x) {
      const int64 cxL = cx0L + 64 * (x - x0L);
      // Has to match the strict comparison in response: one differing rim pixel would change both
      // the sums and the mean.
      if (cxL * cxL >= radius2L - cyL * cyL) continue;
      const double dxL = x + 0.5 - pxA, dyL = y + 0.5 - pyA;
      const double envelopeL = std::exp(-gL * (dxL * dxL + dyL * dyL) / 2.0);
      // The negated phase gives cos - i·sin, matching the negated sine sum in outA[1].
      const std::complex<double> waveL = envelopeL * std::polar(1.0, -(kxA * dxL + kyA * dyL));
      const double vL = imageA.row(y)[x];
      sumL += vL * waveL;
      envelopeSumL += waveL;
      sumVL += vL;
      ++countL;
    }
  }
  // Equals the sum of (v - mean)·wave. The window must hold at least one pixel, or the mean
  // divides by zero.
  return (sumL - sumVL / countL * envelopeSumL) * gL;
}

}  // namespace

TEST(VfvGaborTest, TablesAndResponses) {
  vfv_Gabor gaborL;
  gaborL.initTables();
  EXPECT_EQ(gaborL.sinTableE[64], 1024);
  EXPECT_EQ(gaborL.sinTableE[128], 0);
  EXPECT_EQ(gaborL.sinTableE[192], -1024);
  EXPECT_EQ(gaborL.gaussTableE[512], 1024);
  // Entry 640 stands for t = (640 - 512)/128 = 1, and 1024·exp(-1) = 376.7 rounds to 377.
  EXPECT_EQ(gaborL.gaussTableE[640], 377);
  EXPECT_EQ(gaborL.gaussTableE[0], 0);
  eim_ByteImage imageL(40, 36);
  for (int32 i = 0; i < 40 * 36; ++i) imageL.dataE[i] = static_cast<uint8>((i * 7919) % 253);
  const float lnPL = std::log(20.0f);
  float outL[2];
  for (const auto& [x, y, kx, ky] : {std::array<float, 4>{20.3f, 17.6f, 0.9f, -0.4f},
                                      std::array<float, 4>{1.2f, 30.0f, 0.5f, 0.5f},
                                      std::array<float, 4>{38.9f, 0.7f, -1.7f, 0.2f}}) {
    gaborL.response(outL, imageL, ets_Float2DVec(x, y), ets_Float2DVec(kx, ky), 2.0f, lnPL);
    const std::complex<double> refL = gaborReference(imageL, x, y, kx, ky, 2.0, lnPL);
    // The table values are rounded to integers, so agreement is asked to 2 % of the magnitude; the
    // constant covers responses near zero.
    EXPECT_NEAR(outL[0], refL.real(), 0.02 * std::abs(refL) + 1e-3) << x << " " << y;
    EXPECT_NEAR(outL[1], refL.imag(), 0.02 * std::abs(refL) + 1e-3) << x << " " << y;
  }
  // Nothing to sum: a far position, a zero wave vector or sigma.
  for (const auto& [x, k, sigma] : {std::array<float, 3>{500.0f, 0.7f, 2.0f},
                                    std::array<float, 3>{20.0f, 0.0f, 2.0f},
                                    std::array<float, 3>{20.0f, 0.7f, 0.0f}}) {
    // Preset to 1 so that the zeros must come from response itself.
    outL[0] = outL[1] = 1.0f;
    gaborL.response(outL, imageL, ets_Float2DVec(x, 18.0f), ets_Float2DVec(k, k), sigma, lnPL);
    EXPECT_EQ(outL[0], 0.0f);
    EXPECT_EQ(outL[1], 0.0f);
  }
  // A constant image: the mean is removed.
  imageL.fill(90);
  gaborL.response(outL, imageL, ets_Float2DVec(20.0f, 18.0f), ets_Float2DVec(0.6f, 0.1f), 2.0f, lnPL);
  // Exact equality is possible because the mean is exactly 90/1024, so both terms cancel. A
  // negative zero also compares equal.
  EXPECT_EQ(outL[0], 0.0f);
  EXPECT_EQ(outL[1], 0.0f);
  // A large window: the sums stay exact (64 bits).
  eim_ByteImage wideL(700, 700);
  wideL.fill(255);
  for (int32 i = 0; i < 700 * 700; i += 3) wideL.dataE[i] = 0;
  // Here g = 0.0001 and the radius is about 303 pixels, so some 289000 pixels are summed.
  gaborL.response(outL, wideL, ets_Float2DVec(350.0f, 350.0f), ets_Float2DVec(0.02f, 0.0f), 2.0f,
                  std::log(100.0f));
  EXPECT_TRUE(std::isfinite(outL[0]) && std::isfinite(outL[1]));
  const std::complex<double> wideRefL =
      gaborReference(wideL, 350.0, 350.0, 0.02, 0.0, 2.0, std::log(100.0));
  EXPECT_NEAR(outL[0], wideRefL.real(), 0.02 * std::abs(wideRefL) + 1e-3);
  gaborL.free();
  EXPECT_FALSE(gaborL.tablesReadyE);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    // Bytes are compared because operator== is true for every vfv_Gabor.
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vfv_Gabor>(tarselObjectBytes(gaborL, typeL), typeL), typeL),
              tarselObjectBytes(gaborL, typeL));
  }
}
