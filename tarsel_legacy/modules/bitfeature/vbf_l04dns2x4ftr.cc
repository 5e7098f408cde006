/*
 * Sets out the record layout of the 2x4 window for vbf_denseSum, which does the matching, while
 * inconsistentField checks the same layout beforehand.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_l04dns2x4ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_L04Dns2x4Ftr::staticClassId() { return vbf_classIdArr[0x1D]; }

const char* vbf_L04Dns2x4Ftr::inconsistentField() const {
  const int32 stepsL = vbf_steps(patchWidthE, 2);
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE, stepsL > 0 ? 3 : 0)) {
    return fieldL;
  }
  const int32 countL = stepsL;
  if (dataArrE.size() < countL * 16) return "data arr";
  for (int32 s = 0; s < countL; ++s) {
    // The offset planes are words 8 to 11 of each record, so for step 1 words 24 to 27 are
    // checked.
    if (!vbf_nibblesBelow8(dataArrE.dataE + s * 16 + 8, 4)) return "data arr";
  }
  return nullptr;
}

float vbf_L04Dns2x4Ftr::activity(const uint32* patchWordsA) const {
  const int32 stepsL = vbf_steps(patchWidthE, 2);
  if (stepsL == 0) return 0.0f;
  // One layer of 16-word records: 8 pattern words, offsets from word 8, then 4 weight planes from
  // word 12.
  const int32 sumL = vbf_denseSum<2, 4>(patchWordsA, reinterpret_cast<const uint32*>(dataArrE.dataE),
                                          1, stepsL, 16, 8, 12, 4,
                                          vbf_positionMask(patchHeightE, 4));
  return activityFactorE * static_cast<float>(sumL);
}
