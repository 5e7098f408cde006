// Int64 array object; holds its array.
#ifndef TARSEL_COMMON_EBS_INT64ARR_H_
#define TARSEL_COMMON_EBS_INT64ARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

// Keeps an array of 64-bit integers in the member arrE instead of inheriting from the array
// template, so copying, assigning and freeing an object all pass through that member.
class ebs_Int64Arr : public ebs_Object {
 public:
  ebs_Int64Arr() = default;
  // The reference-count base is default-constructed, not copied, because the count belongs to one
  // object and not to its contents.
  ebs_Int64Arr(const ebs_Int64Arr& arrA) : ert_RefCounted(), ebs_Object(), arrE(arrA.arrE) {}
  ~ebs_Int64Arr() override = default;
  ebs_Int64Arr& operator=(const ebs_Int64Arr& arrA) {
    arrE = arrA.arrE;
    return *this;
  }

  // Also from an int array, sign-extended.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Same class, size and elements.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the elements; the object itself stays usable.
  void free() override { arrE.free(); }
  static const ebs_ClassId& staticClassId();

  void fill(int64 valueA);

  ert_TmplArr<int64> arrE;
};

#endif  // TARSEL_COMMON_EBS_INT64ARR_H_
