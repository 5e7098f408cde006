#include "tarsel_legacy/modules/bitfeature/vbf_w16dns4x4ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

const ebs_ClassId& vbf_W16Dns4x4Ftr::staticClassId() { return vbf_classIdArr[0x21]; }

const std::array<const char*, 7>& vbf_W16Dns4x4Ftr::labels() {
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

ebs_Object& vbf_W16Dns4x4Ftr::operator=(const ebs_Object& objectA) { return vbf_assignObject(*this, objectA); }

vbf_W16Dns4x4Ftr& vbf_W16Dns4x4Ftr::operator=(const vbf_W16Dns4x4Ftr& featureA) { return vbf_assignFeature(*this, featureA); }

esm_OutStream& vbf_W16Dns4x4Ftr::write(esm_OutStream& outA) const {
  vbf_writeFeature(outA, *this, 100);
  return outA;
}

esm_InStream& vbf_W16Dns4x4Ftr::read(esm_InStream& inA) {
  vbf_readFeature(inA, *this, 100);
  return inA;
}

const char* vbf_W16Dns4x4Ftr::inconsistentField() const {
  const int32 stepsL = vbf_steps(patchWidthE, 4);
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE, stepsL > 0 ? 3 : 0)) {
    return fieldL;
  }
  if (ptnArrE.size() != stepsL * 16) return "ptn arr";
  if (thrArrE.size() != stepsL * 4) return "thr arr";
  if (ffcArrE.size() != stepsL * 29) return "ffc arr";
  return nullptr;
}

float vbf_W16Dns4x4Ftr::activity(const uint32* patchWordsA) const {
  const int32 stepsL = vbf_steps(patchWidthE, 4);
  uint32 sumL = 0;
  if (stepsL > 0) {
    const uint32 validL = vbf_positionMask(patchHeightE, 4);
    const uint32* patternsL = reinterpret_cast<const uint32*>(ptnArrE.dataE);
    const uint32* offsetsL = reinterpret_cast<const uint32*>(thrArrE.dataE);
    const int16* weightsL = ffcArrE.dataE;
    for (int32 s = 0; s < stepsL; ++s, patternsL += 16, offsetsL += 4, weightsL += 29) {
      const uint32 flagsL = vbf_denseFail<4, 4>(patchWordsA + s, patternsL, offsetsL, validL) & 0x1FFFFFFFu;
      int32 stepL = 0;
      for (int32 j = 0; j < 29; ++j) stepL += static_cast<int32>((flagsL >> j) & 1u) * weightsL[j];
      sumL += static_cast<uint32>(stepL);
    }
  }
  return activityFactorE * static_cast<float>(static_cast<int32>(sumL - static_cast<uint32>(sumOffsE)));
}
