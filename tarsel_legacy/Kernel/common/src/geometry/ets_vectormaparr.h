// A chain of n-dimensional vector maps applied in turn: the referenced
// collection's elements, in index order. Without a collection it is the
// identity.
#ifndef TARSEL_GEOMETRY_ETS_VECTORMAPARR_H_
#define TARSEL_GEOMETRY_ETS_VECTORMAPARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

class ets_VectorMapArr : public ets_VectorMap {
 public:
  ets_VectorMapArr() = default;
  ets_VectorMapArr(const ets_VectorMapArr& arrA) : ert_RefCounted(), ets_VectorMap(arrA) {
    operator=(arrA);
  }
  ~ets_VectorMapArr() override = default;

  // A chain is copied (the collection cloned); a collection becomes the
  // chain (a clone of it); any other class throws.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The short version record, then the reference (ets_maparrform.h).
  // Reading refuses a reference to an object that is no collection.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  // Drops the collection: the chain becomes the identity.
  void free() override { mapArrRefE.clear(); }

  // Through the assignment from an ebs_Object.
  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // Every element in turn; an element that is no vector map throws.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  // The typed assignment.
  virtual ets_VectorMapArr& operator=(const ets_VectorMapArr& arrA);

  // The record "ets_VectorMapArr" (0x102b).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef mapArrRefE;
};

#endif  // TARSEL_GEOMETRY_ETS_VECTORMAPARR_H_
