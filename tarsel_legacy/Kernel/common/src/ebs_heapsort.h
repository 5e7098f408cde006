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
bool ebs_heapSortRangeValid(const ert_TmplArr<Type>& arrA, int32 index1A,
                         int32 index2A, const char* signatureA) {
  if (index1A >= index2A) return false;
  if (index1A < 0 || index2A < 0 || index1A >= arrA.sizeE ||
      index2A >= arrA.sizeE) {
    throw ert_RangeError("%s: index invalid or out of range", signatureA);
  }
  return true;
}

// The checks and the sort of both orders: |descendA| selects the order,
// |indexArrA| (may be null) moves along.
template <class Type, class IndexType>
void ebs_heapSortChecked(ert_TmplArr<Type>& arrA,
                         ert_TmplArr<IndexType>* indexArrA, int32 index1A,
                         int32 index2A, bool descendA, const char* signatureA) {
  if (!ebs_heapSortRangeValid(arrA, index1A, index2A, signatureA)) return;
  if (indexArrA != nullptr && arrA.sizeE != indexArrA->sizeE) {
    throw ert_RangeError("%s: arrA and indexArrA are different size", signatureA);
  }
  IndexType* indexL = indexArrA != nullptr ? indexArrA->dataE + index1A : nullptr;
  int32 countL = index2A - index1A + 1;
  if (descendA) {
    ebs_heapSortRange(arrA.dataE + index1A, indexL, countL,
                      [](const Type& a, const Type& b) { return b < a; });
  } else {
    ebs_heapSortRange(arrA.dataE + index1A, indexL, countL,
                      [](const Type& a, const Type& b) { return a < b; });
  }
}

template <class Type>
void ebs_heapSortAscend(ert_TmplArr<Type>& arrA, int32 index1A, int32 index2A) {
  ebs_heapSortChecked<Type, int32>(
      arrA, nullptr, index1A, index2A, false,
      "void ebs_heapSortAscend( ert_TmplArr<Type>& arrA, int32 index1A, int32 "
      "index2A )");
}

template <class Type>
void ebs_heapSortDescend(ert_TmplArr<Type>& arrA, int32 index1A, int32 index2A) {
  ebs_heapSortChecked<Type, int32>(
      arrA, nullptr, index1A, index2A, true,
      "void ebs_heapSortDescend( ert_TmplArr<Type>& arrA, int32 index1A, int32 "
      "index2A )");
}

template <class Type, class IndexType>
void ebs_heapSortAscend(ert_TmplArr<Type>& arrA, ert_TmplArr<IndexType>& indexArrA,
                        int32 index1A, int32 index2A) {
  ebs_heapSortChecked(
      arrA, &indexArrA, index1A, index2A, false,
      "void ebs_heapSortAscend( ert_TmplArr<Type>& arrA, "
      "ert_TmplArr<IndexType>& indexArrA, int32 index1A, int32 index2A )");
}

template <class Type, class IndexType>
void ebs_heapSortDescend(ert_TmplArr<Type>& arrA,
                         ert_TmplArr<IndexType>& indexArrA, int32 index1A,
                         int32 index2A) {
  ebs_heapSortChecked(
      arrA, &indexArrA, index1A, index2A, true,
      "void ebs_heapSortDescend( ert_TmplArr<Type>& arrA, "
      "ert_TmplArr<IndexType>& indexArrA, int32 index1A, int32 index2A )");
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
