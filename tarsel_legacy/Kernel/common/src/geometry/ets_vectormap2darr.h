// A chain of 2D vector maps applied in turn: the referenced collection's
// elements, in index order. Without a collection it is the identity.
#ifndef TARSEL_GEOMETRY_ETS_VECTORMAP2DARR_H_
#define TARSEL_GEOMETRY_ETS_VECTORMAP2DARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap2d.h"

class ets_VectorMap2DArr : public ets_VectorMap2D {
 public:
  ets_VectorMap2DArr() = default;
  ets_VectorMap2DArr(const ets_VectorMap2DArr& arrA) : ert_RefCounted(), ets_VectorMap2D(arrA) {
    operator=(arrA);
  }
  ~ets_VectorMap2DArr() override = default;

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
  ets_VectorMap2D& operator=(const ets_VectorMap2D& mapA) override;
  // Every element in turn; an element that is no 2D map throws.
  const ets_VectorMap2D& map(const ets_Float2DVec& inA, ets_Float2DVec& outA) const override;
  using ets_VectorMap2D::map;

  // The typed assignment.
  virtual ets_VectorMap2DArr& operator=(const ets_VectorMap2DArr& arrA);

  // The record "ets_VectorMap2DArr" (0x102c).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef mapArrRefE;
};

#endif  // TARSEL_GEOMETRY_ETS_VECTORMAP2DARR_H_
