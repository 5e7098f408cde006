/*
 * Copies a feature's geometry through its accessors and resets it; freeGeometry leaves
 * preferredScanParamE as it was.
 */
#include "tarsel_legacy/modules/cascadefeature/erf_scangeometry.h"

void erf_ScanGeometry::assignGeometry(const erf_Feature& featureA, bool withScanParamA) {
  refClusterE = featureA.refCluster();
  refIdArrE = featureA.refIdArr();
  patchWidthE = featureA.patchWidth();
  patchHeightE = featureA.patchHeight();
  if (withScanParamA) {
    // Throws std::bad_cast unless featureA is an erf_ScanFeature.
    preferredScanParamE = dynamic_cast<const erf_ScanFeature&>(featureA).preferredScanParam();
  }
}

void erf_ScanGeometry::freeGeometry() {
  refClusterE.free();
  refIdArrE.free();
  patchWidthE = 0;
  patchHeightE = 0;
}
