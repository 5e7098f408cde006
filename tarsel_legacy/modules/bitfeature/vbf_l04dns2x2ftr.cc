/*
 * Slides a window of 2 columns over the patch one column at a time and keeps two sums, the weights
 * of the hits and their number, which activity scales separately.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_l04dns2x2ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_L04Dns2x2Ftr::staticClassId() { return vbf_classIdArr[0x16]; }

const std::array<const char*, 5>& vbf_L04Dns2x2Ftr::labels() {
  static const std::array<const char*, 5> labelsL = {
      "patch width =     ",
      "patch height =    ",
      "data arr = ",
      "w shift =  ",
      "activity factor = "};
  return labelsL;
}

const char* vbf_L04Dns2x2Ftr::inconsistentField() const {
  const int32 stepsL = vbf_steps(patchWidthE, 2);
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE, stepsL > 0 ? 1 : 0)) return fieldL;
  // Only a shortage is refused; words beyond the last step's record are ignored.
  if (dataArrE.size() < stepsL * 8) return "data arr";
  return nullptr;
}

float vbf_L04Dns2x2Ftr::activity(const uint32* patchWordsA) const {
  const int32 stepsL = vbf_steps(patchWidthE, 2);
  // A patch without steps scores 0 before any mask is built or record read.
  if (stepsL == 0) return 0.0f;
  const uint32 validL = vbf_positionMask(patchHeightE, 2);
  const uint32* recordL = reinterpret_cast<const uint32*>(dataArrE.dataE);
  int32 weightsL = 0;
  int32 hitsL = 0;
  for (int32 s = 0; s < stepsL; ++s, recordL += 8) {
    const uint32 matchL = vbf_exact2x2(patchWordsA + s, recordL, validL);
    weightsL += vbf_planeCount(matchL, recordL + 4, 4);
    hitsL += vbf_popcount(matchL);
  }
  // Two hits of weights 5 and 9 give 14 × activity factor + 2 × w shift.
  return activityFactorE * static_cast<float>(weightsL) + wShiftE * static_cast<float>(hitsL);
}
