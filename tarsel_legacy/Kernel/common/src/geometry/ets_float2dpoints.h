// Operations on arrays of 2D points that the vector arrays, the polygons
// and the clusters share.
#ifndef TARSEL_GEOMETRY_ETS_FLOAT2DPOINTS_H_
#define TARSEL_GEOMETRY_ETS_FLOAT2DPOINTS_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"

class ets_FloatRect;
class ets_VectorMap2D;

// (min x, min y, max x, max y) over the points, the running minima starting
// at the largest float and the maxima at its negative (so no points give
// that inverted rectangle).
ets_FloatRect ets_pointsBoundingRect(const ert_TmplArr<ets_Float2DVec>& pointsA);
// |outA| becomes the points of |sourceA| expressed in a |widthA| ×
// |heightA| grid laid over |sectionA|; |outA| may be |sourceA|.
void ets_rescalePoints(const ert_TmplArr<ets_Float2DVec>& sourceA, const ets_FloatRect& sectionA,
                       float widthA, float heightA, ert_TmplArr<ets_Float2DVec>& outA);
// Every point replaced by its image.
void ets_mapPoints(const ets_VectorMap2D& mapA, ert_TmplArr<ets_Float2DVec>& pointsA);

#endif  // TARSEL_GEOMETRY_ETS_FLOAT2DPOINTS_H_
