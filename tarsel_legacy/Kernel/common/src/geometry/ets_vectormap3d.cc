/*
 * Supplies the defaults shared by 3D maps: operator* and the by-value map both end in the derived
 * class's two-argument map. Object assignment only checks the class and discards the result, as
 * there is no data to copy.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap3d.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ets_VectorMap3D::staticClassId() { return ets_classIdArr[0x22]; }

ebs_Object& ets_VectorMap3D::operator=(const ebs_Object& objectA) {
  ebs_assignable<ets_VectorMap3D>(
      objectA, "ebs_Object& ets_VectorMap3D::operator=( const ebs_Object& objectA ): ");
  return *this;
}

ets_Float3DVec ets_VectorMap3D::operator*(const ets_Float3DVec& vecA) const { return map(vecA); }

ets_Float3DVec ets_VectorMap3D::map(const ets_Float3DVec& vecA) const {
  ets_Float3DVec outL(0, 0, 0);
  map(vecA, outL);
  return outL;
}
