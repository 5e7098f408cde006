/*
 * Converts vectors between Cartesian and hyperspherical coordinates, with toPolarE choosing the
 * direction. Towards polar, one forward pass derives the angles from squared elements and a
 * running factor; the last slot first carries the sign of the last element and then receives the
 * radius. The way back multiplies the radius by a running product of cosines. Reading fills a
 * temporary, so a failed read leaves the map as it was.
 */
#include "tarsel_legacy/modules/featurespace/vfs_polarmap.h"

#include <cmath>
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

const ebs_ClassId& vfs_PolarMap::staticClassId() { return vfs_classIdArr[0x03]; }

ebs_Object& vfs_PolarMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_PolarMap>(
      objectA, "ebs_Object& vfs_PolarMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_VectorMap& vfs_PolarMap::operator=(const ets_VectorMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfs_PolarMap& vfs_PolarMap::operator=(const vfs_PolarMap& mapA) {
  if (&mapA == this) return *this;
  toPolarE = mapA.toPolarE;
  return *this;
}

esm_OutStream& vfs_PolarMap::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "to polar = ", toPolarE);
  return outA;
}

esm_InStream& vfs_PolarMap::read(esm_InStream& inA) {
  vfs_PolarMap readL;
  readL = *this;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "to polar =", readL.toPolarE);
  operator=(readL);
  return inA;
}

const ets_VectorMap& vfs_PolarMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  if (vfs_mapInPlace(*this, inVecA, outVecA)) return *this;
  constexpr const char* signatureL =
      "const ets_VectorMap& vfs_PolarMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) const";
  constexpr long double piL = 3.141592653589793;
  const int32 nL = inVecA.sizeE;
  const float* inL = inVecA.dataE;
  if (toPolarE) {
    long double squareL = 0.0L;
    for (int32 i = 0; i < nL; ++i) squareL += static_cast<long double>(inL[i]) * inL[i];
    // This comes before the length test, so an empty vector or a single zero is copied instead of
    // refused; it also keeps squareL from dividing by zero below.
    if (squareL == 0.0L) {
      outVecA = inVecA;
      return *this;
    }
    // Fewer than two elements are left open: the angle before the last
    // would lie before the output's first element.
    if (nL < 2) throw ert_Error("%s:\ninput vector too small", signatureL);
    outVecA.size(nL);
    float* outL = outVecA.dataE;
    // factorL is 1 over the product of the squared cosines so far, which makes hL the squared sine
    // of the current angle. For (0, 3, 4) the shares are 0, 0.36 and 0.64: the factor stays 1, the
    // second angle is asin(0.6), and the factor becomes 1 / 0.64.
    long double factorL = 1.0L;
    for (int32 i = 0; i < nL; ++i) {
      const long double signL = inL[i] >= 0.0f ? 1.0L : -1.0L;
      const long double shareL = static_cast<long double>(inL[i]) * inL[i] / squareL;
      const long double productL = factorL * shareL;
      // Capping at 1 keeps rounding from handing asin an argument above 1.
      const long double hL = productL < 1.0L ? static_cast<float>(productL) : 1.0L;
      if (hL < 1.0L) {
        if (shareL != 0.0L) factorL = hL / (shareL * (1.0L - hL));
      } else {
        // No radius is left for later elements, so their angles become zero.
        factorL = 0.0L;
      }
      outL[i] = static_cast<float>(signL * std::asin(std::sqrt(hL)));
    }
    // asin stays within a quarter turn, where cosines are not negative, so a negative last element
    // must be encoded in the angle before it. For (3, -4), 0.6435 becomes 2.498: its sine is still
    // 0.6, its cosine now -0.8.
    if (outL[nL - 1] < 0.0f) {
      const long double angleL = outL[nL - 2];
      outL[nL - 2] = static_cast<float>(angleL >= 0.0L ? piL - angleL : -piL - angleL);
    }
    outL[nL - 1] = static_cast<float>(std::sqrt(squareL));
    return *this;
  }
  // An empty input is left open: it has no radius to read.
  if (nL < 1) throw ert_Error("%s:\ninput vector too small", signatureL);
  outVecA.size(nL);
  float* outL = outVecA.dataE;
  const long double radiusL = inL[nL - 1];
  long double productL = 1.0L;
  // For (0.6435, 5) this gives 5 · 0.6 = 3 and leaves a product of 0.8, hence 4 in the last slot.
  // A single element skips the loop and comes back unchanged.
  for (int32 i = 0; i < nL - 1; ++i) {
    outL[i] = static_cast<float>(radiusL * productL * std::sin(static_cast<long double>(inL[i])));
    productL *= std::cos(static_cast<long double>(inL[i]));
  }
  outL[nL - 1] = static_cast<float>(radiusL * productL);
  return *this;
}
