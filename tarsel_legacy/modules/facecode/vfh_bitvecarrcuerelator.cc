#include "tarsel_legacy/modules/facecode/vfh_bitvecarrcuerelator.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facecode/vfh_bitcue.h"
#include "tarsel_legacy/modules/facecode/vfh_bitvecarrcue.h"
#include "tarsel_legacy/modules/facecode/vfh_fieldform.h"

namespace {

constexpr int32 bitVecArrRelatorVersion = 100;
constexpr const char* bitVecArrRelatorSimSignature =
    "float vfh_BitVecArrCueRelator::sim( const uint32* arr1A, int32 size1A, const uint32* arr2A, int32 size2A ) "
    "const";

// Whether the |sizeA| words of |arrA| hold the words that its header has
// the relator read: the header, one weight per landmark and size · block
// size data words (the check word is not read). A negative block size
// reaches the comparison only with a negative sub size, whose blocks have
// no words.
bool bitVecArrHoldsBody(const uint32* arrA, int32 sizeA) {
  const int64 countL = static_cast<int32>(arrA[3]);
  const int64 blockL = static_cast<int32>(arrA[5]);
  int64 wordsL = vfh_bitVecArrHeaderWords;
  if (countL > 0) wordsL += countL + countL * (blockL > 0 ? blockL : 0);
  return wordsL <= sizeA;
}

}  // namespace

const ebs_ClassId& vfh_BitVecArrCueRelator::staticClassId() { return vfh_classIdArr[0x1e]; }

ebs_Object& vfh_BitVecArrCueRelator::operator=(const ebs_Object& objectA) {
  ebs_assignable<vfh_BitVecArrCueRelator>(objectA,
                                           "ebs_Object& vfh_BitVecArrCueRelator::operator=( const ebs_Object& objectA ) : ");
  return *this;
}

esm_OutStream& vfh_BitVecArrCueRelator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, bitVecArrRelatorVersion);
  return outA;
}

esm_InStream& vfh_BitVecArrCueRelator::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, bitVecArrRelatorVersion);
  return inA;
}

float vfh_BitVecArrCueRelator::sim(const uint32* arr1A, int32 size1A, const uint32* arr2A, int32 size2A) const {
  const char* const sigL = bitVecArrRelatorSimSignature;
  // A missing array is refused as too short (it has no words to read).
  if (arr1A == nullptr || arr2A == nullptr || size1A < 2 || size2A < 2) {
    throw ert_Error("%s:\ninconsistent cue data", sigL);
  }
  if (arr1A[0] != arr2A[0]) throw ert_Error("%s:\ncues have different size", sigL);
  if (arr1A[1] != vfh_BitVecArrCue::staticClassId().idE) throw ert_Error("%s:\ncues have incorrect class id", sigL);
  if (arr1A[1] != arr2A[1]) throw ert_Error("%s:\ncues have different class ids", sigL);
  // The header words are otherwise read from arrays of at least two words;
  // a shorter header would be read past the array's end.
  if (size1A < vfh_bitVecArrHeaderWords || size2A < vfh_bitVecArrHeaderWords) {
    throw ert_Error("%s:\ninconsistent cue data", sigL);
  }
  static const char* const differL[] = {"cues have different format ids",
                                        "cues have different size values",
                                        "cues have different sub size values",
                                        "cues have different block size values",
                                        "cues have different fermi center values",
                                        "cues have different fermi factor values"};
  for (int32 w = 2; w < vfh_bitVecArrHeaderWords; ++w) {
    if (arr1A[w] != arr2A[w]) throw ert_Error("%s:\n%s", sigL, differL[w - 2]);
  }
  const int32 countL = static_cast<int32>(arr1A[3]);
  const int32 subSizeL = static_cast<int32>(arr1A[4]);
  const int32 blockL = static_cast<int32>(arr1A[5]);
  if (blockL < vfh_BitCue::wordCount(subSizeL)) throw ert_Error("%s:\nsize32 > blockSize", sigL);
  // The weights and data are otherwise read where the header puts them,
  // unchecked; an array shorter than that would be read past its end.
  if (!bitVecArrHoldsBody(arr1A, size1A) || !bitVecArrHoldsBody(arr2A, size2A)) {
    throw ert_Error("%s:\ninconsistent cue data", sigL);
  }
  const float centerL = static_cast<float>(arr1A[6]) * 0.000015258789f;
  const float factorL = static_cast<float>(arr1A[7]) * 0.000015258789f;
  const uint32* weightL = arr1A + vfh_bitVecArrHeaderWords;
  const auto* data1L = reinterpret_cast<const int32*>(arr1A + vfh_bitVecArrHeaderWords + countL);
  const auto* data2L = reinterpret_cast<const int32*>(arr2A + vfh_bitVecArrHeaderWords + countL);
  double sumL = 0.0;
  for (int32 k = 0; k < countL; ++k) {
    const int64 offsetL = static_cast<int64>(k) * blockL;
    sumL += static_cast<double>(vfh_bitSim(data1L + offsetL, data2L + offsetL, subSizeL)) *
            static_cast<int32>(weightL[k]);
  }
  return evc_sigmoid((static_cast<float>(sumL * 9.313225746154785e-10) - centerL) * factorL);
}
