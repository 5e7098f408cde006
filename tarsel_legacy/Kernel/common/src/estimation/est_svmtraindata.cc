/*
 * Copies, clears and stores the training state of a support vector machine as one record. The
 * kernel goes through the stream as an object reference and the parameters as a nested record,
 * between a version header and the plain fields. Fields are read straight into the object, so a
 * read that throws midway leaves the earlier ones already replaced. A new stored field has to be
 * added to the typed assignment, free, write and read alike.
 */
#include "tarsel_legacy/Kernel/common/src/estimation/est_svmtraindata.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_svm.h"

namespace {
constexpr int32 svmTrainDataVersionE = 100;
}  // namespace

// The index 0x12 is the low byte of the record number 0xC012.
const ebs_ClassId& est_SVMTrainData::staticClassId() { return est_classIdArr[0x12]; }

ebs_Object& est_SVMTrainData::operator=(const ebs_Object& objectA) {
  // The checked reference has the derived type, so this call resolves to the typed overload and
  // does not recurse.
  operator=(ebs_assignable<est_SVMTrainData>(
      objectA, "ebs_Object& est_SVMTrainData::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// The target's own workIndexArrE is left untouched.
est_SVMTrainData& est_SVMTrainData::operator=(const est_SVMTrainData& dataA) {
  if (&dataA == this) return *this;
  kernelRefE = dataA.kernelRefE;
  trainParamE = dataA.trainParamE;
  vecArrE = dataA.vecArrE;
  clsArrE = dataA.clsArrE;
  alpArrE = dataA.alpArrE;
  errArrE = dataA.errArrE;
  maxErrIndE = dataA.maxErrIndE;
  minErrIndE = dataA.minErrIndE;
  rndSeedE = dataA.rndSeedE;
  kernelMatrixE = dataA.kernelMatrixE;
  thrE = dataA.thrE;
  return *this;
}

void est_SVMTrainData::free() {
  kernelRefE.clear();
  trainParamE.free();
  vecArrE.free();
  clsArrE.free();
  alpArrE.free();
  errArrE.free();
  // With the arrays empty, index 0 names no element.
  maxErrIndE = 0;
  minErrIndE = 0;
  rndSeedE = 0.0f;
  kernelMatrixE = ets_FloatVecArr();
  thrE = 0.0f;
}

esm_OutStream& est_SVMTrainData::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, svmTrainDataVersionE);
  evc_writeField(outA, "kernel ref =    ", kernelRefE);
  evc_writeField(outA, "train param =   ", trainParamE);
  evc_writeField(outA, "vec arr =       ", vecArrE);
  evc_writeField(outA, "cls arr =       ", clsArrE);
  evc_writeField(outA, "alp arr =       ", alpArrE);
  evc_writeField(outA, "err arr =       ", errArrE);
  evc_writeField(outA, "max err ind =   ", maxErrIndE);
  evc_writeField(outA, "min err ind =   ", minErrIndE);
  evc_writeField(outA, "rnd seed =      ", rndSeedE);
  evc_writeField(outA, "kernel matrix = ", kernelMatrixE);
  evc_writeField(outA, "thr = ", thrE);
  return outA;
}

// The order must match write. The kernel reference is taken with whatever class it holds, so an
// ebs_IntObj stored there comes back as one.
esm_InStream& est_SVMTrainData::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, svmTrainDataVersionE);
  evc_readField(inA, "kernel ref =", kernelRefE);
  evc_readField(inA, "train param =", trainParamE);
  evc_readField(inA, "vec arr =", vecArrE);
  evc_readField(inA, "cls arr =", clsArrE);
  evc_readField(inA, "alp arr =", alpArrE);
  evc_readField(inA, "err arr =", errArrE);
  evc_readField(inA, "max err ind =", maxErrIndE);
  evc_readField(inA, "min err ind =", minErrIndE);
  evc_readField(inA, "rnd seed =", rndSeedE);
  evc_readField(inA, "kernel matrix =", kernelMatrixE);
  evc_readField(inA, "thr =", thrE);
  return inA;
}
