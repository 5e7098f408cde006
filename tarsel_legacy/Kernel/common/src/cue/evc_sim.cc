#include "tarsel_legacy/Kernel/common/src/cue/evc_sim.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuearr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr const char* packedSimSignature =
    "float evc_sim( const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 arr2SizeA )";

// The largest similarity of |otherA| with the elements of the cue array
// |arrA|; |arrFirstA| keeps the operands' order. The contained cues' word 0
// is otherwise taken unchecked: a header past the array, or a contained cue
// claiming fewer words than its header or more than are left, would be read
// past the end of the block, so such a block is corrupt data.
float packedSimOverArr(const uint32* arrA, int32 arrSizeA, const uint32* otherA, int32 otherSizeA,
                       bool arrFirstA) {
  const int32 wordsL = std::min<int64>(arrSizeA, arrA[0] / 4);
  if (wordsL < 4) throw ert_Error("%s:\nCorrupt data", packedSimSignature);
  float bestL = 0.0f;
  int32 posL = 4;
  for (uint32 i = 0; i < arrA[2]; ++i) {
    if (wordsL - posL < 2) throw ert_Error("%s:\nCorrupt data", packedSimSignature);
    const uint32 elemWordsL = arrA[posL] / 4;
    if (elemWordsL < 2 || elemWordsL > static_cast<uint32>(wordsL - posL)) {
      throw ert_Error("%s:\nCorrupt data", packedSimSignature);
    }
    const float simL =
        arrFirstA ? evc_sim(arrA + posL, static_cast<int32>(elemWordsL), otherA, otherSizeA)
                  : evc_sim(otherA, otherSizeA, arrA + posL, static_cast<int32>(elemWordsL));
    bestL = std::max(bestL, simL);
    posL += static_cast<int32>(elemWordsL);
  }
  return bestL;
}

}  // namespace

float evc_sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 arr2SizeA) {
  // Null arrays would be read through; they count as corrupt data.
  if (arr1A == nullptr || arr2A == nullptr || arr1SizeA < 2 || arr2SizeA < 2) {
    throw ert_Error("%s:\nCorrupt data", packedSimSignature);
  }
  const uint32 compactL = evc_CompactCue::staticClassId().idE;
  const uint32 arrIdL = evc_CueArr::staticClassId().idE;
  if (arr1A[1] == compactL && arr2A[1] == compactL) {
    return evc_CompactCue::sim(arr1A, arr1SizeA, arr2A, arr2SizeA, evc_SM_STD_FERMI_SIM);
  }
  if (arr1A[1] == compactL && arr2A[1] == arrIdL) {
    return packedSimOverArr(arr2A, arr2SizeA, arr1A, arr1SizeA, false);
  }
  if (arr1A[1] == arrIdL) return packedSimOverArr(arr1A, arr1SizeA, arr2A, arr2SizeA, true);
  throw ert_Error(
      "%s:\nCannot compare cues (unsupported format)\nPlease check if you loaded the correct "
      "relator module for this cue type\n",
      packedSimSignature);
}

float evc_sim(const uint32* arr1A, const uint32* arr2A) {
  if (arr1A == nullptr || arr2A == nullptr) {
    throw ert_Error("%s:\nCorrupt data", packedSimSignature);
  }
  return evc_sim(arr1A, static_cast<int32>(arr1A[0] / 4), arr2A, static_cast<int32>(arr2A[0] / 4));
}
