/*
 * Bounds, rescales and maps arrays of 2D points in single passes. The rescaling and the mapping
 * may write over their own input, which works because a point's old coordinates are read before
 * its new ones are stored. Mapping takes a direct loop for the two known classes and a virtual
 * call per point for other maps.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dpoints.h"

#include <limits>
#include <typeinfo>

#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap2d.h"

ets_FloatRect ets_pointsBoundingRect(const ert_TmplArr<ets_Float2DVec>& pointsA) {
  constexpr float largestL = std::numeric_limits<float>::max();
  ets_FloatRect rectL(largestL, largestL, -largestL, -largestL);
  for (int32 i = 0; i < pointsA.sizeE; ++i) {
    const ets_Float2DVec& pointL = pointsA.dataE[i];
    // Four separate tests without else, because the first point has to set both the minimum and
    // the maximum. A NaN coordinate fails its comparisons and is passed over.
    if (pointL.xE < rectL.vecMinE.xE) rectL.vecMinE.xE = pointL.xE;
    if (pointL.yE < rectL.vecMinE.yE) rectL.vecMinE.yE = pointL.yE;
    if (pointL.xE > rectL.vecMaxE.xE) rectL.vecMaxE.xE = pointL.xE;
    if (pointL.yE > rectL.vecMaxE.yE) rectL.vecMaxE.yE = pointL.yE;
  }
  return rectL;
}

void ets_rescalePoints(const ert_TmplArr<ets_Float2DVec>& sourceA, const ets_FloatRect& sectionA,
                       float widthA, float heightA, ert_TmplArr<ets_Float2DVec>& outA) {
  const ets_Float2DVec minL = sectionA.vecMinE;
  // The section needs a width and height other than 0. For a section from (10, 20) to (30, 60) and
  // a 4 × 8 grid both scales are 0.2, and (20, 40) goes to (2, 4).
  float scaleXL = widthA / (sectionA.vecMaxE.xE - minL.xE);
  float scaleYL = heightA / (sectionA.vecMaxE.yE - minL.yE);
  outA.size(sourceA.sizeE);
  for (int32 i = 0; i < outA.sizeE; ++i) {
    const ets_Float2DVec pointL = sourceA.dataE[i];
    outA.dataE[i] =
        ets_Float2DVec(scaleXL * (pointL.xE - minL.xE), scaleYL * (pointL.yE - minL.yE));
  }
}

void ets_mapPoints(const ets_VectorMap2D& mapA, ert_TmplArr<ets_Float2DVec>& pointsA) {
  // The affine maps and matrices themselves (no class derived from them)
  // are applied in one loop over the coordinates, with the arithmetic of
  // their map().
  const std::type_info& typeL = typeid(mapA);
  // typeid compares the exact class, so a derived class that overrides map() still gets its own
  // version in the last loop.
  if (typeL == typeid(ets_Float2DAlt) || typeL == typeid(ets_Float2DMat)) {
    const bool affineL = typeL == typeid(ets_Float2DAlt);
    const ets_Float2DMat& matL = affineL ? static_cast<const ets_Float2DAlt&>(mapA).matE
                                         : static_cast<const ets_Float2DMat&>(mapA);
    const ets_Float2DVec shiftL =
        affineL ? static_cast<const ets_Float2DAlt&>(mapA).vecE : ets_Float2DVec(0, 0);
    const float a11L = matL.a11E, a12L = matL.a12E, a21L = matL.a21E, a22L = matL.a22E;
    ets_Float2DVec* pointL = pointsA.dataE;
    for (int32 i = 0; i < pointsA.sizeE; ++i, ++pointL) {
      const float xL = pointL->xE;
      const float yL = pointL->yE;
      float newXL = a11L * xL + a12L * yL;
      float newYL = a21L * xL + a22L * yL;
      // Adding a zero shift for a plain matrix would turn a -0 into +0, unlike its map().
      if (affineL) {
        newXL += shiftL.xE;
        newYL += shiftL.yE;
      }
      pointL->xE = newXL;
      pointL->yE = newYL;
    }
    return;
  }
  // Input and output are one vector, so map() must allow that.
  for (int32 i = 0; i < pointsA.sizeE; ++i) mapA.map(pointsA.dataE[i], pointsA.dataE[i]);
}
