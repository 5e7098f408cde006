// What the chains of vector maps (n-dimensional and 2D) share: the
// reference to their collection of maps and its stored form after the
// class header and short version record, text "map arr ref = <reference>\n",
// binary the reference.
#ifndef TARSEL_GEOMETRY_ETS_MAPARRFORM_H_
#define TARSEL_GEOMETRY_ETS_MAPARRFORM_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

inline void ets_writeMapArrRef(esm_OutStream& outA, const ebs_ObjectRef& refA) {
  if (outA.ascii()) outA.write("map arr ref = ");
  refA.write(outA);
  if (outA.ascii()) outA.write("\n");
}

// A reference to an object that is no collection is dropped and throws.
inline void ets_readMapArrRef(esm_InStream& inA, ebs_ObjectRef& refA, const char* signatureA) {
  if (inA.ascii()) inA.check("map arr ref =");
  refA.read(inA);
  if (refA.ptrE && dynamic_cast<const ebs_ObjectCollection*>(refA.ptrE.get()) == nullptr) {
    const char* nameL = refA.ptrE->classId().nameE;
    refA.clear();
    throw ert_Error("%s: map arr ref refers to class '%s', which is no collection", signatureA,
                    nameL);
  }
}

// The assignment of a chain from an object: a chain of |Chain|'s class
// (or one derived from it) through the typed assignment, a collection as
// the chain's maps; another class throws the conversion error of
// |signatureA|.
template <class Chain>
void ets_assignMapArr(Chain& chainA, const ebs_Object& objectA, const char* signatureA) {
  const auto* chainL = dynamic_cast<const Chain*>(&objectA);
  if (chainL != nullptr && objectA.isA(Chain::staticClassId())) {
    chainA = *chainL;
  } else if (const auto* collectionL = dynamic_cast<const ebs_ObjectCollection*>(&objectA)) {
    chainA.mapArrRefE.assign(*collectionL);
  } else {
    ebs_throwConversionError(signatureA, objectA, Chain::staticClassId());
  }
}

// The chain's collection; null without one.
inline const ebs_ObjectCollection* ets_mapArrCollection(const ebs_ObjectRef& refA) {
  return dynamic_cast<const ebs_ObjectCollection*>(refA.ptrE.get());
}

// Element |indexA| of the chain as a |Map|; an empty element or one of
// another class throws.
template <class Map>
const Map& ets_mapArrElement(const ebs_ObjectCollection& collectionA, int32 indexA,
                             const char* signatureA) {
  const Map* mapL = dynamic_cast<const Map*>(collectionA[indexA]);
  if (mapL == nullptr) {
    throw ert_Error("%s:\nelement %i of class '%s' is no %s", signatureA, indexA,
                    collectionA.classId(indexA).nameE, Map::staticClassId().nameE);
  }
  return *mapL;
}

#endif  // TARSEL_GEOMETRY_ETS_MAPARRFORM_H_
