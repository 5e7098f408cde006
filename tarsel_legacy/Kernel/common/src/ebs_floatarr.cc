/*
 * Fills, streams, measures and sorts an array of floats. Assignment from a generic object tries
 * the converting source classes in turn and falls back to a same-class copy. The statistics scan
 * the elements in place, while percentile sorts a copy so that the array keeps its order. sort and
 * sortIndex first replace this array's contents with the source, then hand the closed range 0 to
 * sizeE - 1 to the heap sorts, which do nothing for fewer than two elements.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_arrconvert.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_doublearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_heapsort.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_numarrform.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"

const ebs_ClassId& ebs_FloatArr::staticClassId() { return ebs_classIdArr[0x07]; }

ebs_Object& ebs_FloatArr::operator=(const ebs_Object& objectA) {
  auto roundL = [](double valueL) { return static_cast<float>(valueL); };
  // The || chain stops at the first conversion that reports success, so the copy below runs only
  // when all three decline.
  if (ebs_convertArrFrom<ebs_DoubleArr>(objectA, *this, roundL) ||
      ebs_convertArrFrom<ebs_ComplexArr>(objectA, *this,
                                         [&](const ebs_Complex& valueL) {
                                           return roundL(ebs_magnitude(valueL));
                                         }) ||
      ebs_convertArrFrom<ebs_AbsPhaseArr>(
          objectA, *this, [](const ebs_AbsPhase& valueL) { return valueL.absE; })) {
    return *this;
  }
  // The checked result selects the ebs_FloatArr overload, so this does not call itself again. A
  // source of an unsupported class, such as ebs_IntArr, throws ert_Error here.
  operator=(ebs_assignable<ebs_FloatArr>(
      objectA,
      "ebs_Object& ebs_FloatArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& ebs_FloatArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_writeNumArr(outA, *this);
  return outA;
}

esm_InStream& ebs_FloatArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_readNumArr(inA, *this, "esm_InStream& ebs_FloatArr::read( esm_InStream& inA )");
  return inA;
}

void ebs_FloatArr::fill(float valueA) {
  for (int32 i = 0; i < sizeE; ++i) dataE[i] = valueA;
}

void ebs_FloatArr::append(float valueA) { ebs_appendElement(*this, valueA); }

void ebs_FloatArr::append(const ebs_FloatArr& arrA) {
  // Appending raises sizeE, so a loop over this same array would never reach its end. The copy
  // fixes the length first.
  if (&arrA == this) {
    ebs_FloatArr copyL(arrA);
    append(copyL);
    return;
  }
  for (int32 i = 0; i < arrA.sizeE; ++i) append(arrA.dataE[i]);
}

bool ebs_FloatArr::isEqual(const ebs_FloatArr& arrA) const {
  if (sizeE != arrA.sizeE) return false;
  for (int32 i = 0; i < sizeE; ++i) {
    float aL = dataE[i], bL = arrA.dataE[i];
    // The tolerance scales with the larger magnitude, so 0 against 0.00001 is allowed only about
    // 1e-9 and fails. The negated <= also rejects NaN, and equal infinities, whose difference is
    // NaN.
    float largerL = std::fabs(aL) > std::fabs(bL) ? std::fabs(aL) : std::fabs(bL);
    if (!(std::fabs(aL - bL) <= 0.0001f * largerL)) return false;
  }
  return true;
}

double ebs_FloatArr::sum() const {
  long double sumL = 0;
  for (int32 i = 0; i < sizeE; ++i) sumL += dataE[i];
  return static_cast<double>(sumL);
}

float ebs_FloatArr::mean() const {
  if (sizeE == 0) {
    ebs_printf("float ebs_FloatArr::mean() const: array is empty");
    return 0;
  }
  return static_cast<float>(sum() / sizeE);
}

float ebs_FloatArr::min() const {
  if (sizeE == 0) {
    ebs_printf("float ebs_FloatArr::min() const: array is empty");
    return 0;
  }
  return dataE[ebs_firstBestIndex(*this, [](float a, float b) { return a < b; })];
}

float ebs_FloatArr::max() const {
  if (sizeE == 0) {
    ebs_printf("float ebs_FloatArr::max() const: array is empty");
    return 0;
  }
  return dataE[maxIndex()];
}

// The 0 returned for an empty array is not a usable index, which is why max checks the size before
// using it.
int32 ebs_FloatArr::maxIndex() const {
  if (sizeE == 0) {
    ebs_printf("int32 ebs_FloatArr::maxIndex() const: array is empty");
    return 0;
  }
  return ebs_firstBestIndex(*this, [](float a, float b) { return a > b; });
}

int32 ebs_FloatArr::countGreater(float valueA) const {
  return ebs_countWhere(*this, [&](float v) { return v > valueA; });
}

float ebs_FloatArr::percentile(float fractionA) const {
  if (sizeE == 0) {
    throw ert_Error(
        "float ebs_FloatArr::percentile( float fractionA ) const: size %d is "
        "too small",
        sizeE);
  }
  // The negated form makes a NaN fraction throw as well.
  if (!(fractionA >= 0 && fractionA <= 1)) {
    throw ert_RangeError(
        "float ebs_FloatArr::percentile( float fractionA ) const: fractionA ( "
        "%f ) is out of range [0, 1]",
        static_cast<double>(fractionA));
  }
  ebs_FloatArr sortedL(*this);
  ebs_heapSortAscend<float>(sortedL, 0, sizeE - 1);
  // For {4, 2, 3, 1} and 0.5 this is ceil(0.5 × 3) = 2, the value 3 in sorted order.
  int32 indexL = static_cast<int32>(
      std::ceil(static_cast<double>(fractionA) * (sizeE - 1)));
  return sortedL.dataE[indexL];
}

void ebs_FloatArr::sort(const ebs_FloatArr& sourceA, int32 orderA) {
  // Sorting an array into itself skips the copy. An order other than 0 or 1 leaves the contents as
  // copied.
  if (&sourceA != this) operator=(sourceA);
  if (orderA == 0) ebs_heapSortAscend<float>(*this, 0, sizeE - 1);
  if (orderA == 1) ebs_heapSortDescend<float>(*this, 0, sizeE - 1);
}

ebs_IntArr ebs_FloatArr::sortIndex(const ebs_FloatArr& sourceA, int32 orderA) {
  if (&sourceA != this) operator=(sourceA);
  ebs_IntArr indexL;
  indexL.size(sizeE);
  // Numbering from 0 makes indexL[k] the source position of sorted element k: {30, 10, 20}
  // ascending gives 1, 2, 0.
  indexL.indexSequence(0);
  if (orderA == 0) ebs_heapSortAscend<float, int32>(*this, indexL, 0, sizeE - 1);
  if (orderA == 1) ebs_heapSortDescend<float, int32>(*this, indexL, 0, sizeE - 1);
  return indexL;
}

ebs_IntArr ebs_sortIndex(const ebs_FloatArr& arrA, int32 orderA) {
  ebs_FloatArr sortedL;
  return sortedL.sortIndex(arrA, orderA);
}
