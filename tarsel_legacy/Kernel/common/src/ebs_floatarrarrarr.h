// Array of arrays of float arrays, each stored in full.
#ifndef TARSEL_COMMON_EBS_FLOATARRARRARR_H_
#define TARSEL_COMMON_EBS_FLOATARRARRARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarrarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

// Nests arrays of float arrays one level deeper, with storage from ert_TmplArr and object
// behaviour from ebs_Object. Neither the middle nor the innermost arrays need equal sizes, so code
// that walks them must read each sizeE.
class ebs_FloatArrArrArr : public ert_TmplArr<ebs_FloatArrArr>, public ebs_Object {
 public:
  ebs_FloatArrArrArr() = default;
  // The virtual base ert_RefCounted is default-constructed, so its state is not taken from arrA.
  ebs_FloatArrArrArr(const ebs_FloatArrArrArr& arrA)
      : ert_RefCounted(), ert_TmplArr<ebs_FloatArrArr>(arrA), ebs_Object() {}
  ~ebs_FloatArrArrArr() override = default;
  ebs_FloatArrArrArr& operator=(const ebs_FloatArrArrArr& arrA) {
    ert_TmplArr<ebs_FloatArrArr>::operator=(arrA);
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The base is named because a plain free() would call this override again.
  void free() override { ert_TmplArr<ebs_FloatArrArr>::free(); }
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_COMMON_EBS_FLOATARRARRARR_H_
