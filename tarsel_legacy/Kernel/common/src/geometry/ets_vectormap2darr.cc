/*
 * Implements a chain of 2D maps kept as one reference to a collection. Assignments from a base
 * type go through ets_assignMapArr, while chain to chain copies the reference member. Writing and
 * reading handle the object header, the version and the reference in the same order, which has to
 * stay matched.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap2darr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_maparrform.h"

namespace {
constexpr int32 vectorMap2DArrVersionE = 100;
}  // namespace

const ebs_ClassId& ets_VectorMap2DArr::staticClassId() { return ets_classIdArr[0x2C]; }

ebs_Object& ets_VectorMap2DArr::operator=(const ebs_Object& objectA) {
  ets_assignMapArr(*this, objectA,
                   "ebs_Object& ets_VectorMap2DArr::operator=( const ebs_Object& objectA ) : ");
  return *this;
}

ets_VectorMap2D& ets_VectorMap2DArr::operator=(const ets_VectorMap2D& mapA) {
  // The cast selects the ebs_Object overload; without it this function would call itself without
  // end.
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

ets_VectorMap2DArr& ets_VectorMap2DArr::operator=(const ets_VectorMap2DArr& arrA) {
  if (&arrA != this) mapArrRefE = arrA.mapArrRefE;
  return *this;
}

esm_OutStream& ets_VectorMap2DArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), vectorMap2DArrVersionE, true);
  ets_writeMapArrRef(outA, mapArrRefE);
  return outA;
}

esm_InStream& ets_VectorMap2DArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), vectorMap2DArrVersionE, true);
  ets_readMapArrRef(inA, mapArrRefE,
                    "esm_InStream& ets_VectorMap2DArr::read( esm_InStream& inA )");
  return inA;
}

void ets_VectorMap2DArr::collectivate() {
  if (mapArrRefE.ptrE) mapArrRefE.ptrE->collectivate();
}

const ets_VectorMap2D& ets_VectorMap2DArr::map(const ets_Float2DVec& inA,
                                               ets_Float2DVec& outA) const {
  // Copying first makes a chain without a collection the identity and gives the loop its starting
  // value.
  outA = inA;
  const ebs_ObjectCollection* chainL = ets_mapArrCollection(mapArrRefE);
  if (chainL == nullptr) return *this;
  for (int32 i = 0; i < chainL->size(); ++i) {
    // The by-value map is used, so an element never writes into the vector it is reading. Elements
    // f and g give g(f(inA)). If a later element is refused, outA keeps the result of the earlier
    // ones.
    outA = ets_mapArrElement<ets_VectorMap2D>(
               *chainL, i,
               "const ets_VectorMap2D& ets_VectorMap2DArr::map( const ets_Float2DVec& inA, "
               "ets_Float2DVec& outA ) const")
               .map(outA);
  }
  return *this;
}
