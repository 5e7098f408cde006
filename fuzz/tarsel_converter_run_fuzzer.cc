// One stored converter, pose, finder, landmarker or detector module of the
// face library in the text form, read and run on a small carrier with an
// image, its information, a landmark graph and a point cluster: the sizes,
// ids and references a model file gives must end in an error, never in a
// crash or an allocation beyond the module's bounds.
#include <cstddef>
#include <cstdint>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/processing/epi_module.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

bool converterRunHandled(uint32_t idA) {
  switch (idA) {
    case 0xB001:
    case 0xB003:
    case 0xB004:
    case 0xB00A:
    case 0xB00B:
    case 0xB013:
    case 0xB014:
    case 0xB015:
    case 0xB016:
    case 0xB017:
    case 0xB01D:
    case 0xB024:
    case 0x41F00B:
    case 0x401015:
    case 0x401016:
    case 0x40101D:
    case 0x401020:
    case 0x401026:
      return true;
    default:
      return false;
  }
}

epi_CommonDCR converterRunCarrier() {
  epi_CommonDCR dcrL;
  eim_ByteImage imageL;
  imageL.size(64, 48);
  for (int32 i = 0; i < 64 * 48; ++i) imageL.dataE[i] = static_cast<uint8>(i * 7);
  dcrL.set(epi_MAIN_BYTE_IMAGE, imageL);
  egp_SpatialGraph graphL;
  const int32 idsL[13] = {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 45};
  for (int32 i = 0; i < 13; ++i) {
    vde_appendNode(graphL, idsL[i], ets_Float3DVec(20.0f + 2 * i, 10.0f + (i * 5) % 23, 0));
  }
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, graphL);
  ege_Cluster2D clusterL;
  clusterL.append(ets_Float2DVec(10, 10));
  clusterL.append(ets_Float2DVec(40, 30));
  dcrL.set(epi_MAIN_POI_CLUSTER, clusterL);
  dcrL.imageID(3);
  dcrL.imageInfo(epi_MAIN_IMAGE_INFO).boundingBoxE = graphL.boundingBox();
  dcrL.approved(true);
  return dcrL;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qsd_init();
  static const uint8_t emptyL = 0;
  esm_InMemStream inL(size > 0 ? data : &emptyL, static_cast<int64>(size), esm_IO_ASCII);
  try {
    ebs_ObjectPtr objectL = ebs_readStoredObject(inL);
    if (!converterRunHandled(objectL->classId().idE)) return 0;
    auto* moduleL = dynamic_cast<epi_Module*>(objectL.get());
    if (moduleL == nullptr) return 0;
    epi_CommonDCR dcrL = converterRunCarrier();
    // A finder or detector hands out several results: a few outs.
    moduleL->in(dcrL);
    for (int32 i = 0; i < 3; ++i) dcrL = moduleL->out();
  } catch (const ert_Error&) {
  }
  return 0;
}
