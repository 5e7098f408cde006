/*
 * Scores a patch from dense windows of 2 columns by 4 rows, looking up the match word of each step
 * in that step's own sub-tables and scaling the sum. activity checks no sizes itself and relies on
 * what inconsistentField tests.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_i04dns2x4ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_I04Dns2x4Ftr::staticClassId() { return vbf_classIdArr[0x1A]; }

const std::array<const char*, 5>& vbf_I04Dns2x4Ftr::labels() {
  static const std::array<const char*, 5> labelsL = {
      "patch width =     ",
      "patch height =    ",
      "data arr =        ",
      "table =           ",
      "activity factor = "};
  return labelsL;
}

const char* vbf_I04Dns2x4Ftr::inconsistentField() const {
  const int32 stepsL = vbf_steps(patchWidthE, 2);
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE, stepsL > 0 ? 3 : 0)) {
    return fieldL;
  }
  if (dataArrE.size() < stepsL * 12) return "data arr";
  for (int32 s = 0; s < stepsL; ++s) {
    // Words 8 to 11 of the 12-word step record are the thresholds, whose nibbles must stay below
    // 8.
    if (!vbf_nibblesBelow8(dataArrE.dataE + s * 12 + 8, 4)) return "data arr";
  }
  if (tableE.size() < stepsL * 16 * (patchHeightE >> 2)) return "table";
  return nullptr;
}

float vbf_I04Dns2x4Ftr::activity(const uint32* patchWordsA) const {
  const int32 stepsL = vbf_steps(patchWidthE, 2);
  const int32 subTablesL = patchHeightE >> 2;
  if (stepsL == 0 || subTablesL == 0) return 0.0f;
  const uint32 validL = vbf_positionMask(patchHeightE, 4);
  const uint32* recordL = reinterpret_cast<const uint32*>(dataArrE.dataE);
  const int16* tableL = tableE.dataE;
  int32 sumL = 0;
  for (int32 s = 0; s < stepsL; ++s, recordL += 12, tableL += 16 * subTablesL) {
    // The helper marks failures, so the complement gives matches; the mask drops bits 29 to 31,
    // where four rows no longer fit into 32 bits.
    sumL += vbf_tableSum(~vbf_denseFail<2, 4>(patchWordsA + s, recordL, recordL + 8, validL) & 0x1FFFFFFFu, tableL, subTablesL);
  }
  return activityFactorE * static_cast<float>(sumL);
}
