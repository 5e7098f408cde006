// Reads the input as 32-bit words (little-endian) and imports them as a
// packed compact cue, as a packed cue array and as packed compact and
// reduced jet arrays. A cue or cue array that imports must export to a form
// that sums to 0xFFFFFFFF; whatever imports must import again from its
// export and export to the same words, and compare with itself. Anything
// else must be refused with an error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcompactcuearrrelator.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphreducedcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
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

// Compact and reduced jet arrays: no checksum; the relator compares the
// export with itself and the buffer as given with the export.
template <class Arr>
void cueImportJetArr(const std::vector<uint32>& wordsA) {
  Arr arrL;
  try {
    const int32 usedL = arrL.importArr(wordsA.data(), static_cast<int32>(wordsA.size()));
    cueImportExpect(usedL > 0 && usedL <= static_cast<int32>(wordsA.size()));
  } catch (const ert_Error&) {
    return;
  }
  std::vector<uint32> firstL(static_cast<size_t>(arrL.exportArrSize()));
  cueImportExpect(arrL.exportArr(firstL.data(), static_cast<int32>(firstL.size())) ==
                  static_cast<int32>(firstL.size()));
  Arr againL;
  cueImportExpect(againL.importArr(firstL.data(), static_cast<int32>(firstL.size())) ==
                  static_cast<int32>(firstL.size()));
  std::vector<uint32> secondL(firstL.size());
  againL.exportArr(secondL.data(), static_cast<int32>(secondL.size()));
  cueImportExpect(secondL == firstL);
  egc_APhCompactCueArrRelator relatorL;
  for (const bool dispL : {true, false}) {
    relatorL.useDispSimE = dispL;
    try {
      relatorL.sim(firstL.data(), static_cast<int32>(firstL.size()), wordsA.data(),
                   static_cast<int32>(wordsA.size()));
    } catch (const ert_Error&) {
      // A compact array's maximum of NaN matches nothing.
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initL = [] {
    egc_init();
    return true;
  }();
  (void)initL;
  std::vector<uint32> wordsL(size / 4);
  if (!wordsL.empty()) std::memcpy(wordsL.data(), data, wordsL.size() * 4);
  cueImportRoundTrip<evc_CompactCue>(wordsL);
  cueImportRoundTrip<evc_CueArr>(wordsL);
  cueImportJetArr<egc_APhCompactCueArr>(wordsL);
  cueImportJetArr<egc_APhReducedCueArr>(wordsL);
  // A packed cue array of jet arrays against its first element.
  if (wordsL.size() > 4) {
    egc_APhCompactCueArrRelator relatorL;
    try {
      relatorL.sim(wordsL.data(), static_cast<int32>(wordsL.size()), wordsL.data() + 4,
                   static_cast<int32>(wordsL.size() - 4));
    } catch (const ert_Error&) {
    }
  }
  return 0;
}
