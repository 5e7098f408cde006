/*
 * Passes the patch, its offsets and the pattern data to vbf_compactSum4x4 and scales the sum it
 * returns.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_l01cpt4x4ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_L01Cpt4x4Ftr::staticClassId() { return vbf_classIdArr[0x0B]; }

const char* vbf_L01Cpt4x4Ftr::inconsistentField() const {
  if (const char* fieldL = inconsistentPlacement()) return fieldL;
  // Two words per 16 columns: width 16 gives 4, then 1, so 2 words are needed.
  if (dataArrE.size() < ((patchWidthE >> 2) >> 2) * 2) return "data arr";
  return nullptr;
}

float vbf_L01Cpt4x4Ftr::activity(const uint32* patchWordsA) const {
  const int32 sumL = vbf_compactSum4x4(patchWordsA, patchWidthE, xOffE, yOffE,
                                       reinterpret_cast<const uint32*>(dataArrE.dataE), 2, 1);
  return activityFactorE * static_cast<float>(sumL);
}
