// Reads the input as a stored object of the bit-feature library (a bit
// feature, bit parameters, or a collection of them), in the text form when
// it starts with a letter and in the binary form otherwise. What reads is
// written back and read again, every feature is evaluated on fixed row
// words (as many as its patch is wide) and bit parameters build a bit
// image of a small fixed grey image. Everything must end in a result or an
// error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/tarsel_stored_roundtrip.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitimage.h"
#include "tarsel_legacy/modules/bitfeature/vbf_feature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

const std::vector<uint32>& bitFuzzWords() {
  static const std::vector<uint32> wordsL = [] {
    std::vector<uint32> listL(static_cast<size_t>(vbf_maxPatchWidth));
    uint32 stateL = 2463534242u;
    for (uint32& wordL : listL) {
      stateL ^= stateL << 13;
      stateL ^= stateL >> 17;
      stateL ^= stateL << 5;
      wordL = stateL;
    }
    return listL;
  }();
  return wordsL;
}

const eim_ByteImage& bitFuzzImage() {
  static const eim_ByteImage imageL = [] {
    eim_ByteImage grayL(37, 29);
    for (int32 i = 0; i < grayL.size(); ++i) grayL.dataE[i] = static_cast<uint8>((i * 37) ^ (i >> 3));
    return grayL;
  }();
  return imageL;
}

void bitFuzzUse(const ebs_Object* objectA) {
  if (objectA == nullptr) return;
  if (const auto* featureL = dynamic_cast<const vbf_Feature*>(objectA)) {
    // The data were checked when read: the activity reads patchWidth()
    // words at most.
    if (featureL->patchWidth() <= vbf_maxPatchWidth) (void)featureL->activity(bitFuzzWords().data());
  } else if (const auto* paramL = dynamic_cast<const vbf_BitParam*>(objectA)) {
    vbf_BitImageBuilder builderL;
    eim_IntImage bitsL;
    try {
      builderL.build(bitFuzzImage(), *paramL, 3, 5, "fuzz", " image is too small", bitsL);
    } catch (const ert_Error&) {
    }
  } else if (const auto* collectionL = dynamic_cast<const ebs_ObjectCollection*>(objectA)) {
    for (int32 i = 0; i < collectionL->size() && i < 64; ++i) bitFuzzUse((*collectionL)[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarselStoredRoundTrip(data, size, bitFuzzUse);
  return 0;
}
