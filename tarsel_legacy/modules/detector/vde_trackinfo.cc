/*
 * Copies, compares and stores a track record. Assignment from a general object ends in the typed
 * one, which also serves the copy constructor and the last step of read, so a new field has to be
 * added there as well as in the comparison, write and read.
 */
#include "tarsel_legacy/modules/detector/vde_trackinfo.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 trackInfoVersion = 100;

}  // namespace

const ebs_ClassId& vde_TrackInfo::staticClassId() { return vde_classIdArr[0x0F]; }

ebs_Object& vde_TrackInfo::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vde_TrackInfo>(
      objectA, "ebs_Object& vde_TrackInfo::operator=( const ebs_Object& objectA ) : "));
}

vde_TrackInfo& vde_TrackInfo::operator=(const vde_TrackInfo& infoA) {
  if (this == &infoA) return *this;
  graphE = infoA.graphE;
  idE = infoA.idE;
  confE = infoA.confE;
  return *this;
}

// An object for which ebs_sameClass gives null is unequal. The confidence is compared exactly,
// without a tolerance.
bool vde_TrackInfo::operator==(const ebs_Object& objectA) const {
  const vde_TrackInfo* otherL = ebs_sameClass(objectA, *this);
  return otherL != nullptr && graphE == static_cast<const ebs_Object&>(otherL->graphE) &&
         idE == otherL->idE && confE == otherL->confE;
}

esm_OutStream& vde_TrackInfo::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, trackInfoVersion);
  evc_writeField(outA, "graph = ", graphE);
  evc_writeField(outA, "id =    ", idE);
  evc_writeField(outA, "conf = ", confE);
  return outA;
}

esm_InStream& vde_TrackInfo::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, trackInfoVersion);
  // Fields go into a local record first, so a failed read leaves this one unchanged.
  vde_TrackInfo readL;
  evc_readField(inA, "graph =", readL.graphE);
  evc_readField(inA, "id =", readL.idE);
  evc_readField(inA, "conf =", readL.confE);
  operator=(readL);
  return inA;
}
