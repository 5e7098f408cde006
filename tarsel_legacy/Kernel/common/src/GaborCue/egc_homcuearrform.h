// What both homogeneous jet arrays share: the checked index, the stored
// form ("gabor param = ", "number of cues = ", "cue data:") with its
// length cross-check, and the sizing of create.
#ifndef TARSEL_GABORCUE_EGC_HOMCUEARRFORM_H_
#define TARSEL_GABORCUE_EGC_HOMCUEARRFORM_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

inline constexpr int32 egc_homCueArrVersion = 100;

inline void egc_checkCueIndex(int32 indexA, int32 sizeA, const char* signatureA) {
  if (indexA < 0 || indexA >= sizeA) {
    throw ert_RangeError("%s: index %i outside [0, %i)", signatureA, indexA, sizeA);
  }
}

// The element count of |sizeA| jets of |strideA| elements (bounded).
inline int32 egc_cueDataSize(int32 sizeA, int32 strideA, const char* signatureA) {
  const int64 countL = static_cast<int64>(sizeA) * strideA;
  if (sizeA < 0 || countL > INT32_MAX) {
    throw ert_RangeError("%s: %i cues × %i out of range", signatureA, sizeA, strideA);
  }
  return static_cast<int32>(countL);
}

// create: the view cue's bank, |sizeA| jets of the bank's size, the view
// at the first.
template <class Array>
void egc_createHomCueArr(Array& arrA, int32 sizeA, const egc_GaborParam& gaborParamA,
                         const char* signatureA) {
  arrA.viewCueE.gaborParamE = gaborParamA;
  const int32 strideL = gaborParamA.size();
  arrA.cueDataE.size(egc_cueDataSize(sizeA, strideL, signatureA));
  arrA.numberOfCuesE = sizeA;
  arrA.strideE = strideL;
  arrA.viewCueE.sizeE = strideL;
  arrA.viewCueE.dataE = arrA.cueDataE.dataE;
}

template <class Array>
void egc_freeHomCueArr(Array& arrA) {
  arrA.cueDataE.free();
  arrA.viewCueE.valueArrE.free();
  arrA.viewCueE.dataE = nullptr;
  arrA.viewCueE.sizeE = 0;
  arrA.numberOfCuesE = 0;
  arrA.strideE = 0;
}

// The view cue pointed at jet |indexA| (checked).
template <class Array>
const auto& egc_viewHomCue(const Array& arrA, int32 indexA, const char* signatureA) {
  egc_checkCueIndex(indexA, arrA.numberOfCuesE, signatureA);
  arrA.viewCueE.dataE = arrA.cueDataE.dataE + static_cast<int64>(indexA) * arrA.strideE;
  arrA.viewCueE.sizeE = arrA.strideE;
  return arrA.viewCueE;
}

// Copies stride values of |cueA|, a |Jet| at least that long, into jet
// |indexA|.
template <class Jet, class Array>
void egc_setHomCue(Array& arrA, int32 indexA, const evc_Cue& cueA, const char* signatureA) {
  egc_checkCueIndex(indexA, arrA.numberOfCuesE, signatureA);
  const Jet& jetL = ebs_assignable<Jet>(cueA, signatureA);
  if (jetL.sizeE < arrA.strideE) {
    throw ert_Error("%s: cueA (%i) is shorter than the stride (%i)", signatureA, jetL.sizeE,
                    arrA.strideE);
  }
  auto* dstL = arrA.cueDataE.dataE + static_cast<int64>(indexA) * arrA.strideE;
  for (int32 i = 0; i < arrA.strideE; ++i) dstL[i] = jetL.dataE[i];
}

template <class Array>
void egc_writeHomCueArr(esm_OutStream& outA, const Array& arrA) {
  evc_writeNamedHeader(outA, arrA, Array::staticClassId(), egc_homCueArrVersion);
  evc_writeField(outA, "gabor param = ", arrA.gaborParam());
  evc_writeField(outA, "number of cues = ", arrA.numberOfCuesE);
  if (outA.ascii()) outA.write("cue data:\n");
  arrA.cueDataE.write(outA);
}

// Reads into a new array of the class and assigns it, so a failed read
// leaves |arrA| as it was.
template <class Array>
void egc_readHomCueArr(esm_InStream& inA, Array& arrA, const char* signatureA) {
  evc_readNamedHeader(inA, arrA, Array::staticClassId(), egc_homCueArrVersion);
  egc_GaborParam paramL;
  evc_readField(inA, "gabor param =", paramL);
  int32 countL = 0;
  evc_readField(inA, "number of cues =", countL);
  ebs_checkStoredCount(inA, countL, signatureA);
  // Sized by the data actually read, then checked against the count.
  Array readL;
  readL.create(0, paramL);
  if (inA.ascii()) inA.check("cue data:");
  readL.cueDataE.read(inA);
  if (readL.cueDataE.sizeE != static_cast<int64>(countL) * readL.strideE) {
    throw ert_Error("%s: data size %i != %i cues × %i", signatureA, readL.cueDataE.sizeE, countL,
                    readL.strideE);
  }
  readL.numberOfCuesE = countL;
  readL.viewCueE.dataE = readL.cueDataE.dataE;
  arrA = readL;
}

#endif  // TARSEL_GABORCUE_EGC_HOMCUEARRFORM_H_
