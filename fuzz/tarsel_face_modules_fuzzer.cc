// Reads the input as a stored face-finder, multi-pose, landmarker or
// toolkit-graph module, in the text form when it starts with a letter and in
// the binary form otherwise. What reads is written back and read again; a
// module of these kinds then runs in and two outs on a small grey scene that
// carries a landmark graph, with its slant steps held to three. Everything
// must end in a result or an error.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/tarsel_stored_roundtrip.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vfr_facefinder.h"
#include "tarsel_legacy/modules/facefinder/vfr_multiposefacedetector.h"
#include "tarsel_legacy/modules/facefinder/vfr_toolkitgraphcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_vbffacefinder.h"
#include "tarsel_legacy/modules/facefinder/vfr_vbflandmarker.h"
#include "tarsel_legacy/modules/facefinder/vfr_vdefacefinder.h"
#include "tarsel_legacy/modules/facefinder/vfr_vdelandmarker.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

const epi_CommonDCR& faceModFuzzCarrier() {
  static const epi_CommonDCR carrierL = [] {
    epi_CommonDCR dcrL;
    eim_ByteImage grayL(40, 32);
    for (int32 i = 0; i < grayL.size(); ++i) grayL.dataE[i] = static_cast<uint8>((i * 37) ^ (i >> 3));
    dcrL.set(epi_MAIN_BYTE_IMAGE, grayL);
    egp_SpatialGraph graphL;
    vde_appendNode(graphL, 0, ets_Float3DVec(12, 12, 0));
    vde_appendNode(graphL, 1, ets_Float3DVec(26, 12, 0));
    vde_appendNode(graphL, 2, ets_Float3DVec(19, 24, 0));
    dcrL.set(epi_MAIN_SPATIAL_GRAPH, graphL);
    dcrL.approved(true);
    return dcrL;
  }();
  return carrierL;
}

template <class Module>
bool faceModFuzzRun(const ebs_Object* objectA) {
  const auto* moduleL = dynamic_cast<const Module*>(objectA);
  if (moduleL == nullptr) return false;
  Module copyL(*moduleL);
  if constexpr (requires { copyL.slantStepsE; }) copyL.slantStepsE = std::min(copyL.slantStepsE, 3);
  copyL.in(faceModFuzzCarrier());
  copyL.out();
  copyL.out();
  return true;
}

void faceModFuzzUse(const ebs_Object* objectA) {
  if (objectA == nullptr) return;
  try {
    faceModFuzzRun<vfr_VdeFaceFinder>(objectA) || faceModFuzzRun<vfr_VbfFaceFinder>(objectA) ||
        faceModFuzzRun<vfr_FaceFinder>(objectA) || faceModFuzzRun<vfr_MultiPoseFaceDetector>(objectA) ||
        faceModFuzzRun<vfr_VdeLandmarker>(objectA) || faceModFuzzRun<vfr_VbfLandmarker>(objectA) ||
        faceModFuzzRun<vfr_ToolkitGraphCreator>(objectA);
  } catch (const ert_Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarselStoredRoundTrip(data, size, faceModFuzzUse);
  return 0;
}
