#include "tarsel_legacy/modules/bitfeature/vbf_loose1x8feature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

const ebs_ClassId& vbf_Loose1x8Feature::staticClassId() { return vbf_classIdArr[0x14]; }

const std::array<const char*, 4>& vbf_Loose1x8Feature::labels() {
  static const std::array<const char*, 4> labelsL = {
      "patch width =     ",
      "patch height =    ",
      "data =            ",
      "activity factor = "};
  return labelsL;
}

ebs_Object& vbf_Loose1x8Feature::operator=(const ebs_Object& objectA) { return vbf_assignObject(*this, objectA); }

vbf_Loose1x8Feature& vbf_Loose1x8Feature::operator=(const vbf_Loose1x8Feature& featureA) { return vbf_assignFeature(*this, featureA); }

esm_OutStream& vbf_Loose1x8Feature::write(esm_OutStream& outA) const {
  vbf_writeFeature(outA, *this, 100);
  return outA;
}

esm_InStream& vbf_Loose1x8Feature::read(esm_InStream& inA) {
  vbf_readFeature(inA, *this, 100);
  return inA;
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
  const int32 entriesL = dataE.size() / 3;
  const int16* entryL = dataE.dataE;
  int64 sumL = 0;
  for (int32 e = 0; e < entriesL; ++e, entryL += 3) {
    const uint32 placeL = static_cast<uint16>(entryL[0]);
    const uint32 testL = static_cast<uint16>(entryL[1]);
    const int32 columnL = static_cast<int32>(placeL & 0xFFu);
    const uint32 shiftL = (placeL >> 8) & 31u;
    const uint32 cellL = (patchWordsA[columnL] >> shiftL) & 0xFFu;
    const int32 distanceL = vbf_popcount(cellL ^ (testL & 0xFFu));
    sumL += distanceL <= static_cast<int32>(testL >> 8) ? entryL[2] : -entryL[2];
  }
  return activityFactorE * static_cast<float>(static_cast<int32>(sumL));
}
