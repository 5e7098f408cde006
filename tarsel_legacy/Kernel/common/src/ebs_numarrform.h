// The stored form of the numeric arrays, after their class id.
// Text: "size = <n> ( <e0>, <e1>, ... )"; binary: int32 count and the
// elements' bytes. |TextType| is the type in which elements are written
// in text (bytes as 16-bit integers).
#ifndef TARSEL_COMMON_EBS_NUMARRFORM_H_
#define TARSEL_COMMON_EBS_NUMARRFORM_H_

#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

template <class Type, class TextType = Type>
void ebs_writeNumArr(esm_OutStream& outA, const ert_TmplArr<Type>& arrA) {
  if (!outA.ascii()) {
    outA.write(arrA.sizeE);
    int64 bytesL = static_cast<int64>(sizeof(Type)) * arrA.sizeE;
    if (arrA.sizeE > 0 &&
        outA.write(arrA.dataE, static_cast<int32>(sizeof(Type)), arrA.sizeE) !=
            bytesL) {
      throw ert_Error(
          "void ebs_writeNumArr( esm_OutStream& outA ): could not write %i "
          "elements",
          arrA.sizeE);
    }
    return;
  }
  outA.write("size = ");
  outA.write(arrA.sizeE);
  outA.write(" ( ");
  for (int32 i = 0; i < arrA.sizeE; ++i) {
    if (i > 0) outA.write(", ");
    outA.write(static_cast<TextType>(arrA.dataE[i]));
  }
  outA.write(" )");
}

// Reads the elements of a binary array of |countA| elements; on streams of
// unknown length the array grows as elements arrive.
template <class Type>
void ebs_readNumArrBinary(esm_InStream& inA, ert_TmplArr<Type>& arrA,
                          int32 countA) {
  constexpr int32 blockL = 65536;
  bool knownL = ebs_bytesLeft(inA) >= 0;
  int32 doneL = 0;
  arrA.size(knownL ? countA : (countA < blockL ? countA : blockL));
  while (doneL < countA) {
    int32 wantL = countA - doneL;
    if (!knownL) {
      if (wantL > blockL) wantL = blockL;
      arrA.size(doneL + wantL, true);
    }
    int64 gotL = inA.read(arrA.dataE + doneL, sizeof(Type), wantL);
    if (gotL != wantL) {
      arrA.size(doneL + static_cast<int32>(gotL), true);
      throw ert_Error(
          "esm_InStream& ebs_readNumArr( esm_InStream& inA ): could not read "
          "%i elements",
          countA);
    }
    doneL += wantL;
  }
}

template <class Type, class TextType = Type>
void ebs_readNumArr(esm_InStream& inA, ert_TmplArr<Type>& arrA,
                    const char* signatureA) {
  int32 countL = 0;
  if (!inA.ascii()) {
    inA.read(countL);
    ebs_checkStoredCount(inA, countL, signatureA);
    ebs_readNumArrBinary(inA, arrA, countL);
    return;
  }
  inA.check("size =");
  inA.read(countL);
  ebs_checkStoredCount(inA, countL, signatureA);
  arrA.size(countL, false);
  inA.check("(");
  for (int32 i = 0; i < countL; ++i) {
    if (i > 0) inA.check(",");
    TextType valueL{};
    inA.read(valueL);
    arrA.dataE[i] = static_cast<Type>(valueL);
  }
  inA.check(")");
}

// Appends one element; a full allocation is doubled (at least 1) unless
// exactSizeE is set.
template <class Type>
void ebs_appendElement(ert_TmplArr<Type>& arrA, Type valueA) {
  if (!arrA.exactSizeE && arrA.sizeE == arrA.allocatedSizeE) {
    int32 sizeL = arrA.sizeE;
    int32 allocatedL = arrA.allocatedSizeE;
    arrA.size(allocatedL == 0 ? 1
              : allocatedL > INT32_MAX / 2 ? INT32_MAX
                                           : 2 * allocatedL,
              true);
    arrA.sizeE = sizeL;
  }
  arrA.size(arrA.sizeE + 1, true);
  arrA.dataE[arrA.sizeE - 1] = valueA;
}

// The index of the first element that no later one beats (|betterA|(a, b):
// a beats b); 0 for an empty array.
template <class Type, class Better>
int32 ebs_firstBestIndex(const ert_TmplArr<Type>& arrA, Better betterA) {
  int32 indexL = 0;
  for (int32 i = 1; i < arrA.sizeE; ++i) {
    if (betterA(arrA.dataE[i], arrA.dataE[indexL])) indexL = i;
  }
  return indexL;
}

// The number of elements for which |keepA| holds.
template <class Type, class Keep>
int32 ebs_countWhere(const ert_TmplArr<Type>& arrA, Keep keepA) {
  int32 countL = 0;
  for (int32 i = 0; i < arrA.sizeE; ++i) countL += keepA(arrA.dataE[i]) ? 1 : 0;
  return countL;
}

#endif  // TARSEL_COMMON_EBS_NUMARRFORM_H_
