/*
 * Describes the 3x3 window and its records to vbf_denseSum and scales the sum it returns, after
 * inconsistentField has tested the patch and data length.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_l06dns3x3ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_L06Dns3x3Ftr::staticClassId() { return vbf_classIdArr[0x20]; }

const char* vbf_L06Dns3x3Ftr::inconsistentField() const {
  const int32 stepsL = vbf_steps(patchWidthE, 3);
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE, stepsL > 0 ? 2 : 0)) {
    return fieldL;
  }
  const int32 countL = stepsL;
  if (dataArrE.size() < countL * 19) return "data arr";
  return nullptr;
}

float vbf_L06Dns3x3Ftr::activity(const uint32* patchWordsA) const {
  const int32 stepsL = vbf_steps(patchWidthE, 3);
  if (stepsL == 0) return 0.0f;
  // The 19 words of a record are 9 patterns, 4 offset planes from word 9 and 6 weight planes from
  // word 13.
  const int32 sumL = vbf_denseSum<3, 3>(patchWordsA, reinterpret_cast<const uint32*>(dataArrE.dataE),
                                          1, stepsL, 19, 9, 13, 6,
                                          vbf_positionMask(patchHeightE, 3));
  return activityFactorE * static_cast<float>(sumL);
}
