/*
 * Scores a patch by turning each column step into a word of exact 2x2 matches and adding the
 * signed table values which that word selects. inconsistentField and activity derive the step and
 * sub-table counts the same way, so the sizes checked by the one are those read by the other.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_i04dns2x2ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_I04Dns2x2Ftr::staticClassId() { return vbf_classIdArr[0x18]; }

const std::array<const char*, 5>& vbf_I04Dns2x2Ftr::labels() {
  static const std::array<const char*, 5> labelsL = {
      "patch width =     ",
      "patch height =    ",
      "ptn arr =         ",
      "table =           ",
      "activity factor = "};
  return labelsL;
}

const char* vbf_I04Dns2x2Ftr::inconsistentField() const {
  const int32 stepsL = vbf_steps(patchWidthE, 2);
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE, stepsL > 0 ? 1 : 0)) {
    return fieldL;
  }
  if (ptnArrE.size() < stepsL * 4) return "ptn arr";
  // Each step owns patchHeightE >> 2 sub-tables of 16 values: height 32 gives 8 of them, thus 128
  // values a step.
  if (tableE.size() < stepsL * 16 * (patchHeightE >> 2)) return "table";
  return nullptr;
}

float vbf_I04Dns2x2Ftr::activity(const uint32* patchWordsA) const {
  const int32 stepsL = vbf_steps(patchWidthE, 2);
  const int32 subTablesL = patchHeightE >> 2;
  if (stepsL == 0 || subTablesL == 0) return 0.0f;
  const uint32 validL = vbf_positionMask(patchHeightE, 2);
  const uint32* recordL = reinterpret_cast<const uint32*>(ptnArrE.dataE);
  const int16* tableL = tableE.dataE;
  int32 sumL = 0;
  for (int32 s = 0; s < stepsL; ++s, recordL += 4, tableL += 16 * subTablesL) {
    sumL += vbf_tableSum(vbf_exact2x2(patchWordsA + s, recordL, validL), tableL, subTablesL);
  }
  return activityFactorE * static_cast<float>(sumL);
}
