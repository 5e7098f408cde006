/*
 * Implements an affine map as a compact matrix followed by an added vector. The class does little
 * itself: the matrix checks its own rows and applies them, and the shared helpers for matrix and
 * vector pairs store and load the two parts. Writing and reading go through the object header, the
 * version record and the parts in the same order, which has to stay equal on both sides.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactalt.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_altform.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatalt.h"

namespace {
constexpr int32 compactAltVersionE = 100;
}  // namespace

const ebs_ClassId& ets_CompactAlt::staticClassId() { return ets_classIdArr[0x28]; }

ebs_Object& ets_CompactAlt::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ets_CompactAlt>(
      objectA, "ebs_Object& ets_CompactAlt::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_VectorMap& ets_CompactAlt::operator=(const ets_VectorMap& mapA) {
  // The cast selects the overload for ebs_Object; without it this function would call itself.
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

ets_CompactAlt& ets_CompactAlt::operator=(const ets_CompactAlt& altA) {
  if (&altA == this) return *this;
  matE = altA.matE;
  vecE = altA.vecE;
  return *this;
}

esm_OutStream& ets_CompactAlt::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), compactAltVersionE, true);
  ets_writeAltParts(outA, matE, vecE);
  return outA;
}

esm_InStream& ets_CompactAlt::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), compactAltVersionE, true);
  ets_readAltParts(inA, matE, vecE);
  return inA;
}

const ets_VectorMap& ets_CompactAlt::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  // The sum is formed before outVecA is assigned, so the input has been read by then.
  outVecA = vecE + matE.map(inVecA);
  return *this;
}

void ets_CompactAlt::toFloatAlt(ets_FloatAlt& altA) const {
  altA.vecE = vecE;
  // Throws ert_Error if a row or a span breaks the matrix's invariant.
  matE.toDense(altA.matE);
}
