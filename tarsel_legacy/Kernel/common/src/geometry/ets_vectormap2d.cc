/*
 * Supplies the defaults shared by 2D maps: operator* goes to the by-value map, which calls the
 * derived class's two-argument map. Object assignment checks the class and then dispatches to the
 * virtual typed assignment, where derived classes copy their data.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap2d.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ets_VectorMap2D::staticClassId() { return ets_classIdArr[0x21]; }

ebs_Object& ets_VectorMap2D::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ets_VectorMap2D>(
      objectA, "ebs_Object& ets_VectorMap2D::operator=( const ebs_Object& objectA ): "));
  return *this;
}

ets_VectorMap2D& ets_VectorMap2D::operator=(const ets_VectorMap2D&) { return *this; }

ets_Float2DVec ets_VectorMap2D::operator*(const ets_Float2DVec& vecA) const { return map(vecA); }

ets_Float2DVec ets_VectorMap2D::map(const ets_Float2DVec& vecA) const {
  ets_Float2DVec outL(0, 0);
  map(vecA, outL);
  return outL;
}
