/*
 * Checks the window arithmetic of the frequency kernel and how the filter bank built from it
 * behaves on failure. The first test compares create with sections, offsets and one weight worked
 * out independently at width 64, then checks its error texts and the state after free. The second
 * takes one bank through refused and accepted calls in turn, so its later steps rely on the state
 * the earlier ones left.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_frqkernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_frqtrafo.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

TEST(EgcFrqKernelTest, WindowAroundTheWaveVectorShiftedInsideTheSpectrum) {
  egc_init();
  constexpr double piL = 3.141592653589793;
  const double dkL = 2.0 * piL / 64.0;
  // (k, expected section x1, y1, x2, y2, k offset in bins).
  struct KernelCase {
    float kxE;
    float kyE;
    int32 x1E;
    int32 y1E;
    int32 offsetXE;
    int32 offsetYE;
  } const casesL[] = {
      {1.0f, 0.5f, 32 + 10 - 4, 32 - 5 - 4, 10, 5},
      {-1.0f, -0.5f, 32 - 10 - 4, 32 + 5 - 4, -10, -5},
      // Past the right and the top edge: shifted by two bins, the offset
      // with them.
      {3.0f, 3.0f, 56, 0, 28, 28},
      {-3.0f, -3.0f, 0, 56, -28, -28},
  };
  for (const KernelCase& caseL : casesL) {
    egc_FrqKernel kernelL;
    // Sigma and precision give n = 26 for the first two cases and more for the last two, so the
    // cap of 64 / 8 = 8 sets the side in all four.
    kernelL.create(ets_Float2DVec(caseL.kxE, caseL.kyE), 6.2832f, 10.0f, 64);
    EXPECT_EQ(kernelL.widthExpE, 3) << caseL.kxE;
    ASSERT_EQ(kernelL.kernelE.width(), 8);
    EXPECT_EQ(kernelL.sectionE.x1(), caseL.x1E) << caseL.kxE;
    EXPECT_EQ(kernelL.sectionE.y1(), caseL.y1E) << caseL.kxE;
    EXPECT_EQ(kernelL.sectionE.x2() - kernelL.sectionE.x1(), 8);
    EXPECT_EQ(kernelL.sectionE.y2() - kernelL.sectionE.y1(), 8);
    EXPECT_NEAR(kernelL.kOffsetE.xE, caseL.offsetXE * dkL, 1e-5) << caseL.kxE;
    EXPECT_NEAR(kernelL.kOffsetE.yE, caseL.offsetYE * dkL, 1e-5) << caseL.kxE;
    // Row 4, column 4 samples the k offset: the DC-free Gaussian there.
    const double kxL = caseL.kxE;
    const double kyL = caseL.kyE;
    const double k2L = kxL * kxL + kyL * kyL;
    const double dL = -6.2832 * 6.2832 / (2.0 * k2L);
    // One column right of the centre sample adds a bin in x and one row down takes a bin off y, so
    // a flipped y axis in create shows up as a wrong weight. Index 5 * 8 + 5 is this point.
    const double wxL = kernelL.kOffsetE.xE + dkL;
    const double wyL = kernelL.kOffsetE.yE - dkL;
    const double expectedL =
        2.0 * piL *
        (std::exp(dL * ((wxL - kxL) * (wxL - kxL) + (wyL - kyL) * (wyL - kyL))) -
         std::exp(dL * (wxL * wxL + wyL * wyL + k2L)));
    EXPECT_NEAR(kernelL.kernelE.dataE[5 * 8 + 5], expectedL, 1e-5) << caseL.kxE;
  }
  // A narrow response gets a small window: n = trunc(√2·0.1/σ/dk·1) + 1.
  egc_FrqKernel smallL;
  // Here the cap does not decide: 0.1414 / 0.02454 = 5.76 gives n = 6, below 256 / 8 = 32, and the
  // side is rounded up to the next power of two, 8.
  smallL.create(ets_Float2DVec(0.1f, 0.0f), 1.0f, 1.0f, 256);
  EXPECT_EQ(smallL.kernelE.width(), 8);
  EXPECT_EQ(smallL.widthExpE, 3);
  const std::string prefixL =
      "void egc_FrqKernel::create( const ets_Float2DVec& kA, float sigmaA, float precisionA, "
      "int32 imageWidthA ): ";
  egc_FrqKernel kernelL;
  EXPECT_EQ(egcThrown(
                [&] { kernelL.create(ets_Float2DVec(0.0f, 0.0f), 6.0f, 10.0f, 64); }),
            prefixL + "k^2 = 0 (approx)");
  // k is valid this time, so create gets past its first check; the width case below passes both
  // earlier checks in the same way.
  EXPECT_EQ(egcThrown(
                [&] { kernelL.create(ets_Float2DVec(1.0f, 0.0f), 0.0f, 10.0f, 64); }),
            prefixL + "sigma^2 = 0 (approx)");
  EXPECT_EQ(egcThrown(
                [&] { kernelL.create(ets_Float2DVec(1.0f, 0.0f), 6.0f, 10.0f, 0); }),
            prefixL + "0");
  // Stored form; free keeps k.
  kernelL.create(ets_Float2DVec(1.0f, 0.5f), 6.2832f, 10.0f, 64);
  evcTestRoundTrip(kernelL);
  kernelL.free();
  EXPECT_EQ(kernelL.kernelE.size(), 0);
  EXPECT_EQ(kernelL.imageWidthE, 0);
  EXPECT_EQ(kernelL.kE.xE, 1.0f);
}

TEST(EgcFrqKernelTest, BankIsNotPersistableAndRefusesBadWidths) {
  egc_init();
  egc_FrqTrafo bankL;
  EXPECT_NE(tarselThrownText<ert_NotImplementedError>(
                [&] { tarselObjectBytes(bankL, esm_IO_ASCII); }),
            "(nothing thrown)");
  EXPECT_EQ(egcThrown([&] { bankL.init(egcTestBank(), 96); }),
            "int32 ebs_safeLog2( int32 widthA ): widthA = 96 is not power of 2");
  // init takes the logarithm of the width before it changes a member, so the refused 96 leaves no
  // trace.
  EXPECT_EQ(bankL.width(), 0);
  bankL.init(egcTestBank(), 64);
  EXPECT_EQ(bankL.size(), 12);
  // A failed build leaves the bank as it was.
  egc_GaborParam zeroL = egcTestBank();
  // Kernels 0 to 4 are built before this one throws. The call asks for width 128, so a width
  // stored too early would show in the check for 64.
  zeroL.kArrE.dataE[5] = ets_Float2DVec(0.0f, 0.0f);
  EXPECT_NE(egcThrown([&] { bankL.init(zeroL, 128); }).find("k^2 = 0 (approx)"),
            std::string::npos);
  EXPECT_EQ(bankL.width(), 64);
  EXPECT_EQ(bankL.kernel(5).kE.xE, egcTestBank().kArrE.dataE[5].xE);
  eim_FloatImage imageL(32, 32);
  EXPECT_EQ(egcThrown([&] {
              eim_ComplexImage spectrumL;
              bankL.createFrqImage(imageL, spectrumL);
            }),
            "void egc_FrqTrafo::createFrqImage( const eim_Image& inImageA, eim_ComplexImage& "
            "frqImageA ) const: inImageA.width() 32 differs from initilaized width 64");
}
