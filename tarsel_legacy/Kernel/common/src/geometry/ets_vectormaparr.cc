/*
 * Implements a chain of n-dimensional maps kept as one reference to a collection. Object
 * assignment and assignment from a general map share ets_assignMapArr, which tells chains from
 * collections. The stored form is header, version, reference, and read must follow the order of
 * write.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormaparr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_maparrform.h"

namespace {
constexpr int32 vectorMapArrVersionE = 100;
}  // namespace

const ebs_ClassId& ets_VectorMapArr::staticClassId() { return ets_classIdArr[0x2B]; }

ebs_Object& ets_VectorMapArr::operator=(const ebs_Object& objectA) {
  ets_assignMapArr(*this, objectA,
                   "ebs_Object& ets_VectorMapArr::operator=( const ebs_Object& objectA ) : ");
  return *this;
}

ets_VectorMap& ets_VectorMapArr::operator=(const ets_VectorMap& mapA) {
  // The cast selects the ebs_Object overload; without it this function would call itself without
  // end.
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

ets_VectorMapArr& ets_VectorMapArr::operator=(const ets_VectorMapArr& arrA) {
  // Assigning a chain to itself leaves the reference untouched.
  if (&arrA != this) mapArrRefE = arrA.mapArrRefE;
  return *this;
}

esm_OutStream& ets_VectorMapArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), vectorMapArrVersionE, true);
  ets_writeMapArrRef(outA, mapArrRefE);
  return outA;
}

esm_InStream& ets_VectorMapArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), vectorMapArrVersionE, true);
  ets_readMapArrRef(inA, mapArrRefE, "esm_InStream& ets_VectorMapArr::read( esm_InStream& inA )");
  return inA;
}

void ets_VectorMapArr::collectivate() {
  if (mapArrRefE.ptrE) mapArrRefE.ptrE->collectivate();
}

const ets_VectorMap& ets_VectorMapArr::map(const ets_FloatVec& inVecA,
                                           ets_FloatVec& outVecA) const {
  // The input is the starting value, and also the result when there is no collection or an empty
  // one.
  outVecA = inVecA;
  const ebs_ObjectCollection* chainL = ets_mapArrCollection(mapArrRefE);
  if (chainL == nullptr) return *this;
  for (int32 i = 0; i < chainL->size(); ++i) {
    // Each result becomes the next element's input, so the order of the collection matters: f then
    // g gives g(f(inVecA)). A refused element throws after the earlier ones have already changed
    // outVecA.
    outVecA = ets_mapArrElement<ets_VectorMap>(
                  *chainL, i,
                  "const ets_VectorMap& ets_VectorMapArr::map( const ets_FloatVec& inVecA, "
                  "ets_FloatVec& outVecA ) const")
                  .map(outVecA);
  }
  return *this;
}
