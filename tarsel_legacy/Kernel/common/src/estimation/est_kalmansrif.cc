#include "tarsel_legacy/Kernel/common/src/estimation/est_kalmansrif.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_kalmanreg.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_cholesky.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"

namespace {

constexpr int32 kalmanSrifVersionE = 100;

// (lower Cholesky factor of |matA|)⁻¹; an empty matrix gives an empty
// one (the decomposition refuses a matrix of size zero, which would make
// every filter without measurements, or of state dimension 0, fail init
// and so its read). False when either step fails, with |failedStepA| 0 for
// the decomposition and 1 for the inversion.
bool srifInverseFactor(const ets_FloatMat& matA, ets_FloatMat& resultA, int32& failedStepA) {
  if (matA.height() == 0) {
    resultA = ets_FloatMat();
    return true;
  }
  bool successL = true;
  const ets_FloatMat factorL = ets_choleskyDecompose(matA, &successL);
  if (!successL) {
    failedStepA = 0;
    return false;
  }
  ets_FloatMat inverseL = ets_invertLowerTriangular(factorL, &successL);
  if (!successL) {
    failedStepA = 1;
    return false;
  }
  resultA = inverseL;
  return true;
}

// Householder reflections zeroing columns 0 … |columnsA| − 1 below the
// diagonal.
void srifTriangularise(ets_FloatMat& matA, int32 columnsA) {
  ets_FloatMat vL;
  ets_FloatMat wL;
  for (int32 j = 0; j < columnsA && j < matA.height(); ++j) {
    ets_householderZeroRowLeftOf(matA, j, j, vL, wL);
  }
}

// The square-root form must match the state dimension before an update:
// init derives it. The updates otherwise index R_I, z_I, z_w and x by the
// state dimension unchecked, past their ends for a filter whose model was
// changed after init.
void srifCheckReady(const est_KalmanSRIF& filterA, const char* signatureA) {
  const int32 nL = filterA.stateDimE;
  if (filterA.infoSqrtE.height() != nL || filterA.infoSqrtE.width() != nL ||
      filterA.infoVecE.sizeE != nL || filterA.procNoiseInfoVecE.sizeE != nL ||
      filterA.stateE.sizeE != nL) {
    throw ert_Error("%s:\nthe filter of state dimension %i is not initialised", signatureA, nL);
  }
}

}  // namespace

const ebs_ClassId& est_KalmanSRIF::staticClassId() { return est_classIdArr[0x0B]; }

ebs_Object& est_KalmanSRIF::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<est_KalmanSRIF>(
      objectA, "ebs_Object& est_KalmanSRIF::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool est_KalmanSRIF::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == staticClassId().idE;
}

est_KalmanSRIF& est_KalmanSRIF::operator=(const est_KalmanSRIF& kalmanA) {
  if (&kalmanA == this) return *this;
  est_Kalman::operator=(kalmanA);
  infoSqrtE = kalmanA.infoSqrtE;
  procNoiseSqrtE = kalmanA.procNoiseSqrtE;
  mexWorkE = kalmanA.mexWorkE;
  timeWorkE = kalmanA.timeWorkE;
  infoVecE = kalmanA.infoVecE;
  procNoiseInfoVecE = kalmanA.procNoiseInfoVecE;
  mexWhitenerE = kalmanA.mexWhitenerE;
  return *this;
}

esm_OutStream& est_KalmanSRIF::write(esm_OutStream& outA) const {
  est_Kalman::write(outA);
  ebs_version(outA, staticClassId(), kalmanSrifVersionE, false);
  return outA;
}

esm_InStream& est_KalmanSRIF::read(esm_InStream& inA) {
  est_Kalman::read(inA);
  ebs_version(inA, staticClassId(), kalmanSrifVersionE, false);
  init();
  return inA;
}

void est_KalmanSRIF::convertInitStateNoiseCov() {
  int32 stepL = 0;
  if (!srifInverseFactor(initStateCovE, infoSqrtE, stepL)) {
    throw ert_Error(stepL == 0
                        ? "void est_KalmanSRIF::convertInitStateNoiseCov() : initial state "
                          "covariance matrix is not decomposable"
                        : "void est_KalmanSRIF::convertInitStateNoiseCov() : decomposed initial "
                          "state covariance matrix is not invertible");
  }
  initStateCovChangedE = false;
}

void est_KalmanSRIF::convertMexNoiseCov() {
  int32 stepL = 0;
  if (!srifInverseFactor(mexNoiseCovE, mexWhitenerE, stepL)) {
    throw ert_Error(stepL == 0
                        ? "void est_KalmanSRIF::convertMexNoiseCov() : measurement covariance "
                          "matrix is not decomposable"
                        : "void est_KalmanSRIF::convertMexNoiseCov() : decomposed measurement "
                          "covariance matrix is not invertible");
  }
  mexNoiseChangedE = false;
}

void est_KalmanSRIF::invertTrans() {
  // A filter of state dimension 0 has nothing to invert (the inversion
  // refuses a matrix of size zero); a Φ of another size than n fails as a
  // failed inversion rather than being multiplied out of range.
  if (transitionE.height() == 0 && stateDimE == 0) {
    invTransitionE = ets_FloatMat();
    return;
  }
  bool successL = true;
  ets_FloatMat inverseL;
  if (transitionE.height() != stateDimE || transitionE.width() != stateDimE) {
    successL = false;
  } else if ((systemClassE & 1) == 0) {
    inverseL = ets_invertUpperTriangular(transitionE, &successL);
  } else {
    inverseL = transitionE.inverse(&successL);
  }
  if (!successL) {
    throw ert_Error(
        "void est_KalmanSRIF::invertTrans() : something went wrong inverting the transition "
        "function");
  }
  invTransitionE = inverseL;
}

void est_KalmanSRIF::predictInfo() {
  invertTrans();
  infoVecE = (systemClassE & 1) != 0 ? (infoSqrtE * invTransitionE) * stateE : infoSqrtE * stateE;
}

void est_KalmanSRIF::init() {
  convertInitStateNoiseCov();
  convertMexNoiseCov();
  if ((systemClassE & 1) != 0) {
    transitionE.setIdentity(stateDimE);
  } else if (transitionE.height() != stateDimE || transitionE.width() != stateDimE) {
    // The client must have set an upper-triangular Φ for these classes, but
    // Φ is not stored and read runs init: without this every stored filter
    // of class 0 or 2 would fail to read. Without a Φ of the client the
    // filter takes F at dTE.
    buildMatrices();
    transitionE = transE;
    matricesDirtyE = true;
  }
  predictInfo();
  procNoiseInfoVecE.size(stateDimE);
  procNoiseInfoVecE.fill(0);
}

void est_KalmanSRIF::timeUpdate(float dtA) {
  if (lastUpdateE == 2) {
    ebs_printf(
        "void est_KalmanSRIF::timeUpdate( float ) : time/mex updates must alternate, trying "
        "automatic repair by running the skipped operation now!");
    mexsUpdate();
  }
  // R_w is otherwise built only when dt or the matrices change; for F and
  // Q built by the client it would never be, and the work matrix read an
  // empty R_w past its end.
  if (std::fabs(static_cast<double>(dTE) - dtA) > 1e-6 || matricesDirtyE ||
      procNoiseSqrtE.height() != stateDimE) {
    dTE = dtA;
    buildMatrices();
    int32 stepL = 0;
    if (!srifInverseFactor(procNoiseCovE, procNoiseSqrtE, stepL)) {
      throw ert_Error(
          "void est_KalmanSRIF::timeUpdate( float ) : something went wrong computing the process "
          "noise data equation");
    }
  }
  srifCheckReady(*this, "void est_KalmanSRIF::timeUpdate( float )");
  predictInfo();
  const int32 nL = stateDimE;
  const ets_FloatMat aL = infoSqrtE * invTransitionE;
  timeWorkE.size(2 * nL + 1, 2 * nL);
  timeWorkE.fill(0);
  for (int32 i = 0; i < nL; ++i) {
    for (int32 j = 0; j < nL; ++j) {
      timeWorkE[i].dataE[j] = procNoiseSqrtE[i].dataE[j];
      timeWorkE[nL + i].dataE[j] = -aL[i].dataE[j];
      timeWorkE[nL + i].dataE[nL + j] = aL[i].dataE[j];
    }
    timeWorkE[i].dataE[2 * nL] = procNoiseInfoVecE.dataE[i];
    timeWorkE[nL + i].dataE[2 * nL] = infoVecE.dataE[i];
  }
  srifTriangularise(timeWorkE, nL);
  for (int32 i = 0; i < nL; ++i) {
    for (int32 j = 0; j < nL; ++j) infoSqrtE[i].dataE[j] = timeWorkE[nL + i].dataE[nL + j];
    infoVecE.dataE[i] = timeWorkE[nL + i].dataE[2 * nL];
  }
  lastUpdateE = 2;
}

bool est_KalmanSRIF::mexsUpdate() {
  if (mexNoiseChangedE) convertMexNoiseCov();
  srifCheckReady(*this, "bool est_KalmanSRIF::mexsUpdate()");
  const int32 nL = stateDimE;
  const int32 kL = mexCountE;
  // The collected measurements are otherwise taken to fit W, z and H; a
  // count beyond them (the fields are public) would be read past their ends.
  if (kL < 0 || kL > mexWhitenerE.height() || kL > mexE.sizeE || kL > mexJacobianE.height()) {
    throw ert_RangeError("bool est_KalmanSRIF::mexsUpdate(): %i pending measurements, room for %i",
                         kL, mexWhitenerE.height());
  }
  lastMexCountE = kL;
  // The leading k × k block of W whitens the first k measurements: it is
  // the inverse factor of the leading block of R.
  ets_FloatMat whitenerL(kL, kL);
  ets_FloatVec mexL;
  mexL.size(kL);
  ets_FloatMat jacobianL;
  jacobianL.ets_FloatVecArr::size(kL);
  for (int32 i = 0; i < kL; ++i) {
    for (int32 j = 0; j < kL; ++j) whitenerL[i].dataE[j] = mexWhitenerE[i].dataE[j];
    mexL.dataE[i] = mexE.dataE[i];
    jacobianL[i] = mexJacobianE[i];
  }
  if ((systemClassE & 2) != 0 && kL > 0) {
    ets_FloatVec predL;
    predL.size(kL);
    // h is set by the client; a shorter one is not read past its end.
    for (int32 i = 0; i < kL; ++i) predL.dataE[i] = i < mexPredE.sizeE ? mexPredE.dataE[i] : 0.0f;
    mexL = (mexL - predL) + jacobianL * stateE;
  }
  whitenedMexE = kL > 0 ? whitenerL * mexL : ets_FloatVec();
  whitenedJacobianE = kL > 0 ? whitenerL * jacobianL : ets_FloatMat();
  mexWorkE.size(nL + 1, nL + kL);
  for (int32 i = 0; i < nL; ++i) {
    for (int32 j = 0; j < nL; ++j) mexWorkE[i].dataE[j] = infoSqrtE[i].dataE[j];
    mexWorkE[i].dataE[nL] = infoVecE.dataE[i];
  }
  for (int32 j = 0; j < kL; ++j) {
    for (int32 c = 0; c < nL; ++c) mexWorkE[nL + j].dataE[c] = whitenedJacobianE[j].dataE[c];
    mexWorkE[nL + j].dataE[nL] = whitenedMexE.dataE[j];
  }
  srifTriangularise(mexWorkE, nL);
  for (int32 i = 0; i < nL; ++i) {
    for (int32 j = 0; j < nL; ++j) infoSqrtE[i].dataE[j] = mexWorkE[i].dataE[j];
    infoVecE.dataE[i] = mexWorkE[i].dataE[nL];
  }
  if (nL > 0) stateE = ets_solveUpperTriangular(infoSqrtE, infoVecE);
  mexCountE = 0;
  lastUpdateE = 1;
  return true;
}

void est_KalmanSRIF::setAbsMex(float absA, ets_FloatVec cA) {
  const int32 kL = mexCountE;
  if (kL >= mexDimE) return;
  const ets_FloatVec rowL = est_kalmanJacobianRow(*this, cA);
  if (innovationE.sizeE <= kL) innovationE.size(kL + 1, true);
  if (mexE.sizeE <= kL) mexE.size(kL + 1, true);
  if (mexJacobianE.height() <= kL) mexJacobianE.ets_FloatVecArr::size(kL + 1);
  innovationE.dataE[kL] = est_kalmanInnovation(*this, absA, rowL);
  mexE.dataE[kL] = absA;
  mexJacobianE[kL] = rowL;
  mexCountE = kL + 1;
}
