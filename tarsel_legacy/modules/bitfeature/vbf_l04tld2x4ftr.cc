/*
 * Matches each group of 8 columns against a 16-word record and sums the weights of the matching
 * tiles, with inconsistentField checking the record count and offsets that activity takes as
 * given.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_l04tld2x4ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_L04Tld2x4Ftr::staticClassId() { return vbf_classIdArr[0x27]; }

const char* vbf_L04Tld2x4Ftr::inconsistentField() const {
  if (const char* fieldL = vbf_widthField(patchWidthE)) return fieldL;
  const int32 groupsL = patchWidthE >> 3;
  if (dataArrE.size() < groupsL * 16) return "data arr";
  for (int32 g = 0; g < groupsL; ++g) {
    for (int32 k = 0; k < 4; ++k) {
      // Records begin with the patterns, so the offsets are in words 2, 5, 8 and 11.
      if (!vbf_nibblesBelow8(dataArrE.dataE + g * 16 + 0 + 3 * k + 2, 1)) return "data arr";
    }
  }
  return nullptr;
}

float vbf_L04Tld2x4Ftr::activity(const uint32* patchWordsA) const {
  const int32 groupsL = patchWidthE >> 3;
  const uint32* recordL = reinterpret_cast<const uint32*>(dataArrE.dataE);
  const uint32* wordsL = patchWordsA;
  int32 sumL = 0;
  for (int32 g = 0; g < groupsL; ++g, recordL += 16, wordsL += 8) {
    // The four pairs fill words 0 to 11; the 4 weight planes follow from word 12.
    sumL += vbf_planeCount(vbf_tiledMatch(wordsL, recordL), recordL + 12, 4);
  }
  return activityFactorE * static_cast<float>(sumL);
}
