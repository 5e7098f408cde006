// Float array object with the statistics and searches of the library.
#ifndef TARSEL_COMMON_EBS_FLOATARR_H_
#define TARSEL_COMMON_EBS_FLOATARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

class ebs_IntArr;

class ebs_FloatArr : public ert_TmplArr<float>, public ebs_Object {
 public:
  ebs_FloatArr() = default;
  ebs_FloatArr(const ebs_FloatArr& arrA)
      : ert_RefCounted(), ert_TmplArr<float>(arrA), ebs_Object() {}
  explicit ebs_FloatArr(const ebs_Object& objectA) { operator=(objectA); }
  ~ebs_FloatArr() override = default;
  ebs_FloatArr& operator=(const ebs_FloatArr& arrA) {
    ert_TmplArr<float>::operator=(arrA);
    return *this;
  }

  // Copies float arrays; converts double arrays (rounded to float) and
  // complex and absolute-value/phase arrays (their magnitudes).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<float>::free(); }
  static const ebs_ClassId& staticClassId();

  void fill(float valueA);
  // Doubles a full allocation (at least 1) unless exactSizeE is set.
  void append(float valueA);
  void append(const ebs_FloatArr& arrA);
  // Same size and every pair within 0.0001 of the larger magnitude.
  bool isEqual(const ebs_FloatArr& arrA) const;
  double sum() const;
  // The empty array's warnings go through ebs_printf; the result is 0.
  float mean() const;
  float min() const;
  float max() const;
  int32 maxIndex() const;
  int32 countGreater(float valueA) const;
  // The element at ceil(fraction × (size − 1)) of the sorted copy.
  float percentile(float fractionA) const;
  // A copy of |sourceA| sorted ascending (order 0) or descending (1).
  void sort(const ebs_FloatArr& sourceA, int32 orderA);
  // Sorts a copy of |sourceA| into this array; the index array that moved
  // with it.
  ebs_IntArr sortIndex(const ebs_FloatArr& sourceA, int32 orderA);
};

ebs_IntArr ebs_sortIndex(const ebs_FloatArr& arrA, int32 orderA);

#endif  // TARSEL_COMMON_EBS_FLOATARR_H_
