/*
 * The map that hands its input on unchanged; it has no fields, so its stored form is a bare header
 * and its assignments come down to a class check.
 */
#include "tarsel_legacy/modules/featurespace/vfs_identitymap.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vfs_IdentityMap::staticClassId() { return vfs_classIdArr[0x07]; }

ebs_Object& vfs_IdentityMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_IdentityMap>(
      objectA, "ebs_Object& vfs_IdentityMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_VectorMap& vfs_IdentityMap::operator=(const ets_VectorMap& mapA) {
  // Goes through the ebs_Object overload so that ebs_assignable checks the class of mapA.
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfs_IdentityMap& vfs_IdentityMap::operator=(const vfs_IdentityMap& mapA) {
  if (&mapA == this) return *this;
  return *this;
}

esm_OutStream& vfs_IdentityMap::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  return outA;
}

esm_InStream& vfs_IdentityMap::read(esm_InStream& inA) {
  vfs_IdentityMap readL;
  readL = *this;
  evc_readHeader(inA, readL, 100);
  operator=(readL);
  return inA;
}

const ets_VectorMap& vfs_IdentityMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  // A caller may pass one vector as input and output; it already holds the result then.
  if (&inVecA != &outVecA) outVecA = inVecA;
  return *this;
}
