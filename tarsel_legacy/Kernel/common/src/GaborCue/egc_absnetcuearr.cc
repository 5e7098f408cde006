/*
 * Presents an array of networks as a cue collection without building a cue per network. One work
 * cue holds the bank for the whole array, and cue() points its reference at the requested network,
 * so a later call changes what an earlier returned reference shows. Copying and reading replace
 * bank and networks together and clear the work cue's reference, so it cannot go on naming a
 * network of the former array.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_absnetcuearr.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abscue.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_createtrafo.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_netintegrator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_net.h"

namespace {

constexpr int32 absNetCueArrVersion = 100;

}  // namespace

const ebs_ClassId& egc_AbsNetCueArr::staticClassId() { return egc_classIdArr[0x15]; }

ebs_Object& egc_AbsNetCueArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_AbsNetCueArr>(
      objectA, "ebs_Object& egc_AbsNetCueArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& egc_AbsNetCueArr::operator=(const evc_Cue& cueA) {
  // The cast reaches the overload that checks the class at run time; a call without it would come
  // straight back here.
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

evc_CueCollection& egc_AbsNetCueArr::operator=(const evc_CueCollection& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

egc_AbsNetCueArr& egc_AbsNetCueArr::operator=(const egc_AbsNetCueArr& arrA) {
  if (&arrA == this) return *this;
  workCueE.gaborParamE = arrA.workCueE.gaborParamE;
  // The reference is only a leftover of the last cue() call and is set again by the next one, so
  // it is dropped instead of copied.
  workCueE.netRefE.clear();
  netArrE = arrA.netArrE;
  return *this;
}

const evc_Cue& egc_AbsNetCueArr::cue(int32 indexA) const {
  if (indexA < 0 || indexA >= size()) {
    throw ert_RangeError("const evc_Cue& egc_AbsNetCueArr::cue( int32 indexA ) const: index %i "
                         "outside [0, %i)",
                         indexA, size());
  }
  // Only the pointer changes; the bank is already in the work cue, so the result is ready for
  // sim().
  workCueE.netRefE.ptrE = netArrE.ptr(indexA);
  return workCueE;
}

ebs_ObjectPtr egc_AbsNetCueArr::createTrafo(int32 precisionA) const {
  return egc_createTrafo(egc_AbsCue::staticClassId(), gaborParam(), precisionA);
}

esm_OutStream& egc_AbsNetCueArr::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, absNetCueArrVersion);
  evc_writeField(outA, "gabor param = ", gaborParam());
  evc_writeField(outA, "net arr = ", netArrE);
  return outA;
}

esm_InStream& egc_AbsNetCueArr::read(esm_InStream& inA) {
  constexpr const char* signatureL = "esm_InStream& egc_AbsNetCueArr::read( esm_InStream& inA )";
  evc_readHeader(inA, *this, absNetCueArrVersion);
  egc_GaborParam gaborParamL;
  evc_readField(inA, "gabor param = ", gaborParamL);
  ebs_ObjectArr netArrL;
  evc_readField(inA, "net arr = ", netArrL);
  // All elements are checked while still in the local array, so a throw leaves the members
  // untouched. A null element is refused like a foreign object, and an empty array passes.
  for (int32 i = 0; i < netArrL.size(); ++i) {
    const ebs_Object* netL = netArrL[i];
    if (netL == nullptr || !netL->isA(enn_Net::staticClassId())) {
      throw ert_Error("%s: element %i of the net arr holds '%s', not a network", signatureL, i,
                      netArrL.classId(i).nameE);
    }
  }
  // Nothing is replaced before this point, when both fields have been read and accepted.
  workCueE.netRefE.clear();
  netArrE = netArrL;
  workCueE.gaborParamE = gaborParamL;
  return inA;
}
