/*
 * Adds a stored vector to its input and keeps that vector as a versioned record. Assignment
 * through either base class goes through the class check to the typed operator=, which copies the
 * vector; read() fills a local object first and finishes with the same overload.
 */
#include "tarsel_legacy/modules/featurespace/vfs_transvecmap.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vfs_TransVecMap::staticClassId() { return vfs_classIdArr[0x0C]; }

ebs_Object& vfs_TransVecMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_TransVecMap>(
      objectA, "ebs_Object& vfs_TransVecMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_VectorMap& vfs_TransVecMap::operator=(const ets_VectorMap& mapA) {
  // The cast selects the checked ebs_Object overload; passing mapA uncast would call this function
  // again without end.
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfs_TransVecMap& vfs_TransVecMap::operator=(const vfs_TransVecMap& mapA) {
  if (&mapA == this) return *this;
  vecE = mapA.vecE;
  return *this;
}

esm_OutStream& vfs_TransVecMap::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "vec = ", vecE);
  return outA;
}

esm_InStream& vfs_TransVecMap::read(esm_InStream& inA) {
  vfs_TransVecMap readL;
  readL = *this;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "vec =", readL.vecE);
  operator=(readL);
  return inA;
}

const ets_VectorMap& vfs_TransVecMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  // Summed into a new vector, so that a size mismatch leaves the output as it was.
  outVecA = inVecA + vecE;
  return *this;
}
