/*
 * Applies a separate map to each consecutive slice of an input vector and joins the results in
 * order. The sizes must first add up to the input length; then one loop moves an offset along the
 * input, hands each map a view of its slice and appends the result to the output. The const map
 * call changes mutable work members, so one object must not map on two threads at once.
 */
#include "tarsel_legacy/modules/featurespace/vfs_localmaparr.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

namespace {

// Maps of the right class (empty ones allowed).
void localMapArrCheck(const vfs_LocalMapArr& mapA, const char* signatureA) {
  vfs_checkArr(mapA.mapArrE, ets_VectorMap::staticClassId(), false, signatureA, "map arr");
}

}  // namespace

const ebs_ClassId& vfs_LocalMapArr::staticClassId() { return vfs_classIdArr[0x06]; }

ebs_Object& vfs_LocalMapArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_LocalMapArr>(
      objectA, "ebs_Object& vfs_LocalMapArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_VectorMap& vfs_LocalMapArr::operator=(const ets_VectorMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfs_LocalMapArr& vfs_LocalMapArr::operator=(const vfs_LocalMapArr& mapA) {
  if (&mapA == this) return *this;
  localMapArrCheck(mapA, "vfs_LocalMapArr& vfs_LocalMapArr::operator=( const vfs_LocalMapArr& mapA )");
  sizeArrE = mapA.sizeArrE;
  mapArrE = mapA.mapArrE;
  return *this;
}

esm_OutStream& vfs_LocalMapArr::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "size arr = ", sizeArrE);
  evc_writeField(outA, "map arr =  ", mapArrE);
  return outA;
}

esm_InStream& vfs_LocalMapArr::read(esm_InStream& inA) {
  vfs_LocalMapArr readL;
  readL = *this;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "size arr =", readL.sizeArrE);
  evc_readField(inA, "map arr =", readL.mapArrE);
  localMapArrCheck(readL, "esm_InStream& vfs_LocalMapArr::read( esm_InStream& inA )");
  operator=(readL);
  return inA;
}

// With no sizes left the sum is 0, so afterwards only an empty input is accepted.
void vfs_LocalMapArr::free() {
  sizeArrE.free();
  mapArrE.free();
}

const ets_VectorMap& vfs_LocalMapArr::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  if (vfs_mapInPlace(*this, inVecA, outVecA)) return *this;
  constexpr const char* signatureL =
      "const ets_VectorMap& vfs_LocalMapArr::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) "
      "const";
  // Summed in 64 bits because int32 sizes can exceed their own range together: 2000000000 twice
  // gives 4000000000.
  int64 sumL = 0;
  for (int32 i = 0; i < sizeArrE.sizeE; ++i) {
    // The parts follow one another unchecked otherwise; a negative size
    // would move the next part's start before the input.
    if (sizeArrE.dataE[i] < 0) throw ert_Error("%s:\nsize arr element %i negative", signatureL, i);
    sumL += sizeArrE.dataE[i];
  }
  if (inVecA.sizeE != sumL) {
    throw ert_Error("%s:\n input vector size (%i) differs from local size sum (%lli)", signatureL,
                    inVecA.sizeE, static_cast<long long>(sumL));
  }
  vfs_prepare(outVecA, expectedSizeE);
  // Grows but never shrinks, so entry i exists for every map that the loop looks up.
  if (static_cast<int32>(castCacheE.size()) < mapArrE.size()) castCacheE.resize(mapArrE.size());
  ets_FloatVec& partL = partVecE;
  int32 offsetL = 0;
  for (int32 i = 0; i < sizeArrE.sizeE; ++i) {
    const ets_VectorMap* mapL =
        i < mapArrE.size() ? vfs_as<ets_VectorMap>(mapArrE[i], castCacheE[i]) : nullptr;
    if (mapL != nullptr) {
      vfs_view(partL, inVecA, offsetL, sizeArrE.dataE[i]);
      vfs_mapAppend(*mapL, partL, outVecA, workVecE, tailVecE);
    }
    // Advances for a part without a map too. With sizes 2, 3, 1 and no map for the second part,
    // the third still starts at 5.
    offsetL += sizeArrE.dataE[i];
  }
  // Drops the view, so that the member does not go on pointing into the caller's input after the
  // return.
  partL.free();
  expectedSizeE = outVecA.sizeE;
  return *this;
}
