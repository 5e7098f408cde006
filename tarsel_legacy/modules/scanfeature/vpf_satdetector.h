// The summed-area-table face detector: the scanner steps a window over the
// image at a geometric series of scales, every window feature rates each
// window whose contrast exceeds the limit, the windows of non-negative
// activity are merged by overlap and reported as detection records with
// their activity squashed into (−1, 1). A call always reports at least one
// record: without a detection the best window with a negative activity.
#ifndef TARSEL_SCANFEATURE_VPF_SATDETECTOR_H_
#define TARSEL_SCANFEATURE_VPF_SATDETECTOR_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/detector/vde_detector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satscanner.h"

class vpf_Feature;

// The stored fields of the summed-area-table scan detectors and their
// stored form after the class header: version 1.06 written, 1.00 … 1.06
// read.
struct vpf_ScanParams {
  static constexpr int32 versionE = 106;
  void writeFields(esm_OutStream& outA) const;
  // The fields of a form of |versionA|; |signatureA| prefixes the errors.
  void readFields(esm_InStream& inA, int32 versionA, const char* signatureA);
  // The stored patch size unless −1, else the feature's (a collection's
  // first element's); 0 when the feature is neither.
  int32 storedOrFeatureWidth() const;
  int32 storedOrFeatureHeight() const;
  // The scale range for face sizes (reference distances of |graphA|) in
  // image pixels; throws "Could not determine reference distance in
  // reference graph" with |signatureA|.
  void scaleRangeFor(const egp_SpatialGraph& graphA, float minDistA, float maxDistA,
                     const char* signatureA, float& minScaleA, float& maxScaleA) const;

  int32 patchWidthE = -1;
  int32 patchHeightE = -1;
  float minDefScaleE = 1.0f;
  float maxDefScaleE = -1.0f;
  float scaleStepE = 1.07177f;
  float overlapThrE = 0.25f;
  int32 borderWidthE = 6;
  int32 borderHeightE = 8;
  ebs_ObjectRef refGraphE;
  int32 refId1E = 0;
  int32 refId2E = 1;
  int32 hitLimitE = 1;
  ebs_ObjectRef featureE;
  bool compactFeaturesE = false;
  float minContrastE = 0.0f;
};

class vpf_SatDetector : public vde_Detector, public vpf_ScanParams {
 public:
  vpf_SatDetector() = default;
  vpf_SatDetector(const vpf_SatDetector& detectorA) : ert_RefCounted(), vde_Detector() {
    operator=(detectorA);
  }
  ~vpf_SatDetector() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Writes version 1.06; reads 1.00 … 1.06. The fields change only when
  // the whole form reads and the detector initialises.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { init(); }
  void freeWorkMemory() override;

  // patchWidthE / patchHeightE, or the feature's (the first element's of a
  // collection); 0 without a feature.
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  using vde_Detector::templateGraph;
  // The reference graph (an empty graph when none is set).
  const egp_SpatialGraph& templateGraph() const override { return refGraph(); }
  const egp_SpatialGraph& refGraph() const;
  // The feature's own graph, or for index 0 the reference graph.
  const egp_SpatialGraph& refGraph(int32 indexA) const override;
  using vde_Detector::process;
  int32 process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override;
  // The scale range from a range of reference distances in image pixels.
  void setRange(float minDistA, float maxDistA) override;
  bool setRollRange(float rollStartDegA, float rollRangeDegA) override;
  virtual vpf_SatDetector& operator=(const vpf_SatDetector& detectorA);

  // Once until a change: default scales, the scanner's settings, the patch
  // size checks and the feature list.
  void init() const;

  // The record "vpf_SatDetector" (0x41C00D).
  static const ebs_ClassId& staticClassId();

  mutable float minScaleE = -1.0f;
  mutable float maxScaleE = -1.0f;

 private:
  // The first element's patch size of a collection, or the feature's.
  const vpf_Feature* firstFeature() const;
  void readForm(esm_InStream& inA);

  mutable bool initE = false;
  mutable vpf_SatScanner scannerE;
  mutable vde_DetInfoArr hitArrE;
  mutable std::vector<const vpf_Feature*> featureListE;
  float rollStartE = 0.0f;
  float rollRangeE = 0.0f;
};

#endif  // TARSEL_SCANFEATURE_VPF_SATDETECTOR_H_
