/*
 * Extends a 2D cluster with one radius per point, held in radiusArrE at the point's index. The
 * overrides let ege_Cluster2D handle the points and carry the radii along: resizing and appending
 * extend both arrays, and the geometric operations multiply the radii by a single factor, since a
 * ball stays a circle. Reading refuses data whose two counts differ, because copying and painting
 * index the radii by point without a check.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_ballcluster2d.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphicsptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_numarrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_versionline.h"

namespace {

constexpr int32 ballCluster2DVersion = 100;

// Gives null for a cluster that has no radii, which lets callers accept either kind and treat the
// radii as optional.
const ege_BallCluster2D* ballCluster2DOf(const ege_Cluster2D& clusterA) {
  return clusterA.classId().isDerivedFrom(ege_BallCluster2D::staticClassId())
             ? dynamic_cast<const ege_BallCluster2D*>(&clusterA)
             : nullptr;
}

}  // namespace

const ebs_ClassId& ege_BallCluster2D::staticClassId() { return ege_classIdArr[0x04]; }

ebs_Object& ege_BallCluster2D::operator=(const ebs_Object& objectA) {
  // Any 2D cluster (a ball cluster with its radii); the refusal names this
  // class.
  ebs_assignOneOf<ege_Cluster2D>(
      objectA, "ebs_Object& ege_BallCluster2D::operator=( const ebs_Object& objectA ): ",
      staticClassId(), [this](const ege_Cluster2D& clusterA) { operator=(clusterA); });
  return *this;
}

ege_BallCluster2D& ege_BallCluster2D::operator=(const ege_Cluster2D& clusterA) {
  if (const ege_BallCluster2D* ballL = ballCluster2DOf(clusterA)) {
    if (ballL == this) return *this;
    radiusArrE = ballL->radiusArrE;
  }
  // The qualified call matters: an unqualified one would select this same function again.
  ege_Cluster2D::operator=(clusterA);
  return *this;
}

esm_OutStream& ege_BallCluster2D::write(esm_OutStream& outA) const {
  ege_Cluster2D::write(outA);
  // The version line and radii follow the cluster's own data, and read takes them in this order.
  // The label and line end belong to the text form only.
  ege_writeVersionLine(outA, "ege_BallCluster2D version", ballCluster2DVersion);
  if (outA.ascii()) outA.write("radius arr = ");
  radiusArrE.write(outA);
  if (outA.ascii()) outA.write("\n");
  return outA;
}

esm_InStream& ege_BallCluster2D::read(esm_InStream& inA) {
  free();
  ege_Cluster2D::read(inA);
  ege_readVersionLine(inA, "ege_BallCluster2D version", ballCluster2DVersion, staticClassId());
  if (inA.ascii()) inA.check("radius arr =");
  radiusArrE.read(inA);
  // One radius per point: a stored radius arr of another size is refused,
  // where it could be kept, since every operation reads a radius by its
  // point's index and would read past a shorter arr.
  if (radiusArrE.sizeE != sizeE) {
    // Both counts are saved before free() drops the arrays, as the message needs them: 2 radii for
    // 3 points reports 2 and 3.
    const int32 radiiL = radiusArrE.sizeE;
    const int32 pointsL = sizeE;
    free();
    throw ert_Error(
        "esm_InStream& ege_BallCluster2D::read( esm_InStream& inA ): radius arr has %i "
        "elements for %i points",
        radiiL, pointsL);
  }
  return inA;
}

void ege_BallCluster2D::free() {
  ege_Cluster2D::free();
  radiusArrE.free();
}

// When the radii need more storage, all of them are reset to 0, the earlier ones included.
// Otherwise only the count changes and the stored values stay: with room for 4, size(3) keeps the
// first three radii, while size(6) zeroes all six.
void ege_BallCluster2D::size(int32 sizeA) {
  ege_Cluster2D::size(sizeA);
  if (radiusArrE.allocatedSizeE < sizeA) {
    radiusArrE.ert_TmplArr<float>::size(sizeA, false);
    for (int32 i = 0; i < sizeA; ++i) radiusArrE.dataE[i] = 0;
  } else {
    radiusArrE.sizeE = sizeA;
  }
}

// The new point starts with radius 0, which keeps the radii in step with the points.
void ege_BallCluster2D::append(const ets_Float2DVec& vecA) {
  ege_Cluster2D::append(vecA);
  radiusArrE.exactSizeE = false;
  ebs_appendElement<float>(radiusArrE, 0.0f);
}

void ege_BallCluster2D::append(const ege_Cluster2D& clusterA) {
  // |clusterA| may be this cluster: its counts and radii are taken first.
  const int32 countL = clusterA.sizeE;
  const ege_BallCluster2D* ballL = ballCluster2DOf(clusterA);
  ets_FloatVec radiiL;
  if (ballL != nullptr) radiiL = ballL->radiusArrE;
  // The points are copied because appending may move this cluster's storage while it is also the
  // source.
  ege_Cluster2D copyL;
  copyL.ege_Cluster2D::operator=(clusterA);
  const int32 firstL = sizeE;
  for (int32 i = 0; i < countL; ++i) append(ets_Float2DVec(copyL.dataE[i]));
  // The appended points have radius 0 so far, and a plain cluster leaves them so. For a ball
  // cluster appended to 2 existing points, radius 0 of the source goes to index 2, radius 1 to
  // index 3.
  for (int32 i = 0; ballL != nullptr && i < countL && i < radiiL.sizeE; ++i) {
    radiusArrE.dataE[firstL + i] = radiiL.dataE[i];
  }
}

// Copies the point and, from a ball cluster, its radius; a plain source leaves the radius at iA as
// it was. Neither index is checked here.
void ege_BallCluster2D::copyVec(int32 iA, const ege_Cluster2D& otherA, int32 jA) {
  ege_Cluster2D::copyVec(iA, otherA, jA);
  if (const ege_BallCluster2D* ballL = ballCluster2DOf(otherA)) {
    radiusArrE.dataE[iA] = ballL->radiusArrE.dataE[jA];
  }
}

void ege_BallCluster2D::scaleRadii(float factorA) {
  for (int32 i = 0; i < radiusArrE.sizeE; ++i) radiusArrE.dataE[i] *= factorA;
}

void ege_BallCluster2D::scale(float factorA, const ets_Float2DVec& centerA) {
  scaleRadii(factorA);
  ege_Cluster2D::scale(factorA, centerA);
}

void ege_BallCluster2D::scale(float factorA) { scale(factorA, center()); }

void ege_BallCluster2D::rescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA,
                                float tgtWidthA, float tgtHeightA) {
  // The factor is the mean of the horizontal and vertical ratios: a 100 by 50 section mapped to
  // 200 by 150 gives (2 + 3) / 2 = 2.5. Both section extents divide, so neither may be zero.
  scaleRadii((tgtWidthA / (sectionA.xMax() - sectionA.xMin()) +
              tgtHeightA / (sectionA.yMax() - sectionA.yMin())) *
             0.5f);
  ege_Cluster2D::rescale(object2DA, sectionA, tgtWidthA, tgtHeightA);
  // The points come from |object2DA|: one radius per point again.
  if (radiusArrE.sizeE != sizeE) size(sizeE);
}

void ege_BallCluster2D::invRescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA,
                                   float srcWidthA, float srcHeightA) {
  // Averages the inverse ratios: for 100 by 50 and 200 by 150 this is (0.5 + 0.333) / 2, about
  // 0.417. It undoes the factor of rescale exactly only when both ratios are equal.
  scaleRadii(((sectionA.xMax() - sectionA.xMin()) / srcWidthA +
              (sectionA.yMax() - sectionA.yMin()) / srcHeightA) *
             0.5f);
  ege_Cluster2D::invRescale(object2DA, sectionA, srcWidthA, srcHeightA);
}

void ege_BallCluster2D::map(const ets_VectorMap2D& mapA) {
  // A reflection has a negative determinant: areas scale by its magnitude,
  // where the root of the determinant itself would leave every radius not a
  // number after a mirror map.
  float factorL = 1;
  // Only affine maps and matrices change the radii. A matrix that scales by 2 and 8 has
  // determinant 16, so a radius of 3 becomes 12, which keeps the ball's area in proportion. Other
  // maps, chains included, leave the factor at 1.
  if (mapA.classId().isDerivedFrom(ets_Float2DAlt::staticClassId())) {
    factorL = std::sqrt(std::fabs(dynamic_cast<const ets_Float2DAlt&>(mapA).matE.det()));
  } else if (mapA.classId().isDerivedFrom(ets_Float2DMat::staticClassId())) {
    factorL = std::sqrt(std::fabs(dynamic_cast<const ets_Float2DMat&>(mapA).det()));
  }
  scaleRadii(factorL);
  ege_Cluster2D::map(mapA);
}

void ege_BallCluster2D::paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  // The colour is set on a clone so that the caller's drawing target keeps its own.
  egr_GraphicsPtr copyL(graphicsA.clone());
  if (!copyL) {
    throw ert_Error(
        "void ege_BallCluster2D::paint( egr_Graphics& graphicsA, int32 xA, int32 yA ) const: "
        "no copy of the drawing target");
  }
  copyL->setColor(0, 255, 0);
  for (int32 i = 0; i < sizeE; ++i) {
    const ets_Float2DVec& pointL = dataE[i];
    // Centres are rounded to the nearest pixel, halves upwards (2.5 to 3, -2.5 to -2), and radii
    // are cut to whole pixels (3.9 to 3). The offset is added in double, so the sum cannot
    // overflow an int32 before the conversion.
    copyL->drawCircle(ebs_saturatingCast<int32>(xA + std::floor(pointL.xE + 0.5)),
                      ebs_saturatingCast<int32>(yA + std::floor(pointL.yE + 0.5)),
                      ebs_saturatingCast<int32>(std::trunc(radiusArrE.dataE[i])));
  }
}
