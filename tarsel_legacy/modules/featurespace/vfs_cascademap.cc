/*
 * Scores a vector by running it through scalar maps in order and stopping at the first whose value
 * lies below its threshold. Stages and thresholds are parallel arrays paired by index; assignment
 * and reading refuse a cascade with too few thresholds. Because both arrays are public and can be
 * changed directly, map() checks every stage it reaches again.
 */
#include "tarsel_legacy/modules/featurespace/vfs_cascademap.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

namespace {

void cascadeMapCheck(const vfs_CascadeMap& mapA, const char* signatureA) {
  // The true makes an empty element an error, unlike the optional members of vfs_BiMap.
  vfs_checkArr(mapA.mapArrE, ets_ScalarMap::staticClassId(), true, signatureA, "map arr");
  // Thresholds beyond the last stage are never read.
  if (mapA.thrArrE.sizeE < mapA.mapArrE.size()) {
    throw ert_Error("%s:\nthr arr has %i values for %i stages", signatureA, mapA.thrArrE.sizeE,
                    mapA.mapArrE.size());
  }
}

}  // namespace

const ebs_ClassId& vfs_CascadeMap::staticClassId() { return vfs_classIdArr[0x0D]; }

ebs_Object& vfs_CascadeMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_CascadeMap>(
      objectA, "ebs_Object& vfs_CascadeMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_ScalarMap& vfs_CascadeMap::operator=(const ets_ScalarMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfs_CascadeMap& vfs_CascadeMap::operator=(const vfs_CascadeMap& mapA) {
  if (&mapA == this) return *this;
  cascadeMapCheck(mapA, "vfs_CascadeMap& vfs_CascadeMap::operator=( const vfs_CascadeMap& mapA )");
  mapArrE = mapA.mapArrE;
  thrArrE = mapA.thrArrE;
  return *this;
}

esm_OutStream& vfs_CascadeMap::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "map arr = ", mapArrE);
  evc_writeField(outA, "thr arr = ", thrArrE);
  return outA;
}

esm_InStream& vfs_CascadeMap::read(esm_InStream& inA) {
  vfs_CascadeMap readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "map arr =", readL.mapArrE);
  evc_readField(inA, "thr arr =", readL.thrArrE);
  cascadeMapCheck(readL, "esm_InStream& vfs_CascadeMap::read( esm_InStream& inA )");
  // Assigned only after all fields are read and checked, so a failed read keeps the old stages.
  operator=(readL);
  return inA;
}

float vfs_CascadeMap::map(const ets_FloatVec& vecA) const {
  const int32 nL = mapArrE.size();
  if (nL == 0) return 1.0f;
  long double sumL = 0.0L;
  for (int32 i = 0; i < nL; ++i) {
    const ets_ScalarMap* stageL = vfs_as<ets_ScalarMap>(mapArrE, i);
    // Stages after a rejection are not looked at, so a missing one is reported only when a vector
    // gets that far.
    if (stageL == nullptr || i >= thrArrE.sizeE) {
      throw ert_Error(
          "float vfs_CascadeMap::map( const ets_FloatVec& vecA ) const:\nstage %i missing", i);
    }
    const long double marginL = (static_cast<long double>(stageL->map(vecA)) - thrArrE.dataE[i]) * 0.5L;
    // A margin of exactly 0 passes. The failing margin is not added, and the divisor is the number
    // of all stages: with thresholds 0.5 and 1.5 and both maps giving 1, the first margin is 0.25,
    // the second fails, and the score is (0.25 − 2) / 2 = −0.875.
    if (marginL < 0.0L) return static_cast<float>((sumL - nL) / nL);
    sumL += marginL;
  }
  return static_cast<float>(sumL / nL);
}
