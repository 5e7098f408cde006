// Reads the input as a stored patch classifier, classifier module, switch,
// scalar map, gender feature or searcher, in the text form when it starts with a letter
// and in the binary form otherwise. What reads is written back and read
// again; a classifier or feature then scores a small fixed face, a module runs on a
// carrier holding it, a switch picks its case, a scalar map maps a short
// vector. Everything must end in a result or an error.
#include <cstddef>
#include <cstdint>

#include "fuzz/tarsel_stored_roundtrip.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalaroperator.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/classifier/vcl_binclassifier.h"
#include "tarsel_legacy/modules/classifier/vcl_multiclassifier.h"
#include "tarsel_legacy/modules/classifier/vcl_switch.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/gender/vgc_gaborgenderfeature.h"
#include "tarsel_legacy/modules/gender/vgc_loglossgaborfeature.h"
#include "tarsel_legacy/modules/gender/vgc_rectgenderfeature.h"
#include "tarsel_legacy/modules/processing/epi_module.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

eim_ByteImage& classifierFuzzImage() {
  static eim_ByteImage imageL = [] {
    eim_ByteImage grayL(64, 64);
    for (int32 i = 0; i < grayL.size(); ++i) grayL.dataE[i] = static_cast<uint8>((i * 29) ^ (i >> 4));
    return grayL;
  }();
  return imageL;
}

// Eyes and mouth of a face in the middle of the image, with the ids of
// the usual landmarks.
const egp_SpatialGraph& classifierFuzzGraph() {
  static const egp_SpatialGraph graphL = [] {
    egp_SpatialGraph faceL;
    vde_appendNode(faceL, 0, ets_Float3DVec(22.0f, 26.0f, 0.0f));
    vde_appendNode(faceL, 1, ets_Float3DVec(42.0f, 26.0f, 0.0f));
    vde_appendNode(faceL, 45, ets_Float3DVec(32.0f, 44.0f, 0.0f));
    return faceL;
  }();
  return graphL;
}

void classifierFuzzUse(const ebs_Object* objectA) {
  if (objectA == nullptr) return;
  try {
    if (const auto* binL = dynamic_cast<const vcl_BinClassifier*>(objectA)) {
      binL->process(classifierFuzzImage(), classifierFuzzGraph());
      binL->tag();
    } else if (const auto* multiL = dynamic_cast<const vcl_MultiClassifier*>(objectA)) {
      ebs_FloatArr valuesL;
      int32 indexL = -1;
      float valueL = 0.0f;
      multiL->process(classifierFuzzImage(), classifierFuzzGraph(), valuesL, &indexL, &valueL);
      for (int32 i = 0; i < multiL->classes(); ++i) multiL->tag(i);
    } else if (const auto* switchL = dynamic_cast<const vcl_Switch*>(objectA)) {
      switchL->process(classifierFuzzImage(), classifierFuzzGraph());
    } else if (const auto* mapL = dynamic_cast<const ets_ScalarMap*>(objectA)) {
      ets_FloatVec vecL;
      vecL.size(3);
      for (int32 i = 0; i < 3; ++i) vecL.dataE[i] = 0.5f * static_cast<float>(i) - 0.25f;
      mapL->map(vecL);
    } else if (const auto* opL = dynamic_cast<const ets_ScalarOperator*>(objectA)) {
      opL->map(0.5f);
    } else if (const auto* rectL = dynamic_cast<const vgc_RectGenderFeature*>(objectA)) {
      rectL->score(classifierFuzzImage(), classifierFuzzGraph());
    } else if (const auto* gaborL = dynamic_cast<const vgc_GaborGenderFeature*>(objectA)) {
      gaborL->score(classifierFuzzImage(), classifierFuzzGraph());
    } else if (const auto* logLossL = dynamic_cast<const vgc_LogLossGaborFeature*>(objectA)) {
      logLossL->score(classifierFuzzImage(), classifierFuzzGraph());
    } else if (const auto* moduleL = dynamic_cast<const epi_Module*>(objectA)) {
      epi_CommonDCR dcrL;
      dcrL.set(epi_MAIN_BYTE_IMAGE, classifierFuzzImage());
      dcrL.set(epi_MAIN_SPATIAL_GRAPH, classifierFuzzGraph());
      dcrL.approved(true);
      moduleL->in(dcrL);
    }
  } catch (const ert_Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarselStoredRoundTrip(data, size, classifierFuzzUse);
  return 0;
}
