/*
 * Compares two cues by having the first write its vector relation to the second into workVecE, and
 * then reducing that vector to one number through the scalar map or a plain sum. The map is an
 * optional reference, checked when assigned or read, so sim needs only a null test.
 */
#include "tarsel_legacy/modules/featurespace/vfs_scalarmaprelator.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

const ebs_ClassId& vfs_ScalarMapRelator::staticClassId() { return vfs_classIdArr[0x0E]; }

ebs_Object& vfs_ScalarMapRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_ScalarMapRelator>(
      objectA, "ebs_Object& vfs_ScalarMapRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& vfs_ScalarMapRelator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vfs_ScalarMapRelator& vfs_ScalarMapRelator::operator=(const vfs_ScalarMapRelator& relatorA) {
  if (&relatorA == this) return *this;
  // The check precedes the copy, so a refused source leaves the present map in place.
  vfs_checkRef(relatorA.scalarMapE, ets_ScalarMap::staticClassId(), false,
               "vfs_ScalarMapRelator& vfs_ScalarMapRelator::operator=( const vfs_ScalarMapRelator& "
               "relatorA )",
               "scalar map");
  scalarMapE = relatorA.scalarMapE;
  return *this;
}

esm_OutStream& vfs_ScalarMapRelator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "scalar map = ", scalarMapE);
  return outA;
}

esm_InStream& vfs_ScalarMapRelator::read(esm_InStream& inA) {
  vfs_ScalarMapRelator readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "scalar map =", readL.scalarMapE);
  vfs_checkRef(readL.scalarMapE, ets_ScalarMap::staticClassId(), false,
               "esm_InStream& vfs_ScalarMapRelator::read( esm_InStream& inA )", "scalar map");
  operator=(readL);
  return inA;
}

float vfs_ScalarMapRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  // The result overwrites what the previous call left in the shared work vector.
  cue1A.vec(cue2A, workVecE);
  const ets_ScalarMap* mapL = vfs_as<ets_ScalarMap>(scalarMapE);
  // Shifts a map value from -1 to 1 onto 0 to 1: 0.5 becomes 0.75. The sum below is returned
  // without this rescaling.
  if (mapL != nullptr) return (mapL->map(workVecE) + 1.0f) * 0.5f;
  return static_cast<float>(workVecE.sum());
}
