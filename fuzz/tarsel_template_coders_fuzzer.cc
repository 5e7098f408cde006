// Decodes the input as a run-length, a Huffman and a landmark-graph form of
// a stored template. Whatever decodes must code again to a form that decodes
// to the same bytes (or the same graph); anything else must be refused with
// an error. The one-value Huffman form may declare up to 64 MiB from a few
// bytes, which fills memory for longer than an input may take: such forms
// beyond 1 MiB are left to the unit tests.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tarsel_legacy/Kernel/common/src/cue/vpt_templatecoders.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_startup.h"

namespace {

constexpr int32 codersRoundTripBytes = 1 << 20;

void codersExpect(bool okA) {
  if (!okA) __builtin_trap();
}

bool codersSame(const ebs_ByteArr& aA, const ebs_ByteArr& bA) {
  return aA.sizeE == bA.sizeE && (aA.sizeE == 0 || std::memcmp(aA.dataE, bA.dataE, aA.sizeE) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initL = [] {
    egp_init();
    return true;
  }();
  (void)initL;
  ebs_ByteArr inL;
  inL.size(static_cast<int32>(size));
  if (size > 0) std::memcpy(inL.dataE, data, size);
  try {
    const ebs_ByteArr plainL = vpt_rlDecode(inL);
    codersExpect(codersSame(vpt_rlDecode(vpt_rlEncode(plainL)), plainL));
  } catch (const ert_Error&) {
  }
  const bool largeOneValueL =
      size >= 6 && data[4] == 0 &&
      (uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
       uint32_t{data[3]} << 24) > static_cast<uint32_t>(codersRoundTripBytes);
  try {
    ebs_ByteArr plainL, codedL, backL;
    if (!largeOneValueL) {
      vpt_huffmanDecode(inL, plainL);
      vpt_huffmanEncode(plainL, codedL);
      vpt_huffmanDecode(codedL, backL);
      codersExpect(codersSame(backL, plainL));
    }
  } catch (const ert_Error&) {
  }
  try {
    const egp_SpatialGraph graphL = vpt_graphDecode(inL);
    ebs_ByteArr codedL;
    vpt_graphEncode(graphL, codedL);
    const egp_SpatialGraph backL = vpt_graphDecode(codedL);
    codersExpect(backL.operator==(static_cast<const ebs_Object&>(graphL)));
  } catch (const ert_Error&) {
  }
  return 0;
}
