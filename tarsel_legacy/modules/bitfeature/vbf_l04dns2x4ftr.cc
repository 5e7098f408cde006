#include "tarsel_legacy/modules/bitfeature/vbf_l04dns2x4ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

const ebs_ClassId& vbf_L04Dns2x4Ftr::staticClassId() { return vbf_classIdArr[0x1D]; }

const std::array<const char*, 4>& vbf_L04Dns2x4Ftr::labels() {
  static const std::array<const char*, 4> labelsL = {
      "patch width =  ",
      "patch height = ",
      "data arr =        ",
      "activity factor = "};
  return labelsL;
}

ebs_Object& vbf_L04Dns2x4Ftr::operator=(const ebs_Object& objectA) { return vbf_assignObject(*this, objectA); }

vbf_L04Dns2x4Ftr& vbf_L04Dns2x4Ftr::operator=(const vbf_L04Dns2x4Ftr& featureA) { return vbf_assignFeature(*this, featureA); }

esm_OutStream& vbf_L04Dns2x4Ftr::write(esm_OutStream& outA) const {
  vbf_writeFeature(outA, *this, 100);
  return outA;
}

esm_InStream& vbf_L04Dns2x4Ftr::read(esm_InStream& inA) {
  vbf_readFeature(inA, *this, 100);
  return inA;
}

const char* vbf_L04Dns2x4Ftr::inconsistentField() const {
  const int32 stepsL = vbf_steps(patchWidthE, 2);
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE, stepsL > 0 ? 3 : 0)) {
    return fieldL;
  }
  const int32 countL = stepsL;
  if (dataArrE.size() != countL * 16) return "data arr";
  for (int32 s = 0; s < countL; ++s) {
    if (!vbf_nibblesBelow8(dataArrE.dataE + s * 16 + 8, 4)) return "data arr";
  }
  return nullptr;
}

float vbf_L04Dns2x4Ftr::activity(const uint32* patchWordsA) const {
  const int32 stepsL = vbf_steps(patchWidthE, 2);
  if (stepsL == 0) return 0.0f;
  const uint32 validL = vbf_positionMask(patchHeightE, 4);
  const uint32* recordL = reinterpret_cast<const uint32*>(dataArrE.dataE);
  int32 sumL = 0;
  for (int32 l = 0; l < 1; ++l) {
    for (int32 s = 0; s < stepsL; ++s, recordL += 16) {
      const uint32 matchL =
          ~vbf_denseFail<2, 4>(patchWordsA + s, recordL, recordL + 8, validL) & 0x1FFFFFFFu;
      sumL += vbf_planeCount(matchL, recordL + 12, 4);
    }
  }
  return activityFactorE * static_cast<float>(sumL);
}
