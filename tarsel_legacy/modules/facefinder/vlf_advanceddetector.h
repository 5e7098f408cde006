// The grey face detector over two channel arrays: pre channels judge the
// windows of a coarse grid (after a variance test), and the main channels
// whose pose a passing pre channel covers judge the windows around them.
// Face sizes and the roll range are stored settings, the sensitivity has a
// stored and a set part, callers may attach rectangles to leave out, and an
// optional local detector re-scores the landmark graph of a detection. The
// scan itself is that of vlf_ChannelDetector (vlf_ScanImage).
#ifndef TARSEL_FACEFINDER_VLF_ADVANCEDDETECTOR_H_
#define TARSEL_FACEFINDER_VLF_ADVANCEDDETECTOR_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/detector/vde_detector.h"
#include "tarsel_legacy/modules/detector/vlf_patchsize.h"
#include "tarsel_legacy/modules/facefinder/vlf_candidatesink.h"
#include "tarsel_legacy/modules/facefinder/vlf_channelarr.h"
#include "tarsel_legacy/modules/facefinder/vlf_scanimage.h"

class vlf_AdvancedDetector : public vde_Detector, public vlf_CandidateSink {
 public:
  vlf_AdvancedDetector() = default;
  vlf_AdvancedDetector(const vlf_AdvancedDetector& detectorA) : ert_RefCounted(), vde_Detector() {
    operator=(detectorA);
  }
  ~vlf_AdvancedDetector() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any detector.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.02, one labelled line per stored setting.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions 1.00 … 1.02 (1.00 holds one "sensitivity =", 1.01 adds the
  // local detector). A scale step of 1 or less and references of the wrong
  // classes are refused, leaving the detector as it was.
  esm_InStream& read(esm_InStream& inA) override;

  vde_Detector& operator=(const vde_Detector& detectorA) {
    return static_cast<vde_Detector&>(operator=(static_cast<const ebs_Object&>(detectorA)));
  }
  // The stored settings; neither derived values, work state nor the
  // attached rectangles.
  vlf_AdvancedDetector& operator=(const vlf_AdvancedDetector& detectorA);

  int32 patchWidth() const override { return patchSizeE.widthE; }
  int32 patchHeight() const override { return patchSizeE.heightE; }
  using vde_Detector::templateGraph;
  const egp_SpatialGraph& templateGraph() const override;
  using vde_Detector::process;
  // As vlf_ChannelDetector::process; windows overlapping an attached
  // rectangle are not judged when there are pre channels.
  int32 process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override;
  // Each changes its stored values only when one moves by more than 0.1
  // (the sensitivity when its rounded value changes).
  void setRange(float minDistA, float maxDistA) override;
  bool setRollRange(float startA, float widthA) override;
  bool setSensitivity(float sensitivityA) override;
  // Attaches a copy of an ets_IntRect (image coordinates) to leave out;
  // other objects are refused.
  bool attachObject(const ebs_Object& objectA) override;
  // Forgets the attached rectangles.
  bool reset() override;
  // The graph of the record; its confidence is the local detector's score
  // of it when there is one (which may move its nodes), else the record's
  // act.
  bool createGraph(const vde_DetInfo& infoA, const eim_Image& imageA, egp_SpatialGraph& graphA,
                   float* confA) const override;
  bool createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const override;

  // A judged main channel: a hit unless rejected; the best window so far.
  void addCandidate(const vlf_Patch& patchA, const vlf_Opinion& opinionA, const vlf_Specs& specsA,
                    int32 positionA) const override;

  void init() const;
  vde_DetInfo weightedAverage(const vde_DetInfoArr& arrA, const ebs_IntArr& orderA, int32 offsetA,
                              int32 sizeA) const;

  // Derived values and work state, for tests and figures.
  float minScale() const { return minScaleE; }
  float maxScale() const { return maxScaleE; }
  int32 hitLimit() const { return hitLimitE; }
  int32 clippedStages() const { return clippedStagesE; }
  const vde_DetInfoArr& rawHits() const { return hitArrE; }
  int64 windowsScanned() const { return windowCountE; }

  // The record "vlf_AdvancedDetector" (0x425011).
  static const ebs_ClassId& staticClassId();

  vlf_PatchSize patchSizeE;
  float minDistanceE = 15.0f;
  float maxDistanceE = 1e20f;
  float minRollE = -45.0f;
  float maxRollE = 45.0f;
  int32 internalSensitivityE = 0;
  int32 externalSensitivityE = -1;
  float minVarianceE = 0.0f;
  float scaleStepE = 0.0f;
  int32 borderWidthE = 0;
  int32 borderHeightE = 0;
  float borderSofteningE = 0.0f;
  bool useBorderInEffMaxScaleE = false;
  int32 sectionHeightE = 0;
  float overlapThrE = 0.0f;
  float outlierRollDevE = 0.0f;
  float outlierLogScaleDevE = 0.0f;
  float outlierCenterDevE = 0.0f;
  bool rollRefinementE = true;
  ebs_ObjectRef refGraphE;
  int32 refId1E = 0;
  int32 refId2E = 0;
  vlf_ChannelArr preChannelsE;
  vlf_ChannelArr mainChannelsE;
  ebs_ObjectRef panMapE;
  ebs_ObjectRef tiltMapE;
  ebs_ObjectRef localDetectorE;

 private:
  vlf_ScanLayout layout() const;
  void scanLevel(int32 stepA) const;

  mutable bool initializedE = false;
  mutable float minScaleE = -1.0f;
  mutable float maxScaleE = -1.0f;
  mutable int32 hitLimitE = -1;
  mutable int32 clippedStagesE = 0;
  mutable float rollStartE = 0.0f;
  mutable float rollWidthE = 0.0f;
  ebs_ObjectList exclusionListE;
  mutable std::vector<ets_IntRect> exclusionArrE;
  mutable std::vector<int32> rowIntervalArrE;
  mutable vlf_ScanImage scanE{"vlf_AdvancedDetector"};
  mutable vlf_Patch patchE;
  mutable vde_DetInfoArr hitArrE;
  mutable vde_DetInfo bestE;
  vlf_HitMerger mergerE;
  mutable int64 windowCountE = 0;
  // While the selected main channels are judged.
  mutable bool selectedE = false;
};

#endif  // TARSEL_FACEFINDER_VLF_ADVANCEDDETECTOR_H_
