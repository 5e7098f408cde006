/*
 * Reduces each 2x2 cell of the patch to one bit, packs the cells of 4 columns into a word and
 * counts the bits that differ from a pattern under a mask. activity takes 2 record words per
 * group, the amount inconsistentField demands.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_l01raa2x2ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

const ebs_ClassId& vbf_L01Raa2x2Ftr::staticClassId() { return vbf_classIdArr[0x0D]; }

const std::array<const char*, 4>& vbf_L01Raa2x2Ftr::labels() {
  static const std::array<const char*, 4> labelsL = {
      "patch width =     ",
      "patch height =    ",
      "data arr =        ",
      "activity factor = "};
  return labelsL;
}

ebs_Object& vbf_L01Raa2x2Ftr::operator=(const ebs_Object& objectA) { return vbf_assignObject(*this, objectA); }

vbf_L01Raa2x2Ftr& vbf_L01Raa2x2Ftr::operator=(const vbf_L01Raa2x2Ftr& featureA) { return vbf_assignFeature(*this, featureA); }

esm_OutStream& vbf_L01Raa2x2Ftr::write(esm_OutStream& outA) const {
  vbf_writeFeature(outA, *this, 100);
  return outA;
}

esm_InStream& vbf_L01Raa2x2Ftr::read(esm_InStream& inA) {
  vbf_readFeature(inA, *this, 100);
  return inA;
}

const char* vbf_L01Raa2x2Ftr::inconsistentField() const {
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE)) return fieldL;
  // The size must match exactly, so a longer array is refused too; width 8 needs 4 words.
  if (dataArrE.size() != (patchWidthE >> 2) * 2) return "data arr";
  return nullptr;
}

uint32 vbf_L01Raa2x2Ftr::cellWord(const uint32* wordsA) {
  const uint32 leftL = wordsA[0] & wordsA[1];
  const uint32 rightL = wordsA[2] & wordsA[3];
  // 0x55555555 keeps one bit per row pair, so neighbouring pairs don't mix. With leftL = 1011
  // binary, rows 0 and 1 set bit 0, while row 3 alone leaves bit 2 clear. The right cells move to
  // the odd bits.
  return (leftL & (leftL >> 1) & 0x55555555u) | ((rightL & (rightL >> 1) & 0x55555555u) << 1);
}

float vbf_L01Raa2x2Ftr::activity(const uint32* patchWordsA) const {
  const int32 groupsL = patchWidthE >> 2;
  const uint32* recordL = reinterpret_cast<const uint32*>(dataArrE.dataE);
  int32 sumL = 0;
  for (int32 g = 0; g < groupsL; ++g, recordL += 2) {
    sumL += vbf_popcount((cellWord(patchWordsA + 4 * g) ^ recordL[0]) & recordL[1]);
  }
  return activityFactorE * static_cast<float>(sumL);
}
