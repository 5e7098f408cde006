/*
 * Computes a radial kernel value from the squared distance of two float vectors by interpolating
 * in a precomputed exponential table. Assignment and reading both end in sigma( float ), so sigmaE
 * and inverseE stay in step. relation() uses only the inverse, while write() stores only sigma,
 * from which reading derives the inverse again.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/est_gaussiankernel.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {
constexpr int32 gaussianKernelVersionE = 100;
// The entries cover exponents 0 to 79/8. relation() needs entry j + 1 beside entry j, so a
// position of 79 or more has no pair to interpolate.
constexpr int32 gaussianKernelTableSizeE = 80;
// e^(-j/8) to six significant digits.
constexpr float gaussianKernelTableE[gaussianKernelTableSizeE] = {
    1.0f,         0.882497f,    0.778801f,    0.687289f,    0.606531f,    0.535261f,
    0.472367f,    0.416862f,    0.367879f,    0.324652f,    0.286505f,    0.25284f,
    0.22313f,     0.196912f,    0.173774f,    0.153355f,    0.135335f,    0.119433f,
    0.105399f,    0.0930145f,   0.082085f,    0.0724398f,   0.0639279f,   0.0564161f,
    0.0497871f,   0.0439369f,   0.0387742f,   0.0342181f,   0.0301974f,   0.0266491f,
    0.0235177f,   0.0207543f,   0.0183156f,   0.0161635f,   0.0142642f,   0.0125881f,
    0.011109f,    0.00980366f,  0.0086517f,   0.00763509f,  0.00673795f,  0.00594622f,
    0.00524752f,  0.00463092f,  0.00408677f,  0.00360656f,  0.00318278f,  0.00280879f,
    0.00247875f,  0.00218749f,  0.00193045f,  0.00170362f,  0.00150344f,  0.00132678f,
    0.00117088f,  0.0010333f,   0.000911882f, 0.000804733f, 0.000710174f, 0.000626727f,
    0.000553084f, 0.000488095f, 0.000430743f, 0.000380129f, 0.000335463f, 0.000296045f,
    0.000261259f, 0.00023056f,  0.000203468f, 0.00017956f,  0.000158461f, 0.000139842f,
    0.00012341f,  0.000108909f, 9.61117e-05f, 8.48182e-05f, 7.48518e-05f, 6.60565e-05f,
    5.82947e-05f, 5.14449e-05f};
}  // namespace

const ebs_ClassId& est_GaussianKernel::staticClassId() { return est_classIdArr[0x11]; }

ebs_Object& est_GaussianKernel::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<est_GaussianKernel>(
      objectA, "ebs_Object& est_GaussianKernel::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_ScalarRelation& est_GaussianKernel::operator=(const ets_ScalarRelation& relationA) {
  operator=(static_cast<const ebs_Object&>(relationA));
  return *this;
}

est_GaussianKernel& est_GaussianKernel::operator=(const est_GaussianKernel& kernelA) {
  sigma(kernelA.sigmaE);
  return *this;
}

void est_GaussianKernel::sigma(float sigmaA) {
  // A sigma of 0 or NaN, or one so small that its square underflows to 0, gives no finite value
  // here. The test comes before either field is stored, so a refused sigma leaves the kernel as it
  // was.
  const float inverseL = 1.0f / (sigmaA * sigmaA);
  if (!std::isfinite(inverseL)) {
    throw ert_RangeError("void est_GaussianKernel::sigma( float sigmaA ): sigma %g has no "
                         "finite inverse square", static_cast<double>(sigmaA));
  }
  sigmaE = sigmaA;
  inverseE = inverseL;
}

esm_OutStream& est_GaussianKernel::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, gaussianKernelVersionE);
  evc_writeField(outA, "sigma = ", sigmaE);
  return outA;
}

esm_InStream& est_GaussianKernel::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, gaussianKernelVersionE);
  // Read into a local so that sigma() can check it and derive the inverse before the kernel
  // changes.
  float sigmaL = 0.0f;
  evc_readField(inA, "sigma =", sigmaL);
  sigma(sigmaL);
  return inA;
}

float est_GaussianKernel::relation(const ets_FloatVec& aA, const ets_FloatVec& bA) const {
  if (bA.sizeE < aA.sizeE) {
    throw ert_Error("float est_GaussianKernel::relation( const ets_FloatVec& aA, const "
                    "ets_FloatVec& bA ) const: bA has %i elements, aA %i", bA.sizeE, aA.sizeE);
  }
  long double distanceL = 0;
  for (int32 i = 0; i < aA.sizeE; ++i) {
    const long double differenceL = static_cast<long double>(aA.dataE[i]) - bA.dataE[i];
    distanceL += differenceL * differenceL;
  }
  // Position in the table, eight steps per unit of distance over squared sigma: distance 0.5625
  // with sigma 3 gives 0.0625 and so uL = 0.5.
  const float uL = static_cast<float>(8.0L * inverseE * distanceL);
  // Also catches an infinite or undefined distance before the index is taken.
  if (!(uL < gaussianKernelTableSizeE - 1)) return 0.0f;
  // Taking off just under one half turns rounding into a floor, so 0.5 gives index 0. A value
  // barely below a whole number can still round up, which leaves a tiny negative fraction or,
  // close to 79, the index refused next.
  const int16 indexL = static_cast<int16>(std::nearbyint(uL - 0.49999f));
  if (indexL + 1 >= gaussianKernelTableSizeE) return 0.0f;
  const float fractionL = uL - indexL;
  // For uL = 0.5 this is the mean of the first two entries, (1 + 0.882497) / 2 = 0.9412485.
  return gaussianKernelTableE[indexL] * (1.0f - fractionL) +
         gaussianKernelTableE[indexL + 1] * fractionL;
}
