/*
 * Cuts two parts out of an input vector, maps each with its own map and joins the results in the
 * output. Assignment and reading check the map classes before changing anything, and map() repeats
 * the check because the members are public. map() is const but writes the mutable work vectors and
 * the size of the last result, so calls on one object share that state and must not overlap.
 */
#include "tarsel_legacy/modules/featurespace/vfs_splitmap.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

namespace {

// Maps of the right class.
void splitMapCheck(const vfs_SplitMap& mapA, const char* signatureA) {
  vfs_checkRef(mapA.map1E, ets_VectorMap::staticClassId(), false, signatureA, "map 1");
  vfs_checkRef(mapA.map2E, ets_VectorMap::staticClassId(), false, signatureA, "map 2");
}

}  // namespace

const ebs_ClassId& vfs_SplitMap::staticClassId() { return vfs_classIdArr[0x08]; }

ebs_Object& vfs_SplitMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_SplitMap>(
      objectA, "ebs_Object& vfs_SplitMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_VectorMap& vfs_SplitMap::operator=(const ets_VectorMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfs_SplitMap& vfs_SplitMap::operator=(const vfs_SplitMap& mapA) {
  if (&mapA == this) return *this;
  // Checked before the first field is copied, so a throw leaves this map whole.
  splitMapCheck(mapA, "vfs_SplitMap& vfs_SplitMap::operator=( const vfs_SplitMap& mapA )");
  offs1E = mapA.offs1E;
  size1E = mapA.size1E;
  offs2E = mapA.offs2E;
  size2E = mapA.size2E;
  map1E = mapA.map1E;
  map2E = mapA.map2E;
  return *this;
}

esm_OutStream& vfs_SplitMap::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "offs 1 = ", offs1E);
  evc_writeField(outA, "size 1 = ", size1E);
  evc_writeField(outA, "offs 2 = ", offs2E);
  evc_writeField(outA, "size 2 = ", size2E);
  evc_writeField(outA, "map 1 = ", map1E);
  evc_writeField(outA, "map 2 = ", map2E);
  return outA;
}

esm_InStream& vfs_SplitMap::read(esm_InStream& inA) {
  vfs_SplitMap readL;
  // Reading goes into a separate object and reaches this one only through the final assignment, so
  // an exception on the way changes no member here.
  readL = *this;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "offs 1 =", readL.offs1E);
  evc_readField(inA, "size 1 =", readL.size1E);
  evc_readField(inA, "offs 2 =", readL.offs2E);
  evc_readField(inA, "size 2 =", readL.size2E);
  evc_readField(inA, "map 1 =", readL.map1E);
  evc_readField(inA, "map 2 =", readL.map2E);
  splitMapCheck(readL, "esm_InStream& vfs_SplitMap::read( esm_InStream& inA )");
  operator=(readL);
  return inA;
}

const ets_VectorMap& vfs_SplitMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  // True means the call has already been dealt with and the output must not be touched again.
  if (vfs_mapInPlace(*this, inVecA, outVecA)) return *this;
  constexpr const char* signatureL =
      "const ets_VectorMap& vfs_SplitMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) const";
  splitMapCheck(*this, signatureL);
  // The parts are otherwise taken from their offsets unchecked; a negative
  // offset would read before the input. (A part of no or negative size
  // is empty.)
  if (offs1E < 0 || offs2E < 0) throw ert_Error("%s:\nnegative offset", signatureL);
  // Added in 64 bits: an offset of 2147483647 with size 1 would overflow int32 and could slip past
  // the length check.
  const int64 end1L = static_cast<int64>(offs1E) + size1E;
  const int64 end2L = static_cast<int64>(offs2E) + size2E;
  // The larger end counts, not the sum: offset 0 with size 4 and offset 2 with size 6 end at 4 and
  // 8, so 8 values are enough. The check also covers a part that has no map.
  if (inVecA.sizeE < (end1L > end2L ? end1L : end2L)) {
    throw ert_Error("%s:\ninput vector size too small", signatureL);
  }
  // The size of the previous result is passed on as the expected size for this one.
  vfs_prepare(outVecA, expectedSizeE);
  ets_FloatVec& partL = partVecE;
  if (const ets_VectorMap* map1L = vfs_as<ets_VectorMap>(map1E)) {
    vfs_view(partL, inVecA, offs1E, size1E);
    vfs_mapAppend(*map1L, partL, outVecA, workVecE, tailVecE);
  }
  if (const ets_VectorMap* map2L = vfs_as<ets_VectorMap>(map2E)) {
    vfs_view(partL, inVecA, offs2E, size2E);
    vfs_mapAppend(*map2L, partL, outVecA, workVecE, tailVecE);
  }
  // Drops the view, so the member does not go on pointing into the caller's input after the
  // return.
  partL.free();
  expectedSizeE = outVecA.sizeE;
  return *this;
}
