/*
 * Scores a patch through vbf_reducedSum, which is given cellWord as the reduction of 4 columns to
 * one word of 2x2 cells.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_l01rao2x2ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_L01Rao2x2Ftr::staticClassId() { return vbf_classIdArr[0x0F]; }

const char* vbf_L01Rao2x2Ftr::inconsistentField() const {
  if (const char* fieldL = vbf_widthField(patchWidthE)) return fieldL;
  if (dataArrE.size() < (patchWidthE >> 2) * 2) return "data arr";
  return nullptr;
}

uint32 vbf_L01Rao2x2Ftr::cellWord(const uint32* wordsA) {
  const uint32 leftL = wordsA[0] & wordsA[1];
  const uint32 rightL = wordsA[2] & wordsA[3];
  // A cell is set when at least one of its two rows has both columns set: leftL = 10 binary
  // becomes 11, and the mask keeps bit 0.
  return ((leftL | (leftL >> 1)) & 0x55555555u) | (((rightL | (rightL >> 1)) & 0x55555555u) << 1);
}

float vbf_L01Rao2x2Ftr::activity(const uint32* patchWordsA) const {
  const int32 sumL =
      vbf_reducedSum(patchWordsA, reinterpret_cast<const uint32*>(dataArrE.dataE), patchWidthE >> 2, cellWord);
  return activityFactorE * static_cast<float>(sumL);
}
