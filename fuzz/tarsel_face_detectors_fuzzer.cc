// Reads the input as a stored local-feature face detector, in the text
// form when it starts with a letter and in the binary form otherwise. What
// reads is written back and read again; a channel or advanced detector
// then scans a small grey scene with its scale range held to a few scales
// and at most two channels (raw hits are grouped pair by pair, so a model
// that accepts every window only makes the input slow), once whole and
// once in a region. Everything must end in a result or an error.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/tarsel_stored_roundtrip.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vlf_advanceddetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_channeldetector.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

const eim_ByteImage& faceDetFuzzImage() {
  static const eim_ByteImage imageL = [] {
    eim_ByteImage grayL(40, 32);
    for (int32 i = 0; i < grayL.size(); ++i)
      grayL.dataE[i] = static_cast<uint8>((i * 37) ^ (i >> 3));
    return grayL;
  }();
  return imageL;
}

void faceDetFuzzUse(const ebs_Object* objectA) {
  if (objectA == nullptr) return;
  try {
    if (const auto* channelL = dynamic_cast<const vlf_ChannelDetector*>(objectA)) {
      vlf_ChannelDetector detL(*channelL);
      detL.minDefaultScaleE = std::clamp(detL.minDefaultScaleE, 1.0f, 4.0f);
      detL.maxDefaultScaleE = detL.minDefaultScaleE * 1.6f;
      detL.scaleStepE = std::max(detL.scaleStepE, 1.25f);
      detL.setRollRange(-90.0f, 180.0f);
      detL.init();
      if (detL.mainChannels() + detL.prescanChannels() > 2) return;
      vde_DetInfoArr arrL;
      detL.process(faceDetFuzzImage(), ets_IntRect(), arrL);
      detL.process(faceDetFuzzImage(), ets_IntRect(5, 3, 36, 30), arrL);
    } else if (const auto* advancedL = dynamic_cast<const vlf_AdvancedDetector*>(objectA)) {
      vlf_AdvancedDetector detL(*advancedL);
      detL.scaleStepE = std::max(detL.scaleStepE, 1.25f);
      detL.init();
      // A few scales: the smallest face a window at scale 1, the largest
      // twice that.
      const float dL = vde_nodeDistance(detL.templateGraph(), detL.refId1E, detL.refId2E);
      detL.setRange(dL, 2.0f * dL);
      detL.init();
      if (detL.mainChannelsE.channels() + detL.preChannelsE.channels() > 2) return;
      detL.attachObject(ets_IntRect(10, 10, 20, 20));
      vde_DetInfoArr arrL;
      detL.process(faceDetFuzzImage(), ets_IntRect(), arrL);
      detL.process(faceDetFuzzImage(), ets_IntRect(5, 3, 36, 30), arrL);
    }
  } catch (const ert_Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarselStoredRoundTrip(data, size, faceDetFuzzUse);
  return 0;
}
