// The fields that every scan feature of the library carries: reference
// points in patch pixels with one id each, the trained patch size and the
// preferred scan parameters.
#ifndef TARSEL_CASCADEFEATURE_ERF_SCANGEOMETRY_H_
#define TARSEL_CASCADEFEATURE_ERF_SCANGEOMETRY_H_

#include "tarsel_legacy/modules/cascadefeature/erf_feature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scanparam.h"

class erf_ScanGeometry {
 public:
  virtual ~erf_ScanGeometry() = default;

  // Copied through a scan feature's slots.
  void assignGeometry(const erf_Feature& featureA, bool withScanParamA);
  void freeGeometry();

  ege_Cluster2D refClusterE;
  ebs_IntArr refIdArrE;
  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  erf_ScanParam preferredScanParamE;
};

#endif  // TARSEL_CASCADEFEATURE_ERF_SCANGEOMETRY_H_
