// Reads the input in both stored forms (text and binary) as a stored
// object of the colour precision library: a detector that reads is written
// back and run on a small colour scene (its scale range held to a few
// scales), a feature is evaluated on the scene's work image, turned and
// mirrored, a channel array initialised for two roll ranges. Everything
// must end in a result or an error.
#include <cstddef>
#include <cstdint>

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/modules/precision/vcf_precisiondetector.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

constexpr int32 precisionFuzzWidth = 64;
constexpr int32 precisionFuzzHeight = 48;

struct PrecisionFuzzScene {
  PrecisionFuzzScene() {
    image.size(precisionFuzzWidth, precisionFuzzHeight);
    uint32 stateL = 777;
    for (int32 i = 0; i < precisionFuzzWidth * precisionFuzzHeight; ++i) {
      stateL = stateL * 1103515245u + 12345u;
      image.yImage().dataE[i] = static_cast<uint8>(stateL >> 16);
      image.uvImage().dataE[i].uE = static_cast<uint8>(stateL >> 8);
      image.uvImage().dataE[i].vE = static_cast<uint8>(stateL >> 24);
    }
    work = image;
    work.integralImages(sum, sqr);
  }
  eim_SegmLCByteImage image;
  vcf_Image3C work;
  eim_IntImage sum, sqr;
};

const PrecisionFuzzScene& precisionFuzzScene() {
  static const PrecisionFuzzScene sceneL;
  return sceneL;
}

template <class Call>
void precisionFuzzTry(Call callA) {
  try {
    callA();
  } catch (const ert_Error&) {
  }
}

void precisionFuzzDetector(vcf_PrecisionDetector& detectorA) {
  // Few scales and channels keep one input's run short; a model beyond
  // them is only read and written.
  if (!(detectorA.scaleStepE >= 1.1f) || detectorA.mainChannelsE.features() > 8 ||
      detectorA.preChannelsE.features() > 8 || !(detectorA.refDistanceE > 0.0f)) {
    return;
  }
  detectorA.setRange(detectorA.refDistanceE, 1e20f);
  const PrecisionFuzzScene& sL = precisionFuzzScene();
  precisionFuzzTry([&] {
    vde_DetInfoArr infoL;
    detectorA.process(sL.image, ets_IntRect(), infoL);
    egp_SpatialGraph graphL;
    if (infoL.sizeE > 0) detectorA.createGraph(infoL[0], graphL);
    detectorA.attachObject(ets_IntRect(10, 10, 30, 30));
    detectorA.setSensitivity(1.0f);
    detectorA.process(sL.image, ets_IntRect(5, 5, 60, 40), infoL);
  });
}

void precisionFuzzFeature(vcf_Feature& featureA) {
  const PrecisionFuzzScene& sL = precisionFuzzScene();
  int32 wL = 0, hL = 0;
  precisionFuzzTry([&] {
    wL = featureA.patchWidth();
    hL = featureA.patchHeight();
  });
  precisionFuzzTry([&] { featureA.checkIntegrity(); });
  if (wL >= 1 && hL >= 1 && wL <= precisionFuzzWidth && hL <= precisionFuzzHeight) {
    vcf_Patch patchL;
    patchL.init(wL, hL, sL.sum, sL.sqr);
    patchL.moveTo(precisionFuzzWidth - wL, precisionFuzzHeight - hL);
    precisionFuzzTry([&] {
      vcf_Opinion opinionL;
      featureA.evaluate(patchL, opinionL);
      featureA.evaluate(patchL, 0.02f, opinionL);
      featureA.test(patchL);
      featureA.test(patchL, 0.02f);
      featureA.activity(patchL);
    });
  }
  precisionFuzzTry([&] { featureA.step(); });
  precisionFuzzTry([&] { featureA.activeStages(2); });
  precisionFuzzTry([&] { featureA.roll(90); });
  precisionFuzzTry([&] { featureA.roll(-180); });
  precisionFuzzTry([&] { featureA.mirror(0); });
  precisionFuzzTry([&] { featureA.mirror(90); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qsd_init();
  static const uint8_t emptyL = 0;
  const uint8_t* bytesL = size > 0 ? data : &emptyL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    esm_InMemStream inL(bytesL, static_cast<int64>(size), typeL);
    ebs_ObjectRef refL;
    precisionFuzzTry([&] {
      refL.read(inL);
      ebs_Object* objectL = refL.ptrE.get();
      if (objectL == nullptr) return;
      esm_OutMemStream outL(typeL);
      objectL->write(outL);
      if (auto* detectorL = dynamic_cast<vcf_PrecisionDetector*>(objectL)) {
        precisionFuzzDetector(*detectorL);
      } else if (auto* featureL = dynamic_cast<vcf_Feature*>(objectL)) {
        precisionFuzzFeature(*featureL);
      } else if (auto* arrL = dynamic_cast<vcf_ChannelArr*>(objectL)) {
        precisionFuzzTry([&] { arrL->init(-45.0f, 90.0f, 24, 24); });
        precisionFuzzTry([&] { arrL->init(-180.0f, 360.0f, 24, 24); });
      } else if (auto* mapL = dynamic_cast<vcf_AngleMap*>(objectL)) {
        mapL->map(33.0f);
        mapL->map(-120.0f);
      }
    });
  }
  return 0;
}
