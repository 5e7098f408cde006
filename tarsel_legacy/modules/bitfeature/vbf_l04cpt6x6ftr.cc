#include "tarsel_legacy/modules/bitfeature/vbf_l04cpt6x6ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_L04Cpt6x6Ftr::staticClassId() { return vbf_classIdArr[0x09]; }

const char* vbf_L04Cpt6x6Ftr::inconsistentField() const {
  if (const char* fieldL = inconsistentPlacement()) return fieldL;
  if (patchWidthE >= 42) return "patch width";
  // The one record is otherwise read unchecked; a data arr of 1 to 4
  // words would be read past its end. An empty one (a feature not yet
  // filled) scores 0 rather than reading nothing as a record.
  if (dataArrE.size() < 5 && dataArrE.size() != 0) return "data arr";
  return nullptr;
}

float vbf_L04Cpt6x6Ftr::activity(const uint32* patchWordsA) const {
  if (dataArrE.size() < 5) return 0.0f;
  const int32 widthL = patchWidthE;
  const int32 groupsL = widthL / 6;
  int32 columnL = xOffE;
  uint32 blocksL = 0;
  for (int32 i = 0; i < groupsL; ++i) {
    // One 6-bit lane per band, started at 32 minus its threshold: bit 5 is
    // the block bit.
    uint32 lanesL = 0x0D38D38Du;
    for (int32 k = 0; k < 6; ++k) {
      const uint32 wordL = patchWordsA[columnL] >> yOffE;
      for (int32 t = 0; t < 6; ++t) lanesL += (wordL >> t) & 0x01041041u;
      if (++columnL == widthL) columnL = 0;
    }
    blocksL |= (lanesL & 0x20820820u) >> i;
  }
  const uint32* recordL = reinterpret_cast<const uint32*>(dataArrE.dataE);
  return activityFactorE * static_cast<float>(vbf_planeCount(blocksL ^ recordL[0], recordL + 1, 4));
}
