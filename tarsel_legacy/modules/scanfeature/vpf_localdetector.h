// Moves the landmark nodes of a placed graph to the best-scoring positions
// of a small search window around each, one window feature per node, on a
// copy of the face region warped into the detector's reference frame;
// rejects outliers, lets the unscanned nodes follow the detected ones,
// optionally regularises the result with a shape map and answers a
// confidence.
#ifndef TARSEL_SCANFEATURE_VPF_LOCALDETECTOR_H_
#define TARSEL_SCANFEATURE_VPF_LOCALDETECTOR_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlist.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/modules/detector/vde_localdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_localscanner.h"

class ebs_ObjectCollection;

class vpf_LocalDetector : public vde_LocalDetector {
 public:
  vpf_LocalDetector() = default;
  vpf_LocalDetector(const vpf_LocalDetector& detectorA) : ert_RefCounted(), vde_LocalDetector() {
    operator=(detectorA);
  }
  ~vpf_LocalDetector() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LocalDetector& operator=(const vde_LocalDetector& detectorA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.03; reads 1.00 to 1.03 (below 1.02 the old projection map
  // and its dimension are read and dropped). Node sections as "nodes =" with
  // a count or as "scan nodes:" up to "end_of_nodes". A text body that
  // starts with an object list is read as detectors that create combines.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ets_Float2DVec pose() const override { return ets_Float2DVec(refPoseE.xE, refPoseE.yE); }

  // The detector's own operations, in slot order.
  virtual ets_Float3DVec refPose() const { return refPoseE; }
  using vde_LocalDetector::process;
  // The refined graph in outGraphA; the confidence (d − (1 − m)) / N.
  float process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;
  virtual vpf_LocalDetector& operator=(const vpf_LocalDetector& detectorA);
  // The node activities of the last run.
  virtual ebs_FloatArr activities() const { return activityArrE; }
  // Appends the nodes, features and strings of an equally configured
  // detector.
  virtual void merge(const vde_LocalDetector& detectorA);

  // Prepares the feature array once (compact rectangle features when
  // asked); refuses a feature collection that lacks a feature for a node.
  void init() const;
  // Element 0, merged with the others, then the unscanned nodes removed.
  void create(const ebs_ObjectCollection& detectorArrA);
  // Drops the nodes whose first string is "-", with their features.
  void removeUnscannedNodes();

  // The record "vpf_LocalDetector" (0x41C011).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  int32 scanWidthE = 0;
  int32 scanHeightE = 0;
  bool interpolatedWarpingE = true;
  float warpScaleThresholdE = 2.0f;
  ebs_ObjectRef refGraphE;
  ege_Cluster2D nodeClusterE;
  ebs_ObjectRef featureArrE;
  float outlierDistanceE = -1.0f;
  ebs_ObjectRef shapeMapE;
  ebs_StringList nodeStr1ListE;
  ebs_StringList nodeStr2ListE;
  ebs_StringList nodeStr3ListE;
  bool resetUndetectedE = false;
  bool keepInputNodesE = false;
  bool weightedPositionE = false;
  bool compactFeaturesE = false;
  float minContrastE = 0.0f;
  ets_Float3DVec refPoseE;

 private:
  // The body as a list of detectors combined by create, then the flags,
  // the contrast, the shape map and the pose.
  void readListForm(esm_InStream& inA, int32 versionA);

  mutable vpf_LocalScanner scannerE;
  mutable eim_ByteImage workImageE;
  mutable ert_TmplArr<uint8> warpBufferE;
  mutable ebs_FloatArr activityArrE;
  mutable ebs_ObjectArr preparedArrE;
  mutable bool initializedE = false;
  // The node feature's activities of a row of search windows.
  mutable std::vector<float> rowActivityE;
};

#endif  // TARSEL_SCANFEATURE_VPF_LOCALDETECTOR_H_
