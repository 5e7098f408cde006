// Flag array object.
#ifndef TARSEL_COMMON_EBS_BOOLARR_H_
#define TARSEL_COMMON_EBS_BOOLARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

// A flag array that can also be used as a general ebs object. Storage, size and element copying
// come from ert_TmplArr<bool>, while the ebs_Object side adds the class id, the stream form and
// assignment from a base reference.
class ebs_BoolArr : public ert_TmplArr<bool>, public ebs_Object {
 public:
  ebs_BoolArr() = default;
  // ert_RefCounted is a virtual base, so this class initializes it, afresh and not from arrA.
  ebs_BoolArr(const ebs_BoolArr& arrA)
      : ert_RefCounted(), ert_TmplArr<bool>(arrA), ebs_Object() {}
  ~ebs_BoolArr() override = default;
  ebs_BoolArr& operator=(const ebs_BoolArr& arrA) {
    ert_TmplArr<bool>::operator=(arrA);
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<bool>::free(); }
  static const ebs_ClassId& staticClassId();

  void fill(bool valueA);
  // How many elements equal |valueA|.
  int32 count(bool valueA) const;
};

#endif  // TARSEL_COMMON_EBS_BOOLARR_H_
