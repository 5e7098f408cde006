/*
 * Scores a patch by taking its column words in groups of 8, each against its own 13-word record,
 * and relies on inconsistentField for the data length, which activity does not check.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_l01tld2x4ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_L01Tld2x4Ftr::staticClassId() { return vbf_classIdArr[0x1B]; }

const char* vbf_L01Tld2x4Ftr::inconsistentField() const {
  if (const char* fieldL = vbf_widthField(patchWidthE)) return fieldL;
  const int32 groupsL = patchWidthE >> 3;
  if (dataArrE.size() < groupsL * 13) return "data arr";
  for (int32 g = 0; g < groupsL; ++g) {
    for (int32 k = 0; k < 4; ++k) {
      // The mask takes word 0, so the offsets of pair k are in word 3k + 3: words 3, 6, 9 and 12.
      if (!vbf_nibblesBelow8(dataArrE.dataE + g * 13 + 1 + 3 * k + 2, 1)) return "data arr";
    }
  }
  return nullptr;
}

float vbf_L01Tld2x4Ftr::activity(const uint32* patchWordsA) const {
  const int32 groupsL = patchWidthE >> 3;
  const uint32* recordL = reinterpret_cast<const uint32*>(dataArrE.dataE);
  const uint32* wordsL = patchWordsA;
  int32 sumL = 0;
  for (int32 g = 0; g < groupsL; ++g, recordL += 13, wordsL += 8) {
    sumL += vbf_popcount(vbf_tiledMatch(wordsL, recordL + 1) & recordL[0]);
  }
  return activityFactorE * static_cast<float>(sumL);
}
