// Array of float arrays, each stored in full.
#ifndef TARSEL_COMMON_EBS_FLOATARRARR_H_
#define TARSEL_COMMON_EBS_FLOATARRARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

// Combines array storage from ert_TmplArr with the virtual interface of ebs_Object. Each element
// is a complete ebs_FloatArr with its own size, so rows may differ in length. Generic assignment
// checks the class and then ends in the typed operator.
class ebs_FloatArrArr : public ert_TmplArr<ebs_FloatArr>, public ebs_Object {
 public:
  ebs_FloatArrArr() = default;
  // ert_RefCounted is a virtual base, so this class must initialise it; it starts fresh instead of
  // being copied.
  ebs_FloatArrArr(const ebs_FloatArrArr& arrA)
      : ert_RefCounted(), ert_TmplArr<ebs_FloatArr>(arrA), ebs_Object() {}
  ~ebs_FloatArrArr() override = default;
  ebs_FloatArrArr& operator=(const ebs_FloatArrArr& arrA) {
    ert_TmplArr<ebs_FloatArr>::operator=(arrA);
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<ebs_FloatArr>::free(); }
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_COMMON_EBS_FLOATARRARR_H_
