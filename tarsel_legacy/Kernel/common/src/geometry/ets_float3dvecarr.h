// An array of 3D float vectors ("uls" hit lists, 3D landmarks).
#ifndef TARSEL_GEOMETRY_ETS_FLOAT3DVECARR_H_
#define TARSEL_GEOMETRY_ETS_FLOAT3DVECARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"

class ets_Float3DVecArr : public ert_TmplArr<ets_Float3DVec>, public ebs_Object {
 public:
  ets_Float3DVecArr() = default;
  ets_Float3DVecArr(const ets_Float3DVecArr& arrA)
      : ert_RefCounted(), ert_TmplArr<ets_Float3DVec>(arrA), ebs_Object() {}
  ~ets_Float3DVecArr() override = default;
  ets_Float3DVecArr& operator=(const ets_Float3DVecArr& arrA) {
    ert_TmplArr<ets_Float3DVec>::operator=(arrA);
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "size = <n> ( ( x, y, z ), ... )" and a line feed; binary the
  // count and the vectors.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the buffer when owned; size, capacity and both flags become 0.
  void free() override {
    ert_TmplArr<ets_Float3DVec>::free();
    exactSizeE = false;
  }

  // The record "ets_Float3DVecArr" (0x1010).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_FLOAT3DVECARR_H_
