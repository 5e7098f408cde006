// Reads the input as 32-bit words (little-endian) and imports them as a
// packed compact cue and as a packed cue array. Whatever imports must export
// to a form that sums to 0xFFFFFFFF, imports again and exports to the same
// words; it must also compare with itself. Anything else must be refused
// with an error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sim.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

void cueImportExpect(bool okA) {
  if (!okA) __builtin_trap();
}

std::vector<uint32> cueImportExport(const evc_Cue& cueA) {
  std::vector<uint32> wordsL(static_cast<size_t>(cueA.exportArrSize()));
  cueImportExpect(cueA.exportArr(wordsL.data(), static_cast<int32>(wordsL.size())) ==
                  static_cast<int32>(wordsL.size()));
  uint32 sumL = 0;
  for (uint32 w : wordsL) sumL += w;
  cueImportExpect(sumL == 0xFFFFFFFFu);
  return wordsL;
}

template <class Cue>
void cueImportRoundTrip(const std::vector<uint32>& wordsA) {
  Cue cueL;
  try {
    const int32 usedL = cueL.importArr(wordsA.data(), static_cast<int32>(wordsA.size()));
    cueImportExpect(usedL > 0 && usedL <= static_cast<int32>(wordsA.size()));
  } catch (const ert_Error&) {
    return;
  }
  const std::vector<uint32> firstL = cueImportExport(cueL);
  Cue againL;
  cueImportExpect(againL.importArr(firstL.data(), static_cast<int32>(firstL.size())) ==
                  static_cast<int32>(firstL.size()));
  cueImportExpect(cueImportExport(againL) == firstL);
  try {
    const float simL = evc_sim(firstL.data(), static_cast<int32>(firstL.size()), firstL.data(),
                               static_cast<int32>(firstL.size()));
    cueImportExpect(!(simL < 0.0f) && !(simL > 1.0f));
  } catch (const ert_Error&) {
    // Arrays of elements other than compact cues do not compare.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initL = [] {
    evc_init();
    return true;
  }();
  (void)initL;
  std::vector<uint32> wordsL(size / 4);
  if (!wordsL.empty()) std::memcpy(wordsL.data(), data, wordsL.size() * 4);
  cueImportRoundTrip<evc_CompactCue>(wordsL);
  cueImportRoundTrip<evc_CueArr>(wordsL);
  return 0;
}
