// The colour face detector: scans a Y, UV image over a range of scales,
// resamples each tile into a three-channel work image, runs its pre
// channels as a cheap first stage on a coarse grid and its main channels
// around the promising positions, groups the accepted patches and merges
// each group by an activity-weighted average without its outliers into a
// detection record in input coordinates.
#ifndef TARSEL_PRECISION_VCF_PRECISIONDETECTOR_H_
#define TARSEL_PRECISION_VCF_PRECISIONDETECTOR_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/modules/detector/vde_detector.h"
#include "tarsel_legacy/modules/precision/vcf_anglemap.h"
#include "tarsel_legacy/modules/precision/vcf_channelarr.h"
#include "tarsel_legacy/modules/precision/vcf_image3c.h"
#include "tarsel_legacy/modules/precision/vcf_patchsize.h"

class vcf_PrecisionDetector : public vde_Detector {
 public:
  vcf_PrecisionDetector() = default;
  vcf_PrecisionDetector(const vcf_PrecisionDetector& detectorA)
      : ert_RefCounted(), vde_Detector() {
    operator=(detectorA);
  }
  ~vcf_PrecisionDetector() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any detector.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, one line per stored field, labels padded to 30
  // characters.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The patch size may be the short form "( w, h )"; the channel arrays are
  // checked as they are read. A failure leaves the detector as it was.
  esm_InStream& read(esm_InStream& inA) override;

  vde_Detector& operator=(const vde_Detector& detectorA) {
    return static_cast<vde_Detector&>(operator=(static_cast<const ebs_Object&>(detectorA)));
  }
  // Every stored field (references and channel arrays cloned); the next
  // process initialises again.
  vcf_PrecisionDetector& operator=(const vcf_PrecisionDetector& detectorA);

  int32 patchWidth() const override { return patchSizeE.widthE; }
  int32 patchHeight() const override { return patchSizeE.heightE; }
  using vde_Detector::templateGraph;
  // The reference graph; an empty graph when there is none.
  const egp_SpatialGraph& templateGraph() const override;
  using vde_Detector::process;
  // The scan of a segmented Y, UV image of full chroma within |regionA|
  // (the whole image when the region and the image do not overlap): the
  // records of the detections, or one record of the best patch with act −1
  // when there is none. Other images throw "Color image required.\nInput
  // image (%s) must be eim_SegmLCByteImage"; a smaller chroma image
  // "eim_SegmLCByteImage::log2SizeRatio != 0". A failure appends nothing.
  int32 process(const eim_Image& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override;
  // Each changes a stored value only when it moves by more than 0.1 (the
  // sensitivity when its rounded value changes).
  void setRange(float minDistA, float maxDistA) override;
  bool setRollRange(float rollStartA, float rollRangeA) override;
  bool setSensitivity(float sensitivityA) override;
  // An ets_IntRect in input coordinates that the two-stage scan leaves out;
  // other objects throw.
  bool attachObject(const ebs_Object& regionA) override;
  // Forgets the excluded regions.
  bool reset() override;
  // The reference graph turned by the record's pose about the patch centre,
  // scaled by its scale and moved to its corner; the pose becomes the
  // graph's. False without a reference graph.
  using vde_Detector::createGraph;
  bool createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const override;

  // Called by the channel arrays for every judged channel: an accepted
  // patch becomes a candidate, and the best patch so far is kept.
  void addCandidate(const vcf_Patch& patchA, const vcf_Opinion& opinionA, const vcf_Specs& specsA,
                    int32 channelA) const;
  // The merge of the group orderA[offsetA …] of |sizeA| records: members
  // farther from the most active one than the outlier limits are left out,
  // the others weighted by their act. "offset + size out of range".
  vde_DetInfo weightedAverage(const vde_DetInfoArr& arrA, const ebs_IntArr& orderA,
                              int32 offsetA, int32 sizeA) const;
  // A detection's confidence from its summed activity a: (1 − e^(−x)) /
  // (1 + e^(−x)) with x = 0.0001 · a, in (−1, 1).
  static float confidence(float actA);
  // The derived state: scale range, hits, channels. Refuses a scale step
  // ≤ 1, a ref distance ≤ 0, a scan step below 1, a split size below 1, a
  // downscale exponent outside −8 … 7, a patch size outside 1 … 1024, a
  // border outside 0 … the patch size and features whose patch size is not
  // the detector's ("patch size mismatch").
  void init() const;

  // The accepted patches of the last process (work state).
  const vde_DetInfoArr& candidates() const { return candidateArrE; }
  // The windows evaluated by the last process (first-stage positions).
  int64 windowsScanned() const { return windowCountE; }
  // The main channels' stages summed over the last process.
  int64 stagesEvaluated() const { return stageCountE; }

  // The record "vcf_PrecisionDetector" (0x427010).
  static const ebs_ClassId& staticClassId();

  vcf_PatchSize patchSizeE;
  float minDistanceE = 15.0f;
  float maxDistanceE = 1e20f;
  float minRollE = -45.0f;
  float maxRollE = 45.0f;
  int32 internalSensitivityE = 0;
  int32 externalSensitivityE = 0;
  float minVarianceE = 0.0f;
  float scaleStepE = 0.0f;
  int32 borderWidthE = 0;
  int32 borderHeightE = 0;
  int32 splitSizeE = 65000;
  int32 downscaleExpE = 0;
  float borderSofteningE = 0.0f;
  float overlapThrE = 0.0f;
  float outlierRollDevE = 0.0f;
  float outlierLogScaleDevE = 0.0f;
  float outlierCenterDevE = 0.0f;
  ebs_ObjectRef refGraphE;
  float refDistanceE = 0.0f;
  vcf_ChannelArr preChannelsE;
  vcf_ChannelArr mainChannelsE;
  ebs_ObjectRef panMapE;
  ebs_ObjectRef tiltMapE;

 private:
  // The tile's scan at the current scale.
  void scanTile(const eim_SegmLCByteImage& sourceA, int32 oxA, int32 oyA, const ets_IntRect& tileA,
                int32 colorFormatA, int32 stepA) const;
  // The map held by |refA|, or null.
  static const vcf_AngleMap* angleMap(const ebs_ObjectRef& refA);

  mutable bool initializedE = false;
  mutable float minScaleE = -1.0f;
  mutable float maxScaleE = -1.0f;
  mutable int32 minHitsE = -1;
  mutable vcf_Image3C image3CE;
  mutable ebs_IntArr workIntArrE;
  mutable eim_IntImage sumImageE;
  mutable eim_IntImage sqrSumImageE;
  mutable float scaleE = 0.0f;
  mutable ets_Float3DVec image3COriginE;
  mutable int32 image3CWidthE = 0;
  mutable int32 image3CHeightE = 0;
  mutable float rollStartE = 0.0f;
  mutable float rollRangeE = 0.0f;
  mutable vde_DetInfoArr candidateArrE;
  mutable vde_DetInfo bestInfoE;
  // The halved copies of the input: the current one and the one the next
  // halving writes.
  mutable eim_SegmLCByteImage workImageArrE[2];
  mutable int32 workImageIndexE = 0;
  mutable int32 downscaleCountE = 0;
  ebs_ObjectList excludedRegionListE;
  mutable std::vector<ets_IntRect> excludedRectArrE;
  mutable ebs_IntArr rowIntervalArrE;
  mutable ebs_IntArr orderArrE;
  mutable ebs_IntArr groupSizeArrE;
  mutable vcf_Patch patchE;
  mutable int64 windowCountE = 0;
  mutable int64 stageCountE = 0;
};

#endif  // TARSEL_PRECISION_VCF_PRECISIONDETECTOR_H_
