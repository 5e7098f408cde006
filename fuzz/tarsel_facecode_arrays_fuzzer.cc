// Reads the input as two exported bit-vector array codes of 32-bit words
// (the first word gives the first array's length in words, the rest is the
// second), each copied into a buffer of exactly its length, and compares them
// with the bit-vector array relator, then as two exported twin arrays with
// the twin relator over bit-vector array relators. Each must end in a
// similarity (a finite score for the twin relator) or an error, reading
// nothing past either buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facecode/vfh_bitvecarrcuerelator.h"
#include "tarsel_legacy/modules/facecode/vfh_twinrelator.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  static const bool readyL = [] {
    qsd_init();
    return true;
  }();
  (void)readyL;
  const size_t wordsL = sizeA / 4;
  if (wordsL < 1) return 0;
  uint32 firstWordL = 0;
  std::memcpy(&firstWordL, dataA, 4);
  const size_t firstL = std::min<size_t>(firstWordL, wordsL - 1);
  const size_t secondL = wordsL - 1 - firstL;
  std::vector<uint32> aL(firstL);
  std::vector<uint32> bL(secondL);
  if (firstL > 0) std::memcpy(aL.data(), dataA + 4, firstL * 4);
  if (secondL > 0) std::memcpy(bL.data(), dataA + 4 + firstL * 4, secondL * 4);
  static const vfh_BitVecArrCueRelator relatorL;
  try {
    const float simL = relatorL.sim(aL.data(), static_cast<int32>(firstL), bL.data(), static_cast<int32>(secondL));
    if (!(simL >= 0.0f && simL <= 1.0f)) __builtin_trap();
  } catch (const ert_Error&) {
  }
  static const vfh_TwinRelator twinL = [] {
    vfh_TwinRelator relatorL;
    relatorL.rel1RefE.assign(vfh_BitVecArrCueRelator());
    relatorL.rel2RefE.assign(vfh_BitVecArrCueRelator());
    relatorL.mappingE.us1BoundE = 1.0f;
    relatorL.mappingE.us2BoundE = 1.0f;
    relatorL.mappingE.ls1ThrE = 0.3f;
    relatorL.mappingE.us1ThrE = 0.8f;
    relatorL.mappingE.lthSimE = 0.3f;
    relatorL.mappingE.uthSimE = 0.8f;
    relatorL.mappingE.maxSimE = 1.0f;
    relatorL.mappingE.wgt1E = 0.5f;
    relatorL.mappingE.wgt2E = 0.5f;
    return relatorL;
  }();
  try {
    const float simL = twinL.sim(aL.data(), static_cast<int32>(firstL), bL.data(), static_cast<int32>(secondL));
    if (!(simL >= 0.0f && simL <= 1.0f)) __builtin_trap();
  } catch (const ert_Error&) {
  }
  return 0;
}
