// Double array object; also converts the other numeric arrays.
#ifndef TARSEL_COMMON_EBS_DOUBLEARR_H_
#define TARSEL_COMMON_EBS_DOUBLEARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

class ebs_DoubleArr : public ert_TmplArr<double>, public ebs_Object {
 public:
  ebs_DoubleArr() = default;
  ebs_DoubleArr(const ebs_DoubleArr& arrA)
      : ert_RefCounted(), ert_TmplArr<double>(arrA), ebs_Object() {}
  ~ebs_DoubleArr() override = default;
  ebs_DoubleArr& operator=(const ebs_DoubleArr& arrA) {
    ert_TmplArr<double>::operator=(arrA);
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<double>::free(); }
  static const ebs_ClassId& staticClassId();

  void fill(double valueA);
  // Same size and every pair within a relative 0.0001 of the larger.
  bool equal(const ebs_DoubleArr& arrA) const;
};

#endif  // TARSEL_COMMON_EBS_DOUBLEARR_H_
