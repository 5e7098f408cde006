// The stored form of arrays whose elements have a form of their own: text
// "size = <n><open><e0><sep><e1>... )", binary int32 count and the
// elements. |writeA| and |readA| handle one element in the stream's form.
#ifndef TARSEL_COMMON_EBS_ELEMARRFORM_H_
#define TARSEL_COMMON_EBS_ELEMARRFORM_H_

#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

template <class Type, class Write>
void ebs_writeElemArr(esm_OutStream& outA, const ert_TmplArr<Type>& arrA, const char* openA,
                      const char* separatorA, Write writeA) {
  if (!outA.ascii()) {
    outA.write(arrA.sizeE);
    for (int32 i = 0; i < arrA.sizeE; ++i) writeA(outA, arrA.dataE[i]);
    return;
  }
  outA.write("size = ");
  outA.write(arrA.sizeE);
  outA.write(openA);
  for (int32 i = 0; i < arrA.sizeE; ++i) {
    if (i > 0) outA.write(separatorA);
    writeA(outA, arrA.dataE[i]);
  }
  outA.write(" )");
}

// The labels that the reader checks in text; a null size label is taken
// as read already.
struct ebs_ElemArrLabels {
  const char* sizeE = "size =";
  const char* openE = "(";
  const char* separatorE = ",";
};

// The count is bounded by the bytes left before it sizes the array.
template <class Type, class Read>
void ebs_readElemArr(esm_InStream& inA, ert_TmplArr<Type>& arrA, const char* signatureA, Read readA,
                     const ebs_ElemArrLabels& labelsA = {}) {
  if (inA.ascii() && labelsA.sizeE != nullptr) inA.check(labelsA.sizeE);
  int32 countL = 0;
  inA.read(countL);
  ebs_checkStoredCount(inA, countL, signatureA);
  arrA.size(countL, false);
  if (inA.ascii()) inA.check(labelsA.openE);
  for (int32 i = 0; i < countL; ++i) {
    if (i > 0 && inA.ascii()) inA.check(labelsA.separatorE);
    readA(inA, arrA.dataE[i]);
  }
  if (inA.ascii()) inA.check(")");
}

// The form with one element a line: text "size = <n>\n" and each element
// with a line feed after it; binary the int32 count and the elements.
// Elements write and read themselves.
template <class Type>
void ebs_writeElemLines(esm_OutStream& outA, const ert_TmplArr<Type>& arrA) {
  if (outA.ascii()) outA.write("size = ");
  outA.write(arrA.sizeE);
  if (outA.ascii()) outA.write("\n");
  for (int32 i = 0; i < arrA.sizeE; ++i) {
    arrA.dataE[i].write(outA);
    if (outA.ascii()) outA.write("\n");
  }
}

// |sizeLabelA| is the label checked in text.
template <class Type>
void ebs_readElemLines(esm_InStream& inA, ert_TmplArr<Type>& arrA, const char* signatureA,
                       const char* sizeLabelA) {
  if (inA.ascii()) inA.check(sizeLabelA);
  int32 countL = 0;
  inA.read(countL);
  ebs_checkStoredCount(inA, countL, signatureA);
  arrA.size(countL, false);
  for (int32 i = 0; i < countL; ++i) arrA.dataE[i].read(inA);
}

#endif  // TARSEL_COMMON_EBS_ELEMARRFORM_H_
