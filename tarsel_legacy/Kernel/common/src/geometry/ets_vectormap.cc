/*
 * Supplies the defaults shared by n-dimensional maps. Assignment from an ebs_Object checks the
 * class, then calls the virtual typed assignment, so a derived map's override does the copying;
 * the by-value map likewise relies on the derived two-argument map.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ets_VectorMap::staticClassId() { return ets_classIdArr[0x23]; }

ebs_Object& ets_VectorMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ets_VectorMap>(
      objectA, "ebs_Object& ets_VectorMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool ets_VectorMap::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId());
}

ets_VectorMap& ets_VectorMap::operator=(const ets_VectorMap&) { return *this; }

ets_FloatVec ets_VectorMap::map(const ets_FloatVec& inVecA) const {
  ets_FloatVec outL;
  map(inVecA, outL);
  return outL;
}
