/*
 * Sets up one default relator, stores it, then places it inside four wrapping relators, each
 * configured in memory and saved as text. The saves run in sequence, so an error thrown midway
 * leaves the earlier files behind.
 */
#include "demo/face/facemodel/facemodel_relators.h"

#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/modules/facefinder/vfr_fusedrelator.h"
#include "tarsel_legacy/modules/facefinder/vfr_grouprelator.h"
#include "tarsel_legacy/modules/facefinder/vfr_scalarmaprelator.h"
#include "tarsel_legacy/modules/facefinder/vfr_sdkrelator.h"
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowclusterer.h"
#include "tarsel_legacy/modules/facefinder/vfr_stdclusterrelator.h"

void facemodelBuildRelators(const char* outDirA) {
  // The slash is added unconditionally, so an empty outDirA gives "/relator.txt", not a file in
  // the working folder.
  const std::string dirL = std::string(outDirA) + "/";
  const evc_Relator plainL;
  plainL.save((dirL + "relator.txt").c_str(), esm_IO_ASCII);

  vfr_SdkRelator sdkL;
  sdkL.relatorRefE.assign(plainL);
  sdkL.clustererRefE.assign(vfr_SowGrowClusterer());
  sdkL.clusterRelatorRefE.assign(vfr_StdClusterRelator());
  sdkL.save((dirL + "sdk.txt").c_str(), esm_IO_ASCII);

  vfr_GroupRelator groupL;
  groupL.simTypeE = vfr_GS_AVG;
  groupL.subRelatorE.assign(plainL);
  groupL.save((dirL + "group.txt").c_str(), esm_IO_ASCII);

  vfr_FusedRelator fusedL;
  // Each pass appends one relator and one weight, keeping both arrays the same length and matched
  // by index.
  for (int i = 0; i < 2; ++i) {
    fusedL.relatorArrE.append().assign(plainL);
    fusedL.weightArrE.append(1.0f);
  }
  fusedL.save((dirL + "fused.txt").c_str(), esm_IO_ASCII);

  vfr_ScalarMapRelator scaledL;
  scaledL.relatorE.assign(plainL);
  // An inner similarity of 0.8 becomes 0.4.
  scaledL.simFactorE = 0.5f;
  scaledL.save((dirL + "scalarmap.txt").c_str(), esm_IO_ASCII);
}
