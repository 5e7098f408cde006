/*
 * Copies a contiguous run of elements from one float vector to another and stores the run's offset
 * and length as a versioned record. The two operator= overloads that take a base reference pass
 * through the class check and end in the typed one, which copies both fields. That typed overload
 * also ends read(), while map() only uses the fields.
 */
#include "tarsel_legacy/modules/featurespace/vfs_subvecmap.h"

#include <cstring>
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& vfs_SubVecMap::staticClassId() { return vfs_classIdArr[0x0B]; }

ebs_Object& vfs_SubVecMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_SubVecMap>(
      objectA, "ebs_Object& vfs_SubVecMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_VectorMap& vfs_SubVecMap::operator=(const ets_VectorMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfs_SubVecMap& vfs_SubVecMap::operator=(const vfs_SubVecMap& mapA) {
  if (&mapA == this) return *this;
  offsetE = mapA.offsetE;
  sizeE = mapA.sizeE;
  return *this;
}

esm_OutStream& vfs_SubVecMap::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "offset = ", offsetE);
  evc_writeField(outA, "size =   ", sizeE);
  return outA;
}

esm_InStream& vfs_SubVecMap::read(esm_InStream& inA) {
  // Both fields are parsed into a local copy and assigned together, so a read that throws halfway
  // leaves this map as it was.
  vfs_SubVecMap readL;
  readL = *this;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "offset =", readL.offsetE);
  evc_readField(inA, "size =", readL.sizeE);
  operator=(readL);
  return inA;
}

const ets_VectorMap& vfs_SubVecMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  const int32 nL = inVecA.sizeE;
  int64 countL = sizeE;
  // With 10 inputs, offset 4 gives 6 elements; offset 12 gives 0 here, but the check below still
  // throws, since 10 < 12 + 0. The 64-bit arithmetic keeps extreme offsets from overflowing.
  if (sizeE == -1) countL = nL - static_cast<int64>(offsetE) > 0 ? nL - static_cast<int64>(offsetE) : 0;
  if (nL < static_cast<int64>(offsetE) + countL) {
    throw ert_Error(
        "%s:\ninput vector too small",
        "ets_VectorMap& vfs_SubVecMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) const");
  }
  const int32 startL = offsetE < 0 ? 0 : (offsetE > nL ? nL : offsetE);
  // With 10 inputs, offset -3 and size -1, the count starts at 13 and is cut to 10 here, because
  // the start was moved up to 0.
  if (countL > nL - startL) countL = nL - startL;
  if (countL < 0) countL = 0;
  // In place, the ranges can overlap, hence memmove, and the shift must come before the resize,
  // while the old tail is still there.
  if (&inVecA == &outVecA) {
    if (countL > 0) {
      std::memmove(outVecA.dataE, inVecA.dataE + startL, static_cast<size_t>(countL) * sizeof(float));
    }
    outVecA.size(static_cast<int32>(countL), true);
  } else {
    outVecA.size(static_cast<int32>(countL));
    if (countL > 0) {
      std::memcpy(outVecA.dataE, inVecA.dataE + startL, static_cast<size_t>(countL) * sizeof(float));
    }
  }
  return *this;
}
