// An array of 2D integer vectors (pixel lists).
#ifndef TARSEL_GEOMETRY_ETS_INT2DVECARR_H_
#define TARSEL_GEOMETRY_ETS_INT2DVECARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvec.h"

class ets_Float2DVecArr;

class ets_Int2DVecArr : public ert_TmplArr<ets_Int2DVec>, public ebs_Object {
 public:
  ets_Int2DVecArr() = default;
  ets_Int2DVecArr(const ets_Int2DVecArr& arrA)
      : ert_RefCounted(), ert_TmplArr<ets_Int2DVec>(arrA), ebs_Object() {}
  ~ets_Int2DVecArr() override = default;
  ets_Int2DVecArr& operator=(const ets_Int2DVecArr& arrA) {
    ert_TmplArr<ets_Int2DVec>::operator=(arrA);
    return *this;
  }
  // Every component truncated toward zero.
  ets_Int2DVecArr& operator=(const ets_Float2DVecArr& arrA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "size = <n> ( ( x, y ), ... )"; binary the count and the vectors.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Also the older form without header ("Int2DVec array size = ...").
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the buffer when owned; size, capacity and both flags become 0.
  void free() override {
    ert_TmplArr<ets_Int2DVec>::free();
    exactSizeE = false;
  }

  // The record "ets_Int2DVecArr" (0x1016).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_INT2DVECARR_H_
