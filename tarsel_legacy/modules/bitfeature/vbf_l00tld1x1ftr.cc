/*
 * Counts the pixels that differ from an unmasked pattern, four columns at a time, and scales the
 * count by the activity factor.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_l00tld1x1ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_L00Tld1x1Ftr::staticClassId() { return vbf_classIdArr[0x10]; }

const char* vbf_L00Tld1x1Ftr::inconsistentField() const {
  if (const char* fieldL = vbf_widthField(patchWidthE)) return fieldL;
  const int32 groupsL = patchWidthE >> 2;
  // One pattern word per column: width 8 gives 2 groups and needs 8 words; a longer array passes.
  if (dataArrE.size() < groupsL * 4) return "data arr";
  return nullptr;
}

float vbf_L00Tld1x1Ftr::activity(const uint32* patchWordsA) const {
  const int32 groupsL = patchWidthE >> 2;
  const uint32* recordL = reinterpret_cast<const uint32*>(dataArrE.dataE);
  const uint32* wordsL = patchWordsA;
  int32 sumL = 0;
  for (int32 g = 0; g < groupsL; ++g, recordL += 4, wordsL += 4) {
    // XOR leaves a 1 for each differing pixel.
    sumL += vbf_popcount4(wordsL[0] ^ recordL[0], wordsL[1] ^ recordL[1], wordsL[2] ^ recordL[2],
                          wordsL[3] ^ recordL[3]);
  }
  return activityFactorE * static_cast<float>(sumL);
}
