/*
 * Keeps an ordered set of points in space and estimates the affine map that carries it onto
 * another set of the same size, pair by pair. Shifts, scalings and maps change the points in
 * place, while assignment and grids set the count first and then write the points. The stored form
 * is the base object, a version line and the points, and reading follows the same order. The
 * estimation subtracts both centres, finds the matrix from the remaining offsets and derives the
 * shift last.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster3d.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphicsptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_elemarrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_numarrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_standardstreams.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_eigen.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_isequal.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap3d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_versionline.h"

namespace {

constexpr int32 cluster3DVersion = 100;

constexpr const char* cluster3DAltSignature =
    "ets_Float3DAlt ege_Cluster3D::alt( const ege_Cluster3D& clusterA, ets_AltType altTypeA ) "
    "const";

// A point count that fits the array, else the array's allocation error.
int32 cluster3DCount(int64 countA, const char* signatureA) {
  // The count comes in 64 bits so that a result such as 50000 × 50000 = 2500000000 is caught here
  // before it is narrowed. The throwing call is relied on not to return.
  if (countA > INT32_MAX) ert_throwAllocationError(signatureA, countA, sizeof(ets_Float3DVec));
  return static_cast<int32>(countA);
}

bool cluster3DNearlyZero(float valueA) { return ets_isAbsLess(valueA, 1e-20f); }

// sqrt(q / p), or sqrt(q × 1e20) when p is as good as zero.
float cluster3DSpread(float pA, float qA) {
  // Both arguments are sums of squares, so the root of their ratio is a ratio of lengths: p = 2
  // and q = 8 give 2. For coinciding source points the fixed factor avoids a division by zero; q =
  // 2 then gives about 1.4 × 10¹⁰, and q = 0 gives 0.
  return cluster3DNearlyZero(pA) ? std::sqrt(qA * 1e20f) : std::sqrt(qA / pA);
}

// Any index other than 0 and 1 yields z, so kA has to stay within 0 to 2.
float cluster3DComponent(const ets_Float3DVec& vecA, int32 kA) {
  return kA == 0 ? vecA.xE : kA == 1 ? vecA.yE : vecA.zE;
}

// A 3 × 3 matrix of zeros.
ets_FloatMat cluster3DZeros() {
  ets_FloatMat matL(3, 3);
  matL.fill(0);
  return matL;
}

ets_Float3DMat cluster3DMat(const ets_FloatMat& matA) {
  return {matA[0][0], matA[0][1], matA[0][2], matA[1][0], matA[1][1],
          matA[1][2], matA[2][0], matA[2][1], matA[2][2]};
}

}  // namespace

const ebs_ClassId& ege_Cluster3D::staticClassId() { return ege_classIdArr[0x06]; }

ebs_Object& ege_Cluster3D::operator=(const ebs_Object& objectA) {
  // The lambda is instantiated for both source classes and the branch is chosen at compile time. A
  // 3D source goes on to the typed assignment; a 2D source is converted point by point after the
  // count has been set.
  ebs_assignOneOf<ege_Cluster3D, ege_Cluster2D>(
      objectA, "ebs_Object& ege_Cluster3D::operator=( const ebs_Object& objectA ): ",
      staticClassId(), [this](const auto& sourceA) {
        using Source = std::decay_t<decltype(sourceA)>;
        if constexpr (std::is_same_v<Source, ege_Cluster3D>) {
          operator=(sourceA);
        } else {
          size(sourceA.sizeE);
          for (int32 i = 0; i < sizeE; ++i) dataE[i] = ets_Float3DVec(sourceA.dataE[i]);
        }
      });
  return *this;
}

ege_Cluster3D& ege_Cluster3D::operator=(const ege_Cluster3D& clusterA) {
  if (&clusterA == this) return *this;
  // This may drop the old points, which does no harm because every one of them is overwritten
  // next.
  size(clusterA.sizeE);
  for (int32 i = 0; i < sizeE; ++i) dataE[i] = clusterA.dataE[i];
  return *this;
}

bool ege_Cluster3D::operator==(const ebs_Object& objectA) const {
  const ege_Cluster3D* clusterL = ebs_sameClass(objectA, *this);
  // The counts must agree before the loop, which reads both arrays up to this cluster's count.
  if (clusterL == nullptr || clusterL->sizeE != sizeE) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    if (!(dataE[i] == clusterL->dataE[i])) return false;
  }
  return true;
}

esm_OutStream& ege_Cluster3D::write(esm_OutStream& outA) const {
  ege_Object3D::write(outA);
  ege_writeVersionLine(outA, "version nr. of ege_Cluster3D", cluster3DVersion);
  ebs_writeElemLines(outA, *this);
  return outA;
}

esm_InStream& ege_Cluster3D::read(esm_InStream& inA) {
  ege_Object3D::read(inA);
  ege_readVersionLine(inA, "version nr. of ege_Cluster3D", cluster3DVersion, staticClassId());
  ebs_readElemLines(inA, *this, "esm_InStream& ege_Cluster3D::read( esm_InStream& inA )",
                    "size = ");
  return inA;
}

ets_Float3DVec ege_Cluster3D::center() const {
  if (sizeE == 0) return {0, 0, 0};
  long double xL = 0, yL = 0, zL = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    xL += dataE[i].xE;
    yL += dataE[i].yE;
    zL += dataE[i].zE;
  }
  // The sums stay in extended precision and are narrowed once at the end, which limits rounding
  // errors over many points. The empty case has returned above, so the divisor is not 0.
  long double inverseL = 1.0L / sizeE;
  return {static_cast<float>(xL * inverseL), static_cast<float>(yL * inverseL),
          static_cast<float>(zL * inverseL)};
}

// A shift along one axis leaves the other coordinates untouched, because adding +0 would turn −0
// into +0. For (0, 3, 0) the second test picks index 1. The zero vector picks x and then returns
// at the zero offset without changing anything.
void ege_Cluster3D::translate(const ets_Float3DVec& vecA) {
  // One non-zero component changes only its coordinate; checked x first.
  int32 onlyL = -1;
  if (vecA.yE == 0 && vecA.zE == 0) {
    onlyL = 0;
  } else if (vecA.xE == 0 && vecA.zE == 0) {
    onlyL = 1;
  } else if (vecA.xE == 0 && vecA.yE == 0) {
    onlyL = 2;
  }
  if (onlyL < 0) {
    for (int32 i = 0; i < sizeE; ++i) dataE[i] += vecA;
    return;
  }
  const float offsetL = cluster3DComponent(vecA, onlyL);
  if (offsetL == 0) return;
  for (int32 i = 0; i < sizeE; ++i) {
    float& coordinateL = onlyL == 0 ? dataE[i].xE : onlyL == 1 ? dataE[i].yE : dataE[i].zE;
    coordinateL += offsetL;
  }
}

// The centre is the fixed point: with factor 2 and centre 1, a coordinate of 3 becomes 1 + 2 × 2 =
// 5. A reference to one of the cluster's own points works as the centre, since that point keeps
// its value.
void ege_Cluster3D::scale(float factorA, const ets_Float3DVec& centerA) {
  for (int32 i = 0; i < sizeE; ++i) {
    ets_Float3DVec& pointL = dataE[i];
    pointL.xE = centerA.xE + factorA * (pointL.xE - centerA.xE);
    pointL.yE = centerA.yE + factorA * (pointL.yE - centerA.yE);
    pointL.zE = centerA.zE + factorA * (pointL.zE - centerA.zE);
  }
}

void ege_Cluster3D::map(const ets_VectorMap3D& mapA) {
  // Source and target are the same vector, so the map has to read the whole point before it writes
  // the result.
  for (int32 i = 0; i < sizeE; ++i) mapA.map(dataE[i], dataE[i]);
}

// The false says that the points need not survive a reallocation; append passes true where they
// must.
void ege_Cluster3D::size(int32 sizeA) { ert_TmplArr<ets_Float3DVec>::size(sizeA, false); }

void ege_Cluster3D::append(const ets_Float3DVec& vecA) {
  // Must come before the element is appended: a full array gives up its exact size so that growth
  // may reserve spare room. With room left, the flag stays as it is.
  exactSizeE = sizeE == allocatedSizeE ? false : exactSizeE;
  ebs_appendElement<ets_Float3DVec>(*this, vecA);
}

void ege_Cluster3D::append(const ege_Cluster3D& clusterA) {
  // The count is fixed up front because clusterA may be this very cluster, whose count grows with
  // each append in the loop below.
  const int32 countL = clusterA.sizeE;
  if (static_cast<int64>(allocatedSizeE) < static_cast<int64>(sizeE) + countL) {
    const int32 sizeL = sizeE;
    ert_TmplArr<ets_Float3DVec>::size(
        cluster3DCount(static_cast<int64>(sizeE) + countL,
                       "void ege_Cluster3D::append( const ege_Cluster3D& clusterA )"),
        true);
    // The resize also raised the count, so the old one is put back for the appends to continue
    // from. With 3 points and 2 more, size(5) makes the room, the count returns to 3 and the loop
    // brings it to 5.
    sizeE = sizeL;
  }
  for (int32 i = 0; i < countL; ++i) append(ets_Float3DVec(clusterA.dataE[i]));
}

void ege_Cluster3D::grid(float x0A, float y0A, float z0A, int32 nxA, int32 nyA, int32 nzA,
                         float stepA) {
  grid(x0A, y0A, z0A, nxA, nyA, nzA, stepA, stepA, stepA);
}

void ege_Cluster3D::grid(float x0A, float y0A, float z0A, int32 nxA, int32 nyA, int32 nzA,
                         float dxA, float dyA, float dzA) {
  free();
  // No points for a count below 1 in any direction.
  const int64 countL = nxA > 0 && nyA > 0 && nzA > 0
                           ? static_cast<int64>(nxA) * nyA * nzA
                           : 0;
  size(cluster3DCount(countL,
                      "void ege_Cluster3D::grid( float x0A, float y0A, float z0A, int32 nxA, "
                      "int32 nyA, int32 nzA, float dxA, float dyA, float dzA )"));
  int32 indexL = 0;
  // x runs fastest, then y, then z, so the point (j, i, k) gets the index j + nx × (i + ny × k).
  // With nx = 2 and ny = 3, (1, 2, 1) is at 1 + 2 × (2 + 3) = 11.
  for (int32 k = 0; k < nzA && countL > 0; ++k) {
    for (int32 i = 0; i < nyA; ++i) {
      for (int32 j = 0; j < nxA; ++j) {
        dataE[indexL++] = ets_Float3DVec(x0A + static_cast<float>(j) * dxA,
                                         y0A + static_cast<float>(i) * dyA,
                                         z0A + static_cast<float>(k) * dzA);
      }
    }
  }
}

void ege_Cluster3D::copyVec(int32 iA, const ege_Cluster3D& otherA, int32 jA) {
  dataE[iA] = otherA.dataE[jA];
}

void ege_Cluster3D::paint(egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  egr_GraphicsPtr copyL(graphicsA.clone());
  if (!copyL) {
    throw ert_Error(
        "void ege_Cluster3D::paint( egr_Graphics& graphicsA, int32 xA, int32 yA ) const: no "
        "copy of the drawing target");
  }
  copyL->setColor(0, 255, 0);
  for (int32 i = 0; i < sizeE; ++i) {
    const ets_Float3DVec& pointL = dataE[i];
    // The 0.5 is a double, so rounding and offset are computed in double and cannot overflow
    // int32. Halves go up (2.5 to 3, −0.5 to 0), the cast holds results beyond int32 at its
    // limits, and z plays no part in the position.
    copyL->drawDot(ebs_saturatingCast<int32>(xA + std::floor(pointL.xE + 0.5)),
                   ebs_saturatingCast<int32>(yA + std::floor(pointL.yE + 0.5)), 2);
  }
}

ets_Float3DAlt ege_Cluster3D::alt(const ege_Cluster3D& clusterA, ets_AltType altTypeA) const {
  if (clusterA.sizeE != sizeE) {
    throw ert_Error("%s: clusterA.size() = '%i' differs from size() = '%i' ",
                    cluster3DAltSignature, clusterA.sizeE, sizeE);
  }
  const int32 nL = sizeE;
  ets_AltType typeL = altTypeA;
  // The type is lowered to what the points can determine, and the order of the three lines
  // matters: for one point ets_LINEAR becomes ets_RIGID, then ets_TRANS_SCALE, then ets_TRANS.
  // Three points span at most a plane, so a full matrix needs at least a fourth.
  if (nL <= 3 && typeL == ets_LINEAR) typeL = ets_RIGID;
  if (nL <= 2 && typeL == ets_RIGID) typeL = ets_TRANS_SCALE;
  if (nL <= 1 && typeL == ets_TRANS_SCALE) typeL = ets_TRANS;
  ets_Float3DAlt altL;
  altL.setIdentity();
  // Returning before the type is checked means that empty clusters of equal size give the identity
  // for any type value.
  if (nL == 0 || typeL == ets_IDENTITY) return altL;
  switch (typeL) {
    case ets_TRANS:
    case ets_TRANS_SCALE:
    case ets_TRANS_SCALE_XYZ:
    case ets_RIGID:
    case ets_LINEAR:
      break;
    default: {
      ebs_String nameL = ets_string(typeL);
      throw ert_Error("%s: altType '%s' is not handled", cluster3DAltSignature, nameL.cStr());
    }
  }

  const ets_Float3DVec csL = center();
  const ets_Float3DVec ctL = clusterA.center();
  if (typeL == ets_TRANS) {
    altL.vecE = ctL - csL;
    return altL;
  }
  // Each axis gets its own scale from the summed squares along it. Squares carry no sign, so a
  // scale is never negative: offsets −1 and 1 paired with 2 and −2 give +2.
  if (typeL == ets_TRANS_SCALE_XYZ) {
    ebs_FloatArr pL, qL;
    pL.size(3);
    qL.size(3);
    for (int32 k = 0; k < 3; ++k) pL[k] = qL[k] = 0;
    for (int32 i = 0; i < nL; ++i) {
      const ets_Float3DVec dpL = dataE[i] - csL;
      const ets_Float3DVec dqL = clusterA.dataE[i] - ctL;
      for (int32 k = 0; k < 3; ++k) {
        pL[k] += cluster3DComponent(dpL, k) * cluster3DComponent(dpL, k);
        qL[k] += cluster3DComponent(dqL, k) * cluster3DComponent(dqL, k);
      }
    }
    altL.matE = ets_Float3DMat(cluster3DSpread(pL[0], qL[0]), 0, 0, 0,
                               cluster3DSpread(pL[1], qL[1]), 0, 0, 0,
                               cluster3DSpread(pL[2], qL[2]));
    altL.vecE = ctL - altL.matE * csL;
    return altL;
  }

  float sppL = 0, sqqL = 0;
  // crossL sums target offset times source offset, with rows for the target; ownL does the same
  // for the source with itself. The least-squares matrix M solves M × own = cross.
  ets_FloatMat crossL = cluster3DZeros();
  ets_FloatMat ownL = cluster3DZeros();
  for (int32 i = 0; i < nL; ++i) {
    const ets_Float3DVec dpL = dataE[i] - csL;
    const ets_Float3DVec dqL = clusterA.dataE[i] - ctL;
    sppL += dpL.norm2();
    sqqL += dqL.norm2();
    for (int32 r = 0; r < 3; ++r) {
      for (int32 c = 0; c < 3; ++c) {
        crossL[r][c] += cluster3DComponent(dqL, r) * cluster3DComponent(dpL, c);
        ownL[r][c] += cluster3DComponent(dpL, r) * cluster3DComponent(dpL, c);
      }
    }
  }
  const float spreadL = cluster3DSpread(sppL, sqqL);
  // The uniform scale is the result for ets_TRANS_SCALE and also what remains when the linear fit
  // fails.
  ets_Float3DMat matL(spreadL, 0, 0, 0, spreadL, 0, 0, 0, spreadL);
  if (typeL == ets_RIGID) {
    ets_FloatMat uL, vL;
    ets_FloatVec valuesL;
    ets_singularValueDecompose(crossL, uL, valuesL, vL);
    // The orthogonal factor U × Vᵀ gives the direction only; the singular values are left out and
    // the size comes from the spreads.
    matL = spreadL * cluster3DMat(uL * vL.transposed());
  } else if (typeL == ets_LINEAR) {
    bool successL = false;
    // ownL is replaced by its inverse. It is singular when the source points lie in one plane; the
    // map then keeps the uniform scale, and the caller gets a message on the standard output, not
    // an exception.
    ownL.invert(&successL);
    if (successL) {
      matL = cluster3DMat(crossL * ownL);
    } else {
      esm_stdOut().write("no success");
      esm_stdOut() << esm_endl;
    }
  }
  altL.matE = matL;
  // This shift carries the source centre onto the target centre, so it needs the final matrix.
  // With scale 2 and the centres 1 and 5 along an axis it is 5 − 2 × 1 = 3.
  altL.vecE = ctL - matL * csL;
  return altL;
}
