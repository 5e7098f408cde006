/*
 * Collects scalar measurements in the base filter's arrays and folds them into the state one by
 * one, each starting from the state and covariance the previous one left. mexCountE is both the
 * next free row and the number pending, so the setters must run before mexsUpdate, which sets it
 * back to 0. Prediction and the stored model stay with the base.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/est_kalmanseq.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"

namespace {

constexpr int32 kalmanSeqVersionE = 100;

// The vector as a 1 × n matrix.
ets_FloatMat kalmanSeqRow(const ets_FloatVec& vecA) {
  ets_FloatMat rowL;
  rowL.size(1);
  rowL[0] = vecA;
  return rowL;
}

}  // namespace

const ebs_ClassId& est_KalmanSeq::staticClassId() { return est_classIdArr[0x0A]; }

ebs_Object& est_KalmanSeq::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<est_KalmanSeq>(
      objectA, "ebs_Object& est_KalmanSeq::operator=( const ebs_Object& objectA ): "));
  return *this;
}

est_KalmanSeq& est_KalmanSeq::operator=(const est_KalmanSeq& kalmanA) {
  est_Kalman::operator=(kalmanA);
  return *this;
}

esm_OutStream& est_KalmanSeq::write(esm_OutStream& outA) const {
  est_Kalman::write(outA);
  ebs_version(outA, staticClassId(), kalmanSeqVersionE, false);
  return outA;
}

esm_InStream& est_KalmanSeq::read(esm_InStream& inA) {
  est_Kalman::read(inA);
  ebs_version(inA, staticClassId(), kalmanSeqVersionE, false);
  return inA;
}

void est_KalmanSeq::timeUpdate(float dtA) { standardTimeUpdate(dtA); }

bool est_KalmanSeq::mexsUpdate() {
  const int32 countL = mexCountE;
  // Checked before the loop, so a refused call leaves the filter unchanged; R may have shrunk
  // since the measurements were collected.
  if (countL > mexJacobianE.height() || countL > mexE.sizeE || countL > innovationE.sizeE ||
      countL > mexNoiseCovE.height()) {
    throw ert_RangeError(
        "bool est_KalmanSeq::mexsUpdate(): %i pending measurements, room for %i", countL,
        mexJacobianE.height());
  }
  for (int32 i = 0; i < countL; ++i) {
    const ets_FloatVec& jacobianL = mexJacobianE[i];
    const float noiseL = mexNoiseCovE[i].dataE[i];
    // P h; as P is symmetric, the same values serve below as the row hᵀ P.
    const ets_FloatVec gL = stateCovE * jacobianL;
    const float denominatorL = ets_dotProduct(jacobianL.dataE, gL.dataE, gL.sizeE) + noiseL;
    const ets_FloatVec gainL = gL * (1.0f / denominatorL);
    // Must precede the state correction, which would otherwise enter its own innovation.
    innovationE.dataE[i] =
        mexE.dataE[i] - ets_dotProduct(jacobianL.dataE, stateE.dataE, jacobianL.sizeE);
    stateE += gainL * innovationE.dataE[i];
    const ets_FloatMat gainRowL = kalmanSeqRow(gainL);
    const ets_FloatMat gainColumnL = gainRowL.transposed();
    // (I − K hᵀ) P. With P = 4, h = 1, r = 1 and K = 0.8 this is 4 − 3.2 = 0.8, backL is 0.64, and
    // the new P is 0.8 − 0.64 + 0.64 = 0.8.
    const ets_FloatMat reducedL = stateCovE - gainColumnL * kalmanSeqRow(gL);
    const ets_FloatMat backL = kalmanSeqRow(reducedL * jacobianL).transposed() * gainRowL;
    stateCovE = reducedL - backL + gainColumnL * gainRowL * noiseL;
  }
  mexCountE = 0;
  return true;
}

void est_KalmanSeq::setAbsMex(float absA, ets_FloatVec cA) {
  const ets_FloatVec rowL = est_kalmanJacobianRow(
      *this, cA,
      "void est_KalmanSeq::setAbsMex( float absA, ets_FloatVec cA ): jacobian of measurement "
      "equation has wrong size");
  // Thrown before anything is stored, so the pending measurements survive.
  if (mexCountE >= mexDimE || mexCountE >= mexJacobianE.height() || mexCountE >= mexE.sizeE) {
    throw ert_RangeError(
        "void est_KalmanSeq::setAbsMex( float absA, ets_FloatVec cA ): more than %i measurements",
        mexDimE);
  }
  mexE.dataE[mexCountE] = absA;
  mexJacobianE[mexCountE] = rowL;
  ++mexCountE;
}

void est_KalmanSeq::setR(int32 rowA, int32 colA, float valueA) {
  // mexsUpdate reads R[i][i] alone, so the scalars count as uncorrelated.
  if (rowA != colA) {
    ebs_printf(
        "est_KalmanSeq::setR( * ) : addressing an off-diagonal element in the measurement "
        "covariance matrix");
    return;
  }
  setMexNoiseCov(rowA, rowA, valueA);
}
