/*
 * Checks the kernel's table lookup, its handling of sigma and its stored forms. Vector pairs are
 * built with a chosen squared distance, so an expected value follows from that distance over
 * squared sigma. Streams with another sigma or version are made by editing the text of a default
 * kernel.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/est_gaussiankernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {
// Two vectors of three elements whose squared distance is |distanceA|.
void gaussianKernelTestPair(double distanceA, ets_FloatVec& aA, ets_FloatVec& bA) {
  aA.size(3);
  bA.size(3);
  for (int32 i = 0; i < 3; ++i) aA.dataE[i] = bA.dataE[i] = 0.25f * static_cast<float>(i);
  // The whole distance sits in one element, so the squared distance is sqrt(d)² = d up to float
  // rounding.
  bA.dataE[1] += static_cast<float>(std::sqrt(distanceA));
}

// The text form of a default kernel with its sigma replaced. The 9 characters of "sigma = 1" are
// exchanged and whatever follows them stays.
std::string gaussianKernelTestText(const char* sigmaA) {
  std::string textL = tarselObjectBytes(est_GaussianKernel(), esm_IO_ASCII);
  const size_t atL = textL.find("sigma = 1");
  EXPECT_NE(atL, std::string::npos) << textL;
  return textL.replace(atL, 9, std::string("sigma = ") + sigmaA);
}
}  // namespace

TEST(EstGaussianKernelTest, TableValuesAndTheirInterpolation) {
  est_GaussianKernel kernelL;
  kernelL.sigma(3.0f);
  const struct {
    double ratio;  // |a - b|^2 / sigma^2
    float expected;
  } casesL[] = {
      {0.0, 1.0f},           {1.0, 0.367879f},           {0.0625, 0.9412485f},
      {0.125, 0.882497f},    {0.25, 0.778801f},          {9.875, 0.0f},
      {20.0, 0.0f},          {78.5 / 8, 5.82947e-05f * 0.5f + 5.14449e-05f * 0.5f},
  };
  // Ratio 78.5 / 8 is table position 78.5, halfway between the last two entries, while 9.875 is
  // position 79, where the result drops to 0. Swapping the arguments must not matter because the
  // differences are squared.
  for (const auto& c : casesL) {
    ets_FloatVec aL;
    ets_FloatVec bL;
    gaussianKernelTestPair(c.ratio * 9.0, aL, bL);
    EXPECT_NEAR(kernelL.relation(aL, bL), c.expected, 2e-6f) << c.ratio;
    EXPECT_NEAR(kernelL.relation(bL, aL), c.expected, 2e-6f) << c.ratio;
  }
  // Against the Gaussian itself, everywhere inside the table.
  for (double ratioL = 0.0; ratioL < 9.8; ratioL += 0.37) {
    ets_FloatVec aL;
    ets_FloatVec bL;
    gaussianKernelTestPair(ratioL * 9.0, aL, bL);
    // Linear interpolation with a step of 1/8 is off by at most (1/8)² / 8, about 0.00195, which
    // the tolerance just covers.
    EXPECT_NEAR(kernelL.relation(aL, bL), std::exp(-ratioL), 2e-3) << ratioL;
  }
  ets_FloatVec aL;
  ets_FloatVec bL;
  gaussianKernelTestPair(50.0, aL, bL);
  EXPECT_EQ(kernelL.selfRelation(aL), 1.0f);
  EXPECT_EQ(kernelL.relation(aL, aL), 1.0f);
  ets_FloatVec shortL;
  // As second argument the shorter vector is refused; as first argument, further down, it limits
  // the sum to its own two elements.
  shortL.size(2);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { kernelL.relation(aL, shortL); }),
            "ert_Error float est_GaussianKernel::relation( const ets_FloatVec& aA, const "
            "ets_FloatVec& bA ) const: bA has 2 elements, aA 3");
  // Only the elements of the first vector count.
  shortL.dataE[0] = aL.dataE[0];
  shortL.dataE[1] = aL.dataE[1];
  EXPECT_EQ(kernelL.relation(shortL, aL), 1.0f);
}

TEST(EstGaussianKernelTest, StoredFormsAssignmentAndFactory) {
  est_init();
  est_GaussianKernel kernelL;
  kernelL.sigma(2.5f);
  evcTestRoundTrip(kernelL);
  EXPECT_EQ(tarselObjectBytes(est_GaussianKernel(), esm_IO_ASCII).substr(0, 2), "es");

  // A sigma of 2 read from a stream sets the inverse.
  auto readL = tarselValueRead<est_GaussianKernel>(gaussianKernelTestText("2"), esm_IO_ASCII);
  EXPECT_EQ(readL.sigma(), 2.0f);
  ets_FloatVec aL;
  ets_FloatVec bL;
  gaussianKernelTestPair(4.0, aL, bL);
  // Squared distance 4 over squared sigma 4 is 1, hence e^-1. Had the inverse kept its default of
  // 1, the result would be near e^-4.
  EXPECT_NEAR(readL.relation(aL, bL), 0.367879f, 1e-6f);

  // A sigma without finite inverse is refused and the kernel keeps its own.
  est_GaussianKernel keptL;
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { tarselReadValue(keptL, gaussianKernelTestText("0"), esm_IO_ASCII); }),
            "ert_RangeError void est_GaussianKernel::sigma( float sigmaA ): sigma 0 has no "
            "finite inverse square");
  EXPECT_EQ(keptL.sigma(), 1.0f);
  EXPECT_THROW(keptL.sigma(0.0f), ert_RangeError);
  // A newer version is refused.
  std::string newerL = gaussianKernelTestText("1");
  // Raises the first "1.00" in the text, the stored version, above the 1.00 that the class writes.
  newerL.replace(newerL.find("1.00"), 4, "1.01");
  EXPECT_THROW(tarselReadValue(keptL, newerL, esm_IO_ASCII), ert_Error);

  // The copy recomputes the inverse; comparison ignores sigma.
  est_GaussianKernel copyL;
  // The cast selects the virtual assignment from ebs_Object, which checks the class at run time.
  static_cast<ebs_Object&>(copyL) = readL;
  EXPECT_NEAR(copyL.relation(aL, bL), 0.367879f, 1e-6f);
  // Sigma is 2 on the left and 2.5 on the right.
  EXPECT_TRUE(copyL == static_cast<const ebs_Object&>(kernelL));
  EXPECT_FALSE(copyL == static_cast<const ebs_Object&>(ebs_FloatObj()));
  EXPECT_FALSE(copyL.isSpecial());
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { static_cast<ebs_Object&>(copyL) = ebs_FloatObj(); }),
            "ert_Error ebs_Object& est_GaussianKernel::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ebs_FloatObj&' into 'est_GaussianKernel&'");

  ebs_ObjectPtr createdL;
  createdL.adoptNew(est_create(0xC011));
  ASSERT_TRUE(createdL);
  EXPECT_TRUE(createdL->isA(ets_ScalarRelation::staticClassId()));
}
