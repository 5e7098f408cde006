/*
 * Copies and stores the training parameters as a versioned record. Assignment from a general
 * object checks the class first and then hands over to the typed copy; write and read must keep
 * the same fields in the same order.
 */
#include "tarsel_legacy/Kernel/common/src/estimation/est_svmtrainparam.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {
constexpr int32 svmTrainParamVersionE = 100;
}  // namespace

// The index 0x0F is the low byte of the record number 0xC00F.
const ebs_ClassId& est_SVMTrainParam::staticClassId() { return est_classIdArr[0x0F]; }

ebs_Object& est_SVMTrainParam::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<est_SVMTrainParam>(
      objectA, "ebs_Object& est_SVMTrainParam::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// All members are plain numbers or a flag, so self-assignment needs no test.
est_SVMTrainParam& est_SVMTrainParam::operator=(const est_SVMTrainParam& paramA) {
  smbE = paramA.smbE;
  tolE = paramA.tolE;
  epsE = paramA.epsE;
  cacheMatrixE = paramA.cacheMatrixE;
  maxIterationsE = paramA.maxIterationsE;
  return *this;
}

esm_OutStream& est_SVMTrainParam::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, svmTrainParamVersionE);
  evc_writeField(outA, "smb = ", smbE);
  evc_writeField(outA, "tol = ", tolE);
  evc_writeField(outA, "eps = ", epsE);
  evc_writeField(outA, "cache matrix = ", cacheMatrixE);
  evc_writeField(outA, "max iterations = ", maxIterationsE);
  return outA;
}

// Each value replaces the current one as it is read, defaults included.
esm_InStream& est_SVMTrainParam::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, svmTrainParamVersionE);
  evc_readField(inA, "smb =", smbE);
  evc_readField(inA, "tol =", tolE);
  evc_readField(inA, "eps =", epsE);
  evc_readField(inA, "cache matrix =", cacheMatrixE);
  evc_readField(inA, "max iterations =", maxIterationsE);
  return inA;
}
