// Heap sorts over a closed range of an array, optionally moving a parallel
// index array along; a lower-bound search over sorted arrays.
#ifndef TARSEL_COMMON_EBS_HEAPSORT_H_
#define TARSEL_COMMON_EBS_HEAPSORT_H_

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

// The sift and the sort of [index1A, index2A]; |beforeA|(a, b) is the
// order (a < b ascending). |indexA| may be null.
template <class Type, class IndexType, class Before>
void ebs_heapSortRange(Type* dataA, IndexType* indexA, int32 countA,
                       Before beforeA) {
  auto siftL = [&](int32 posA, int32 lastA, Type valueA, IndexType idxA) {
    int32 iL = posA;
    for (;;) {
      int32 childL = 2 * iL + 1;
      if (childL > lastA) break;
      if (childL + 1 <= lastA && beforeA(dataA[childL], dataA[childL + 1])) {
        ++childL;
      }
      if (!beforeA(valueA, dataA[childL])) break;
      dataA[iL] = dataA[childL];
      if (indexA != nullptr) indexA[iL] = indexA[childL];
      iL = childL;
    }
    dataA[iL] = valueA;
    if (indexA != nullptr) indexA[iL] = idxA;
  };
  int32 mL = countA - 1;
  for (int32 i = mL / 2; i >= 0; --i) {
    siftL(i, mL, dataA[i], indexA != nullptr ? indexA[i] : IndexType{});
  }
  for (int32 e = mL; e >= 1; --e) {
    Type valueL = dataA[e];
    IndexType idxL = indexA != nullptr ? indexA[e] : IndexType{};
    dataA[e] = dataA[0];
    if (indexA != nullptr) indexA[e] = indexA[0];
    siftL(0, e - 1, valueL, idxL);
  }
}

// True when there is anything to sort; throws the range errors.
template <class Type>
bool ebs_heapSortChecked(const ert_TmplArr<Type>& arrA, int32 index1A,
                         int32 index2A, const char* signatureA) {
  if (index1A >= index2A) return false;
  if (index1A < 0 || index2A < 0 || index1A >= arrA.sizeE ||
      index2A >= arrA.sizeE) {
    throw ert_RangeError("%s: index invalid or out of range", signatureA);
  }
  return true;
}

template <class Type>
void ebs_heapSortAscend(ert_TmplArr<Type>& arrA, int32 index1A, int32 index2A) {
  if (!ebs_heapSortChecked(arrA, index1A, index2A,
                           "void ebs_heapSortAscend( ert_TmplArr<Type>& arrA, "
                           "int32 index1A, int32 index2A )")) {
    return;
  }
  ebs_heapSortRange(arrA.dataE + index1A, static_cast<int32*>(nullptr),
                    index2A - index1A + 1,
                    [](const Type& a, const Type& b) { return a < b; });
}

template <class Type>
void ebs_heapSortDescend(ert_TmplArr<Type>& arrA, int32 index1A, int32 index2A) {
  if (!ebs_heapSortChecked(arrA, index1A, index2A,
                           "void ebs_heapSortDescend( ert_TmplArr<Type>& arrA, "
                           "int32 index1A, int32 index2A )")) {
    return;
  }
  ebs_heapSortRange(arrA.dataE + index1A, static_cast<int32*>(nullptr),
                    index2A - index1A + 1,
                    [](const Type& a, const Type& b) { return b < a; });
}

template <class Type, class IndexType>
void ebs_heapSortAscend(ert_TmplArr<Type>& arrA, ert_TmplArr<IndexType>& indexArrA,
                        int32 index1A, int32 index2A) {
  constexpr const char* signatureL =
      "void ebs_heapSortAscend( ert_TmplArr<Type>& arrA, "
      "ert_TmplArr<IndexType>& indexArrA, int32 index1A, int32 index2A )";
  if (!ebs_heapSortChecked(arrA, index1A, index2A, signatureL)) return;
  if (arrA.sizeE != indexArrA.sizeE) {
    throw ert_RangeError("%s: arrA and indexArrA are different size", signatureL);
  }
  ebs_heapSortRange(arrA.dataE + index1A, indexArrA.dataE + index1A,
                    index2A - index1A + 1,
                    [](const Type& a, const Type& b) { return a < b; });
}

template <class Type, class IndexType>
void ebs_heapSortDescend(ert_TmplArr<Type>& arrA,
                         ert_TmplArr<IndexType>& indexArrA, int32 index1A,
                         int32 index2A) {
  constexpr const char* signatureL =
      "void ebs_heapSortDescend( ert_TmplArr<Type>& arrA, "
      "ert_TmplArr<IndexType>& indexArrA, int32 index1A, int32 index2A )";
  if (!ebs_heapSortChecked(arrA, index1A, index2A, signatureL)) return;
  if (arrA.sizeE != indexArrA.sizeE) {
    throw ert_RangeError("%s: arrA and indexArrA are different size", signatureL);
  }
  ebs_heapSortRange(arrA.dataE + index1A, indexArrA.dataE + index1A,
                    index2A - index1A + 1,
                    [](const Type& a, const Type& b) { return b < a; });
}

// Lower bound of |valueA| among |countA| sorted elements, element k being
// |elementA|(k); an array whose last element is less than its first counts
// as descending.
template <class Element, class Type>
int32 ebs_lowerBound(int32 countA, Element elementA, Type valueA) {
  if (countA <= 0) return 0;
  bool descendingL = elementA(countA - 1) < elementA(0);
  int32 lastL = countA - 1;
  int64 aL = 1;
  while (aL <= lastL) aL <<= 1;
  int64 bL = aL / 2, cL = bL;
  for (;;) {
    if (bL > lastL || (!descendingL && valueA < elementA(static_cast<int32>(bL))) ||
        (descendingL && elementA(static_cast<int32>(bL)) < valueA)) {
      bL &= ~cL;
    }
    if (cL < 2) break;
    cL /= 2;
    bL |= cL;
  }
  Type atL = elementA(static_cast<int32>(bL));
  if (!descendingL) return atL < valueA ? static_cast<int32>(bL) + 1 : static_cast<int32>(bL);
  return valueA < atL ? static_cast<int32>(bL) + 1 : static_cast<int32>(bL);
}

#endif  // TARSEL_COMMON_EBS_HEAPSORT_H_
