// Reads the input as 32-bit words (little-endian) and imports them as an
// exported quantised code; a code that imports must export to the same
// header and data words (and to the same form when that covered nothing
// after its data). The words, and their two halves, are also compared by
// relators of 4-bit and 2-bit codes in the array form. Anything else must
// be refused with an error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/quantcode/vqc_cue.h"
#include "tarsel_legacy/modules/quantcode/vqc_relator.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

void quantImportExpect(bool okA) {
  if (!okA) __builtin_trap();
}

vqc_Relator quantImportRelator(int32 qA, int32 wordsA, float fractionA) {
  ebs_ObjectSet setL;
  ebs_FloatArr weightsL;
  for (int32 i = 0; i < wordsA * (32 / qA); ++i) weightsL.append(1.0f + 0.01f * static_cast<float>(i));
  setL.set(0, weightsL);
  setL.set(1, ebs_IntObj(qA));
  vqc_Relator relatorL;
  relatorL.dataE.assign(setL);
  relatorL.groupFractionE = fractionA;
  relatorL.unbiasExpE = 0.5f;
  relatorL.simFactorE = 0.001f;
  relatorL.logisticMapE = true;
  relatorL.trmThrArrE.append(-100.0f);
  relatorL.trmThrArrE.append(0.0f);
  relatorL.init();
  return relatorL;
}

void quantImportCompare(const vqc_Relator& relatorA, const uint32* aA, int32 aSizeA, const uint32* bA,
                        int32 bSizeA) {
  try {
    const float simL = relatorA.sim(aA, aSizeA, bA, bSizeA);
    quantImportExpect(!(simL < 0.0f) && !(simL > 1.0f));
  } catch (const ert_Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  qsd_init();
  std::vector<uint32> wordsL(sizeA / 4);
  if (!wordsL.empty()) std::memcpy(wordsL.data(), dataA, wordsL.size() * 4);
  const int32 countL = static_cast<int32>(wordsL.size());
  if (countL > 0) {
    vqc_Cue cueL;
    bool importedL = true;
    try {
      const int32 usedL = cueL.importArr(wordsL.data(), countL);
      quantImportExpect(usedL >= vqc_Cue::headerWords && usedL <= countL);
    } catch (const ert_Error&) {
      importedL = false;
    }
    if (importedL) {
      std::vector<uint32> outL(static_cast<size_t>(cueL.exportArrSize()));
      quantImportExpect(cueL.exportArr(outL.data(), static_cast<int32>(outL.size())) ==
                        static_cast<int32>(outL.size()));
      // The header and the data come back; the length and the check word
      // too when the form covered no words after its data.
      quantImportExpect(std::memcmp(outL.data() + 1, wordsL.data() + 1, 9 * 4) == 0);
      quantImportExpect(std::memcmp(outL.data() + vqc_Cue::headerWords, wordsL.data() + vqc_Cue::headerWords,
                                    (outL.size() - vqc_Cue::headerWords) * 4) == 0);
      if (wordsL[0] == 4 * outL.size()) {
        quantImportExpect(std::memcmp(outL.data(), wordsL.data(), outL.size() * 4) == 0);
      }
      // The header's sizes are taken as they stand; where they fit the
      // words, every value lies within its bits.
      const bool fitsL = cueL.bitsE >= 1 && cueL.bitsE <= 32 && cueL.packSizeE == 32 / cueL.bitsE &&
                         cueL.sizeE >= 0 &&
                         static_cast<int64>(cueL.sizeE) <= static_cast<int64>(cueL.dataE.sizeE) * cueL.packSizeE;
      for (int32 j = 0; fitsL && j < cueL.sizeE; ++j) {
        quantImportExpect(cueL.value(j) < (uint64{1} << cueL.bitsE));
      }
    }
  }
  static const vqc_Relator relatorsL[] = {quantImportRelator(4, 3, 0.0f), quantImportRelator(4, 3, 0.5f),
                                          quantImportRelator(2, 2, 0.0f)};
  const int32 halfL = countL / 2;
  for (const vqc_Relator& relatorL : relatorsL) {
    quantImportCompare(relatorL, wordsL.data(), countL, wordsL.data(), countL);
    quantImportCompare(relatorL, wordsL.data(), halfL, wordsL.data() + halfL, countL - halfL);
  }
  return 0;
}
