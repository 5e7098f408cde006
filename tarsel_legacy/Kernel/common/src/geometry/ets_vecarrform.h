// The stored form of the arrays of light vectors, after the class header:
// text "size = <n> ( <e0>, <e1>, ... )", binary the count and the
// elements' binary forms.
#ifndef TARSEL_GEOMETRY_ETS_VECARRFORM_H_
#define TARSEL_GEOMETRY_ETS_VECARRFORM_H_

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_elemarrform.h"

template <class Vec>
void ets_writeVecArr(esm_OutStream& outA, const ert_TmplArr<Vec>& arrA) {
  ebs_writeElemArr(outA, arrA, " ( ", ", ",
                   [](esm_OutStream& outL, const Vec& vecL) { vecL.write(outL); });
}

template <class Vec>
void ets_readVecArr(esm_InStream& inA, ert_TmplArr<Vec>& arrA, const char* signatureA,
                    const ebs_ElemArrLabels& labelsA) {
  ebs_readElemArr(
      inA, arrA, signatureA, [](esm_InStream& inL, Vec& vecL) { vecL.read(inL); }, labelsA);
}

// The integer arrays' readers: besides the form above they take the older
// form without class header, text "<word> array size = <n> ( ... )" and
// binary a zero int32 where the header would be.
template <class Vec>
void ets_readIntVecArr(esm_InStream& inA, ert_TmplArr<Vec>& arrA, const char* wordA,
                       const char* signatureA, const auto& readHeaderA) {
  ebs_ElemArrLabels labelsL{"size = ", "( ", ", "};
  if (inA.ascii()) {
    if (inA.lookAhead(wordA)) {
      std::string labelL = std::string(wordA) + " array size = ";
      inA.check(labelL.c_str());
      labelsL.sizeE = nullptr;
    } else {
      readHeaderA();
    }
  } else {
    uint8 firstL[4] = {1, 1, 1, 1};
    inA._peek(firstL, 4);
    if (firstL[0] == 0 && firstL[1] == 0 && firstL[2] == 0 && firstL[3] == 0) {
      int32 zeroL = 0;
      inA.read(zeroL);
    } else {
      readHeaderA();
    }
  }
  ets_readVecArr(inA, arrA, signatureA, labelsL);
}

#endif  // TARSEL_GEOMETRY_ETS_VECARRFORM_H_
