/*
 * Runs a stored detector over an image, or evaluates a stored feature at listed windows, and
 * prints one line per result. tarselRunSatScan sends "eval" to satScanEval and handles the plain
 * and "raw" scans itself, all of them loading the model through satScanModel. Evaluation computes
 * each window twice, from the pixels and from a summed-area table built here, so that the two
 * forms can be compared.
 */
#include "demo/face/tarseltool/tarseltool_satscan.h"

#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_compactrectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satdetector.h"

namespace {

ebs_ObjectPtr satScanModel(const char* fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  if (!ptrL) throw ert_Error("tarseltool: '%s' holds no object", fileA);
  return ptrL;
}

// Turns an ert_Error from the call into NAN, so that one form can fail while the other is still
// printed. Exceptions of other types pass through.
template <class Call>
double satScanTry(Call callA) {
  try {
    return static_cast<double>(callA());
  } catch (const ert_Error&) {
    return NAN;
  }
}

int satScanEval(int argc, char** argv) {
  ebs_ObjectPtr ptrL = satScanModel(argv[2]);
  if (argc == 6 && std::strcmp(argv[5], "compact") == 0) {
    const auto* rectL = dynamic_cast<const vpf_RectFeature*>(ptrL.get());
    if (rectL == nullptr) throw ert_Error("tarseltool: '%s' holds no vpf_RectFeature", argv[2]);
    ebs_ObjectPtr compactL;
    // The compact feature is built from *rectL, which belongs to ptrL. ptrL is therefore replaced
    // only after the new object is complete.
    compactL.adoptNew(new vpf_CompactRectFeature(*rectL));
    ptrL = compactL;
  }
  const vpf_Feature* featureL = vpf_asFeature(ptrL.get());
  if (featureL == nullptr) throw ert_Error("tarseltool: '%s' holds no vpf_Feature", argv[2]);
  const eim_ByteImage imageL = tarselLoadImage(argv[3]);
  // The table has one more column and row than the image, and its first row and column stay zero.
  // Entry (x, y) is the sum of all pixels left of x and above y. For the rows 1 2 and 3 4, rowL is
  // 3 and the last entry is 3 + (3 + 4) = 10.
  const int32 rowL = imageL.widthE + 1;
  std::vector<uint32> tableL(static_cast<size_t>(rowL) * (imageL.heightE + 1), 0);
  for (int32 y = 0; y < imageL.heightE; ++y) {
    uint32 lineL = 0;
    for (int32 x = 0; x < imageL.widthE; ++x) {
      lineL += imageL.dataE[y * imageL.widthE + x];
      tableL[static_cast<size_t>(y + 1) * rowL + x + 1] = tableL[static_cast<size_t>(y) * rowL + x + 1] + lineL;
    }
  }
  const int32 wL = featureL->patchWidth();
  const int32 hL = featureL->patchHeight();
  std::ifstream windowsL(argv[4]);
  int32 xL = 0, yL = 0;
  while (windowsL >> xL >> yL) {
    // A window may touch the right and lower edges: with a width of 20 in an image 100 wide, x =
    // 80 passes and x = 81 throws.
    if (xL < 0 || yL < 0 || xL + wL > imageL.widthE || yL + hL > imageL.heightE) {
      throw ert_Error("tarseltool: window (%i, %i) leaves the image", xL, yL);
    }
    const uint8* patchL = imageL.dataE + static_cast<int64>(yL) * imageL.widthE + xL;
    float avgL = 0, invDevL = 0;
    vpf_patchStatistics(patchL, imageL.widthE, wL, hL, avgL, invDevL);
    const double patchFormL = satScanTry([&] { return featureL->activity(patchL, imageL.widthE); });
    const double tableFormL = satScanTry([&] {
      // The table form starts at the entry of the window's corner and steps by rowL, not by the
      // image width. It gets the inverse deviation from outside, whereas the patch form is given
      // the pixels alone.
      return featureL->activity(tableL.data() + static_cast<size_t>(yL) * rowL + xL, rowL, invDevL);
    });
    std::printf("%.9g %.9g\n", patchFormL, tableFormL);
  }
  return 0;
}

}  // namespace

int tarselRunSatScan(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[0], "satscan") != 0) return 2;
  if (std::strcmp(argv[1], "eval") == 0) return argc == 5 || argc == 6 ? satScanEval(argc, argv) : 2;
  const bool rawL = std::strcmp(argv[1], "raw") == 0;
  // "raw" takes exactly a model and an image. The plain form takes these two, or these two and
  // four region numbers. In the raw form both file names sit one place further on, hence the
  // shifted indices below.
  if (rawL ? argc != 4 : (argc != 3 && argc != 7)) return 2;
  const char* modelFileL = argv[rawL ? 2 : 1];
  ebs_ObjectPtr ptrL = satScanModel(modelFileL);
  auto* detectorL = dynamic_cast<vpf_SatDetector*>(ptrL.get());
  if (detectorL == nullptr) {
    throw ert_Error("tarseltool: '%s' holds no vpf_SatDetector", modelFileL);
  }
  if (rawL) {
    // These settings change the loaded object only, not the model file, and must be in place
    // before process() runs.
    detectorL->overlapThrE = 1.0f;
    detectorL->hitLimitE = 1;
  }
  const eim_ByteImage imageL = tarselLoadImage(argv[rawL ? 3 : 2]);
  ets_IntRect regionL;
  if (argc == 7) {
    regionL.set(tarselImageInt(argv[3]), tarselImageInt(argv[4]), tarselImageInt(argv[5]),
                tarselImageInt(argv[6]));
  }
  // Calling through the base class drives the detector by the general interface, with regionL left
  // as constructed unless four numbers were given.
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
