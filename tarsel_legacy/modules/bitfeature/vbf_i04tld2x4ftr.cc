#include "tarsel_legacy/modules/bitfeature/vbf_i04tld2x4ftr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_I04Tld2x4Ftr::staticClassId() { return vbf_classIdArr[0x19]; }

const std::array<const char*, 5>& vbf_I04Tld2x4Ftr::labels() {
  static const std::array<const char*, 5> labelsL = {
      "patch width =     ",
      "patch height =    ",
      "data arr =        ",
      "table =           ",
      "activity factor = "};
  return labelsL;
}

esm_InStream& vbf_I04Tld2x4Ftr::read(esm_InStream& inA) {
  vbf_readFeature(inA, *this, 101, [](esm_InStream& streamA, vbf_I04Tld2x4Ftr& copyA, int32 storedA) {
    if (storedA != 100) {
      vbf_readFields(streamA, copyA);
      return;
    }
    // Version 1.00 keeps the patterns and the offsets apart: two pattern
    // words and one offset word per column pair.
    ebs_IntArr ptnArrL;
    ebs_IntArr thrArrL;
    erf_readField(streamA, "patch width =", copyA.patchWidthE);
    erf_readField(streamA, "patch height =", copyA.patchHeightE);
    erf_readField(streamA, "ptn arr =", ptnArrL);
    erf_readField(streamA, "thr arr =", thrArrL);
    erf_readField(streamA, "table =", copyA.tableE);
    erf_readField(streamA, "activity factor =", copyA.activityFactorE);
    // Two pattern words per offset word are taken unchecked otherwise; a
    // shorter pattern array would be read past its end. The words of a
    // longer one beyond those pairs are not merged (the tail stays 0).
    if (ptnArrL.size() < 2 * static_cast<int64>(thrArrL.size())) {
      vbf_inconsistent(vbf_readSignature(staticClassId().nameE).c_str(), "ptn arr");
    }
    copyA.dataArrE.size(ptnArrL.size() + thrArrL.size());
    copyA.dataArrE.fill(0);
    for (int32 i = 0; i < thrArrL.size(); ++i) {
      copyA.dataArrE[3 * i] = ptnArrL[2 * i];
      copyA.dataArrE[3 * i + 1] = ptnArrL[2 * i + 1];
      copyA.dataArrE[3 * i + 2] = thrArrL[i];
    }
  });
  return inA;
}

const char* vbf_I04Tld2x4Ftr::inconsistentField() const {
  if (const char* fieldL = vbf_widthField(patchWidthE)) return fieldL;
  const int32 groupsL = patchWidthE >> 3;
  if (dataArrE.size() < groupsL * 12) return "data arr";
  for (int32 i = 0; i < 4 * groupsL; ++i) {
    if (!vbf_nibblesBelow8(dataArrE.dataE + 3 * i + 2, 1)) return "data arr";
  }
  if (tableE.size() < groupsL * 128) return "table";
  return nullptr;
}

float vbf_I04Tld2x4Ftr::activity(const uint32* patchWordsA) const {
  const int32 groupsL = patchWidthE >> 3;
  const uint32* recordL = reinterpret_cast<const uint32*>(dataArrE.dataE);
  const int16* tableL = tableE.dataE;
  int32 sumL = 0;
  for (int32 g = 0; g < groupsL; ++g, recordL += 12, tableL += 128) {
    sumL += vbf_tableSum(vbf_tiledMatch(patchWordsA + 8 * g, recordL), tableL, 8);
  }
  return activityFactorE * static_cast<float>(sumL);
}
