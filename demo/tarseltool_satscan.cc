/*
 * Loads a stored vpf_SatDetector, runs it once over an image and prints one line per detection.
 * The optional word "raw" shifts the model and image arguments by one and overrides two detector
 * settings before the scan.
 */
#include "demo/tarseltool_satscan.h"

#include <cstdio>
#include <cstring>

#include "demo/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satdetector.h"

int tarselRunSatScan(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[0], "satscan") != 0) return 2;
  const bool rawL = std::strcmp(argv[1], "raw") == 0;
  // The raw form takes exactly model and image, so argc is 4; the plain form has 3, or 7 with the
  // four region integers.
  if (rawL ? argc != 4 : (argc != 3 && argc != 7)) return 2;
  const char* modelFileL = argv[rawL ? 2 : 1];
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(modelFileL, esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  auto* detectorL = dynamic_cast<vpf_SatDetector*>(ptrL.get());
  if (detectorL == nullptr) {
    throw ert_Error("tarseltool: '%s' holds no vpf_SatDetector", modelFileL);
  }
  if (rawL) {
    // These replace the stored values in the loaded object only; the model file is not written.
    detectorL->overlapThrE = 1.0f;
    detectorL->hitLimitE = 1;
  }
  const eim_ByteImage imageL = tarselLoadImage(argv[rawL ? 3 : 2]);
  ets_IntRect regionL;
  // Only the plain form can reach 7 arguments; otherwise the region stays default constructed.
  if (argc == 7) {
    regionL.set(tarselImageInt(argv[3]), tarselImageInt(argv[4]), tarselImageInt(argv[5]),
                tarselImageInt(argv[6]));
  }
  // Through this reference, process() is looked up among the overloads of vde_Detector, not those
  // of vpf_SatDetector.
  const vde_Detector& baseL = *detectorL;
  vde_DetInfoArr infoL;
  baseL.process(imageL, regionL, infoL);
  for (int32 i = 0; i < infoL.size(); ++i) {
    const vde_DetInfo& dL = infoL[i];
    std::printf("%.9g %.9g %.9g %.9g %g %g %g %i %i\n", static_cast<double>(dL.ulsE.xE),
                static_cast<double>(dL.ulsE.yE), static_cast<double>(dL.ulsE.zE),
                static_cast<double>(dL.actE), static_cast<double>(dL.tiltE),
                static_cast<double>(dL.panE), static_cast<double>(dL.rollE), dL.gdxE, dL.hitE);
  }
  return 0;
}
