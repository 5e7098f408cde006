/*
 * Converts between pose angles in degrees and 3x3 matrices, with or without a scale, and fits such
 * a scaled rotation to matching 3D and 2D points. Angle vectors hold tilt, pan and roll in that
 * order, followed by the scale where there is one. The public conversions check the convention and
 * then share one routine for each direction. The graph fit pairs nodes by id and leaves the
 * numerical work to the cluster fit. Small helpers cover node distance, node creation and patch
 * centres.
 */
#include "tarsel_legacy/modules/detector/vde_pose.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr double posePi = 3.14159265358979323846;
constexpr double poseDegToRad = 0.017453292519943295;
constexpr double poseRadToDeg = 57.29577951308232;
constexpr double poseEps = 1e-10;

// Must run before the two routines below, because they treat every value other than
// vde_EULER_ROLL_PAN_TILT as the second convention.
void poseCheckConvention(vde_EulerConvention conventionA, const char* signatureA) {
  if (conventionA != vde_EULER_ROLL_PAN_TILT && conventionA != vde_EULER_ROLL_TILT_PAN) {
    throw ert_Error("%s:\nunhandled convention '%i'", signatureA, static_cast<int>(conventionA));
  }
}

ets_Float3DMat poseRotation(double tiltA, double panA, double rollA, double scaleA,
                            vde_EulerConvention conventionA) {
  double t = tiltA * poseDegToRad;
  double p = panA * poseDegToRad;
  const double r = rollA * poseDegToRad;
  if (std::cos(t) < 0.0001) t *= 0.9999;
  // Keeps the pan off the exact quarter turn, where the cosine vanishes and tilt and roll can no
  // longer be told apart. The factor pushes it further to the side it is already on: 90 degrees
  // becomes about 89.991.
  if (std::fabs(std::cos(p)) < 0.0001) p *= std::cos(p) < 0 ? 1.0001 : 0.9999;
  const double ct = std::cos(t), st = std::sin(t), cp = std::cos(p), sp = std::sin(p);
  const double cr = std::cos(r), sr = std::sin(r);
  double m[9];
  // Acting on a point, the first form applies the tilt, then the pan, then the roll; the second
  // applies the pan before the tilt. The roll comes last in both.
  if (conventionA == vde_EULER_ROLL_PAN_TILT) {
    const double rowsL[9] = {cp * cr, st * sp * cr - ct * sr, -ct * sp * cr - st * sr,
                             cp * sr, st * sp * sr + ct * cr, st * cr - ct * sp * sr,
                             sp,      -st * cp,               ct * cp};
    for (int i = 0; i < 9; ++i) m[i] = rowsL[i];
  } else {
    const double rowsL[9] = {cp * cr - st * sp * sr, -ct * sr, -sp * cr - st * cp * sr,
                             cp * sr + st * sp * cr, ct * cr,  st * cp * cr - sp * sr,
                             ct * sp,                -st,      ct * cp};
    for (int i = 0; i < 9; ++i) m[i] = rowsL[i];
  }
  auto f = [&](int iA) { return static_cast<float>(scaleA * m[iA]); };
  return ets_Float3DMat(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8));
}

// Works on ratios of matrix entries, so a common positive scale cancels out as long as the entries
// stay clear of poseEps. That lets scaled matrices use it without being normalised first.
ets_Float3DVec poseAngles(const ets_Float3DMat& mA, vde_EulerConvention conventionA) {
  const double m00 = mA.a11E, m01 = mA.a12E, m02 = mA.a13E;
  const double m10 = mA.a21E, m11 = mA.a22E, m12 = mA.a23E;
  const double m20 = mA.a31E, m21 = mA.a32E, m22 = mA.a33E;
  double tilt = 0, pan = 0, roll = 0;
  if (conventionA == vde_EULER_ROLL_PAN_TILT) {
    const double n = m21 * m21 + m22 * m22;
    if (std::fabs(m22) > poseEps) {
      // The sign h keeps the tilt within 90 degrees either way and lets the pan take the full
      // circle. For tilt 0 and pan 120, m20 is 0.866 and m22 is -0.5, so h is -1 and atan2(0.866,
      // -0.5) gives back 120.
      const double h = m22 >= 0 ? 1.0 : -1.0;
      pan = std::atan2(m20, h * std::sqrt(n));
      tilt = std::atan2(-h * m21, h * m22);
      roll = std::atan2(h * m10, h * m00);
    } else if (n > poseEps) {
      pan = std::atan2(m20, std::sqrt(n));
      tilt = m21 < 0 ? posePi : -posePi;
      roll = std::atan2(m10, m00);
    } else {
      roll = std::atan2(-m01, m11);
      pan = m20 > 0 ? posePi : -posePi;
    }
  } else {
    const double n = m22 * m22 + m20 * m20;
    if (std::fabs(m22) > poseEps) {
      // Here the root is never negative, which limits the tilt to 90 degrees either way, while the
      // pan gets its full circle from the signs of m20 and m22.
      tilt = std::atan2(-m21, std::sqrt(n));
      pan = std::atan2(m20, m22);
      roll = std::atan2(-m01, m11);
    } else if (n > poseEps) {
      tilt = std::atan2(-m21, std::sqrt(n));
      pan = m20 > 0 ? posePi : -posePi;
      roll = std::atan2(-m01, m11);
    } else {
      tilt = m21 < 0 ? posePi : -posePi;
      roll = std::atan2(-m12, -m02);
    }
  }
  return ets_Float3DVec(static_cast<float>(tilt * poseRadToDeg),
                        static_cast<float>(pan * poseRadToDeg),
                        static_cast<float>(roll * poseRadToDeg));
}

}  // namespace

ets_Float3DMat vde_poseMat(const ets_Float3DVec& poseVecA, vde_EulerConvention conventionA) {
  poseCheckConvention(conventionA,
                      "ets_Float3DMat vde_poseMat( const ets_Float3DVec& poseVecA, "
                      "vde_EulerConvention conventionA )");
  return poseRotation(poseVecA.xE, poseVecA.yE, poseVecA.zE, 1.0, conventionA);
}

ets_Float3DVec vde_poseVec(const ets_Float3DMat& poseMatA, vde_EulerConvention conventionA) {
  poseCheckConvention(conventionA,
                      "ets_Float3DVec vde_poseVec( const ets_Float3DMat& poseMatA, "
                      "vde_EulerConvention conventionA )");
  return poseAngles(poseMatA, conventionA);
}

ets_Float3DMat vde_rigidMat(const ets_FloatVec& rigidVecA, vde_EulerConvention conventionA) {
  const char* signatureL =
      "ets_Float3DMat vde_rigidMat( const ets_FloatVec& rigidVecA, vde_EulerConvention "
      "conventionA )";
  // The four entries are read without further checks below. Entries past the fourth are ignored.
  if (rigidVecA.size() < 4) throw ert_Error("%s:\nrigidVecA.size() < 4", signatureL);
  poseCheckConvention(conventionA, signatureL);
  const float* v = rigidVecA.dataE;
  return poseRotation(v[0], v[1], v[2], v[3], conventionA);
}

ets_FloatVec vde_rigidVec(const ets_Float3DMat& rigidMatA, vde_EulerConvention conventionA) {
  poseCheckConvention(conventionA,
                      "ets_FloatVec vde_rigidVec( const ets_Float3DMat& rigidMatA, "
                      "vde_EulerConvention conventionA )");
  const ets_Float3DVec anglesL = poseAngles(rigidMatA, conventionA);
  ets_FloatVec resultL;
  resultL.size(4);
  resultL.dataE[0] = anglesL.xE;
  resultL.dataE[1] = anglesL.yE;
  resultL.dataE[2] = anglesL.zE;
  // The determinant of a scaled rotation is the cube of its scale, so 8 gives 2. The cube root
  // keeps the sign, and a mirroring matrix therefore gets a negative scale.
  resultL.dataE[3] = static_cast<float>(std::cbrt(static_cast<double>(rigidMatA.det())));
  return resultL;
}

// z is the scale that turns patch pixels into image pixels. Half the size is rounded down: x = 10,
// scale 2 and width 5 give 10 + 2 * 2 = 14.
ets_Float3DVec vde_centerOfUls(const ets_Float3DVec& ulsA, int32 patchWidthA, int32 patchHeightA) {
  return ets_Float3DVec(ulsA.xE + ulsA.zE * static_cast<float>(patchWidthA >> 1),
                        ulsA.yE + ulsA.zE * static_cast<float>(patchHeightA >> 1), ulsA.zE);
}

ets_FloatVec vde_poseFloatVec(const ets_Float3DVec& vecA) {
  ets_FloatVec resultL;
  resultL.size(3);
  resultL.dataE[0] = vecA.xE;
  resultL.dataE[1] = vecA.yE;
  resultL.dataE[2] = vecA.zE;
  return resultL;
}

ets_Float3DMat vde_inverse(const ets_Float3DMat& matA) { return matA.inverted(); }

// Measures in x and y only and answers -1 when either id is missing, so callers must test for a
// negative value. Equal ids give 0 if the node exists. The search goes on until both are seen, so
// an id repeated before that point counts with its later position.
float vde_nodeDistance(const egp_SpatialGraph& graphA, int32 id1A, int32 id2A) {
  ets_Float3DVec p1L, p2L;
  bool seen1L = false, seen2L = false;
  for (int32 i = 0; i < graphA.size() && !(seen1L && seen2L); ++i) {
    const egp_SpatialNode& nodeL = graphA.spatialNode(i);
    if (nodeL.idE == id1A) {
      p1L = nodeL.positionE;
      seen1L = true;
    }
    if (nodeL.idE == id2A) {
      p2L = nodeL.positionE;
      seen2L = true;
    }
  }
  if (!seen1L || !seen2L) return -1.0f;
  const double dxL = static_cast<double>(p1L.xE) - p2L.xE;
  const double dyL = static_cast<double>(p1L.yE) - p2L.yE;
  return static_cast<float>(std::sqrt(dxL * dxL + dyL * dyL));
}

void vde_appendNode(egp_SpatialGraph& graphA, int32 idA, const ets_Float3DVec& positionA) {
  // The cast is unchecked and relies on the graph creating its nodes as egp_SpatialNode.
  egp_SpatialNode& nodeL = static_cast<egp_SpatialNode&>(*graphA.addNode());
  nodeL.idE = idA;
  nodeL.positionE = positionA;
}

// Least-squares fit of a matrix from centred model points to centred image points, turned into the
// nearest-by-symmetry pair of orthogonal rows, one common scale and a translation. Entry i of one
// cluster must belong to entry i of the other.
ets_Float3DAlt vde_rigidAlt(const ege_Cluster3D& srcA, const ege_Cluster2D& dstA) {
  const char* signatureL =
      "ets_Float3DAlt vde_rigidAlt( const ege_Cluster3D& srcA, const ege_Cluster2D& dstA )";
  if (srcA.sizeE != dstA.sizeE) throw ert_Error("%s:\ncluster-sizes differ", signatureL);
  // Two empty clusters are refused, where the fit would go on and give the
  // zero map: graphs that share no node would then be reported as a pose
  // that puts every point at the origin.
  if (srcA.sizeE == 0) throw ert_Error("%s:\nclusters are empty", signatureL);
  const int32 nL = srcA.sizeE;
  const ets_Float3DVec c3L = srcA.center();
  const ets_Float2DVec c2L = dstA.center();
  const float c2xL = c2L.xE;
  const float c2yL = c2L.yE;
  float sxx = 0, sxy = 0, sxz = 0, syy = 0, syz = 0, szz = 0;
  float b[6] = {0, 0, 0, 0, 0, 0};
  for (int32 i = 0; i < nL; ++i) {
    // Working relative to both centres takes the translation out of the fit; it is recovered from
    // the centres at the end.
    const ets_Float3DVec pL = srcA.dataE[i] - c3L;
    const float qxL = dstA.dataE[i].xE - c2xL;
    const float qyL = dstA.dataE[i].yE - c2yL;
    sxx += pL.xE * pL.xE;
    sxy += pL.xE * pL.yE;
    sxz += pL.xE * pL.zE;
    syy += pL.yE * pL.yE;
    syz += pL.yE * pL.zE;
    szz += pL.zE * pL.zE;
    b[0] += pL.xE * qxL;
    b[1] += pL.yE * qxL;
    b[2] += pL.zE * qxL;
    b[3] += pL.xE * qyL;
    b[4] += pL.yE * qyL;
    b[5] += pL.zE * qyL;
  }
  ets_Float3DMat aL(sxx, sxy, sxz, sxy, syy, syz, sxz, syz, szz);
  // A flat model has next to no spread in z, which would make the matrix singular. Putting 1 in
  // the z place and 0 beside it keeps it invertible, and x and y are solved on their own.
  if (sxx + syy > 1e8f * szz) aL = ets_Float3DMat(sxx, sxy, 0, sxy, syy, 0, 0, 0, 1);
  const ets_Float3DMat bL(b[0], b[1], b[2], b[3], b[4], b[5], 0, 0, 0);
  const ets_Float3DMat mL = bL * aL.inverted();
  ets_Float3DVec r1L = mL.row0();
  ets_Float3DVec r2L = mL.row1();
  const ets_Float3DVec sumL = r1L + r2L;
  const float sumSqL = sumL * sumL;
  if (sumSqL >= 1e-20f) {
    // Takes the same share kL of the sum from both rows, with kL the smaller root of k * k - k +
    // r1 * r2 / sumSq = 0, which makes their product 0. Rows (1, 0, 0) and (0.6, 0.8, 0) give
    // 0.1875 for the quotient and kL = 0.25, hence (0.6, -0.2, 0) and (0.2, 0.6, 0). The quotient
    // cannot exceed 0.25 except by rounding, which max() absorbs.
    const float kL = 0.5f - std::sqrt(std::max(0.0f, 0.25f - (r1L * r2L) / sumSqL));
    r1L -= sumL * kL;
    r2L -= sumL * kL;
  }
  // Must be taken before the rows are normalised. It is the root mean square of the two row
  // lengths, so both axes share one scale.
  const float scaleL = std::sqrt((r1L * r1L + r2L * r2L) / 2.0f);
  if (r1L * r1L >= 1e-20f) r1L *= 1.0f / std::sqrt(r1L * r1L);
  if (r2L * r2L >= 1e-20f) r2L *= 1.0f / std::sqrt(r2L * r2L);
  // The cross product completes a right-handed rotation, as the image points say nothing about
  // depth.
  const ets_Float3DVec r3L(r1L.yE * r2L.zE - r1L.zE * r2L.yE, r1L.zE * r2L.xE - r1L.xE * r2L.zE,
                           r1L.xE * r2L.yE - r1L.yE * r2L.xE);
  ets_Float3DMat rotL(r1L.xE, r1L.yE, r1L.zE, r2L.xE, r2L.yE, r2L.zE, r3L.xE, r3L.yE, r3L.zE);
  rotL *= scaleL;
  // Chosen so that the model's centre lands exactly on the image centre, at depth 0.
  return ets_Float3DAlt(ets_Float3DVec(c2xL, c2yL, 0) - rotL * c3L, rotL);
}

ets_Float3DAlt vde_rigidAltOfGraphs(const egp_SpatialGraph& modelA, const egp_SpatialGraph& imageA) {
  ege_Cluster3D srcL;
  ege_Cluster2D dstL;
  for (int32 i = 0; i < modelA.size(); ++i) {
    const int32 idL = modelA.spatialNode(i).idE;
    // Nodes with a negative id take no part. The others pair with the first image node of the same
    // id, and those without a match are left out. If nothing matches, vde_rigidAlt() throws on the
    // empty clusters.
    if (idL < 0) continue;
    for (int32 j = 0; j < imageA.size(); ++j) {
      if (imageA.spatialNode(j).idE != idL) continue;
      srcL.append(modelA.position(i));
      dstL.append(ets_Float2DVec(imageA.position(j).xE, imageA.position(j).yE));
      break;
    }
  }
  return vde_rigidAlt(srcL, dstL);
}
