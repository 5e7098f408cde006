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
void ebs_writeElemArr(esm_OutStream& outA, const ert_TmplArr<Type>& arrA,
                      const char* openA, const char* separatorA, Write writeA) {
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

template <class Type, class Read>
void ebs_readElemArr(esm_InStream& inA, ert_TmplArr<Type>& arrA,
                     const char* signatureA, Read readA) {
  if (inA.ascii()) inA.check("size =");
  int32 countL = 0;
  inA.read(countL);
  ebs_checkStoredCount(inA, countL, signatureA);
  arrA.size(countL, false);
  if (inA.ascii()) inA.check("(");
  for (int32 i = 0; i < countL; ++i) {
    if (i > 0 && inA.ascii()) inA.check(",");
    readA(inA, arrA.dataE[i]);
  }
  if (inA.ascii()) inA.check(")");
}

#endif  // TARSEL_COMMON_EBS_ELEMARRFORM_H_
