// The local scan detector with a reduced search image and levels of bit
// features: the warped box is reduced by 2^scale exp and searched at every
// phase of the reduction; the levels (each its bit parameters and one
// feature per node) are alternatives (the best activity of a node wins) or
// a sequential filter (each level re-tests the survivors of the one
// before); found positions far from a rigid fit of the prediction count
// as undetected, undetected nodes can be left at their prediction, and
// nodes of the input graph that the reference graph lacks can be kept.
// Scan nodes labelled "-" are dropped when the detector is read.
#ifndef TARSEL_BITFEATURE_VBF_ADVANCEDLOCALSCANDETECTOR_H_
#define TARSEL_BITFEATURE_VBF_ADVANCEDLOCALSCANDETECTOR_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitparam.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localscandetector.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localscaninfo.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localscanner.h"

class vbf_AdvancedLocalScanDetector : public vbf_LocalDetector {
 public:
  vbf_AdvancedLocalScanDetector() = default;
  vbf_AdvancedLocalScanDetector(const vbf_AdvancedLocalScanDetector& detectorA)
      : ert_RefCounted(), vbf_LocalDetector() {
    operator=(detectorA);
  }
  ~vbf_AdvancedLocalScanDetector() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vbf_LocalDetector& operator=(const vbf_LocalDetector& detectorA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.05 without label; reads 1.00 .. 1.05 (absent fields keep
  // their values) and, in text, the older node list "scan nodes:" ..
  // "end_of_nodes". A form that fails to read or to check leaves the
  // detector as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void freeWorkMemory() override;
  virtual vbf_AdvancedLocalScanDetector& operator=(const vbf_AdvancedLocalScanDetector& detectorA);

  const ebs_FloatArr& actArr() const override { return actArrE; }
  float process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;

  // The levels: bit parameters and feature collections of equal count.
  // Throws "Incorrect bit parameter attached" and the feature errors.
  void init() const;
  // The search of the scan nodes around their predicted centres
  // |inClusterA| (warped image coordinates): the found centres and the
  // activity per node.
  void sequentialScan(const eim_ByteImage& imageA, const ebs_ObjectArr& bitParamArrA,
                      const ebs_ObjectArr& featureArrArrA, const ege_Cluster2D& inClusterA,
                      ege_Cluster2D& outClusterA, ebs_FloatArr& actArrA) const;
  void alternativeScan(const eim_ByteImage& imageA, const ebs_ObjectArr& bitParamArrA,
                       const ebs_ObjectArr& featureArrArrA, const ege_Cluster2D& inClusterA,
                       ege_Cluster2D& outClusterA, ebs_FloatArr& actArrA) const;
  // Removes the scan nodes whose first label is "-" and turns the feature
  // arr into one collection per level.
  void removeUnscannedNodes();

  // The record "vbf_AdvancedLocalScanDetector" (0x416012).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  int32 scanWidthE = 0;
  int32 scanHeightE = 0;
  int32 scaleExpE = 0;
  bool interpolatedWarpingE = true;
  float warpScaleThresholdE = 2.0f;
  ebs_ObjectRef refGraphE;
  ebs_ObjectRef featureArrE;
  ebs_ObjectRef bitParamE;
  float outlierDistanceE = -1.0f;
  bool sequentialFilterE = false;
  ebs_ObjectRef pcaMapE;
  int32 dimPcaSubSpaceE = 0;
  ege_Cluster2D nodeClusterE;
  ebs_StringList nodeStr1ListE;
  ebs_StringList nodeStr2ListE;
  bool weightedPositionE = false;
  bool resetUndetectedPositionsE = false;
  bool keepInputNodesE = false;

 private:
  // The search rectangle of node centre |centreA| in input pixels.
  ets_IntRect searchRect(const ets_Float2DVec& centreA) const;

  mutable ebs_FloatArr actArrE;
  mutable eim_ByteImage warpedE;
  mutable ert_TmplArr<uint8> warpBufferE;
  mutable vbf_LocalScanner scannerE;
  mutable ebs_ObjectArr bitParamLevelsE;
  mutable ebs_ObjectArr featureLevelsE;
  mutable std::vector<vbf_LocalScanInfo> infoArrE;
};

#endif  // TARSEL_BITFEATURE_VBF_ADVANCEDLOCALSCANDETECTOR_H_
