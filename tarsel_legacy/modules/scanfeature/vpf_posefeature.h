// A whole roll circle of pyramid scan features: n features trained for
// roll 0, 90/n, ... of the first quadrant, turned in quarters for the
// other quadrants, restricted to a requested roll range; scans a level
// with all of them, merges their detections and refines each detection's
// roll with a roll estimator.
#ifndef TARSEL_SCANFEATURE_VPF_POSEFEATURE_H_
#define TARSEL_SCANFEATURE_VPF_POSEFEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satscanner.h"

class vpf_PoseFeature : public vpf_Feature {
 public:
  vpf_PoseFeature() = default;
  vpf_PoseFeature(const vpf_PoseFeature& featureA) : ert_RefCounted(), vpf_Feature() {
    operator=(featureA);
  }
  ~vpf_PoseFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.02; reads 1.00 on (mirror flag and distance scale from 1.02).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vpf_Feature& operator=(const vpf_Feature& featureA) override {
    operator=(static_cast<const ebs_Object&>(featureA));
    return *this;
  }
  // The first pyramid feature's.
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  bool handlesRoll() const override { return pyramidFeatureListE.size() > 0; }
  using vpf_Feature::activity;
  // Throws "function is not implemented": the feature is only scanned.
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  void mirrorX() override;
  virtual vpf_PoseFeature& operator=(const vpf_PoseFeature& featureA);

  // Builds the turned set for the roll range once.
  void init() const;
  void compactFeatures() const;
  void setGraphId(ebs_ObjectList& graphListA) const;
  // Scans the scanner's level with the set for [rollA, rollA + rollRangeA]
  // and merges overlapping records of the same pose.
  void scan(vpf_SatScanner& scannerA, float rollA, float rollRangeA, float overlapThrA,
            float contrastLimitA, vde_DetInfoArr& infoArrA, vde_DetInfo& bestA) const;

  // The record "vpf_PoseFeature" (0x41C014).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectList pyramidFeatureListE;
  ebs_ObjectRef rollEstimatorRefE;
  int32 refId1E = 0;
  int32 refId2E = 1;
  egp_SpatialGraph refGraphE;
  int32 hitLimitE = 3;
  bool mirrorXFlagE = false;
  float refDistScaleE = 1.0f;
  mutable float rollE = 0.0f;
  mutable float rollRangeE = 0.0f;
  mutable ebs_ObjectArr rotatedArrE;
  mutable bool initializedE = false;

 private:
  // Every list element as a pyramid feature, else the errors with |signatureA|.
  void checkList(const char* signatureA) const;
};

#endif  // TARSEL_SCANFEATURE_VPF_POSEFEATURE_H_
