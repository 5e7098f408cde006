// An array of 3D integer vectors (pixel lists).
#ifndef TARSEL_GEOMETRY_ETS_INT3DVECARR_H_
#define TARSEL_GEOMETRY_ETS_INT3DVECARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int3dvec.h"

class ets_Int3DVecArr : public ert_TmplArr<ets_Int3DVec>, public ebs_Object {
 public:
  ets_Int3DVecArr() = default;
  ets_Int3DVecArr(const ets_Int3DVecArr& arrA)
      : ert_RefCounted(), ert_TmplArr<ets_Int3DVec>(arrA), ebs_Object() {}
  ~ets_Int3DVecArr() override = default;
  ets_Int3DVecArr& operator=(const ets_Int3DVecArr& arrA) {
    ert_TmplArr<ets_Int3DVec>::operator=(arrA);
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "size = <n> ( ( x, y, z ), ... )"; binary the count and the
  // vectors.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Also the older form without header ("Int3DVec array size = ...").
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the buffer when owned; size, capacity and both flags become 0.
  void free() override {
    ert_TmplArr<ets_Int3DVec>::free();
    exactSizeE = false;
  }

  // The record "ets_Int3DVecArr" (0x1018).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_INT3DVECARR_H_
