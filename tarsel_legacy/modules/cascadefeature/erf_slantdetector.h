// The in-plane angle estimator: one feature per angle class, evaluated in
// its oriented form on a found window; the angle of the strongest one, with
// the distance between the best and the mean activity as confidence.
#ifndef TARSEL_CASCADEFEATURE_ERF_SLANTDETECTOR_H_
#define TARSEL_CASCADEFEATURE_ERF_SLANTDETECTOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlist.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scangeometry.h"

class erf_SlantDetector : public erf_ScanFeature, public erf_ScanGeometry {
 public:
  erf_SlantDetector() = default;
  erf_SlantDetector(const erf_SlantDetector& detectorA) : ert_RefCounted(), erf_ScanFeature() {
    operator=(detectorA);
  }
  ~erf_SlantDetector() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  erf_ScanFeature& operator=(const erf_ScanFeature& featureA) override {
    operator=(static_cast<const ebs_Object&>(featureA));
    return *this;
  }
  using erf_ScanFeature::operator=;
  virtual erf_SlantDetector& operator=(const erf_SlantDetector& detectorA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The fields as stored; slant evaluates the features that have an angle.
  esm_InStream& read(esm_InStream& inA) override;
  // The reference points and the patch size; the features stay.
  void free() override;

  const ege_Cluster2D& refCluster() const override { return refClusterE; }
  const ebs_IntArr& refIdArr() const override { return refIdArrE; }
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  const erf_ScanParam& preferredScanParam() const override { return preferredScanParamE; }
  // Both throw "Function is not supported".
  float activity(const eim_IntImage& patchA, float scaleA) const override;
  float activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA) const override;
  using erf_ScanFeature::activity;

  // The angle, in radians, of the window at (x, y) and scale in the
  // orientation |mirrorA|, mapped into the image's orientation. A window
  // outside the image gives 0 with confidence 0; a detector without
  // features its first angle (0 without angles) with confidence 0.
  float slant(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA, uint32 mirrorA,
              float* confidenceA) const;

  // The record "erf_SlantDetector" (0x1F008).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr featureArrE;
  ebs_FloatArr thrArrE;
  ebs_FloatArr angleArrE;
  ebs_StringList tagArrE;
};

// The angle |angleA| of a window evaluated in the orientation |mirrorA|,
// in the image's orientation.
float erf_orientAngle(float angleA, uint32 mirrorA);

#endif  // TARSEL_CASCADEFEATURE_ERF_SLANTDETECTOR_H_
