/*
 * Scores a jet by feeding its magnitudes to the network that netRefE refers to. sim() picks by
 * class id how workArrE gets the input, as a view of the jet's floats or as a copy, then asks the
 * network for its activity. workArrE is rewritten by the const sim(), so calls on one cue must not
 * overlap, and a view left there is meaningful only while the viewed jet keeps its storage.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_absnetcue.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcue.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_createtrafo.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_netintegrator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_net.h"

namespace {

constexpr int32 absNetCueVersion = 100;

}  // namespace

const ebs_ClassId& egc_AbsNetCue::staticClassId() { return egc_classIdArr[0x14]; }

ebs_Object& egc_AbsNetCue::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_AbsNetCue>(
      objectA, "ebs_Object& egc_AbsNetCue::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& egc_AbsNetCue::operator=(const evc_Cue& cueA) {
  // The cast leads to the run-time class check; without it the call would recurse.
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

egc_AbsNetCue& egc_AbsNetCue::operator=(const egc_AbsNetCue& cueA) {
  if (&cueA == this) return *this;
  gaborParamE = cueA.gaborParamE;
  // workArrE is left out because sim() sets it up anew before use.
  netRefE = cueA.netRefE;
  return *this;
}

float egc_AbsNetCue::sim(const evc_Cue& cueA) const {
  constexpr const char* signatureL = "float egc_AbsNetCue::sim( const evc_Cue& cueA ) const";
  const uint32 idL = cueA.classId().id();
  // Exact ids are compared, so a class derived from a jet but carrying its own id ends in the
  // error branch.
  if (idL == egc_AbsCue::staticClassId().id()) {
    const auto& jetL = dynamic_cast<const egc_AbsCue&>(cueA);
    // The network reads the jet's own values; the work array never owns
    // them.
    workArrE.free();
    workArrE.dataE = jetL.dataE;
    // A jet without data counts as empty, whatever its sizeE says.
    workArrE.sizeE = jetL.dataE != nullptr ? jetL.sizeE : 0;
  } else if (idL == egc_APhCue::staticClassId().id()) {
    const auto& jetL = dynamic_cast<const egc_APhCue&>(cueA);
    // A view left by an earlier magnitude jet must be dropped first, or the loop could write into
    // that jet's values. Owned storage is kept for reuse.
    if (!workArrE.ownDataE) workArrE.free();
    workArrE.size(jetL.sizeE);
    for (int32 i = 0; i < jetL.sizeE; ++i) workArrE.dataE[i] = jetL.dataE[i].absE;
  } else {
    throw ert_Error("float egc_AbsCue::sim( const evc_Cue& cueA ) const: cannot compare %s to %s",
                    "egc_AbsNetCue", cueA.classId().nameE);
  }
  return egc_referredNet(netRefE, signatureL).activity(workArrE);
}

ebs_ObjectPtr egc_AbsNetCue::createTrafo(int32 precisionA) const {
  return egc_createTrafo(egc_AbsCue::staticClassId(), gaborParamE, precisionA);
}

esm_OutStream& egc_AbsNetCue::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, absNetCueVersion);
  evc_writeField(outA, "gabor param = ", gaborParamE);
  evc_writeField(outA, "net ref = ", netRefE);
  return outA;
}

esm_InStream& egc_AbsNetCue::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, absNetCueVersion);
  // Fields go into a temporary that is assigned only after the reference check, so a failed read
  // leaves this cue's bank and network unchanged.
  egc_AbsNetCue readL;
  evc_readField(inA, "gabor param = ", readL.gaborParamE);
  evc_readField(inA, "net ref = ", readL.netRefE);
  egc_checkNetRef(readL.netRefE, "esm_InStream& egc_AbsNetCue::read( esm_InStream& inA )");
  operator=(readL);
  return inA;
}
