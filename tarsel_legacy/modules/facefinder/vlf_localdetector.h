// Refines a placed landmark graph: the face region is warped into the
// frame of a reference graph, every scan node's feature slides over a small
// window around the node's predicted position, the score-weighted mean of
// the tested positions becomes the node's new position, and a radial-basis
// map from the predicted onto the found nodes carries the whole reference
// graph back into the image.
#ifndef TARSEL_FACEFINDER_VLF_LOCALDETECTOR_H_
#define TARSEL_FACEFINDER_VLF_LOCALDETECTOR_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_boolarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlist.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/modules/detector/vde_localdetector.h"
#include "tarsel_legacy/modules/detector/vlf_patchsize.h"
#include "tarsel_legacy/modules/detector/vlf_specs.h"

class vlf_Feature;

class vlf_LocalDetector : public vde_LocalDetector {
 public:
  vlf_LocalDetector() = default;
  vlf_LocalDetector(const vlf_LocalDetector& detectorA) : ert_RefCounted(), vde_LocalDetector() {
    operator=(detectorA);
  }
  ~vlf_LocalDetector() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LocalDetector& operator=(const vde_LocalDetector& detectorA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.01, the fields (labels padded to 23, 20, 29, 13 and
  // 12), the nodes as a "scan nodes:" section. A detector whose nodes lack a
  // feature or a tag is refused ("no feature for tag '%s' available").
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions 1.00 (no stride, no dense threshold) and 1.01; in text also
  // the older "scan data:" node section. A failure leaves the detector as
  // it was.
  esm_InStream& read(esm_InStream& inA) override;
  // The reference pose.
  ets_Float2DVec pose() const override { return refPose(); }

  // The detector's own operations, in slot order.
  // (tilt, pan) of specs().
  virtual ets_Float2DVec refPose() const;
  using vde_LocalDetector::process;
  // The refined graph in |outGraphA|; the confidence in (−1, 1).
  float process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;
  // Every stored field (features, graphs and maps cloned).
  virtual vlf_LocalDetector& operator=(const vlf_LocalDetector& detectorA);
  // The node weights of the last run.
  virtual ebs_FloatArr activities() const { return weightArrE; }

  // Shares the features of the collection once (until read or assignment);
  // refuses a detector with a node that lacks a tag or a feature.
  void init() const;
  // The given specs, else those of the first feature.
  const vlf_Specs& specs() const;
  // The feature of the node tagged |tagA|.
  const vlf_Feature& feature(const ebs_String& tagA) const;

  // The record "vlf_LocalDetector" (0x42500F).
  static const ebs_ClassId& staticClassId();

  vlf_PatchSize patchSizeE;
  int32 scanWidthE = 0;
  int32 scanHeightE = 0;
  int32 strideE = 1;
  float denseConfThrE = 0.0f;
  bool interpolatedWarpingE = true;
  float warpScaleThresholdE = 2.0f;
  ebs_ObjectRef refGraphE;
  ege_Cluster2D scanNodeArrE;
  ebs_ObjectRef featureArrE;
  float stageBaseE = 0.5f;
  float outlierDistanceE = -1.0f;
  ebs_StringList nodeTagListE;
  bool resetUndetectedE = false;
  bool keepInputNodesE = false;
  ebs_ObjectRef specsE;
  ebs_ObjectRef shapeMapE;

  // Tests only: when set, every tested position of the last run as
  // (node, x, y, score), x and y the patch's upper-left corner in the
  // warped image.
  struct ScoreRecord {
    int32 node;
    int32 x;
    int32 y;
    double score;
  };
  mutable std::vector<ScoreRecord>* scoreTraceE = nullptr;
  // Work state, visible to tests: the warped face region and the found
  // node positions in it (score-weighted means, before outliers and
  // resets).
  mutable eim_ByteImage warpedImageE;
  mutable ege_Cluster2D foundE;

 private:
  // Checks every node for a tag and a feature; the shared features.
  void checkNodes(const char* signatureA, ebs_ObjectArr* sharedA) const;
  void scanNodes(const ege_Cluster2D& predictedA, ege_Cluster2D& foundA) const;

  mutable ert_TmplArr<uint8> warpBufferE;
  mutable ebs_IntArr sumE;
  mutable ebs_IntArr sqSumE;
  mutable ebs_FloatArr weightArrE;
  mutable ebs_BoolArr hitArrE;
  mutable std::vector<double> penaltyE;
  mutable ebs_ObjectArr sharedArrE;
  mutable bool initializedE = false;
};

#endif  // TARSEL_FACEFINDER_VLF_LOCALDETECTOR_H_
