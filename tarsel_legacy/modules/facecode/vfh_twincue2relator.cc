/*
 * Scores two twin cues by their second codes: sim() passes part number 2 and relatorE to
 * vfh_twinPartSim. Where either cue has no second code the result is -1 rather than an exception,
 * so callers must tell that value from a real similarity. Assignment and reading converge on the
 * overload for the class's own type.
 */
#include "tarsel_legacy/modules/facecode/vfh_twincue2relator.h"

#include "tarsel_legacy/modules/facecode/vfh_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facecode/vfh_twincue.h"

const ebs_ClassId& vfh_TwinCue2Relator::staticClassId() { return vfh_classIdArr[0x1c]; }

ebs_Object& vfh_TwinCue2Relator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfh_TwinCue2Relator>(
      objectA, "ebs_Object& vfh_TwinCue2Relator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& vfh_TwinCue2Relator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vfh_TwinCue2Relator& vfh_TwinCue2Relator::operator=(const vfh_TwinCue2Relator& relatorA) {
  if (&relatorA != this) relatorE = relatorA.relatorE;
  return *this;
}

esm_OutStream& vfh_TwinCue2Relator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "relator = ", relatorE);
  return outA;
}

esm_InStream& vfh_TwinCue2Relator::read(esm_InStream& inA) {
  // Nothing reaches this object until both the header and the relator field have been read.
  vfh_TwinCue2Relator readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "relator =", readL.relatorE);
  operator=(readL);
  return inA;
}

float vfh_TwinCue2Relator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  return vfh_twinPartSim(relatorE, cue1A, cue2A, 2, "float vfh_TwinCue2Relator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const");
}
