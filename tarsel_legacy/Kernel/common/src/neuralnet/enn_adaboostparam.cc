/*
 * Copies, compares and stores the parameters of a boosting run. Assignment from a general object
 * checks the class and ends in the typed assignment; enn_BoostedClassifier::batchLearn relies on
 * that check when it builds its own copy from the enn_LearnParam it receives. Writing and reading
 * keep one common order.
 */
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_adaboostparam.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_learnparam.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_net.h"

namespace {

constexpr int32 adaBoostParamVersionE = 100;

}  // namespace

const ebs_ClassId& enn_AdaBoostParam::staticClassId() { return enn_classIdArr[0x0D]; }

ebs_Object& enn_AdaBoostParam::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<enn_AdaBoostParam>(
      objectA, "ebs_Object& enn_AdaBoostParam::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

enn_AdaBoostParam& enn_AdaBoostParam::operator=(const enn_AdaBoostParam& paramA) {
  if (&paramA == this) return *this;
  maxClassifiersE = paramA.maxClassifiersE;
  minWeightE = paramA.minWeightE;
  seedNetworkE = paramA.seedNetworkE;
  seedLearnParamE = paramA.seedLearnParamE;
  return *this;
}

bool enn_AdaBoostParam::operator==(const ebs_Object& objectA) const {
  // Only the class counts: parameters with 1 stage and with 3 stages compare equal, so this
  // operator cannot tell whether a copy or a stored form kept its values.
  return objectA.isA(staticClassId());
}

esm_OutStream& enn_AdaBoostParam::write(esm_OutStream& outA) const {
  // The base call goes past enn_LearnParam to ebs_Object, as in read; changing one alone would
  // shift what read finds next.
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), adaBoostParamVersionE, false);
  evc_writeField(outA, "max classifiers =  ", maxClassifiersE);
  evc_writeField(outA, "min weight =       ", minWeightE);
  evc_writeField(outA, "seed network =     ", seedNetworkE);
  evc_writeField(outA, "seed learn param = ", seedLearnParamE);
  return outA;
}

esm_InStream& enn_AdaBoostParam::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), adaBoostParamVersionE, false);
  evc_readField(inA, "max classifiers =", maxClassifiersE);
  evc_readField(inA, "min weight =", minWeightE);
  // The seed objects' classes are checked where a training stage uses them.
  evc_readField(inA, "seed network =", seedNetworkE);
  evc_readField(inA, "seed learn param =", seedLearnParamE);
  return inA;
}
