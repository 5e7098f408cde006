// A stored vector map, image-to-vector map, cue model or feature-vector
// creator of the vector-operator, quantised-code or feature-vector library
// in the text form, read and then used: a map maps inputs of several
// lengths (also into its own input) or grey patches of 32 x 32 and 16 x 16
// pixels, a cue model gives its dimension and cue graph, a creator makes
// the vector of a small drawn face. The sizes, radii and references a model
// gives must end in an error, never in a crash or an unbounded allocation.
#include <cstddef>
#include <cstdint>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imagevecmap.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"
#include "tarsel_legacy/modules/facevector/vfv_cuemodel.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

eim_ByteImage faceVectorsImage(int32 sideA) {
  eim_ByteImage imageL(sideA, sideA);
  for (int32 y = 0; y < sideA; ++y) {
    for (int32 x = 0; x < sideA; ++x) imageL.row(y)[x] = static_cast<uint8>((x * 7 + y * 13) ^ (x * y));
  }
  return imageL;
}

void faceVectorsUse(const ebs_Object& objectA) {
  if (const auto* mapL = dynamic_cast<const ets_VectorMap*>(&objectA)) {
    for (int32 sizeL : {0, 1, 2, 3, 5, 8, 16, 64}) {
      ets_FloatVec inL;
      inL.size(sizeL);
      for (int32 i = 0; i < sizeL; ++i) inL.dataE[i] = 0.3f * static_cast<float>(i % 5) - 0.5f;
      try {
        ets_FloatVec outL;
        mapL->map(inL, outL);
        mapL->map(inL, inL);
      } catch (const ert_Error&) {
      }
    }
  }
  if (const auto* imageMapL = dynamic_cast<const eim_ImageVecMap*>(&objectA)) {
    for (int32 sideL : {32, 16}) {
      try {
        ets_FloatVec outL;
        imageMapL->map(faceVectorsImage(sideL), outL);
      } catch (const ert_Error&) {
      }
    }
  }
  if (const auto* modelL = dynamic_cast<const vfv_CueModel*>(&objectA)) {
    try {
      if (modelL->size() <= 4096) {
        modelL->dimension();
        modelL->cueGraph();
      }
    } catch (const ert_Error&) {
    }
  }
  if (const auto* creatorL = dynamic_cast<const vfr_FeatureVectorCreator*>(&objectA)) {
    egp_SpatialGraph graphL;
    const float nodesL[5][2] = {{26, 28}, {46, 28}, {36, 38}, {29, 47}, {43, 47}};
    for (int32 i = 0; i < 5; ++i) vde_appendNode(graphL, i, ets_Float3DVec(nodesL[i][0], nodesL[i][1], 0));
    try {
      ets_FloatVec vecL;
      creatorL->process(faceVectorsImage(72), graphL, vecL);
    } catch (const ert_Error&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qsd_init();
  static const uint8_t emptyL = 0;
  esm_InMemStream inL(size > 0 ? data : &emptyL, static_cast<int64>(size), esm_IO_ASCII);
  try {
    const ebs_ObjectPtr objectL = ebs_readStoredObject(inL);
    faceVectorsUse(*objectL);
  } catch (const ert_Error&) {
  }
  return 0;
}
