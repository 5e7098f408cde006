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

// Whether the |sizeA| words of |arrA| hold the export its header describes:
// word 0 a whole number of words within the buffer, equal to 4 · (size +
// size · block size + 9) in 64 bits, the size within bounds, sub size and
// block size positive (a sub size beyond its block is reported after the
// header comparison, as "size32 > blockSize").
bool bitVecArrWellFormed(const uint32* arrA, int32 sizeA) {
  if (sizeA < vfh_bitVecArrHeaderWords + 1) return false;
  const uint64 bytesL = arrA[0];
  if (bytesL % 4 != 0 || bytesL / 4 > static_cast<uint64>(sizeA)) return false;
  const int64 countL = static_cast<int32>(arrA[3]);
  const int64 subSizeL = static_cast<int32>(arrA[4]);
  const int64 blockL = static_cast<int32>(arrA[5]);
  if (countL < 0 || countL > vfh_bitVecArrMaxSize || blockL < 1 || subSizeL < 1) {
    return false;
  }
  return static_cast<int64>(bytesL) == 4 * (countL + countL * blockL + 9);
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
  if (arr1A == nullptr || arr2A == nullptr || size1A < 2 || size2A < 2) {
    throw ert_Error("%s:\ninconsistent cue data", sigL);
  }
  if (arr1A[0] != arr2A[0]) throw ert_Error("%s:\ncues have different size", sigL);
  if (arr1A[1] != vfh_BitVecArrCue::staticClassId().idE) throw ert_Error("%s:\ncues have incorrect class id", sigL);
  if (arr1A[1] != arr2A[1]) throw ert_Error("%s:\ncues have different class ids", sigL);
  // The other header words are read only from buffers that hold the whole
  // export they describe.
  if (!bitVecArrWellFormed(arr1A, size1A) || !bitVecArrWellFormed(arr2A, size2A)) {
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
