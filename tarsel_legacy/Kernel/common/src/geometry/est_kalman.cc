#include "tarsel_legacy/Kernel/common/src/geometry/est_kalman.h"

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"

namespace {

constexpr int32 kalmanVersionE = 100;
constexpr int32 kalmanMaxStatePredOrderE = 1024;
constexpr const char* kalmanReadSignatureE = "esm_InStream& est_Kalman::read( esm_InStream& inA )";

// A text label checked word by word, so that the padded labels written and
// their trimmed forms are both read (the written "system class   =" holds
// blanks inside the label, which a check of the trimmed text would refuse).
void kalmanCheckLabel(esm_InStream& inA, const char* labelA) {
  if (!inA.ascii()) return;
  std::string wordL;
  for (const char* p = labelA;; ++p) {
    if (*p == ' ' || *p == 0) {
      if (!wordL.empty()) inA.check(wordL.c_str());
      wordL.clear();
      if (*p == 0) return;
    } else {
      wordL += *p;
    }
  }
}

void kalmanWriteLabel(esm_OutStream& outA, const char* labelA) {
  if (outA.ascii()) outA.write(labelA);
}

void kalmanEndLine(esm_OutStream& outA) {
  if (outA.ascii()) outA.write("\n");
}

std::string kalmanCoeffLabel(const char* nameA, int32 iA, int32 jA) {
  return std::string(nameA) + "[" + std::to_string(iA) + "][" + std::to_string(jA) + "] = ";
}

// n × n cells of a coefficient table; sizes beyond an array throw the
// allocation error.
int32 kalmanCells(int32 stateDimA) {
  const int64 cellsL = static_cast<int64>(stateDimA) * stateDimA;
  if (cellsL > INT32_MAX) {
    ert_throwAllocationError("void ert_TmplArr<Type>::size( int32 sizeA )", cellsL,
                             sizeof(ets_FloatVec));
  }
  return static_cast<int32>(cellsL);
}

void kalmanSizeTable(ert_TmplArr<ets_FloatVec>& tableA, int32 countA, int32 orderA) {
  tableA.size(countA);
  for (int32 i = 0; i < countA; ++i) {
    tableA.dataE[i].size(orderA + 1 > 0 ? orderA + 1 : 0);
    tableA.dataE[i].fill(0);
  }
}

void kalmanZero(ets_FloatMat& matA, int32 widthA, int32 heightA) {
  matA.size(widthA, heightA);
  matA.fill(0);
}

void kalmanZero(ets_FloatVec& vecA, int32 sizeA) {
  vecA.size(sizeA);
  vecA.fill(0);
}

// P0 and R are otherwise taken as square: n is P0's width and the two
// coefficient tables hold n x n vectors, so a wide P0 of one row would make
// a few bytes of stream allocate (and clear) a table of n² vectors; the
// variants read R[k][k] for every k below R's width.
void kalmanCheckSquare(const ets_FloatMat& matA, const char* fieldA) {
  if (matA.height() != matA.width()) {
    throw ert_Error("%s: %s is %i x %i, not square", kalmanReadSignatureE, fieldA, matA.height(),
                    matA.width());
  }
}

// Σ c[k] dt^k over the first |orderA| terms that |coeffA| holds: a vector
// with fewer values than the order is otherwise read past its end.
float kalmanPolynomial(const ets_FloatVec& coeffA, int32 orderA, float dtA) {
  const int32 termsL = orderA < coeffA.sizeE ? orderA : coeffA.sizeE;
  float sumL = 0;
  float powerL = 1;
  for (int32 k = 0; k < termsL; ++k) {
    sumL += coeffA.dataE[k] * powerL;
    powerL *= dtA;
  }
  return sumL;
}

}  // namespace

const ebs_ClassId& est_Kalman::staticClassId() { return est_classIdArr[0x08]; }

ebs_Object& est_Kalman::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<est_Kalman>(
      objectA, "ebs_Object& est_Kalman::operator=( const ebs_Object& objectA ): "));
  return *this;
}

est_Kalman& est_Kalman::operator=(const est_Kalman& kalmanA) {
  if (&kalmanA == this) return *this;
  systemClassE = kalmanA.systemClassE;
  stateDimE = kalmanA.stateDimE;
  mexDimE = kalmanA.mexDimE;
  controlDimE = kalmanA.controlDimE;
  dTE = kalmanA.dTE;
  controlInputE = kalmanA.controlInputE;
  mexNoiseCovE = kalmanA.mexNoiseCovE;
  initStateCovE = kalmanA.initStateCovE;
  transCoeffE = kalmanA.transCoeffE;
  transCoeffOrderE = kalmanA.transCoeffOrderE;
  procNoiseCovCoeffE = kalmanA.procNoiseCovCoeffE;
  procNoiseCoeffOrderE = kalmanA.procNoiseCoeffOrderE;
  statePredCoeffE = kalmanA.statePredCoeffE;
  statePredCoeffOrderE = kalmanA.statePredCoeffOrderE;
  mexCountE = kalmanA.mexCountE;
  lastMexCountE = kalmanA.lastMexCountE;
  stateE = kalmanA.stateE;
  controlE = kalmanA.controlE;
  mexE = kalmanA.mexE;
  innovationE = kalmanA.innovationE;
  stateCovE = kalmanA.stateCovE;
  gainE = kalmanA.gainE;
  transE = kalmanA.transE;
  procNoiseCovE = kalmanA.procNoiseCovE;
  mexJacobianE = kalmanA.mexJacobianE;
  mexPredE = kalmanA.mexPredE;
  lastUpdateE = kalmanA.lastUpdateE;
  matricesDirtyE = kalmanA.matricesDirtyE;
  mexNoiseChangedE = kalmanA.mexNoiseChangedE;
  initStateCovChangedE = kalmanA.initStateCovChangedE;
  return *this;
}

esm_OutStream& est_Kalman::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), kalmanVersionE, false);
  kalmanWriteLabel(outA, "system class   =");
  outA.write(systemClassE);
  kalmanEndLine(outA);
  kalmanWriteLabel(outA, "init state cov =");
  initStateCovE.write(outA);
  kalmanEndLine(outA);
  kalmanWriteLabel(outA, "mex noise cov  =");
  mexNoiseCovE.write(outA);
  kalmanEndLine(outA);
  kalmanWriteLabel(outA, "control input  =");
  controlInputE.write(outA);
  kalmanEndLine(outA);
  const int32 nL = initStateCovE.width();
  for (const auto& [nameL, tableL] : {std::pair{"transCoeff", &transCoeffE},
                                      std::pair{"procNoiseCovCoeff", &procNoiseCovCoeffE}}) {
    for (int32 i = 0; i < nL; ++i) {
      for (int32 j = 0; j < nL; ++j) {
        kalmanWriteLabel(outA, kalmanCoeffLabel(nameL, i, j).c_str());
        const int64 indexL = static_cast<int64>(i) * nL + j;
        // The tables are taken to hold n x n vectors; one made smaller by a
        // client writes empty vectors rather than reading past its end.
        ets_FloatVec emptyL;
        (indexL < tableL->sizeE ? tableL->dataE[indexL] : emptyL).write(outA);
        kalmanEndLine(outA);
      }
    }
  }
  kalmanWriteLabel(outA, "dTE =                    ");
  outA.write(dTE);
  kalmanEndLine(outA);
  kalmanWriteLabel(outA, "trans coeff order =      ");
  outA.write(transCoeffOrderE);
  kalmanEndLine(outA);
  kalmanWriteLabel(outA, "proc noise coeff order = ");
  outA.write(procNoiseCoeffOrderE);
  kalmanEndLine(outA);
  kalmanWriteLabel(outA, "state pred coeff order = ");
  outA.write(statePredCoeffOrderE);
  kalmanEndLine(outA);
  return outA;
}

esm_InStream& est_Kalman::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), kalmanVersionE, false);
  kalmanCheckLabel(inA, "system class =");
  inA.read(systemClassE);
  kalmanCheckLabel(inA, "init state cov =");
  initStateCovE.read(inA);
  kalmanCheckSquare(initStateCovE, "init state cov");
  kalmanCheckLabel(inA, "mex noise cov =");
  mexNoiseCovE.read(inA);
  kalmanCheckSquare(mexNoiseCovE, "mex noise cov");
  kalmanCheckLabel(inA, "control input =");
  controlInputE.read(inA);
  // P0 is square: the n × n tables are no larger than the values read.
  const int32 nL = initStateCovE.width();
  for (const auto& [nameL, tableL] : {std::pair{"transCoeff", &transCoeffE},
                                      std::pair{"procNoiseCovCoeff", &procNoiseCovCoeffE}}) {
    tableL->size(kalmanCells(nL));
    for (int32 i = 0; i < nL; ++i) {
      for (int32 j = 0; j < nL; ++j) {
        std::string labelL = kalmanCoeffLabel(nameL, i, j);
        labelL.pop_back();
        if (inA.ascii()) inA.check(labelL.c_str());
        tableL->dataE[static_cast<int64>(i) * nL + j].read(inA);
      }
    }
  }
  kalmanCheckLabel(inA, "dTE =");
  inA.read(dTE);
  kalmanCheckLabel(inA, "trans coeff order =");
  inA.read(transCoeffOrderE);
  kalmanCheckLabel(inA, "proc noise coeff order =");
  inA.read(procNoiseCoeffOrderE);
  kalmanCheckLabel(inA, "state pred coeff order =");
  inA.read(statePredCoeffOrderE);
  // The order sizes n zeroed vectors of order + 1 values; read unchecked, a
  // few bytes of stream could make it allocate and clear gigabytes.
  if (statePredCoeffOrderE < 0 || statePredCoeffOrderE > kalmanMaxStatePredOrderE) {
    throw ert_Error("%s: state pred coeff order = %i is outside [0, %i]", kalmanReadSignatureE,
                    statePredCoeffOrderE, kalmanMaxStatePredOrderE);
  }
  stateDimE = nL;
  mexDimE = mexNoiseCovE.width();
  controlDimE = controlInputE.width();
  kalmanZero(stateE, stateDimE);
  kalmanZero(controlE, controlDimE);
  kalmanZero(mexE, mexDimE);
  kalmanZero(innovationE, mexDimE);
  stateCovE = initStateCovE;
  kalmanZero(mexJacobianE, stateDimE, mexDimE);
  kalmanZero(transE, stateDimE, stateDimE);
  kalmanZero(procNoiseCovE, stateDimE, stateDimE);
  kalmanZero(gainE, stateDimE, mexDimE);
  kalmanSizeTable(statePredCoeffE, stateDimE, statePredCoeffOrderE);
  mexNoiseChangedE = true;
  initStateCovChangedE = true;
  return inA;
}

void est_Kalman::setAbsMex(const ets_FloatVec& absA, const ets_FloatMat& cA) {
  if (mexDimE < absA.sizeE) {
    ebs_printf(
        "void est_KalmanReg::setAbsMex( const ets_FloatVec& absA, const ets_FloatMat& cA ) : "
        "ignoring all measurements that exceed the max number %d",
        mexDimE);
  }
  const int32 countL = mexDimE < absA.sizeE ? mexDimE : absA.sizeE;
  for (int32 i = 0; i < countL; ++i) {
    // Row i of cA is otherwise taken unchecked; a missing row counts as a
    // Jacobian of the wrong size rather than being read past the matrix.
    setAbsMex(absA.dataE[i], i < cA.height() ? cA[i] : ets_FloatVec());
  }
}

void est_Kalman::setup(int32 stateDimA, int32 mexDimA, int32 controlDimA, int32 transOrderA,
                       int32 procNoiseOrderA, int32 statePredOrderA) {
  stateDimE = stateDimA;
  mexDimE = mexDimA;
  controlDimE = controlDimA;
  transCoeffOrderE = transOrderA;
  procNoiseCoeffOrderE = procNoiseOrderA;
  statePredCoeffOrderE = statePredOrderA;
  kalmanZero(controlInputE, controlDimA, stateDimA);
  kalmanZero(mexNoiseCovE, mexDimA, mexDimA);
  kalmanZero(initStateCovE, stateDimA, stateDimA);
  kalmanZero(stateCovE, stateDimA, stateDimA);
  kalmanZero(transE, stateDimA, stateDimA);
  kalmanZero(procNoiseCovE, stateDimA, stateDimA);
  kalmanZero(mexJacobianE, stateDimA, mexDimA);
  kalmanZero(gainE, stateDimA, mexDimA);
  kalmanSizeTable(transCoeffE, kalmanCells(stateDimA), transOrderA);
  kalmanSizeTable(procNoiseCovCoeffE, kalmanCells(stateDimA), procNoiseOrderA);
  kalmanSizeTable(statePredCoeffE, stateDimA, statePredOrderA);
  kalmanZero(stateE, stateDimA);
  kalmanZero(controlE, controlDimA);
  kalmanZero(mexE, mexDimA);
  kalmanZero(innovationE, mexDimA);
  matricesDirtyE = true;
  mexNoiseChangedE = true;
  initStateCovChangedE = true;
}

void est_Kalman::setMexNoiseCov(int32 rowA, int32 colA, float valueA) {
  // The element is otherwise written unchecked, outside R for a row or a
  // column beyond it.
  if (rowA < 0 || rowA >= mexNoiseCovE.height() || colA < 0 || colA >= mexNoiseCovE.width()) {
    throw ert_RangeError(
        "void est_Kalman::setMexNoiseCov( int32 rowA, int32 colA, float valueA ): element (%i, "
        "%i) is outside the %i x %i matrix",
        rowA, colA, mexNoiseCovE.height(), mexNoiseCovE.width());
  }
  mexNoiseCovE[rowA].dataE[colA] = valueA;
  mexNoiseChangedE = true;
}

void est_Kalman::resizeMexNoiseCov(int32 sizeA) {
  // Only a size above m is refused otherwise; a negative one, which no
  // matrix can take, is refused with the same text.
  if (sizeA > mexDimE || sizeA < 0) {
    throw ert_Error(
        "void est_Kalman::resizeMexNoiseCov( int32 ) : can't blow up the measurement matrix to a "
        "size greater than the intial size.");
  }
  mexNoiseCovE.size(sizeA, sizeA);
  mexNoiseChangedE = true;
}

void est_Kalman::buildMatrices() {
  const int32 nL = stateDimE;
  kalmanZero(transE, nL, nL);
  kalmanZero(procNoiseCovE, nL, nL);
  for (int32 i = 0; i < nL; ++i) {
    for (int32 j = 0; j < nL; ++j) {
      // As in write: a table smaller than n x n is not read past its end.
      const int64 indexL = static_cast<int64>(i) * nL + j;
      if (indexL < transCoeffE.sizeE) {
        transE[i].dataE[j] = kalmanPolynomial(transCoeffE.dataE[indexL], transCoeffOrderE, dTE);
      }
      if (indexL < procNoiseCovCoeffE.sizeE) {
        procNoiseCovE[i].dataE[j] =
            kalmanPolynomial(procNoiseCovCoeffE.dataE[indexL], procNoiseCoeffOrderE, dTE);
      }
    }
  }
  matricesDirtyE = false;
}

void est_Kalman::predictState() {
  if ((systemClassE & 1) == 0) stateE = transE * stateE;
  stateE += controlInputE * controlE;
}

void est_Kalman::predictCov() {
  const ets_FloatMat& transitionL = (systemClassE & 1) == 0 ? transE : transitionE;
  stateCovE = transitionL * stateCovE * transitionL.transposed() + procNoiseCovE;
}

void est_Kalman::standardTimeUpdate(float dtA) {
  if (std::fabs(static_cast<double>(dTE) - dtA) > 1e-6 || matricesDirtyE) {
    dTE = dtA;
    buildMatrices();
  }
  predictState();
  predictCov();
}

ets_FloatVec est_kalmanJacobianRow(const est_Kalman& filterA, const ets_FloatVec& cA,
                                   const char* wrongSizeTextA) {
  const int32 nL = filterA.stateDimE;
  if (cA.sizeE == nL) return cA;
  ebs_printf("%s", wrongSizeTextA);
  ets_FloatVec rowL;
  rowL.size(nL > 0 ? nL : 0);
  rowL.fill(0);
  for (int32 i = 0; i < nL && i < cA.sizeE; ++i) rowL.dataE[i] = cA.dataE[i];
  return rowL;
}
