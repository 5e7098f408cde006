/*
 * Checks the transform against results known without it: a constant, a single peak, directly
 * evaluated sums and byte rounding, then the error texts. Within a test one egc_FFT2D is reused,
 * so changes of width and state left by earlier calls are exercised too.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_fft2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_compleximage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

TEST(EgcFFT2DTest, ConstantAndSinglePeak) {
  egc_init();
  egc_FFT2D fftL;
  eim_FloatImage constantL(8, 8);
  for (int32 i = 0; i < 64; ++i) constantL.dataE[i] = 3.5f;
  eim_ComplexImage spectrumL;
  fftL.forwardTrafo(constantL, spectrumL);
  ASSERT_EQ(spectrumL.width(), 8);
  EXPECT_NEAR(spectrumL.dataE[0].reE, 3.5f, 1e-5f);
  // A constant has only the zero frequency, so every other coefficient must vanish up to rounding.
  for (int32 i = 1; i < 64; ++i) {
    EXPECT_NEAR(std::abs(std::complex<float>(spectrumL.dataE[i].reE, spectrumL.dataE[i].imE)),
                0.0f, 1e-5f)
        << i;
  }
  // A centred spectrum with one 1 at (N/2, N/2) is the constant 1.
  eim_ComplexImage centredL(16, 16);
  for (int32 i = 0; i < 256; ++i) centredL.dataE[i] = {0.0f, 0.0f};
  // The reverse transform moves this centre element to frequency (0, 0), whose wave is 1 at each
  // pixel; without scaling the 1 arrives unchanged. Going from width 8 to 16 also makes fftL
  // rebuild its tables.
  centredL.dataE[8 * 16 + 8] = {1.0f, 0.0f};
  eim_ComplexImage imageL;
  fftL.reverseTrafo(centredL, imageL);
  for (int32 i = 0; i < 256; ++i) {
    EXPECT_NEAR(imageL.dataE[i].reE, 1.0f, 1e-6f) << i;
    EXPECT_NEAR(imageL.dataE[i].imE, 0.0f, 1e-6f) << i;
  }
}

TEST(EgcFFT2DTest, ForwardMatchesTheDirectSumsAndWorksInPlace) {
  egc_FFT2D fftL;
  constexpr int32 nL = 16;
  eim_ComplexImage inL(nL, nL);
  // Real and imaginary parts follow different patterns, so swapped parts, a transposed result or a
  // wrong sign in the exponent would show up in the comparison.
  for (int32 i = 0; i < nL * nL; ++i) {
    inL.dataE[i] = {static_cast<float>((i * 37) % 11) - 5.0f, static_cast<float>((i * 13) % 7)};
  }
  eim_ComplexImage outL;
  fftL.forwardTrafo(inL, outL);
  for (int32 ky = 0; ky < nL; ++ky) {
    for (int32 kx = 0; kx < nL; ++kx) {
      std::complex<double> sumL;
      for (int32 y = 0; y < nL; ++y) {
        for (int32 x = 0; x < nL; ++x) {
          const double angleL = -2.0 * M_PI * (kx * x + ky * y) / nL;
          sumL += std::complex<double>(inL.dataE[y * nL + x].reE, inL.dataE[y * nL + x].imE) *
                  std::polar(1.0, angleL);
        }
      }
      // The direct sum needs the same 1/N² that the forward transform applies.
      sumL /= nL * nL;
      EXPECT_NEAR(outL.dataE[ky * nL + kx].reE, sumL.real(), 1e-4) << kx << "," << ky;
      EXPECT_NEAR(outL.dataE[ky * nL + kx].imE, sumL.imag(), 1e-4) << kx << "," << ky;
    }
  }
  // The same image as input and output.
  fftL.forwardTrafo(inL, inL);
  // outL was computed before inL was overwritten, so it serves as the reference for the shared
  // image.
  for (int32 i = 0; i < nL * nL; ++i) {
    EXPECT_FLOAT_EQ(inL.dataE[i].reE, outL.dataE[i].reE) << i;
    EXPECT_FLOAT_EQ(inL.dataE[i].imE, outL.dataE[i].imE) << i;
  }
}

TEST(EgcFFT2DTest, ByteOutputKeepsTheLowEightBits) {
  egc_FFT2D fftL;
  eim_ByteImage outL;
  // Adding 0.5 and truncating turns 255.4 into 255 and 10.2 into 10, while 255.6 becomes 256,
  // whose low eight bits are 0.
  for (const auto& [valueL, storedL] : {std::pair{255.4f, 255}, std::pair{255.6f, 0},
                                        std::pair{10.2f, 10}}) {
    eim_FloatImage constantL(8, 8);
    for (int32 i = 0; i < 64; ++i) constantL.dataE[i] = valueL;
    fftL.forwardTrafo(constantL, outL);
    EXPECT_EQ(outL.dataE[0], storedL) << valueL;
    EXPECT_EQ(outL.dataE[1], 0) << valueL;
  }
}

TEST(EgcFFT2DTest, RefusedSizesAndTypes) {
  egc_FFT2D fftL;
  // The size 3 × 3 is one no successful transform produces, so a width still at 3 shows that the
  // output was not resized.
  eim_ComplexImage outL(3, 3);
  struct Case {
    int32 width;
    int32 height;
    const char* text;
  };
  // The order matters: the 4 × 4 case leaves the stored width at 4 and the 12 × 12 case does not
  // change it, so width 0 differs from it and reaches the check in setWidth.
  for (const Case& c :
       {Case{16, 8,
             "void egc_FFT2D::imageTrafo( const eim_Image& inImageA, eim_Image& outImageA, bool "
             "reverseA ) const: ( inImageA.width() = 16 ) != ( inImageA.height() = 8 )"},
        Case{4, 4, "transformXXX : image width < 8: not implemented"},
        Case{12, 12, "width : width is not a power of 2 : 12"},
        Case{0, 0, "width : widthA < 1"}}) {
    eim_FloatImage inL(c.width, c.height);
    EXPECT_EQ(egcThrown([&] { fftL.forwardTrafo(inL, outL); }), c.text);
    EXPECT_EQ(outL.width(), 3) << "untouched";
  }
  // The size is valid here, so the call gets as far as the choice of input conversion, where an
  // integer image has no branch.
  eim_IntImage intL(8, 8);
  EXPECT_EQ(egcThrown([&] { fftL.forwardTrafo(intL, outL); }),
            "void egc_FFT2D::imageTrafo( const eim_Image& inImageA, eim_Image& outImageA, bool "
            "reverseA ) const: unhandled image type");
  EXPECT_EQ(egcThrown([&] {
              egc_FFT2D otherL;
              otherL = fftL;
            }),
            "egc_FFT2D& egc_FFT2D::operator=( const egc_FFT2D& ) : not implemented");
}
