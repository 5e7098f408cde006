/*
 * Gives the array of phase values its class id, its assignment from a base-class object and its
 * stream form, in which an element callback passed to the shared array routines writes or reads
 * one value.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_elemarrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_phase.h"

const ebs_ClassId& ebs_AbsPhaseArr::staticClassId() { return ebs_classIdArr[0x01]; }

ebs_Object& ebs_AbsPhaseArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ebs_AbsPhaseArr>(
      objectA, "ebs_Object& ebs_AbsPhaseArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& ebs_AbsPhaseArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_writeElemArr(outA, *this, " ( ", ", ",
                   [](esm_OutStream& outL, const ebs_AbsPhase& valueL) {
                     ebs_writeAbsPhase(valueL, outL);
                   });
  return outA;
}

esm_InStream& ebs_AbsPhaseArr::read(esm_InStream& inA) {
  // The base part comes first, as in write; another order would misread the stream.
  ebs_Object::read(inA);
  ebs_readElemArr(inA, *this, "esm_InStream& ebs_AbsPhaseArr::read( esm_InStream& inA )",
                  [](esm_InStream& inL, ebs_AbsPhase& valueL) { ebs_readAbsPhase(valueL, inL); });
  return inA;
}
