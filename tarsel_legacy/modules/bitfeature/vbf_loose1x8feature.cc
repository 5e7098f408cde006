#include "tarsel_legacy/modules/bitfeature/vbf_loose1x8feature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_Loose1x8Feature::staticClassId() { return vbf_classIdArr[0x14]; }

const std::array<const char*, 4>& vbf_Loose1x8Feature::labels() {
  static const std::array<const char*, 4> labelsL = {
      "patch width =     ",
      "patch height =    ",
      "data =            ",
      "activity factor = "};
  return labelsL;
}

const char* vbf_Loose1x8Feature::inconsistentField() const {
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE)) return fieldL;
  if (dataE.size() % 3 != 0) return "data";
  for (int32 i = 0; i < dataE.size(); i += 3) {
    if ((static_cast<uint16>(dataE[i]) & 0xFFu) + 1 > static_cast<uint32>(patchWidthE)) return "data";
  }
  return nullptr;
}

float vbf_Loose1x8Feature::activity(const uint32* patchWordsA) const {
  return activityFactorE * static_cast<float>(vbf_looseSum<false>(patchWordsA, dataE.dataE, dataE.size() / 3));
}
