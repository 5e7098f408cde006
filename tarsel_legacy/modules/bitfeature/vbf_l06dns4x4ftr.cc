/*
 * Describes the 4x4 window and its records to vbf_denseSum and scales the sum it returns, after
 * inconsistentField has tested the patch and data length.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_l06dns4x4ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_L06Dns4x4Ftr::staticClassId() { return vbf_classIdArr[0x22]; }

const char* vbf_L06Dns4x4Ftr::inconsistentField() const {
  const int32 stepsL = vbf_steps(patchWidthE, 4);
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE, stepsL > 0 ? 3 : 0)) {
    return fieldL;
  }
  const int32 countL = stepsL;
  if (dataArrE.size() < countL * 26) return "data arr";
  return nullptr;
}

float vbf_L06Dns4x4Ftr::activity(const uint32* patchWordsA) const {
  const int32 stepsL = vbf_steps(patchWidthE, 4);
  if (stepsL == 0) return 0.0f;
  // The 26 words of a record are 16 patterns, 4 offset planes from word 16 and 6 weight planes
  // from word 20.
  const int32 sumL = vbf_denseSum<4, 4>(patchWordsA, reinterpret_cast<const uint32*>(dataArrE.dataE),
                                          1, stepsL, 26, 16, 20, 6,
                                          vbf_positionMask(patchHeightE, 4));
  return activityFactorE * static_cast<float>(sumL);
}
