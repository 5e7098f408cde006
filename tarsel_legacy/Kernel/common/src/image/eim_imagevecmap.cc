/*
 * Supplies the shared part of image-to-vector maps: the class check in assignment and comparison,
 * and two by-value forms that fill a local vector through the pure virtual map, so a derived class
 * does its computation in that one method.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_imagevecmap.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& eim_ImageVecMap::staticClassId() { return eim_classIdArr[0x1E]; }

ebs_Object& eim_ImageVecMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<eim_ImageVecMap>(
      objectA, "ebs_Object& eim_ImageVecMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool eim_ImageVecMap::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId());
}

ets_FloatVec eim_ImageVecMap::map(const eim_Image& imageA) const {
  ets_FloatVec vecL;
  map(imageA, vecL);
  return vecL;
}

ets_FloatVec eim_ImageVecMap::operator*(const eim_Image& imageA) const {
  ets_FloatVec vecL;
  map(imageA, vecL);
  return vecL;
}
