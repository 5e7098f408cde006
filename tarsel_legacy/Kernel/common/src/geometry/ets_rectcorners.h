// What the float and the integer rectangle share: the corners' stored form
// ("vecMin = ( x, y ) vecMax = ( x, y ) " in text) and the intersection.
#ifndef TARSEL_GEOMETRY_ETS_RECTCORNERS_H_
#define TARSEL_GEOMETRY_ETS_RECTCORNERS_H_

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

template <class Vec>
void ets_writeRectCorners(esm_OutStream& outA, const Vec& vecMinA, const Vec& vecMaxA) {
  if (outA.ascii()) outA.write("vecMin = ");
  vecMinA.write(outA);
  if (outA.ascii()) outA.write(" vecMax = ");
  vecMaxA.write(outA);
  if (outA.ascii()) outA.write(" ");
}

template <class Vec>
void ets_readRectCorners(esm_InStream& inA, Vec& vecMinA, Vec& vecMaxA) {
  if (inA.ascii()) inA.check("vecMin = ");
  vecMinA.read(inA);
  if (inA.ascii()) inA.check("vecMax = ");
  vecMaxA.read(inA);
}

// The larger minima, and maxima no smaller than them; the outputs may be
// the inputs.
template <class Vec>
void ets_rectIntersection(const Vec& aMinA, const Vec& aMaxA, const Vec& bMinA, const Vec& bMaxA,
                          Vec& minA, Vec& maxA) {
  auto xMinL = std::max(aMinA.xE, bMinA.xE);
  auto yMinL = std::max(aMinA.yE, bMinA.yE);
  auto xMaxL = std::max(xMinL, std::min(aMaxA.xE, bMaxA.xE));
  auto yMaxL = std::max(yMinL, std::min(aMaxA.yE, bMaxA.yE));
  minA.xE = xMinL;
  minA.yE = yMinL;
  maxA.xE = xMaxL;
  maxA.yE = yMaxL;
}

#endif  // TARSEL_GEOMETRY_ETS_RECTCORNERS_H_
