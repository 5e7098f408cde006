// The roll-aware window feature of the scan detectors: a main feature (one
// feature, or a collection of features for the roll steps of a quarter
// turn) with an optional cheap pre feature that selects the blocks of a
// coarse grid to be scanned in full. For a roll range it lists the
// features turned by quarter turns once, instead of turning windows.
#ifndef TARSEL_SCANFEATURE_VPF_SATFEATURE_H_
#define TARSEL_SCANFEATURE_VPF_SATFEATURE_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"

class vpf_SatScanner;

class vpf_SatFeature : public vpf_Feature {
 public:
  vpf_SatFeature() = default;
  vpf_SatFeature(const vpf_SatFeature& featureA) : ert_RefCounted(), vpf_Feature() {
    operator=(featureA);
  }
  ~vpf_SatFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.01 (the roll estimator from 1.01 on). The feature
  // references accept NULL, a feature, a vpf_SatDetector (its feature) or
  // a collection (an ebs_ObjectArr of copies, detectors replaced by their
  // features); the graph reference NULL, a graph or a vpf_SatDetector (its
  // reference graph); both forms alike.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vpf_Feature& operator=(const vpf_Feature& featureA) override {
    operator=(static_cast<const ebs_Object&>(featureA));
    return *this;
  }
  // The main feature's (its first element's); "main feature missing".
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  bool hasGraph() const override { return !graphE.empty(); }
  const egp_SpatialGraph& graph() const override;
  bool handlesRoll() const override;
  using vpf_Feature::activity;
  // Throws "function is not implemented".
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  // Mirrors every listed feature and the graph (x → patch width − x, node
  // ids 0 ↔ 1 and 240 ↔ 241).
  void mirrorX() override;
  virtual vpf_SatFeature& operator=(const vpf_SatFeature& featureA);

  // The number of elements of a main collection, 0 for a single feature.
  int32 rollFeatures() const;
  // Builds the per-roll lists for the stored roll range (once until the
  // range changes).
  void init() const;
  // The roll-aware scan of the scanner's current scale into |hitsA|
  // (suppressed with |overlapThrA|); |bestA| keeps the best evaluation.
  void scan(const vpf_SatScanner& scannerA, float rollStartDegA, float rollRangeDegA,
            float overlapThrA, float limitA, vde_DetInfoArr& hitsA, vde_DetInfo& bestA) const;
  // Replaces the rectangle features among the pre and the main feature by
  // their compact form.
  void compactFeatures();

  // The listed angles, and the elements and quarter turns they come from
  // (tests and tools).
  const std::vector<float>& rollAngles() const { return anglesE; }
  const std::vector<int32>& rollElements() const { return elementsE; }
  const std::vector<int32>& rollTurns() const { return turnsE; }

  // The record "vpf_SatFeature" (0x41C00E).
  static const ebs_ClassId& staticClassId();

  int32 preScanStrideE = 1;
  float preScanActivityE = 0.0f;
  ebs_ObjectRef graphE;
  ebs_ObjectRef preFeatureE;
  ebs_ObjectRef mainFeatureE;
  ebs_ObjectRef rollEstimatorE;

 private:
  void check(const char* signatureA) const;
  void rollScan(const vpf_SatScanner& scannerA, size_t indexA, float limitA, vde_DetInfoArr& hitsA,
                vde_DetInfo& bestA) const;

  float rollStartE = 0.0f;
  float rollRangeE = 0.0f;
  mutable bool initE = false;
  mutable std::vector<ebs_ObjectPtr> preListE;
  mutable std::vector<ebs_ObjectPtr> mainListE;
  mutable std::vector<float> anglesE;
  mutable std::vector<int32> elementsE;
  mutable std::vector<int32> turnsE;
};

#endif  // TARSEL_SCANFEATURE_VPF_SATFEATURE_H_
