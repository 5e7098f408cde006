// An array of 2D float vectors: landmark positions, corners and point
// lists.
#ifndef TARSEL_GEOMETRY_ETS_FLOAT2DVECARR_H_
#define TARSEL_GEOMETRY_ETS_FLOAT2DVECARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"

class ets_FloatRect;
class ets_VectorMap2D;

class ets_Float2DVecArr : public ert_TmplArr<ets_Float2DVec>, public ebs_Object {
 public:
  ets_Float2DVecArr() = default;
  ets_Float2DVecArr(const ets_Float2DVecArr& arrA)
      : ert_RefCounted(), ert_TmplArr<ets_Float2DVec>(arrA), ebs_Object() {}
  ~ets_Float2DVecArr() override = default;
  ets_Float2DVecArr& operator=(const ets_Float2DVecArr& arrA) {
    ert_TmplArr<ets_Float2DVec>::operator=(arrA);
    return *this;
  }

  // Accepts float 2D arrays (copied), integer 2D arrays (converted) and
  // float 3D arrays (each x and y).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ebs_Object::operator==;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "size = <n> ( ( x, y ), ... )"; binary the count and the vectors.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the buffer when owned; size, capacity and both flags become 0.
  void free() override {
    ert_TmplArr<ets_Float2DVec>::free();
    exactSizeE = false;
  }

  // The same size and every vector equal within the relative tolerance.
  bool operator==(const ets_Float2DVecArr& arrA) const;
  // Every vector replaced by its image.
  ets_Float2DVecArr& map(const ets_VectorMap2D& mapA);
  // The source's points in a |widthA| × |heightA| grid laid over
  // |sectionA|.
  ets_Float2DVecArr& rescale(const ets_Float2DVecArr& sourceA, const ets_FloatRect& sectionA,
                             int32 widthA, int32 heightA);

  // The record "ets_Float2DVecArr" (0x100c).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_FLOAT2DVECARR_H_
