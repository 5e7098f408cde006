// An array of 3×3 matrices, each a complete object.
#ifndef TARSEL_GEOMETRY_ETS_FLOAT3DMATARR_H_
#define TARSEL_GEOMETRY_ETS_FLOAT3DMATARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmat.h"

class ets_Float3DMatArr : public ert_TmplArr<ets_Float3DMat>, public ebs_Object {
 public:
  ets_Float3DMatArr() = default;
  ets_Float3DMatArr(const ets_Float3DMatArr& arrA)
      : ert_RefCounted(), ert_TmplArr<ets_Float3DMat>(arrA), ebs_Object() {}
  ~ets_Float3DMatArr() override = default;
  ets_Float3DMatArr& operator=(const ets_Float3DMatArr& arrA) {
    ert_TmplArr<ets_Float3DMat>::operator=(arrA);
    return *this;
  }

  // Accepts matrix arrays: the size and every matrix.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "size = <n>\n" and each matrix's complete form and a line feed;
  // binary the count and the matrices.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the buffer when owned; size, capacity and both flags become 0.
  void free() override {
    ert_TmplArr<ets_Float3DMat>::free();
    exactSizeE = false;
  }

  // The record "ets_Float3DMatArr" (0x100e).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_FLOAT3DMATARR_H_
