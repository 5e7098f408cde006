/*
 * Computes a similarity through a referenced relator or the first cue itself, optionally passes
 * their relation vector through a scalar map, and then shifts and scales the result. Assignment
 * from a base class and read both end in the assignment that copies the fields, so a further
 * stored field has to be added there as well as in write and read. Although sim is const, it
 * overwrites the work vector when a map is set.
 */
#include "tarsel_legacy/modules/facefinder/vfr_scalarmaprelator.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facefinder/vfr_relatormembers.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

const ebs_ClassId& vfr_ScalarMapRelator::staticClassId() { return vfr_classIdArr[0x2A]; }

ebs_Object& vfr_ScalarMapRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfr_ScalarMapRelator>(
      objectA, "ebs_Object& vfr_ScalarMapRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& vfr_ScalarMapRelator::operator=(const evc_Relator& relatorA) {
  // The cast selects the class-checking overload; without it this method would call itself without
  // end.
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vfr_ScalarMapRelator& vfr_ScalarMapRelator::operator=(const vfr_ScalarMapRelator& relatorA) {
  if (&relatorA == this) return *this;
  // workVecE is left out because it is scratch space that sim hands to vec before the map reads
  // it.
  relatorE = relatorA.relatorE;
  sclMapE = relatorA.sclMapE;
  simOffsetE = relatorA.simOffsetE;
  simFactorE = relatorA.simFactorE;
  return *this;
}

esm_OutStream& vfr_ScalarMapRelator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 101);
  evc_writeField(outA, "relator = ", relatorE);
  evc_writeField(outA, "scl map = ", sclMapE);
  evc_writeField(outA, "sim offset = ", simOffsetE);
  evc_writeField(outA, "sim factor = ", simFactorE);
  return outA;
}

esm_InStream& vfr_ScalarMapRelator::read(esm_InStream& inA) {
  constexpr const char* signatureL = "esm_InStream& vfr_ScalarMapRelator::read( esm_InStream& inA )";
  // Fields go into a local object first, so an error in any field or class check leaves this
  // relator untouched.
  vfr_ScalarMapRelator readL;
  const int32 versionL = evc_readHeader(inA, readL, 101);
  evc_readField(inA, "relator =", readL.relatorE);
  evc_readField(inA, "scl map =", readL.sclMapE);
  // An older form skips both fields and keeps the defaults of readL, with which sim returns (x +
  // 0) x 1, that is x unchanged.
  if (versionL >= 101) {
    evc_readField(inA, "sim offset =", readL.simOffsetE);
    evc_readField(inA, "sim factor =", readL.simFactorE);
  }
  // The references are otherwise taken as a relator and a scalar map
  // unchecked when comparing; a stored object of another class is refused.
  vfs_checkRef(readL.relatorE, evc_Relator::staticClassId(), false, signatureL, "relator");
  vfs_checkRef(readL.sclMapE, ets_ScalarMap::staticClassId(), false, signatureL, "scl map");
  operator=(readL);
  return inA;
}

float vfr_ScalarMapRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  // The cast gives null for an empty reference and for an object of another class; both fall back
  // to the first cue's own comparison.
  const evc_Relator* relatorL = dynamic_cast<const evc_Relator*>(relatorE.ptrE.get());
  float xL = 0.0f;
  if (const ets_ScalarMap* mapL = vfr_scalarMapOf(sclMapE)) {
    if (relatorL != nullptr) {
      relatorL->vec(cue1A, cue2A, workVecE);
    } else {
      cue1A.vec(cue2A, workVecE);
    }
    xL = mapL->map(workVecE);
  } else {
    xL = relatorL != nullptr ? relatorL->sim(cue1A, cue2A) : cue1A.sim(cue2A);
  }
  // The offset is added before scaling, so it is scaled too: x = 0.25 with offset 0.5 and factor 2
  // gives 1.5.
  return (xL + simOffsetE) * simFactorE;
}
