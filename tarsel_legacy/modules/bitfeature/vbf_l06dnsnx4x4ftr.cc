#include "tarsel_legacy/modules/bitfeature/vbf_l06dnsnx4x4ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

const ebs_ClassId& vbf_L06DnsNx4x4Ftr::staticClassId() { return vbf_classIdArr[0x23]; }

const std::array<const char*, 5>& vbf_L06DnsNx4x4Ftr::labels() {
  static const std::array<const char*, 5> labelsL = {
      "patch width =  ",
      "patch height = ",
      "layers =          ",
      "data arr =        ",
      "activity factor = "};
  return labelsL;
}

ebs_Object& vbf_L06DnsNx4x4Ftr::operator=(const ebs_Object& objectA) { return vbf_assignObject(*this, objectA); }

vbf_L06DnsNx4x4Ftr& vbf_L06DnsNx4x4Ftr::operator=(const vbf_L06DnsNx4x4Ftr& featureA) { return vbf_assignFeature(*this, featureA); }

esm_OutStream& vbf_L06DnsNx4x4Ftr::write(esm_OutStream& outA) const {
  vbf_writeFeature(outA, *this, 100);
  return outA;
}

esm_InStream& vbf_L06DnsNx4x4Ftr::read(esm_InStream& inA) {
  vbf_readFeature(inA, *this, 100);
  return inA;
}

const char* vbf_L06DnsNx4x4Ftr::inconsistentField() const {
  const int32 stepsL = vbf_steps(patchWidthE, 4);
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE, stepsL > 0 ? 3 : 0)) {
    return fieldL;
  }
  const int64 recordsL = static_cast<int64>(layersE > 0 ? layersE : 0) * stepsL;
  if (recordsL > INT32_MAX / 26) return "layers";
  const int32 countL = static_cast<int32>(recordsL);
  if (dataArrE.size() != countL * 26) return "data arr";
  return nullptr;
}

float vbf_L06DnsNx4x4Ftr::activity(const uint32* patchWordsA) const {
  const int32 stepsL = vbf_steps(patchWidthE, 4);
  if (stepsL == 0) return 0.0f;
  const uint32 validL = vbf_positionMask(patchHeightE, 4);
  const uint32* recordL = reinterpret_cast<const uint32*>(dataArrE.dataE);
  int32 sumL = 0;
  for (int32 l = 0; l < layersE; ++l) {
    for (int32 s = 0; s < stepsL; ++s, recordL += 26) {
      const uint32 matchL =
          ~vbf_denseFail<4, 4>(patchWordsA + s, recordL, recordL + 16, validL);
      sumL += vbf_planeCount(matchL, recordL + 20, 6);
    }
  }
  return activityFactorE * static_cast<float>(sumL);
}
