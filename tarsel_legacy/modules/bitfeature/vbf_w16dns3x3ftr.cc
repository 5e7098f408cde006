#include "tarsel_legacy/modules/bitfeature/vbf_w16dns3x3ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_W16Dns3x3Ftr::staticClassId() { return vbf_classIdArr[0x1E]; }

const std::array<const char*, 7>& vbf_W16Dns3x3Ftr::labels() {
  static const std::array<const char*, 7> labelsL = {
      "patch width =  ",
      "patch height = ",
      "ptn arr =         ",
      "thr arr =         ",
      "ffc arr =         ",
      "activity factor = ",
      "sum offs = "};
  return labelsL;
}

const char* vbf_W16Dns3x3Ftr::inconsistentField() const {
  const int32 stepsL = vbf_steps(patchWidthE, 3);
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE, stepsL > 0 ? 2 : 0)) {
    return fieldL;
  }
  if (ptnArrE.size() != stepsL * 9) return "ptn arr";
  if (thrArrE.size() != stepsL * 4) return "thr arr";
  if (ffcArrE.size() != stepsL * 30) return "ffc arr";
  return nullptr;
}

float vbf_W16Dns3x3Ftr::activity(const uint32* patchWordsA) const {
  const int32 stepsL = vbf_steps(patchWidthE, 3);
  const uint32 sumL = stepsL == 0 ? 0u
                      : vbf_flaggedSum<3>(patchWordsA, reinterpret_cast<const uint32*>(ptnArrE.dataE),
                                            reinterpret_cast<const uint32*>(thrArrE.dataE), ffcArrE.dataE, stepsL,
                                            vbf_positionMask(patchHeightE, 3));
  return activityFactorE * static_cast<float>(static_cast<int32>(sumL - static_cast<uint32>(sumOffsE)));
}
