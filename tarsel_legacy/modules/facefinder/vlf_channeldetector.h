// The grey face detector over named local features: its feature table
// names trained features (an optional prescan feature before the main one),
// its channel table turns them into channels by configuration commands,
// one per pose. The image is scanned over a geometric series of scales
// (vlf_ScanImage); at every grid position the prescan channels (or, without
// them, the main channels) judge the window, accepted windows become raw
// hits, and groups of overlapping hits with enough members are merged into
// detection records in image coordinates.
#ifndef TARSEL_FACEFINDER_VLF_CHANNELDETECTOR_H_
#define TARSEL_FACEFINDER_VLF_CHANNELDETECTOR_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/detector/vde_detector.h"
#include "tarsel_legacy/modules/detector/vlf_anglemap.h"
#include "tarsel_legacy/modules/detector/vlf_opinion.h"
#include "tarsel_legacy/modules/detector/vlf_patchsize.h"
#include "tarsel_legacy/modules/facefinder/vlf_scanimage.h"

class vlf_ChannelDetector : public vde_Detector {
 public:
  vlf_ChannelDetector() = default;
  vlf_ChannelDetector(const vlf_ChannelDetector& detectorA) : ert_RefCounted(), vde_Detector() {
    operator=(detectorA);
  }
  ~vlf_ChannelDetector() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any detector.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.03, one labelled line per stored setting.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions 1.00 … 1.03; the text form may give the two tables inline
  // ("feature table:", "channel table:"). A scale step of 1 or less, a
  // smallest scale of 0 or less, tables of the wrong classes and features
  // that are none are refused, leaving the detector as it was.
  esm_InStream& read(esm_InStream& inA) override;

  vde_Detector& operator=(const vde_Detector& detectorA) {
    return static_cast<vde_Detector&>(operator=(static_cast<const ebs_Object&>(detectorA)));
  }
  // The stored settings, the scale range, hit limit and clipped stages;
  // neither the roll range nor the work state.
  vlf_ChannelDetector& operator=(const vlf_ChannelDetector& detectorA);

  int32 patchWidth() const override { return patchSizeE.widthE; }
  int32 patchHeight() const override { return patchSizeE.heightE; }
  using vde_Detector::templateGraph;
  // The reference graph; an empty graph when there is none.
  const egp_SpatialGraph& templateGraph() const override;
  using vde_Detector::process;
  // The records of the faces found in |regionA| (the whole image when it is
  // empty or lies outside), or the best window with act −1 when there are
  // none. Returns their number.
  int32 process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override;
  // Face sizes as distances of the two reference nodes, in pixels.
  void setRange(float minDistA, float maxDistA) override;
  bool setRollRange(float startA, float widthA) override;
  // Positive values drop final stages, negative ones ask for more hits.
  bool setSensitivity(float sensitivityA) override;
  using vde_Detector::createGraph;
  bool createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const override;

  // Builds the channels (once after every change of a setting).
  void init() const;
  // The merge of the group orderA[offsetA …] of |sizeA| raw hits.
  vde_DetInfo weightedAverage(const vde_DetInfoArr& arrA, const ebs_IntArr& orderA, int32 offsetA,
                              int32 sizeA) const;

  // Work state of the last pass, for tests and figures.
  int32 mainChannels() const { return static_cast<int32>(mainArrE.size()); }
  int32 prescanChannels() const { return static_cast<int32>(preArrE.size()); }
  const vlf_Feature& mainChannel(int32 indexA) const {
    return *mainArrE[static_cast<size_t>(indexA)];
  }
  // The values init took (set ones, else the stored defaults).
  int32 hitLimit() const { return usedHitLimitE; }
  int32 clippedStages() const { return usedClippedStagesE; }
  float minScale() const { return usedMinScaleE; }
  float maxScale() const { return usedMaxScaleE; }
  const vde_DetInfoArr& rawHits() const { return hitArrE; }
  int64 windowsScanned() const { return windowCountE; }
  int64 stagesEvaluated() const { return stageCountE; }
  const vlf_ScanImage& scanImage() const { return scanE; }
  // Called after each scale's work and integral images are made.
  void levelObserver(void (*observerA)(const vlf_ScanImage&, void*), void* contextA) {
    observerE = observerA;
    observerContextE = contextA;
  }

  // The record "vlf_ChannelDetector" (0x42500D).
  static const ebs_ClassId& staticClassId();

  vlf_PatchSize patchSizeE;
  float minDefaultScaleE = 1.0f;
  float maxDefaultScaleE = -1.0f;
  int32 defaultHitLimitE = 1;
  int32 defaultClippedStagesE = 0;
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
  // Entries: an ebs_ObjectList of an ebs_StringObj name and the features.
  ebs_ObjectList featureListE;
  // Entries: an ebs_StringListObj of a feature entry's name and commands.
  ebs_ObjectList channelListE;
  ebs_ObjectRef panMapE;
  ebs_ObjectRef tiltMapE;

 private:
  vlf_ScanLayout layout() const;
  void scanLevel(int32 stepA) const;
  int32 prescan(const vlf_Patch& patchA) const;
  int32 evaluateChannels(const vlf_Patch& patchA) const;
  void readTables(esm_InStream& inA);

  float effMinScaleE = -1.0f;
  float effMaxScaleE = -1.0f;
  int32 hitLimitE = -1;
  int32 clippedStagesE = -1;
  float rollStartE = 0.0f;
  float rollWidthE = 0.0f;
  mutable bool initializedE = false;

  mutable ebs_ObjectList ownedE;
  mutable std::vector<vlf_Feature*> preArrE;
  mutable std::vector<vlf_Feature*> mainArrE;
  mutable ebs_IntArr preResultE;
  mutable int32 usedHitLimitE = 1;
  mutable int32 usedClippedStagesE = 0;
  mutable float usedMinScaleE = 1.0f;
  mutable float usedMaxScaleE = -1.0f;
  mutable vlf_ScanImage scanE{"vlf_ChannelDetector"};
  mutable vlf_Patch patchE;
  mutable vlf_Opinion opinionE;
  mutable vde_DetInfoArr hitArrE;
  mutable vde_DetInfo bestE;
  vlf_HitMerger mergerE;
  mutable int64 windowCountE = 0;
  mutable int64 stageCountE = 0;
  void (*observerE)(const vlf_ScanImage&, void*) = nullptr;
  void* observerContextE = nullptr;
};

#endif  // TARSEL_FACEFINDER_VLF_CHANNELDETECTOR_H_
