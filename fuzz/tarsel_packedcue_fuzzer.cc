// Reads the input as two packed cue arrays of 32-bit words (the first
// word gives the first array's length in words, the rest is the second)
// and compares them with the packed similarity of the cue library and with
// the fused relator's packed similarity (two members, each compared by the
// cue library's). Either must end in a similarity or an error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sim.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_fusedrelator.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

const vfr_FusedRelator& packedCueFuzzRelator() {
  static const vfr_FusedRelator relatorL = [] {
    vfr_FusedRelator fusedL;
    for (int i = 0; i < 2; ++i) {
      fusedL.relatorArrE.append().assign(evc_Relator());
      fusedL.weightArrE.append(1.0f);
    }
    return fusedL;
  }();
  return relatorL;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  static const bool readyL = [] {
    qsd_init();
    return true;
  }();
  (void)readyL;
  std::vector<uint32> wordsL(sizeA / 4);
  if (!wordsL.empty()) std::memcpy(wordsL.data(), dataA, wordsL.size() * 4);
  if (wordsL.size() < 2) return 0;
  const size_t firstL = std::min<size_t>(wordsL[0], wordsL.size() - 1);
  const uint32* aL = wordsL.data() + 1;
  const uint32* bL = aL + firstL;
  const int32 sizeAL = static_cast<int32>(firstL);
  const int32 sizeBL = static_cast<int32>(wordsL.size() - 1 - firstL);
  try {
    (void)evc_sim(aL, sizeAL, bL, sizeBL);
  } catch (const ert_Error&) {
  }
  try {
    (void)packedCueFuzzRelator().sim(aL, sizeAL, bL, sizeBL);
  } catch (const ert_Error&) {
  }
  return 0;
}
