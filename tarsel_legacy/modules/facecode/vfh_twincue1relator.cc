/*
 * Scores two twin cues by handing the stored relator reference and part number 1 to
 * vfh_twinPartSim, which does the comparing. The assignments from a base class go through
 * ebs_assignable and end in the one for the class's own type, which copies relatorE. read() ends
 * there too.
 */
#include "tarsel_legacy/modules/facecode/vfh_twincue1relator.h"

#include "tarsel_legacy/modules/facecode/vfh_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facecode/vfh_twincue.h"

const ebs_ClassId& vfh_TwinCue1Relator::staticClassId() { return vfh_classIdArr[0x1b]; }

ebs_Object& vfh_TwinCue1Relator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfh_TwinCue1Relator>(
      objectA, "ebs_Object& vfh_TwinCue1Relator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& vfh_TwinCue1Relator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vfh_TwinCue1Relator& vfh_TwinCue1Relator::operator=(const vfh_TwinCue1Relator& relatorA) {
  if (&relatorA != this) relatorE = relatorA.relatorE;
  return *this;
}

esm_OutStream& vfh_TwinCue1Relator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "relator = ", relatorE);
  return outA;
}

esm_InStream& vfh_TwinCue1Relator::read(esm_InStream& inA) {
  // Fields go into a local object first, so an exception on a bad header or field leaves this
  // relator as it was.
  vfh_TwinCue1Relator readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "relator =", readL.relatorE);
  operator=(readL);
  return inA;
}

float vfh_TwinCue1Relator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  return vfh_twinPartSim(relatorE, cue1A, cue2A, 1, "float vfh_TwinCue1Relator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const");
}
