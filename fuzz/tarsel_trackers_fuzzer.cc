// Reads the input as a stored tracker object (text when it starts with a
// letter, else binary), writes it back and reads it again. Filters then
// smooth a small graph for a few frames, and a Gabor flow with a small work
// image and few points follows a small scene for one frame. Everything
// must end in a result or an error.
#include <cstddef>
#include <cstdint>

#include "fuzz/tarsel_stored_roundtrip.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/tracker/vtr_filter.h"
#include "tarsel_legacy/modules/tracker/vtr_gaborflow.h"
#include "tarsel_legacy/modules/tracker/vtr_kalmanscalarfilter.h"

namespace {

const eim_ByteImage& trackerFuzzImage() {
  static const eim_ByteImage imageL = [] {
    eim_ByteImage grayL(64, 64);
    for (int32 i = 0; i < grayL.size(); ++i)
      grayL.dataE[i] = static_cast<uint8>((i * 37) ^ (i >> 3));
    return grayL;
  }();
  return imageL;
}

egp_SpatialGraph trackerFuzzGraph(float dxA) {
  egp_SpatialGraph graphL;
  vde_appendNode(graphL, 0, ets_Float3DVec(20 + dxA, 24, 0));
  vde_appendNode(graphL, 1, ets_Float3DVec(40 + dxA, 24, 1));
  vde_appendNode(graphL, 2, ets_Float3DVec(30 + dxA, 40, -1));
  vde_appendNode(graphL, 3, ets_Float3DVec(30 + dxA, 30, 4));
  return graphL;
}

void trackerFuzzUse(const ebs_Object* objectA) {
  if (objectA == nullptr) return;
  try {
    if (const auto* kalmanL = dynamic_cast<const vtr_KalmanScalarFilter*>(objectA)) {
      vtr_KalmanScalarFilter filterL(*kalmanL);
      filterL.reset();
      for (int32 k = 0; k < 4; ++k) filterL.process(0.1 * k, static_cast<float>(k), 0.5f);
      filterL.predict(1.0);
    } else if (const auto* graphFilterL = dynamic_cast<const vtr_Filter*>(objectA)) {
      ebs_ObjectPtr copyL = graphFilterL->clone();
      const auto& filterL = dynamic_cast<const vtr_Filter&>(*copyL);
      egp_SpatialGraph outL;
      for (int32 k = 0; k < 3; ++k) filterL.process(0.5f, 0.1 * k, trackerFuzzGraph(k), outL);
      filterL.predict(0.5, outL);
    } else if (const auto* flowL = dynamic_cast<const vtr_GaborFlow*>(objectA)) {
      if (flowL->workWidthE > 64 || flowL->initClusterE.size() > 16 ||
          flowL->dispIterationsE > 4 || flowL->gaborParamE.size() > 48) {
        return;
      }
      vtr_GaborFlow copyL(*flowL);
      copyL.init(trackerFuzzImage(), trackerFuzzGraph(0));
      egp_SpatialGraph outL;
      copyL.process(trackerFuzzImage(), outL);
    }
  } catch (const ert_Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarselStoredRoundTrip(data, size, trackerFuzzUse);
  return 0;
}
