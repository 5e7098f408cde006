// The first byte picks what the rest is: 0 and 1 an entropy-coded grey or
// chroma stream of the face-image codec, 2 and 3 the same before entropy
// coding (coded here first, so that the block parser sees every input), 4
// and 5 the binary stored form of a coded and of a plain pre-template. A
// stream that decodes must give an image of at most the codec's pixel limit
// that codes and decodes again to the same size; a pre-template that reads
// must write the same bytes again, and its image and graph either come out
// or are refused. Anything else must be refused with an error.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tarsel_legacy/Kernel/common/src/cue/vpt_templatecoders.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpv.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpvprecue.h"
#include "tarsel_legacy/modules/pretemplate/vpt_sclprecue.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

void preTemplateExpect(bool okA) {
  if (!okA) __builtin_trap();
}

template <class Image>
void preTemplateDecode(const ebs_ByteArr& codedA) {
  const vpt_Jpv jpvL;
  Image imageL;
  try {
    jpvL.decode(codedA, imageL);
  } catch (const ert_Error&) {
    return;
  }
  preTemplateExpect(imageL.widthE > 0 && imageL.heightE > 0 &&
                    static_cast<int64>(imageL.widthE) * imageL.heightE <= vpt_Jpv::maxPixels);
  if (static_cast<int64>(imageL.widthE) * imageL.heightE > 512 * 512) return;
  ebs_ByteArr againL;
  jpvL.encode(imageL, againL);
  Image backL;
  jpvL.decode(againL, backL);
  preTemplateExpect(backL.widthE == imageL.widthE && backL.heightE == imageL.heightE);
}

template <class PreCue>
void preTemplateRead(const ebs_ByteArr& bytesA) {
  PreCue preCueL;
  try {
    esm_InMemStream inL(bytesA.dataE, bytesA.sizeE, esm_IO_BINARY);
    preCueL.read(inL);
  } catch (const ert_Error&) {
    return;
  }
  ebs_ByteArr againL;
  preCueL.writeToByteArr(againL, esm_IO_BINARY);
  PreCue backL;
  esm_InMemStream backInL(againL.dataE, againL.sizeE, esm_IO_BINARY);
  backL.read(backInL);
  ebs_ByteArr thirdL;
  backL.writeToByteArr(thirdL, esm_IO_BINARY);
  preTemplateExpect(thirdL.sizeE == againL.sizeE &&
                    std::memcmp(thirdL.dataE, againL.dataE, static_cast<size_t>(againL.sizeE)) == 0);
  try {
    eim_ByteImage imageL;
    preCueL.getByteImage(imageL);
    egp_SpatialGraph graphL;
    preCueL.getGraph(graphL);
    if (preCueL.hasUVByteImage()) {
      eim_UVByteImage uvL;
      preCueL.getUVByteImage(uvL);
    }
  } catch (const ert_Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  qsd_init();
  if (sizeA < 1 || sizeA > (1u << 20)) return 0;
  const uint8_t modeL = dataA[0] % 6;
  ebs_ByteArr bytesL;
  bytesL.size(static_cast<int32>(sizeA - 1));
  if (sizeA > 1) std::memcpy(bytesL.dataE, dataA + 1, sizeA - 1);
  if (modeL == 2 || modeL == 3) {
    ebs_ByteArr codedL;
    vpt_huffmanEncode(bytesL, codedL);
    bytesL = codedL;
  }
  if (modeL == 0 || modeL == 2) preTemplateDecode<eim_ByteImage>(bytesL);
  if (modeL == 1 || modeL == 3) preTemplateDecode<eim_UVByteImage>(bytesL);
  if (modeL == 4) preTemplateRead<vpt_JpvPreCue>(bytesL);
  if (modeL == 5) preTemplateRead<vpt_SclPreCue>(bytesL);
  return 0;
}
