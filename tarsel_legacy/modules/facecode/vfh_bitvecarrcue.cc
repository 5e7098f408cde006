/*
 * Packs the 1-bit landmark codes of a vfr_SivCue into one contiguous word array, and scores,
 * exports and stores that form. Conversion goes through bitVecArrFromSivCue, which builds a
 * complete cue before the target is touched; read works the same way. exportArr relies on
 * exportArrSize for its bounds and turns the floats into fixed-point words with vfh_fixedWord,
 * whereas sim works on the floats directly. The size fields are public and can disagree with the
 * arrays, so sim and exportArr compare them before reading.
 */
#include "tarsel_legacy/modules/facecode/vfh_bitvecarrcue.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facecode/vfh_bitcue.h"
#include "tarsel_legacy/modules/facecode/vfh_fieldform.h"
#include "tarsel_legacy/modules/facefinder/vfr_sivcue.h"

namespace {

constexpr int32 bitVecArrVersion = 100;
constexpr size_t bitVecArrLabelWidth = 15;
constexpr const char* bitVecArrAssignSignature = "ebs_Object& vfh_BitVecArrCue::operator=( const ebs_Object& objectA )";
constexpr const char* bitVecArrSimSignature = "float vfh_BitVecArrCue::sim( const evc_Cue& cueA ) const";
// The export's scale of the fermi centre and factor (not 2^16: the stored
// templates have it).
constexpr double bitVecArrFermiScale = 65636.0;
// This is 2^30, so a weight of 0.25 is stored as 2^28. Weights from 0 to just under 4 fit the
// word; beyond that only the low 32 bits remain.
constexpr double bitVecArrWeightScale = 1073741824.0;

// The SivCue's sub-cues as one array, checked in the order the messages
// are listed.
void bitVecArrFromSivCue(const vfr_SivCue& sivA, vfh_BitVecArrCue& cueA) {
  const int32 countL = sivA.vecArrE.size();
  if (countL == 0) throw ert_Error("%s:\nobjectA (vfr_SivCue) contains no cues", bitVecArrAssignSignature);
  if (countL != sivA.wgtArrE.sizeE) {
    throw ert_Error("%s:\nobjectA (vfr_SivCue) inconsistent weight array", bitVecArrAssignSignature);
  }
  // All types are checked before any sizes are compared, and a null entry is refused here, so the
  // reference casts further down cannot fail.
  for (int32 k = 0; k < countL; ++k) {
    const ebs_Object* subL = sivA.vecArrE[k];
    if (subL == nullptr || !subL->classId().isDerivedFrom(vfh_BitCue::staticClassId()) ||
        dynamic_cast<const vfh_BitCue*>(subL) == nullptr) {
      throw ert_Error("%s:\nobjectA (vfr_SivCue) contains unhandled cues (vfh_BitCue expected)",
                      bitVecArrAssignSignature);
    }
  }
  const auto& firstL = dynamic_cast<const vfh_BitCue&>(*sivA.vecArrE[0]);
  for (int32 k = 1; k < countL; ++k) {
    const auto& subL = dynamic_cast<const vfh_BitCue&>(*sivA.vecArrE[k]);
    if (subL.sizeE != firstL.sizeE) {
      throw ert_Error("%s:\nobjectA (vfr_SivCue) sub-cues have no uniform size", bitVecArrAssignSignature);
    }
    // Equal bit counts do not imply equal word counts: a 40-bit cue with a spare word has 3 words
    // instead of 2, and the fixed stride of the packed array could not hold both.
    if (subL.bitArrE.sizeE != firstL.bitArrE.sizeE) {
      throw ert_Error("%s:\nobjectA (vfr_SivCue) sub-cues have no uniform block size", bitVecArrAssignSignature);
    }
  }
  const int32 blockL = firstL.bitArrE.sizeE;
  vfh_BitVecArrCue resultL;
  resultL.sizeE = countL;
  resultL.subSizeE = firstL.sizeE;
  resultL.blockSizeE = blockL;
  resultL.fermiCenterE = sivA.fermiCenterE;
  resultL.fermiFactorE = sivA.fermiFactorE;
  resultL.wgtArrE = sivA.wgtArrE;
  resultL.dataE.size(countL * blockL);
  for (int32 k = 0; k < countL; ++k) {
    const auto& subL = dynamic_cast<const vfh_BitCue&>(*sivA.vecArrE[k]);
    // Landmark k starts at word k · blockL: with blocks of 2 words, landmark 1 fills words 2 and
    // 3.
    for (int32 w = 0; w < blockL; ++w) resultL.dataE.dataE[k * blockL + w] = subL.bitArrE.dataE[w];
  }
  cueA = resultL;
}

}  // namespace

const ebs_ClassId& vfh_BitVecArrCue::staticClassId() { return vfh_classIdArr[0x1d]; }

uint32 vfh_fixedWord(float valueA, double scaleA) {
  // A float times either scale of this file is exact in double, so the truncation towards zero is
  // the only loss: 0.5 · 65636 gives 32818.
  const double scaledL = std::trunc(static_cast<double>(valueA) * scaleA);
  // A value beyond the 64-bit range (or NaN) has no such integer: its
  // conversion would be undefined, so it saturates (NaN gives 0).
  if (!(scaledL == scaledL)) return 0;
  if (scaledL >= 9.2233720368547758e18) return 0xFFFFFFFFu;
  if (scaledL <= -9.2233720368547758e18) return 0;
  // Going through int64 keeps the two's complement bits of a negative value, so −0.25 at scale
  // 2^30 becomes 0xF0000000; converting a negative double straight to uint32 would be undefined.
  return static_cast<uint32>(static_cast<uint64>(static_cast<int64>(scaledL)));
}

ebs_Object& vfh_BitVecArrCue::operator=(const ebs_Object& objectA) {
  const ebs_ClassId& classL = objectA.classId();
  if (classL.isDerivedFrom(staticClassId())) {
    // The class record and the C++ type must both agree; if the cast fails, control goes on to the
    // checks below.
    if (const auto* cueL = dynamic_cast<const vfh_BitVecArrCue*>(&objectA)) return operator=(*cueL);
  }
  if (classL.isDerivedFrom(vfr_SivCue::staticClassId())) {
    if (const auto* sivL = dynamic_cast<const vfr_SivCue*>(&objectA)) {
      bitVecArrFromSivCue(*sivL, *this);
      return *this;
    }
  }
  throw ert_Error("%s:\ncannot convert class '%s&' into '%s&'", bitVecArrAssignSignature, classL.nameE,
                  staticClassId().nameE);
}

evc_Cue& vfh_BitVecArrCue::operator=(const evc_Cue& cueA) {
  // The cast is needed: without it the call would pick this same overload and recurse without end.
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

vfh_BitVecArrCue& vfh_BitVecArrCue::operator=(const vfh_BitVecArrCue& cueA) {
  if (&cueA == this) return *this;
  sizeE = cueA.sizeE;
  subSizeE = cueA.subSizeE;
  blockSizeE = cueA.blockSizeE;
  fermiCenterE = cueA.fermiCenterE;
  fermiFactorE = cueA.fermiFactorE;
  wgtArrE = cueA.wgtArrE;
  dataE = cueA.dataE;
  return *this;
}

int32 vfh_BitVecArrCue::exportArrSize() const {
  // The 9 stands for the 8 header words and the check word: 3 landmarks of 2 words need 3 + 6 + 9
  // = 18. The sum is 64-bit because the product of two int32 values can exceed 32 bits.
  const int64 wordsL = static_cast<int64>(sizeE) + static_cast<int64>(sizeE) * blockSizeE + 9;
  // The size is otherwise computed from the sizes unchecked. A negative
  // size or block size makes it shorter than the header, weights and data
  // that exportArr writes (a write past the buffer), and a length in bytes
  // beyond 32 bits would not fit word 0 (a corrupted export).
  if (sizeE < 0 || blockSizeE < 0 || wordsL > 0x3FFFFFFF) {
    throw ert_Error("int32 vfh_BitVecArrCue::exportArrSize() const:\nsize %i with block size %i has no export",
                    sizeE, blockSizeE);
  }
  return static_cast<int32>(wordsL);
}

int32 vfh_BitVecArrCue::exportArr(uint32* arrA, int32 arrSizeA) const {
  const char* const signatureL = "int32 vfh_BitVecArrCue::exportArr( uint32* arrA, int32 arrSizeA ) const";
  const int32 wordsL = exportArrSize();
  if (arrSizeA < wordsL) throw ert_Error("%s:\narrSizeA < exportArrSize()", signatureL);
  // This product cannot overflow, because exportArrSize has already bounded the total; that call
  // must therefore stay first.
  const int32 dataWordsL = sizeE * blockSizeE;
  // The weights and data are otherwise read as the sizes say, unchecked;
  // arrays shorter than that (the sizes are set or read as they stand)
  // would be read past their end.
  if (wgtArrE.sizeE < sizeE || dataE.sizeE < dataWordsL) {
    throw ert_Error("%s:\nweights or data are shorter than the sizes", signatureL);
  }
  arrA[0] = static_cast<uint32>(4 * wordsL);
  arrA[1] = staticClassId().idE;
  arrA[2] = 0;
  arrA[3] = static_cast<uint32>(sizeE);
  arrA[4] = static_cast<uint32>(subSizeE);
  arrA[5] = static_cast<uint32>(blockSizeE);
  arrA[6] = vfh_fixedWord(fermiCenterE, bitVecArrFermiScale);
  arrA[7] = vfh_fixedWord(fermiFactorE, bitVecArrFermiScale);
  uint32* wordL = arrA + vfh_bitVecArrHeaderWords;
  // With 3 landmarks of 2 words the weights take words 8 to 10, the data 11 to 16 and the check
  // word is 17.
  for (int32 k = 0; k < sizeE; ++k) *wordL++ = vfh_fixedWord(wgtArrE.dataE[k], bitVecArrWeightScale);
  for (int32 i = 0; i < dataWordsL; ++i) *wordL++ = static_cast<uint32>(dataE.dataE[i]);
  uint32 sumL = 0;
  for (int32 i = 0; i < wordsL - 1; ++i) sumL += arrA[i];
  // Makes all words of the export add up to 0xFFFFFFFF modulo 2^32, since a sum and its complement
  // give all ones.
  arrA[wordsL - 1] = ~sumL;
  return wordsL;
}

// Not symmetric in general: the weights, centre and factor are this cue's, and those of the other
// cue are not used.
float vfh_BitVecArrCue::sim(const evc_Cue& cueA) const {
  const vfh_BitVecArrCue* otherL = cueA.classId().isDerivedFrom(staticClassId())
                                       ? dynamic_cast<const vfh_BitVecArrCue*>(&cueA)
                                       : nullptr;
  if (otherL == nullptr) {
    throw ert_Error("%s:\n cueA (%s) must be vfh_BitVecArrCue", bitVecArrSimSignature, cueA.classId().nameE);
  }
  if (subSizeE != otherL->subSizeE) throw ert_Error("%s:\n sub size of both cues differ", bitVecArrSimSignature);
  const int64 wordsL = static_cast<int64>(blockSizeE) * sizeE;
  if (dataE.sizeE < wordsL) throw ert_Error("%s:\n dataE is inconsistent", bitVecArrSimSignature);
  if (otherL->dataE.sizeE < wordsL) throw ert_Error("%s:\n cueL.dataE is inconsistent", bitVecArrSimSignature);
  // 40 bits need 2 words, so a block of 1 is refused; a larger block is accepted, and only
  // subSizeE bits of it are passed on for scoring.
  if (blockSizeE < vfh_BitCue::wordCount(subSizeE)) throw ert_Error("%s:\nsize32 > blockSize", bitVecArrSimSignature);
  const int32 countL = sizeE < otherL->sizeE ? sizeE : otherL->sizeE;
  // The weights are otherwise read unchecked; fewer weights than landmarks
  // compared would be read past their end.
  if (wgtArrE.sizeE < countL) throw ert_Error("%s:\n wgtArrE is inconsistent", bitVecArrSimSignature);
  // With equal bits and weights that add up to 1 the sum is 1; centre 0.5 and factor 4 then give
  // the logistic argument 2. A negative size runs the loop zero times and leaves the sum at 0.
  float sumL = 0.0f;
  for (int32 k = 0; k < countL; ++k) {
    const int32 offsetL = k * blockSizeE;
    sumL += vfh_bitSim(dataE.dataE + offsetL, otherL->dataE.dataE + offsetL, subSizeE) * wgtArrE.dataE[k];
  }
  return evc_sigmoid((sumL - fermiCenterE) * fermiFactorE);
}

esm_OutStream& vfh_BitVecArrCue::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, bitVecArrVersion);
  vfh_writeField(outA, "size =", bitVecArrLabelWidth, sizeE);
  vfh_writeField(outA, "sub size =", bitVecArrLabelWidth, subSizeE);
  vfh_writeField(outA, "block size =", bitVecArrLabelWidth, blockSizeE);
  vfh_writeField(outA, "fermi center =", bitVecArrLabelWidth, fermiCenterE);
  vfh_writeField(outA, "fermi factor =", bitVecArrLabelWidth, fermiFactorE);
  vfh_writeField(outA, "wgt arr =", bitVecArrLabelWidth, wgtArrE);
  vfh_writeField(outA, "data =", bitVecArrLabelWidth, dataE);
  return outA;
}

esm_InStream& vfh_BitVecArrCue::read(esm_InStream& inA) {
  vfh_BitVecArrCue readL;
  evc_readHeader(inA, readL, bitVecArrVersion);
  // Labels and order must match those in write, or stored cues can no longer be read.
  evc_readField(inA, "size =", readL.sizeE);
  evc_readField(inA, "sub size =", readL.subSizeE);
  evc_readField(inA, "block size =", readL.blockSizeE);
  evc_readField(inA, "fermi center =", readL.fermiCenterE);
  evc_readField(inA, "fermi factor =", readL.fermiFactorE);
  evc_readField(inA, "wgt arr =", readL.wgtArrE);
  evc_readField(inA, "data =", readL.dataE);
  operator=(readL);
  return inA;
}
