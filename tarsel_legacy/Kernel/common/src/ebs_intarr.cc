/*
 * Implements conversion, streaming, searching, selection and sorting for 32-bit integer arrays.
 * Assignment from a general object tries a chain of element conversions and then falls back to a
 * checked plain copy. The searches return positions, with the array size standing for "not found",
 * and intersect combines sort and bsearch on that basis. Methods that fill this array from another
 * one first copy a source that is this same array. The bsearch methods expect elements that are
 * already in order.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_arrconvert.h"
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_doublearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_heapsort.h"
#include "tarsel_legacy/Kernel/common/src/ebs_numarrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"

namespace {

// The indexes of the elements for which |keepA| holds, in order.
template <class Keep>
ebs_IntArr intArrIndexesWhere(const ebs_IntArr& arrA, Keep keepA) {
  // Indexes are appended in ascending order: for {2, 1, 1, 7} and "greater than 1" the result is
  // {0, 3}. It stays empty when nothing matches.
  ebs_IntArr resultL;
  for (int32 i = 0; i < arrA.sizeE; ++i) {
    if (keepA(arrA.dataE[i])) resultL.append(i);
  }
  return resultL;
}

}  // namespace

const ebs_ClassId& ebs_IntArr::staticClassId() { return ebs_classIdArr[0x0A]; }

ebs_Object& ebs_IntArr::operator=(const ebs_Object& objectA) {
  auto truncateL = [](double valueL) { return ebs_saturatingCast<int32>(valueL); };
  // A conversion that applies returns true and ends the chain, so the later ones are not tried.
  if (ebs_convertArrFrom<ebs_FloatArr>(objectA, *this, truncateL) ||
      ebs_convertArrFrom<ebs_DoubleArr>(objectA, *this, truncateL) ||
      ebs_convertArrFrom<ebs_ByteArr>(
          objectA, *this, [](uint8 valueL) { return static_cast<int32>(valueL); }) ||
      ebs_convertArrFrom<ebs_ComplexArr>(objectA, *this,
                                         [&](const ebs_Complex& valueL) {
                                           return truncateL(ebs_magnitude(valueL));
                                         }) ||
      ebs_convertArrFrom<ebs_AbsPhaseArr>(objectA, *this,
                                          [&](const ebs_AbsPhase& valueL) {
                                            return truncateL(valueL.absE);
                                          })) {
    return *this;
  }
  // The checked result selects the ebs_IntArr overload; passing objectA itself would call this
  // method again without end. A class that cannot be assigned, such as a short array, throws here.
  operator=(ebs_assignable<ebs_IntArr>(
      objectA,
      "ebs_Object& ebs_IntArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool ebs_IntArr::operator==(const ebs_Object& objectA) const {
  const auto* otherL = dynamic_cast<const ebs_IntArr*>(&objectA);
  // The cast also accepts derived classes, so the class ids are compared as well. Sizes must match
  // before the loop indexes both arrays.
  if (otherL == nullptr || objectA.classId().idE != classId().idE ||
      otherL->sizeE != sizeE) {
    return false;
  }
  for (int32 i = 0; i < sizeE; ++i) {
    if (dataE[i] != otherL->dataE[i]) return false;
  }
  return true;
}

esm_OutStream& ebs_IntArr::write(esm_OutStream& outA) const {
  // The base part goes first; read takes the two parts in the same order.
  ebs_Object::write(outA);
  ebs_writeNumArr(outA, *this);
  return outA;
}

esm_InStream& ebs_IntArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_readNumArr(inA, *this, "esm_InStream& ebs_IntArr::read( esm_InStream& inA )");
  return inA;
}

void ebs_IntArr::fill(int32 valueA) {
  for (int32 i = 0; i < sizeE; ++i) dataE[i] = valueA;
}

void ebs_IntArr::indexSequence(int32 orderA) {
  // Order 1 counts down, so four elements become 3, 2, 1, 0. Other orders count up.
  for (int32 i = 0; i < sizeE; ++i) dataE[i] = orderA == 1 ? sizeE - 1 - i : i;
}

void ebs_IntArr::range(int32 fromA, int32 toA) {
  // The difference is taken in 64 bits because it may not fit 32: from INT32_MIN to INT32_MAX the
  // count is 4294967296. It is checked before it is narrowed for size().
  int64 spanL = static_cast<int64>(toA) - fromA;
  int64 countL = (spanL < 0 ? -spanL : spanL) + 1;
  if (countL > INT32_MAX) {
    ert_throwAllocationError("void ebs_IntArr::range( int32 fromA, int32 toA )",
                             countL, sizeof(int32));
  }
  size(static_cast<int32>(countL));
  int32 stepL = spanL < 0 ? -1 : 1;
  for (int32 i = 0; i < sizeE; ++i) {
    // With fromA 3 and toA -1 the span is -4, the count 5 and the step -1, which gives 3, 2, 1, 0,
    // -1.
    dataE[i] = static_cast<int32>(fromA + static_cast<int64>(stepL) * i);
  }
}

void ebs_IntArr::append(int32 valueA) { ebs_appendElement(*this, valueA); }

int32 ebs_IntArr::sum() const {
  uint32 sumL = 0;  // wraps like the 32-bit sum it stands for
  // Unsigned addition is used since signed overflow is undefined in C++.
  for (int32 i = 0; i < sizeE; ++i) sumL += static_cast<uint32>(dataE[i]);
  return static_cast<int32>(sumL);
}

int32 ebs_IntArr::max() const {
  if (sizeE == 0) {
    ebs_printf("int32 ebs_IntArr::max() const: array is empty");
    return 0;
  }
  return dataE[maxIndex()];
}

int32 ebs_IntArr::minIndex() const {
  if (sizeE == 0) {
    ebs_printf("int32 ebs_IntArr::minIndex() const: array is empty");
    return 0;
  }
  // The strict comparison lets the first of equal elements win: {2, 1, 1, 7} gives 1.
  return ebs_firstBestIndex(*this, [](int32 a, int32 b) { return a < b; });
}

int32 ebs_IntArr::maxIndex() const {
  if (sizeE == 0) {
    ebs_printf("int32 ebs_IntArr::maxIndex() const: array is empty");
    return 0;
  }
  return ebs_firstBestIndex(*this, [](int32 a, int32 b) { return a > b; });
}

int32 ebs_IntArr::countEqual(int32 valueA) const {
  return ebs_countWhere(*this, [&](int32 v) { return v == valueA; });
}

int32 ebs_IntArr::countLess(int32 valueA) const {
  return ebs_countWhere(*this, [&](int32 v) { return v < valueA; });
}

int32 ebs_IntArr::find(int32 valueA) const {
  for (int32 i = 0; i < sizeE; ++i) {
    if (dataE[i] == valueA) return i;
  }
  return sizeE;
}

void ebs_IntArr::replace(int32 oldA, int32 newA) {
  for (int32 i = 0; i < sizeE; ++i) {
    if (dataE[i] == oldA) dataE[i] = newA;
  }
}

ebs_IntArr ebs_IntArr::findGreater(int32 valueA) const {
  return intArrIndexesWhere(*this, [&](int32 v) { return v > valueA; });
}

ebs_IntArr ebs_IntArr::findLess(int32 valueA) const {
  return intArrIndexesWhere(*this, [&](int32 v) { return v < valueA; });
}

ebs_IntArr ebs_IntArr::findGreaterEqual(int32 valueA) const {
  return intArrIndexesWhere(*this, [&](int32 v) { return v >= valueA; });
}

void ebs_IntArr::select(const ebs_IntArr& sourceA, const ebs_IntArr& indexesA) {
  // Resizing or writing this array would disturb a source or index list that is the same object,
  // so both are copied and the call is repeated once. The caller must pass indexes that lie inside
  // sourceA.
  if (&sourceA == this || &indexesA == this) {
    ebs_IntArr sourceL(sourceA), indexesL(indexesA);
    select(sourceL, indexesL);
    return;
  }
  size(indexesA.sizeE);
  for (int32 i = 0; i < sizeE; ++i) dataE[i] = sourceA.dataE[indexesA.dataE[i]];
}

ebs_IntArr& ebs_IntArr::subArr(const ebs_IntArr& intArrA, int32 positionA,
                               int32 lengthA) {
  if (positionA < 0 || lengthA < 0) {
    throw ert_Error(
        "ebs_IntArr& ebs_IntArr::subArr( const ebs_IntArr& intArrA, int32 "
        "positionA, int32 lengthA ): positionA = %i or lengthA = %i is smaller "
        "0",
        positionA, lengthA);
  }
  // The copy keeps the source intact while this array is resized and overwritten.
  if (&intArrA == this) {
    ebs_IntArr sourceL(intArrA);
    return subArr(sourceL, positionA, lengthA);
  }
  // The length is cut to what remains: with 5 elements, position 3 and length 10, 2 are available
  // and 2 are copied. A position at or past the end gives an empty array, not an error.
  int64 availableL = static_cast<int64>(intArrA.sizeE) - positionA;
  int32 countL = availableL <= 0 ? 0
                 : availableL < lengthA ? static_cast<int32>(availableL)
                                        : lengthA;
  size(countL);
  for (int32 i = 0; i < countL; ++i) dataE[i] = intArrA.dataE[positionA + i];
  return *this;
}

void ebs_IntArr::sort() { ebs_heapSortAscend<int32>(*this, 0, sizeE - 1); }

void ebs_IntArr::sort(const ebs_IntArr& sourceA, int32 orderA) {
  // An order other than 0 or 1 leaves the plain copy unsorted.
  if (&sourceA != this) operator=(sourceA);
  if (orderA == 0) ebs_heapSortAscend<int32>(*this, 0, sizeE - 1);
  if (orderA == 1) ebs_heapSortDescend<int32>(*this, 0, sizeE - 1);
}

ebs_IntArr ebs_IntArr::sortIndex(const ebs_IntArr& sourceA, int32 orderA) {
  if (&sourceA != this) operator=(sourceA);
  ebs_IntArr indexL;
  indexL.size(sizeE);
  // Starting from 0 … n−1, the index array is moved along with the elements, so it ends up naming
  // their old positions. {30, 10, 20} in order 0 returns {1, 2, 0} and leaves this array as {10,
  // 20, 30}.
  indexL.indexSequence(0);
  if (orderA == 0) ebs_heapSortAscend<int32, int32>(*this, indexL, 0, sizeE - 1);
  if (orderA == 1) ebs_heapSortDescend<int32, int32>(*this, indexL, 0, sizeE - 1);
  return indexL;
}

int32 ebs_IntArr::bsearch(int32 valueA) const {
  // The result runs from 0 to sizeE: in {1, 3, 5}, 4 gives 1 + 1 = 2 and 9 gives 3. A caller must
  // check both the bound and the element before treating it as a hit.
  return ebs_lowerBound(sizeE, [&](int32 k) { return dataE[k]; }, valueA);
}

int32 ebs_IntArr::bsearch(int32 valueA, const ebs_IntArr& indexA) const {
  return ebs_lowerBound(
      indexA.sizeE, [&](int32 k) { return dataE[indexA.dataE[k]]; }, valueA);
}

ebs_IntArr ebs_IntArr::intersect(const ebs_IntArr& otherA) const {
  ebs_IntArr sortedL;
  // Sorting a copy leaves otherA unchanged and allows a binary search per element.
  sortedL.sort(otherA, 0);
  ebs_IntArr resultL;
  for (int32 i = 0; i < sizeE; ++i) {
    int32 posL = sortedL.bsearch(dataE[i]);
    // The bound is tested first because the position may be one past the end. For {4, 1, 4, 7}
    // against sorted {4, 7}, the 1 lands on position 0, finds 4 there and is dropped, which leaves
    // {4, 4, 7}.
    if (posL < sortedL.sizeE && sortedL.dataE[posL] == dataE[i]) {
      resultL.append(dataE[i]);
    }
  }
  return resultL;
}
