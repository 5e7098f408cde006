/*
 * Reduces each run of 16 columns to one word of block bits by adding up pixel counts in nibbles,
 * then scores that word against its 5-word record. activity indexes by x off, shifts by y off and
 * steps through the records without any check. The bounds it needs are those that
 * inconsistentField tests.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_l04cpt4x4ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

const ebs_ClassId& vbf_L04Cpt4x4Ftr::staticClassId() { return vbf_classIdArr[0x0A]; }

const std::array<const char*, 6>& vbf_L04Cpt4x4Ftr::labels() {
  static const std::array<const char*, 6> labelsL = {
      "patch width =     ",
      "patch height =    ",
      "x off =           ",
      "y off =           ",
      "data arr =        ",
      "activity factor = "};
  return labelsL;
}

ebs_Object& vbf_L04Cpt4x4Ftr::operator=(const ebs_Object& objectA) { return vbf_assignObject(*this, objectA); }

vbf_L04Cpt4x4Ftr& vbf_L04Cpt4x4Ftr::operator=(const vbf_L04Cpt4x4Ftr& featureA) { return vbf_assignFeature(*this, featureA); }

esm_OutStream& vbf_L04Cpt4x4Ftr::write(esm_OutStream& outA) const {
  vbf_writeFeature(outA, *this, 100);
  return outA;
}

esm_InStream& vbf_L04Cpt4x4Ftr::read(esm_InStream& inA) {
  vbf_readFeature(inA, *this, 100);
  return inA;
}

const char* vbf_L04Cpt4x4Ftr::inconsistentField() const {
  if (const char* fieldL = vbf_patchField(patchWidthE, patchHeightE)) return fieldL;
  // x off is used as an index before the first wrap, so it must lie inside the patch; a patch of
  // width 0 accepts only 0.
  if (xOffE < 0 || (patchWidthE > 0 ? xOffE >= patchWidthE : xOffE != 0)) return "x off";
  // A 32-bit word may be shifted by 31 at most.
  if (yOffE < 0 || yOffE > 31) return "y off";
  // Columns beyond a multiple of 16 get no record: width 20 has 5 groups but one block word, so
  // exactly 5 words.
  if (dataArrE.size() != ((patchWidthE >> 2) >> 2) * 5) return "data arr";
  return nullptr;
}

float vbf_L04Cpt4x4Ftr::activity(const uint32* patchWordsA) const {
  const int32 widthL = patchWidthE;
  const int32 setsL = (widthL >> 2) >> 2;
  const uint32* recordL = reinterpret_cast<const uint32*>(dataArrE.dataE);
  int32 columnL = xOffE;
  int32 sumL = 0;
  for (int32 set = 0; set < setsL; ++set, recordL += 5) {
    uint32 blocksL = 0;
    for (int32 q = 0; q < 4; ++q) {
      uint32 countsL = 0;
      for (int32 k = 0; k < 4; ++k) {
        // 12 and more drop to 8 before the fourth column: bit 3 stays the
        // block bit and the nibble cannot overflow.
        if (k == 3) countsL &= ~((countsL >> 1) & 0x44444444u);
        countsL += vbf_nibbleCounts(patchWordsA[columnL] >> yOffE);
        // With width 16 and x off 14 the columns run 14, 15, 0, 1 and so on; the position carries
        // over between groups and block words.
        if (++columnL == widthL) columnL = 0;
      }
      // Bit 3 of a nibble means 8 or more pixels. Group 1, band 2: bit 11 moves to bit 10, so the
      // four groups interleave without overlap.
      blocksL |= (countsL & 0x88888888u) >> q;
    }
    sumL += vbf_planeCount(blocksL ^ recordL[0], recordL + 1, 4);
  }
  return activityFactorE * static_cast<float>(sumL);
}
