#include "tarsel_legacy/modules/bitfeature/vbf_l06dns3x3ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

const ebs_ClassId& vbf_L06Dns3x3Ftr::staticClassId() { return vbf_classIdArr[0x20]; }

const std::array<const char*, 4>& vbf_L06Dns3x3Ftr::labels() {
  static const std::array<const char*, 4> labelsL = {
      "patch width =  ",
      "patch height = ",
      "data arr =        ",
      "activity factor = "};
  return labelsL;
}

ebs_Object& vbf_L06Dns3x3Ftr::operator=(const ebs_Object& objectA) { return vbf_assignObject(*this, objectA); }

vbf_L06Dns3x3Ftr& vbf_L06Dns3x3Ftr::operator=(const vbf_L06Dns3x3Ftr& featureA) { return vbf_assignFeature(*this, featureA); }

esm_OutStream& vbf_L06Dns3x3Ftr::write(esm_OutStream& outA) const {
  vbf_writeFeature(outA, *this, 100);
  return outA;
}

esm_InStream& vbf_L06Dns3x3Ftr::read(esm_InStream& inA) {
  vbf_readFeature(inA, *this, 100);
  return inA;
}

const char* vbf_L06Dns3x3Ftr::inconsistentField() const {
  const int32 stepsL = vbf_steps(patchWidthE, 3);
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE, stepsL > 0 ? 2 : 0)) {
    return fieldL;
  }
  const int32 countL = stepsL;
  if (dataArrE.size() != countL * 19) return "data arr";
  return nullptr;
}

float vbf_L06Dns3x3Ftr::activity(const uint32* patchWordsA) const {
  const int32 stepsL = vbf_steps(patchWidthE, 3);
  if (stepsL == 0) return 0.0f;
  const uint32 validL = vbf_positionMask(patchHeightE, 3);
  const uint32* recordL = reinterpret_cast<const uint32*>(dataArrE.dataE);
  int32 sumL = 0;
  for (int32 l = 0; l < 1; ++l) {
    for (int32 s = 0; s < stepsL; ++s, recordL += 19) {
      const uint32 matchL =
          ~vbf_denseFail<3, 3>(patchWordsA + s, recordL, recordL + 9, validL);
      sumL += vbf_planeCount(matchL, recordL + 13, 6);
    }
  }
  return activityFactorE * static_cast<float>(sumL);
}
