/*
 * Copies, compares and stores the five settings of a training run. write() and read() have to
 * handle the fields in the same order, and a further field needs a higher version number with a
 * matching guard in read().
 */
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_trainparam.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {
constexpr int32 trainParamVersionE = 101;
}  // namespace

const ebs_ClassId& enn_TrainParam::staticClassId() { return enn_classIdArr[0x0A]; }

ebs_Object& enn_TrainParam::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<enn_TrainParam>(
      objectA, "ebs_Object& enn_TrainParam::operator=( const ebs_Object& objectA ): "));
  return *this;
}

enn_TrainParam& enn_TrainParam::operator=(const enn_TrainParam& paramA) {
  noImproveEpochsE = paramA.noImproveEpochsE;
  maxEpochsE = paramA.maxEpochsE;
  minErrorE = paramA.minErrorE;
  testFractionE = paramA.testFractionE;
  shuffleE = paramA.shuffleE;
  return *this;
}

bool enn_TrainParam::operator==(const ebs_Object& objectA) const {
  // The pointer is null for an object of another class, so it is tested before the fields. The
  // floats are compared exactly, without tolerance.
  const enn_TrainParam* otherL = ebs_sameClass(objectA, *this);
  return otherL != nullptr && noImproveEpochsE == otherL->noImproveEpochsE &&
         maxEpochsE == otherL->maxEpochsE && minErrorE == otherL->minErrorE &&
         testFractionE == otherL->testFractionE && shuffleE == otherL->shuffleE;
}

esm_OutStream& enn_TrainParam::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  // Uses the static class id, so a derived object still labels this part of its record as
  // enn_TrainParam.
  ebs_version(outA, staticClassId(), trainParamVersionE, false);
  evc_writeField(outA, "no improve epochs = ", noImproveEpochsE);
  evc_writeField(outA, "max epochs =        ", maxEpochsE);
  evc_writeField(outA, "min error =         ", minErrorE);
  evc_writeField(outA, "test fraction =     ", testFractionE);
  evc_writeField(outA, "shuffle =           ", shuffleE);
  return outA;
}

esm_InStream& enn_TrainParam::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), trainParamVersionE, false);
  evc_readField(inA, "no improve epochs =", noImproveEpochsE);
  evc_readField(inA, "max epochs =", maxEpochsE);
  evc_readField(inA, "min error =", minErrorE);
  // A 1.00 record has no more fields; reading on would consume whatever follows it in the stream.
  if (versionL < 101) return inA;
  evc_readField(inA, "test fraction =", testFractionE);
  evc_readField(inA, "shuffle =", shuffleE);
  return inA;
}
