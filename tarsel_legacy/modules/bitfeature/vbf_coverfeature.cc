/*
 * Checks and evaluates templates that cover the whole patch. The size of tfcArrE sets how many
 * there are, and activity() walks ptnArrE by pointer without looking at its size, so it relies on
 * data that inconsistentField() accepts.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_coverfeature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_CoverFeature::staticClassId() { return vbf_classIdArr[0x17]; }

const std::array<const char*, 5>& vbf_CoverFeature::labels() {
  static const std::array<const char*, 5> labelsL = {
      "patch width =     ",
      "patch height =    ",
      "ptn arr =         ",
      "tfc arr =         ",
      "activity factor = "};
  return labelsL;
}

const char* vbf_CoverFeature::inconsistentField() const {
  if (const char* fieldL = vbf_widthField(patchWidthE)) return fieldL;
  // Widened to 64 bits so that a large patch width cannot overflow the product. Four tfc entries
  // are 2 templates, which at width 24 need 48 words.
  if (ptnArrE.size() < static_cast<int64>(tfcArrE.size() >> 1) * patchWidthE) return "ptn arr";
  return nullptr;
}

float vbf_CoverFeature::activity(const uint32* patchWordsA) const {
  const int32 templatesL = tfcArrE.size() >> 1;
  const uint32* templateL = reinterpret_cast<const uint32*>(ptnArrE.dataE);
  int64 sumL = 0;
  for (int32 k = 0; k < templatesL; ++k, templateL += patchWidthE) {
    int32 distanceL = 0;
    for (int32 c = 0; c < patchWidthE; ++c) distanceL += vbf_popcount(patchWordsA[c] ^ templateL[c]);
    const int32 valueL = tfcArrE[2 * k + 1];
    sumL += distanceL <= tfcArrE[2 * k] ? valueL : -valueL;
  }
  return activityFactorE * static_cast<float>(static_cast<int32>(sumL));
}
