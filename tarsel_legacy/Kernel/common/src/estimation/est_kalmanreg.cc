#include "tarsel_legacy/Kernel/common/src/estimation/est_kalmanreg.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"

namespace {

constexpr int32 kalmanRegVersionE = 100;

// The leading |sizeA| × |sizeA| block of |matA|. The update takes R at the
// size of the measurements collected; cutting R itself to that size (and
// growing it again for a later, larger update) would lose its other rows
// and columns, so the block is taken and R keeps its values.
ets_FloatMat kalmanRegBlock(const ets_FloatMat& matA, int32 sizeA) {
  ets_FloatMat blockL(sizeA, sizeA);
  for (int32 i = 0; i < sizeA; ++i) {
    for (int32 j = 0; j < sizeA; ++j) blockL[i].dataE[j] = matA[i].dataE[j];
  }
  return blockL;
}

}  // namespace

ets_FloatVec est_kalmanJacobianRow(const est_Kalman& filterA, const ets_FloatVec& cA) {
  return est_kalmanJacobianRow(
      filterA, cA,
      "void est_KalmanReg::setAbsMex( float absA, ets_FloatVec cA ): jacobian of measurement "
      "equation has wrong size");
}

float est_kalmanInnovation(const est_Kalman& filterA, float absA, const ets_FloatVec& rowA) {
  // Over the row's size, but not past the state: a longer row would read
  // the state past its end.
  const int32 sizeL = rowA.sizeE < filterA.stateE.sizeE ? rowA.sizeE : filterA.stateE.sizeE;
  return absA - ets_dotProduct(rowA.dataE, filterA.stateE.dataE, sizeL);
}

const ebs_ClassId& est_KalmanReg::staticClassId() { return est_classIdArr[0x09]; }

ebs_Object& est_KalmanReg::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<est_KalmanReg>(
      objectA, "ebs_Object& est_KalmanReg::operator=( const ebs_Object& objectA ): "));
  return *this;
}

bool est_KalmanReg::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == staticClassId().idE;
}

est_KalmanReg& est_KalmanReg::operator=(const est_KalmanReg& kalmanA) {
  est_Kalman::operator=(kalmanA);
  return *this;
}

esm_OutStream& est_KalmanReg::write(esm_OutStream& outA) const {
  est_Kalman::write(outA);
  ebs_version(outA, staticClassId(), kalmanRegVersionE, false);
  return outA;
}

esm_InStream& est_KalmanReg::read(esm_InStream& inA) {
  est_Kalman::read(inA);
  ebs_version(inA, staticClassId(), kalmanRegVersionE, false);
  return inA;
}

void est_KalmanReg::timeUpdate(float dtA) { standardTimeUpdate(dtA); }

void est_KalmanReg::setAbsMex(float absA, ets_FloatVec cA) {
  const int32 kL = mexCountE;
  if (kL >= mexDimE) return;
  const ets_FloatVec rowL = est_kalmanJacobianRow(*this, cA);
  if (innovationE.sizeE <= kL) innovationE.size(kL + 1, true);
  if (mexJacobianE.height() <= kL) mexJacobianE.ets_FloatVecArr::size(kL + 1);
  innovationE.dataE[kL] = est_kalmanInnovation(*this, absA, rowL);
  mexJacobianE[kL] = rowL;
  mexCountE = kL + 1;
}

bool est_KalmanReg::mexsUpdate() {
  const int32 kL = mexCountE;
  if (kL <= 0) {
    mexCountE = 0;
    return true;
  }
  // The resizing's refusal of k above m; an R with fewer rows than k
  // (made smaller by a client) would be read past its end, and is refused
  // with the same text.
  if (kL > mexDimE || kL > mexNoiseCovE.height()) {
    throw ert_Error(
        "void est_Kalman::resizeMexNoiseCov( int32 ) : can't blow up the measurement matrix to a "
        "size greater than the intial size.");
  }
  innovationE.size(kL, true);
  mexJacobianE.ets_FloatVecArr::size(kL);
  const ets_FloatMat jacobianTL = mexJacobianE.transposed();
  const ets_FloatMat sL = mexJacobianE * stateCovE * jacobianTL + kalmanRegBlock(mexNoiseCovE, kL);
  ets_FloatMat inverseL;
  bool invertedL = true;
  if (kL == 1) {
    const float denominatorL = sL[0].dataE[0];
    invertedL = std::fabs(static_cast<double>(denominatorL)) > 1e-20;
    if (invertedL) {
      inverseL.size(1, 1);
      inverseL[0].dataE[0] = 1.0f / denominatorL;
    }
  } else {
    inverseL = sL.inverse(&invertedL);
  }
  if (!invertedL) {
    ebs_printf(
        "est_KalmanReg::mexsUpdate() : the denominator of the kalman gain is poorly conditioned");
    throw ert_Error("Kalman: mexsUpdate: gain comp.: non-invertible!");
  }
  gainE = stateCovE * (jacobianTL * inverseL);
  stateE += gainE * innovationE;
  stateCovE = stateCovE - (gainE * mexJacobianE) * stateCovE;
  mexCountE = 0;
  return true;
}
