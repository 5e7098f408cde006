/*
 * Scores a patch with several layers of 4x4 window records held one after another in a single
 * array, with inconsistentField bounding the layer count before it sizes the data.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_l06dnsnx4x4ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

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

const char* vbf_L06DnsNx4x4Ftr::inconsistentField() const {
  const int32 stepsL = vbf_steps(patchWidthE, 4);
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE, stepsL > 0 ? 3 : 0)) {
    return fieldL;
  }
  // Negative layers count as 0 and so need no data. The product is taken in 64 bits: 3 layers of 5
  // steps make 15 records, or 390 words.
  const int64 recordsL = static_cast<int64>(layersE > 0 ? layersE : 0) * stepsL;
  // Keeps the cast and the product with 26 below within int32; 82595524 records are the most that
  // pass.
  if (recordsL > INT32_MAX / 26) return "layers";
  const int32 countL = static_cast<int32>(recordsL);
  if (dataArrE.size() < countL * 26) return "data arr";
  return nullptr;
}

float vbf_L06DnsNx4x4Ftr::activity(const uint32* patchWordsA) const {
  const int32 stepsL = vbf_steps(patchWidthE, 4);
  if (stepsL == 0) return 0.0f;
  const int32 sumL = vbf_denseSum<4, 4>(patchWordsA, reinterpret_cast<const uint32*>(dataArrE.dataE),
                                          layersE, stepsL, 26, 16, 20, 6,
                                          vbf_positionMask(patchHeightE, 4));
  return activityFactorE * static_cast<float>(sumL);
}
