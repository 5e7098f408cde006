/*
 * Stores, compares and assigns an array of float rows that may differ in length. Writing and
 * reading follow the same order: the ebs_Object part, the version, then the rows, so a change on
 * one side needs its match on the other. The class is a vector map by type only, and calling its
 * map throws.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvecarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_rowarrform.h"

namespace {
constexpr int32 floatVecArrVersionE = 100;
}  // namespace

const ebs_ClassId& ets_FloatVecArr::staticClassId() { return ets_classIdArr[0x1D]; }

ebs_Object& ets_FloatVecArr::operator=(const ebs_Object& objectA) {
  // The checked result selects the typed overload, which copies only arrE.
  operator=(ebs_assignable<ets_FloatVecArr>(
      objectA, "ebs_Object& ets_FloatVecArr::operator=( const ebs_Object& objectA ): "));
  return *this;
}

bool ets_FloatVecArr::operator==(const ebs_Object& objectA) const {
  if (!objectA.isA(staticClassId())) return false;
  const auto* otherL = dynamic_cast<const ets_FloatVecArr*>(&objectA);
  // Equal sizes must be settled before the loop, which uses one index for both arrays.
  if (otherL == nullptr || otherL->size() != size()) return false;
  for (int32 i = 0; i < size(); ++i) {
    if (!arrE.dataE[i].isEqual(otherL->arrE.dataE[i])) return false;
  }
  return true;
}

ets_VectorMap& ets_FloatVecArr::operator=(const ets_VectorMap& mapA) {
  // The cast selects the ebs_Object overload; passing mapA unchanged would call this same operator
  // again without end.
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

const ets_VectorMap& ets_FloatVecArr::map(const ets_FloatVec&, ets_FloatVec&) const {
  throw ert_Error(
      "const ets_VectorMap& ets_FloatVecArr::map( const ets_FloatVec& inVecA, ets_FloatVec& "
      "outVecA ) const:\nFunction is not available in %s",
      classId().nameE);
}

esm_OutStream& ets_FloatVecArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeRows(outA);
  return outA;
}

esm_InStream& ets_FloatVecArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  readRows(inA);
  return inA;
}

void ets_FloatVecArr::writeRows(esm_OutStream& outA) const {
  ebs_version(outA, staticClassId(), floatVecArrVersionE, false);
  ets_writeRows(outA, arrE);
}

void ets_FloatVecArr::readRows(esm_InStream& inA) {
  ets_readRowsVersion(inA, staticClassId(), floatVecArrVersionE);
  ets_readRows(inA, arrE, "esm_InStream& ets_FloatVecArr::read( esm_InStream& inA )");
}
