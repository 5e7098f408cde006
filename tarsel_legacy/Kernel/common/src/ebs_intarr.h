// Int32 array object: statistics, searches, selections and sorting.
#ifndef TARSEL_COMMON_EBS_INTARR_H_
#define TARSEL_COMMON_EBS_INTARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

class ebs_IntArr : public ebs_Object, public ert_TmplArr<int32> {
 public:
  ebs_IntArr() = default;
  ebs_IntArr(const ebs_IntArr& arrA)
      : ert_RefCounted(), ebs_Object(), ert_TmplArr<int32>(arrA) {}
  explicit ebs_IntArr(const ebs_Object& objectA) { operator=(objectA); }
  ~ebs_IntArr() override = default;
  ebs_IntArr& operator=(const ebs_IntArr& arrA) {
    ert_TmplArr<int32>::operator=(arrA);
    return *this;
  }

  // Copies int arrays; converts float and double arrays (truncating toward
  // zero, saturating, NaN giving 0), byte arrays, and complex and
  // absolute-value/phase arrays (their truncated magnitudes, the same way).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for an int array of the same size and elements.
  bool operator==(const ebs_Object& objectA) const override;
  bool operator==(const ebs_IntArr& arrA) const {
    return operator==(static_cast<const ebs_Object&>(arrA));
  }
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<int32>::free(); }
  static const ebs_ClassId& staticClassId();

  void fill(int32 valueA);
  // 0 … n−1 (order 0) or n−1 … 0 (order 1).
  void indexSequence(int32 orderA);
  // fromA, fromA ± 1, …, toA.
  void range(int32 fromA, int32 toA);
  void append(int32 valueA);
  int32 sum() const;
  // The empty array's warnings go through ebs_printf; the result is 0.
  int32 max() const;
  int32 minIndex() const;
  int32 maxIndex() const;
  int32 countEqual(int32 valueA) const;
  int32 countLess(int32 valueA) const;
  // The first index holding the value; the size when absent.
  int32 find(int32 valueA) const;
  bool contains(int32 valueA) const { return find(valueA) < sizeE; }
  void replace(int32 oldA, int32 newA);
  ebs_IntArr findGreater(int32 valueA) const;
  ebs_IntArr findLess(int32 valueA) const;
  ebs_IntArr findGreaterEqual(int32 valueA) const;
  // this[i] = sourceA[indexesA[i]].
  void select(const ebs_IntArr& sourceA, const ebs_IntArr& indexesA);
  // At most |lengthA| elements from |positionA|; negatives throw.
  ebs_IntArr& subArr(const ebs_IntArr& intArrA, int32 positionA, int32 lengthA);
  void sort();
  void sort(const ebs_IntArr& sourceA, int32 orderA);
  ebs_IntArr sortIndex(const ebs_IntArr& sourceA, int32 orderA);
  // Lower bound in the sorted array (descending when last < first).
  int32 bsearch(int32 valueA) const;
  // The same through a permutation: element k is this[indexA[k]].
  int32 bsearch(int32 valueA, const ebs_IntArr& indexA) const;
  // The elements of this array, in order and with repetitions, that occur
  // in |otherA|.
  ebs_IntArr intersect(const ebs_IntArr& otherA) const;
};

#endif  // TARSEL_COMMON_EBS_INTARR_H_
