// Reads the input as two exported bit-vector array codes of 32-bit words
// (the first word gives the first array's length in words, the rest is the
// second), each copied into a buffer of exactly its length, and compares them
// with the bit-vector array relator. It must end in a similarity or an
// error, reading nothing past either buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facecode/vfh_bitvecarrcuerelator.h"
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
  return 0;
}
