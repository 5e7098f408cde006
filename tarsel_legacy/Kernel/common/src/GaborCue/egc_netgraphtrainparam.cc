/*
 * Copies, compares and stores a training parameter set made of four parameter objects and a raw
 * node net. The assignments from a base reference end in the one taking the class itself, which
 * does the copying, and read goes through it too. A new member has to be added to that assignment,
 * the comparison, write and read alike.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_netgraphtrainparam.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 netGraphTrainParamVersion = 100;

}  // namespace

const ebs_ClassId& egc_NetGraphTrainParam::staticClassId() { return egc_classIdArr[0x1F]; }

ebs_Object& egc_NetGraphTrainParam::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_NetGraphTrainParam>(
      objectA, "ebs_Object& egc_NetGraphTrainParam::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_GraphTrainParam& egc_NetGraphTrainParam::operator=(const evc_GraphTrainParam& paramA) {
  // The cast leads to the class-checked assignment above; without it the call would choose this
  // same overload and never end.
  operator=(static_cast<const ebs_Object&>(paramA));
  return *this;
}

egc_NetGraphTrainParam& egc_NetGraphTrainParam::operator=(const egc_NetGraphTrainParam& paramA) {
  if (&paramA == this) return *this;
  trainDataParamE = paramA.trainDataParamE;
  // The cast selects the member's assignment from a general ebs_Object.
  activitySchemeE = static_cast<const ebs_Object&>(paramA.activitySchemeE);
  trainParamE = static_cast<const ebs_Object&>(paramA.trainParamE);
  learnParamE = static_cast<const ebs_Object&>(paramA.learnParamE);
  rawNodeNetE = paramA.rawNodeNetE;
  return *this;
}

bool egc_NetGraphTrainParam::operator==(const ebs_Object& objectA) const {
  // The base comparison comes first, and the null test below guards the member accesses that
  // follow it.
  if (!evc_GraphTrainParam::operator==(objectA)) return false;
  const auto* otherL = dynamic_cast<const egc_NetGraphTrainParam*>(&objectA);
  return otherL != nullptr &&
         trainDataParamE == static_cast<const ebs_Object&>(otherL->trainDataParamE) &&
         activitySchemeE == static_cast<const ebs_Object&>(otherL->activitySchemeE) &&
         trainParamE == static_cast<const ebs_Object&>(otherL->trainParamE) &&
         learnParamE == static_cast<const ebs_Object&>(otherL->learnParamE) &&
         rawNodeNetE == static_cast<const ebs_Object&>(otherL->rawNodeNetE);
}

esm_OutStream& egc_NetGraphTrainParam::write(esm_OutStream& outA) const {
  // Fields carry no tag in binary form that this code checks, so read must take them in exactly
  // this order.
  evc_writeHeader(outA, *this, netGraphTrainParamVersion);
  evc_writeField(outA, "train data param = ", trainDataParamE);
  evc_writeField(outA, "activity scheme = ", activitySchemeE);
  evc_writeField(outA, "train param = ", trainParamE);
  evc_writeField(outA, "learn param = ", learnParamE);
  evc_writeField(outA, "raw node net = ", rawNodeNetE);
  return outA;
}

esm_InStream& egc_NetGraphTrainParam::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, netGraphTrainParamVersion);
  // Filled first and assigned last, so an error in one of the fields does not leave a mixture of
  // old and new members.
  egc_NetGraphTrainParam readL;
  evc_readField(inA, "train data param = ", readL.trainDataParamE);
  evc_readField(inA, "activity scheme = ", readL.activitySchemeE);
  evc_readField(inA, "train param = ", readL.trainParamE);
  evc_readField(inA, "learn param = ", readL.learnParamE);
  evc_readField(inA, "raw node net = ", readL.rawNodeNetE);
  operator=(readL);
  return inA;
}
