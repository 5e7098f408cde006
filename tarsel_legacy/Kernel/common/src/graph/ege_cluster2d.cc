/*
 * Stores, transforms, draws and fits a growable array of 2D points. Methods that set a new point
 * count mostly go through the virtual size(), so a derived class with extra data per point can
 * keep it in step. Most transforms work in place, while rescaling takes its points from a source
 * cluster that is checked at run time. The fit pairs the points of two clusters by index, moves
 * both to their centres, and derives the requested kind of map from sums of coordinate products.
 * Reading and writing must handle class header, version and points in the same order.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphicsptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_elemarrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_numarrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dpoints.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_isequal.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster3d.h"

namespace {

// Hundredths: 100 is stored in text as "1.00".
constexpr int32 cluster2DVersion = 100;

// A point count that fits the array, else the array's allocation error.
int32 cluster2DCount(int64 countA, const char* signatureA) {
  // The count arrives in 64 bits so that it can be tested before it is narrowed. A grid of 50000
  // by 50000 has 2500000000 points, more than the int32 limit of 2147483647.
  if (countA > INT32_MAX) ert_throwAllocationError(signatureA, countA, sizeof(ets_Float2DVec));
  return static_cast<int32>(countA);
}

// The estimation's test for a value that is as good as zero.
bool cluster2DNearlyZero(float valueA) { return ets_isAbsLess(valueA, 1e-20f); }

// The cosine and sine magnitudes of the angle whose terms are |aA| (the
// cosine's) and |bA| (the sine's).
void cluster2DAngleTerms(float aA, float bA, float& cosA, float& sinA) {
  // A cosine term near zero means a quarter turn, and dividing by it would overflow.
  if (cluster2DNearlyZero(aA)) {
    cosA = 0;
    sinA = 1;
    return;
  }
  // The ratio is the tangent, and cos = 1 / sqrt(tan^2 + 1). Terms 3 and 4 give 0.6 and 0.8.
  // Squaring loses the signs, so the caller has to try the sign combinations.
  float ratioL = bA / aA;
  cosA = std::sqrt(1.0f / (ratioL * ratioL + 1.0f));
  sinA = std::sqrt(1.0f - cosA * cosA);
}

// A candidate rotation or reflection of the estimation and its value.
struct cluster2DCandidate {
  float valueE;
  ets_Float2DMat matE;
};

// The first of the first |countA| candidates with the largest value; the
// first one when none exceeds the largest negative float.
template <size_t N>
const ets_Float2DMat& cluster2DBest(const cluster2DCandidate (&candidatesA)[N], size_t countA) {
  float bestValueL = -std::numeric_limits<float>::max();
  const ets_Float2DMat* bestL = &candidatesA[0].matE;
  for (size_t i = 0; i < countA && i < N; ++i) {
    // The strict comparison lets the earlier candidate win a tie. A NaN value compares false and
    // is passed over.
    if (candidatesA[i].valueE > bestValueL) {
      bestValueL = candidatesA[i].valueE;
      bestL = &candidatesA[i].matE;
    }
  }
  return *bestL;
}

// The mean of each |countA| points (see ege_Cluster2D::center), both in one
// pass; each sum runs in the points' order, as center() adds them.
void cluster2DCenters(const ets_Float2DVec* pointsA, const ets_Float2DVec* othersA, int32 countA,
                      ets_Float2DVec& centerA, ets_Float2DVec& otherCenterA) {
  // The wider sums lose less when many floats are added. The count must be above 0 because of the
  // division below; alt() returns early for empty clusters.
  long double xL = 0, yL = 0, otherXL = 0, otherYL = 0;
  for (int32 i = 0; i < countA; ++i) {
    xL += pointsA[i].xE;
    yL += pointsA[i].yE;
    otherXL += othersA[i].xE;
    otherYL += othersA[i].yE;
  }
  long double inverseL = 1.0L / countA;
  centerA = ets_Float2DVec(static_cast<float>(xL * inverseL), static_cast<float>(yL * inverseL));
  otherCenterA = ets_Float2DVec(static_cast<float>(otherXL * inverseL),
                                static_cast<float>(otherYL * inverseL));
}

// sum |map(p_i) - q_i|^2.
float cluster2DError(const ets_Float2DAlt& altA, const ege_Cluster2D& fromA,
                     const ege_Cluster2D& toA) {
  float sumL = 0;
  // Points are paired by index, so both clusters need the same size, which alt() has checked.
  for (int32 i = 0; i < fromA.sizeE; ++i) sumL += (altA * fromA[i] - toA[i]).sqrNorm();
  return sumL;
}

}  // namespace

const ebs_ClassId& ege_Cluster2D::staticClassId() { return ege_classIdArr[0x02]; }

ege_Cluster2D::ege_Cluster2D(const ege_Cluster3D& clusterA) {
  // The cast selects the overload for general objects, whose 3D branch keeps x and y and drops z.
  operator=(static_cast<const ebs_Object&>(clusterA));
}

ebs_Object& ege_Cluster2D::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<ege_Cluster2D, ege_Cluster3D>(
      objectA, "ebs_Object& ege_Cluster2D::operator=( const ebs_Object& objectA ): ",
      staticClassId(), [this](const auto& sourceA) {
        using Source = std::decay_t<decltype(sourceA)>;
        // The lambda is compiled once for each source type. The compile-time test keeps the call
        // of xy() away from 2D points, and the 2D branch reuses the plain cluster assignment.
        if constexpr (std::is_same_v<Source, ege_Cluster2D>) {
          operator=(sourceA);
        } else {
          size(sourceA.sizeE);
          for (int32 i = 0; i < sizeE; ++i) dataE[i] = sourceA.dataE[i].xy();
        }
      });
  return *this;
}

ege_Cluster2D& ege_Cluster2D::operator=(const ege_Cluster2D& clusterA) {
  if (&clusterA == this) return *this;
  size(clusterA.sizeE);
  for (int32 i = 0; i < sizeE; ++i) dataE[i] = clusterA.dataE[i];
  return *this;
}

bool ege_Cluster2D::operator==(const ebs_Object& objectA) const {
  // A null result means the classes differ, which counts as unequal and not as an error. Points
  // are then compared in order, so the same points in another order are unequal.
  const ege_Cluster2D* clusterL = ebs_sameClass(objectA, *this);
  if (clusterL == nullptr || clusterL->sizeE != sizeE) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    if (!(dataE[i] == clusterL->dataE[i])) return false;
  }
  return true;
}

esm_OutStream& ege_Cluster2D::write(esm_OutStream& outA) const {
  // The header carries the name of the object's real class, so a derived cluster's record starts
  // with its own name. One point gives "ege_Cluster2D 1.00 size = 1", then "( 1, 2 )" on the next
  // line.
  ebs_Object::write(outA);
  ebs_Version(cluster2DVersion).write(outA);
  ebs_writeElemLines(outA, *this);
  return outA;
}

esm_InStream& ege_Cluster2D::read(esm_InStream& inA) {
  // The old points go first, so a failure in the header or version leaves an empty cluster and not
  // a stale one.
  free();
  ebs_Object::read(inA);
  ebs_Version storedL;
  storedL.read(inA);
  ebs_Version(cluster2DVersion).checkNewer(storedL, classId());
  ebs_readElemLines(inA, *this, "esm_InStream& ege_Cluster2D::read( esm_InStream& inA )",
                    "size = ");
  return inA;
}

ets_Float2DVec ege_Cluster2D::center() const {
  // Without this test the inverse of the count would be infinite and the result NaN.
  if (sizeE == 0) return {0, 0};
  long double xL = 0;
  long double yL = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    xL += dataE[i].xE;
    yL += dataE[i].yE;
  }
  long double inverseL = 1.0L / sizeE;
  return {static_cast<float>(xL * inverseL), static_cast<float>(yL * inverseL)};
}

ets_FloatRect ege_Cluster2D::boundingBox() const {
  if (sizeE == 0) return {0, 0, 0, 0};
  return ets_pointsBoundingRect(*this);
}

float ege_Cluster2D::rmsRadius() const {
  // A single point is its own centre, so its radius is 0. For (0, 0) and (2, 0) the centre is (1,
  // 0), the squared distances sum to 2, and the result is sqrt(2 / 2) = 1.
  if (sizeE < 2) return 0;
  ets_Float2DVec centerL = center();
  float sumL = 0;
  for (int32 i = 0; i < sizeE; ++i) sumL += (dataE[i] - centerL).sqrNorm();
  return std::sqrt(sumL / static_cast<float>(sizeE));
}

void ege_Cluster2D::translate(const ets_Float2DVec& vecA) {
  // A zero offset leaves its coordinate as it is (also a negative zero).
  if (vecA.xE != 0) {
    for (int32 i = 0; i < sizeE; ++i) dataE[i].xE += vecA.xE;
  }
  if (vecA.yE != 0) {
    for (int32 i = 0; i < sizeE; ++i) dataE[i].yE += vecA.yE;
  }
}

void ege_Cluster2D::scale(float factorA, const ets_Float2DVec& centerA) {
  for (int32 i = 0; i < sizeE; ++i) {
    ets_Float2DVec& pointL = dataE[i];
    // A factor of 2 about (1, 1) sends (3, 0) to (5, -1). A negative factor also mirrors the point
    // through the centre.
    pointL.xE = centerA.xE + factorA * (pointL.xE - centerA.xE);
    pointL.yE = centerA.yE + factorA * (pointL.yE - centerA.yE);
  }
}

void ege_Cluster2D::rotate(float angleA, const ets_Float2DVec& centerA) {
  float cosL = std::cos(angleA);
  float sinL = std::sin(angleA);
  for (int32 i = 0; i < sizeE; ++i) {
    ets_Float2DVec& pointL = dataE[i];
    // Both offsets are taken before either coordinate is written, since the new y needs the old x.
    // The angle is in radians; a quarter turn about the origin takes (1, 0) to (0, 1) up to
    // rounding.
    float dxL = pointL.xE - centerA.xE;
    float dyL = pointL.yE - centerA.yE;
    pointL.xE = centerA.xE + cosL * dxL - sinL * dyL;
    pointL.yE = centerA.yE + sinL * dxL + cosL * dyL;
  }
}

const ege_Cluster2D& ege_Cluster2D::rescaleSource(const ege_Object2D& object2DA,
                                                  const char* signatureA) {
  // The class id is tested before the cast, and failing either one leads to the same error. The
  // caller passes its own signature so that the message names the method that was called.
  const ege_Cluster2D* clusterL = object2DA.classId().isDerivedFrom(staticClassId())
                                      ? dynamic_cast<const ege_Cluster2D*>(&object2DA)
                                      : nullptr;
  if (clusterL == nullptr) {
    throw ert_Error("%s: object2DA '%s' is not an ege_Cluster2D ", signatureA,
                    object2DA.classId().nameE);
  }
  return *clusterL;
}

void ege_Cluster2D::rescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA,
                            float tgtWidthA, float tgtHeightA) {
  const ege_Cluster2D& sourceL = rescaleSource(
      object2DA,
      "ege_Cluster2D::rescale( const ege_Object2D& object2DA, const ets_FloatRect& sectionA, "
      "int32 tgtWidthA, int32 tgtHeightA )");
  ets_rescalePoints(sourceL, sectionA, tgtWidthA, tgtHeightA, *this);
}

void ege_Cluster2D::invRescale(const ege_Object2D& object2DA, const ets_FloatRect& sectionA,
                               float srcWidthA, float srcHeightA) {
  const ege_Cluster2D& sourceL = rescaleSource(
      object2DA,
      "ege_Cluster2D::invRescale( const ege_Object2D& object2DA, const ets_FloatRect& sectionA, "
      "int32 srcWidthA, int32 srcHeightA )");
  const ets_Float2DVec minL = sectionA.vecMinE;
  // Source units per pixel of width and height, so neither may be zero. A section from (0, 0) to
  // (10, 20) with sizes 20 and 20 gives steps 0.5 and 1, and (4, 4) becomes (2, 4).
  float stepXL = (sectionA.vecMaxE.xE - minL.xE) / srcWidthA;
  float stepYL = (sectionA.vecMaxE.yE - minL.yE) / srcHeightA;
  size(sourceL.sizeE);
  for (int32 i = 0; i < sizeE; ++i) {
    // The point is copied before its slot is written, so the source may be this same cluster.
    const ets_Float2DVec pointL = sourceL.dataE[i];
    dataE[i] = ets_Float2DVec(minL.xE + stepXL * pointL.xE, minL.yE + stepYL * pointL.yE);
  }
}

void ege_Cluster2D::map(const ets_VectorMap2D& mapA) { ets_mapPoints(mapA, *this); }

// The false flag is for callers that refill the points. append() passes true, as its existing
// points must survive a reallocation.
void ege_Cluster2D::size(int32 sizeA) { ert_TmplArr<ets_Float2DVec>::size(sizeA, false); }

void ege_Cluster2D::append(const ets_Float2DVec& vecA) {
  // The flag is cleared only when the array is full, so an append that fits leaves it as it was.
  exactSizeE = sizeE == allocatedSizeE ? false : exactSizeE;
  ebs_appendElement<ets_Float2DVec>(*this, vecA);
}

void ege_Cluster2D::append(const ege_Cluster2D& clusterA) {
  // The count is fixed before anything is added, which lets a cluster be appended to itself.
  const int32 countL = clusterA.sizeE;
  if (static_cast<int64>(allocatedSizeE) < static_cast<int64>(sizeE) + countL) {
    const int32 sizeL = sizeE;
    // Makes room for all the new points in one step. The qualified call bypasses a derived size(),
    // and since it also raises sizeE to the total, the old count is put back for the appends below
    // to start from. Three points plus three with room for four reserve six and continue at index
    // 3.
    ert_TmplArr<ets_Float2DVec>::size(
        cluster2DCount(static_cast<int64>(sizeE) + countL,
                       "void ege_Cluster2D::append( const ege_Cluster2D& clusterA )"),
        true);
    sizeE = sizeL;
  }
  // Each point goes through the virtual single append, so a derived class adds its own data too.
  // The temporary copy keeps the argument apart from the array that is being changed.
  for (int32 i = 0; i < countL; ++i) append(ets_Float2DVec(clusterA.dataE[i]));
}

void ege_Cluster2D::grid(float x0A, float y0A, int32 nxA, int32 nyA, float stepA) {
  grid(x0A, y0A, nxA, nyA, stepA, stepA);
}

void ege_Cluster2D::grid(const ets_FloatRect& rectA, int32 nxA, int32 nyA) {
  // Dividing by one less than the count puts the last column on the far edge: width 10 with 5
  // columns gives step 2.5 and x = 0, 2.5, 5, 7.5, 10. A single column would divide by zero, so it
  // gets step 0 and sits at the minimum.
  float dxL = nxA > 1 ? (rectA.xMax() - rectA.xMin()) / static_cast<float>(nxA - 1) : 0.0f;
  float dyL = nyA > 1 ? (rectA.yMax() - rectA.yMin()) / static_cast<float>(nyA - 1) : 0.0f;
  grid(rectA.xMin(), rectA.yMin(), nxA, nyA, dxL, dyL);
}

void ege_Cluster2D::grid(float x0A, float y0A, int32 nxA, int32 nyA, float dxA, float dyA) {
  free();
  // No points for a count below 1 in either direction.
  const int64 countL = nxA > 0 && nyA > 0 ? static_cast<int64>(nxA) * nyA : 0;
  size(cluster2DCount(countL,
                      "void ege_Cluster2D::grid( float x0A, float y0A, int32 nxA, "
                      "int32 nyA, float dxA, float dyA )"));
  for (int32 i = 0; i < nyA && countL > 0; ++i) {
    for (int32 j = 0; j < nxA; ++j) {
      // Rows follow one another with x running fastest: with 3 columns, index 4 is column 1 of row
      // 1. Each position is computed from the origin, so rounding errors do not add up along a
      // row.
      dataE[j + i * nxA] =
          ets_Float2DVec(x0A + static_cast<float>(j) * dxA, y0A + static_cast<float>(i) * dyA);
    }
  }
}

void ege_Cluster2D::copyVec(int32 iA, const ege_Cluster2D& otherA, int32 jA) {
  // Neither index is checked here, so both must lie within their clusters.
  dataE[iA] = otherA.dataE[jA];
}

void ege_Cluster2D::paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  // The colour change goes to a copy, so the caller's drawing state is untouched. The pointer
  // releases the copy when the method ends or throws.
  egr_GraphicsPtr copyL(graphicsA.clone());
  if (!copyL) {
    throw ert_Error(
        "void ege_Cluster2D::paint( egr_Graphics& graphicsA, int32 xA, int32 yA ) const: no "
        "copy of the drawing target");
  }
  copyL->setColor(0, 255, 0);
  for (int32 i = 0; i < sizeE; ++i) {
    const ets_Float2DVec& pointL = dataE[i];
    // Halves round up: 2.5 becomes 3 and -2.5 becomes -2. The sum is a double and the cast clamps
    // it, so a far-off point lands on an int32 limit instead of overflowing.
    copyL->drawDot(ebs_saturatingCast<int32>(xA + std::floor(pointL.xE + 0.5)),
                   ebs_saturatingCast<int32>(yA + std::floor(pointL.yE + 0.5)), 2);
  }
}

ets_Float2DAlt ege_Cluster2D::alt(const ege_Cluster2D& clusterA, ets_AltType altTypeA) const {
  if (clusterA.sizeE != sizeE) {
    throw ert_Error(
        "ets_Float2DAlt ege_Cluster2D::alt( const ege_Cluster2D& clusterA, ets_AltType "
        "altTypeA ) const: clusterA.size() = '%i' differs from size() = '%i' ",
        clusterA.sizeE, sizeE);
  }
  const int32 nL = sizeE;
  ets_AltType typeL = altTypeA;
  // Too few points cannot fix the requested map, so a simpler one is used. The order matters: with
  // one point ets_LINEAR first becomes ets_RIGID here and then ets_TRANS below. The L2 types are
  // not reduced, as they handle coinciding points themselves.
  if (nL <= 2 && (typeL == ets_LINEAR || typeL == ets_RIGID_MIRROR)) typeL = ets_RIGID;
  if (nL <= 1 && (typeL == ets_TRANS_SCALE || typeL == ets_RIGID || typeL == ets_RIGID_MIRROR)) {
    typeL = ets_TRANS;
  }
  // The one result, filled in place on every path.
  ets_Float2DAlt altL;
  ets_Float2DMat& matL = altL.matE;
  matL.a11E = matL.a22E = 1;
  // Must precede the centres, which divide by the count. An empty pair gives the identity for any
  // type, even an unknown one.
  if (nL == 0 || typeL == ets_IDENTITY) return altL;

  ets_Float2DVec csL;
  ets_Float2DVec ctL;
  cluster2DCenters(dataE, clusterA.dataE, nL, csL, ctL);
  // The matrix (a11, a12, a21, a22) and the translation that carries the
  // centres onto each other.
  auto centredL = [&](float a11A, float a12A, float a21A, float a22A) {
    matL.a11E = a11A;
    matL.a12E = a12A;
    matL.a21E = a21A;
    matL.a22E = a22A;
    altL.vecE = ctL - matL * csL;
  };
  if (typeL == ets_TRANS) {
    altL.vecE = ctL - csL;
    return altL;
  }
  if (typeL == ets_LINEAR) {
    // The cross sums against q - cs (the source's centre): the same sums,
    // as the source points are centred.
    float pxxL = 0, pxyL = 0, pyyL = 0, cxxL = 0, cxyL = 0, cyxL = 0, cyyL = 0;
    for (int32 i = 0; i < nL; ++i) {
      const ets_Float2DVec pL = dataE[i] - csL;
      const ets_Float2DVec qL = clusterA.dataE[i] - csL;
      pxxL += pL.xE * pL.xE;
      pxyL += pL.xE * pL.yE;
      pyyL += pL.yE * pL.yE;
      cxxL += pL.xE * qL.xE;
      cxyL += pL.xE * qL.yE;
      cyxL += pL.yE * qL.xE;
      cyyL += pL.yE * qL.yE;
    }
    // Zero when the source points coincide or lie on one line. The matrix is then undetermined,
    // and only the shift between the centres is used. With pxx = pyy = 2, pxy = 0, cxx = 4 and the
    // target's y unchanged, the determinant is 4 and a11 = 2 * 4 / 4 = 2.
    const float detL = pxxL * pyyL - pxyL * pxyL;
    if (cluster2DNearlyZero(detL)) {
      centredL(1, 0, 0, 1);
    } else {
      centredL((pyyL * cxxL - pxyL * cyxL) / detL, (pxxL * cyxL - pxyL * cxxL) / detL,
               (pyyL * cxyL - pxyL * cyyL) / detL, (pxxL * cyyL - pxyL * cxyL) / detL);
    }
    return altL;
  }

  float sppL = 0, sqqL = 0, sxxL = 0, sxyL = 0, syxL = 0, syyL = 0;
  for (int32 i = 0; i < nL; ++i) {
    const ets_Float2DVec pL = dataE[i] - csL;
    const ets_Float2DVec qL = clusterA.dataE[i] - ctL;
    sppL += pL.sqrNorm();
    sqqL += qL.sqrNorm();
    sxxL += pL.xE * qL.xE;
    sxyL += pL.xE * qL.yE;
    syxL += pL.yE * qL.xE;
    syyL += pL.yE * qL.yE;
  }
  // A rotation by t fits with the value cos(t) * aL + sin(t) * bL, which is largest where tan(t) =
  // bL / aL.
  const float aL = sxxL + syyL;
  const float bL = sxyL - syxL;
  const bool flatL = cluster2DNearlyZero(sppL);
  // The scale is the ratio of the spreads, independent of the rotation: sums 2 and 8 give sqrt(4)
  // = 2. The L2 types instead get their scale from the least squares solution.
  const float spreadL = flatL ? std::sqrt(sqqL * 1e20f) : std::sqrt(sqqL / sppL);
  // A rotation or reflection |rotationA| with the scale of the spreads.
  auto scaledL = [&](const ets_Float2DMat& rotationA) {
    matL = rotationA * spreadL;
    altL.vecE = ctL - (rotationA * csL) * spreadL;
  };

  switch (typeL) {
    case ets_TRANS_SCALE:
      scaledL(ets_Float2DMat(1, 0, 0, 1));
      return altL;
    case ets_RIGID:
    case ets_RIGID_MIRROR: {
      float cosL = 0, sinL = 0;
      // Only magnitudes come back, so the right quadrant is found by comparing values. For aL = -3
      // and bL = 4 the terms are 0.6 and 0.8, and the third candidate wins with 1.8 + 3.2 = 5.
      cluster2DAngleTerms(aL, bL, cosL, sinL);
      float a2L = 0, b2L = 0, cosRL = 0, sinRL = 0;
      if (typeL == ets_RIGID_MIRROR) {
        a2L = syyL - sxxL;
        b2L = -(sxyL + syxL);
        cluster2DAngleTerms(a2L, b2L, cosRL, sinRL);
      }
      // The four rotations, then (ets_RIGID_MIRROR only) the four
      // reflections.
      const cluster2DCandidate candidatesL[] = {
          {cosL * aL + sinL * bL, {cosL, -sinL, sinL, cosL}},
          {cosL * aL - sinL * bL, {cosL, sinL, -sinL, cosL}},
          {-cosL * aL + sinL * bL, {-cosL, -sinL, sinL, -cosL}},
          {-cosL * aL - sinL * bL, {-cosL, sinL, -sinL, -cosL}},
          {cosRL * a2L + sinRL * b2L, {-cosRL, -sinRL, -sinRL, cosRL}},
          {cosRL * a2L - sinRL * b2L, {-cosRL, sinRL, sinRL, cosRL}},
          {-cosRL * a2L + sinRL * b2L, {cosRL, -sinRL, -sinRL, -cosRL}},
          {-cosRL * a2L - sinRL * b2L, {cosRL, sinRL, sinRL, -cosRL}},
      };
      // The limit of 4 or 8 relies on the rotations standing first in the table. A tie between a
      // rotation and a reflection therefore goes to the rotation.
      scaledL(cluster2DBest(candidatesL, typeL == ets_RIGID_MIRROR ? 8 : 4));
      return altL;
    }
    case ets_RIGID_L2:
      // Rotation and scale come out together. Source (1, 0), (-1, 0) and target (0, 2), (0, -2)
      // give sppL = 2, aL = 0, bL = 4 and the matrix (0, -2, 2, 0), a quarter turn with factor 2.
      if (!flatL) centredL(aL / sppL, -(bL / sppL), bL / sppL, aL / sppL);
      if (flatL) altL.vecE = ctL - csL;
      return altL;
    case ets_RIGID_MIRROR_L2: {
      ets_Float2DAlt rotatingL;
      rotatingL.matE = ets_Float2DMat(1, 0, 0, 1);
      if (!flatL) {
        centredL(aL / sppL, -(bL / sppL), bL / sppL, aL / sppL);
        // The rotation must be saved here, because the next call overwrites altL with the best
        // reflection.
        rotatingL = altL;
        centredL((sxxL - syyL) / sppL, (sxyL + syxL) / sppL, (sxyL + syxL) / sppL,
                 -((sxxL - syyL) / sppL));
      } else {
        altL.vecE = ctL - csL;
        rotatingL = altL;
      }
      // Equal errors keep the reflection.
      if (cluster2DError(altL, *this, clusterA) > cluster2DError(rotatingL, *this, clusterA)) {
        altL = rotatingL;
      }
      return altL;
    }
    default:
      break;
  }
  // The named string keeps the text alive while the error message is built from its pointer. The
  // type shown is the one left after the reductions above.
  ebs_String nameL = ets_string(typeL);
  throw ert_Error(
      "ets_Float2DAlt ege_Cluster2D::alt( const ege_Cluster2D& clusterA, ets_AltType "
      "altTypeA ) const: altType '%s' is not handled",
      nameL.cStr());
}

void ets_VectorMap2D::map(const ege_Cluster2D& inA, ege_Cluster2D& outA) const {
  // The output takes the input's count before its slots are written. Only points are mapped here;
  // data that a derived output keeps per point just follows the new size.
  outA.size(inA.size());
  for (int32 i = 0; i < inA.size(); ++i) map(inA[i], outA[i]);
}
