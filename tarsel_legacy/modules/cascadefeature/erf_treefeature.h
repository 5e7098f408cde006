// The scan-feature form of a threshold tree: reference points and preferred
// scan parameters around a root node.
#ifndef TARSEL_CASCADEFEATURE_ERF_TREEFEATURE_H_
#define TARSEL_CASCADEFEATURE_ERF_TREEFEATURE_H_

#include "tarsel_legacy/modules/cascadefeature/erf_nodefeature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scangeometry.h"

// Splits its answers between two places: the geometry getters return inherited fields, while the
// activity calls go to rootE. A change to the geometry therefore leaves the tree's scores alone.
class erf_TreeFeature : public erf_ScanFeature, public erf_ScanGeometry {
 public:
  erf_TreeFeature() = default;
  // ert_RefCounted is a virtual base, so this constructor has to initialise it itself; the copy
  // gets a fresh one, not the source's. The assignment then fills in the fields.
  erf_TreeFeature(const erf_TreeFeature& treeA) : ert_RefCounted(), erf_ScanFeature() {
    operator=(treeA);
  }
  ~erf_TreeFeature() override = default;

  // Also converts an erf_CascadeFeature into an upper chain.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The cast selects the ebs_Object overload, which sorts the source by its run-time class.
  // Without it the call would pick this same function again and never end.
  erf_ScanFeature& operator=(const erf_ScanFeature& featureA) override {
    operator=(static_cast<const ebs_Object&>(featureA));
    return *this;
  }
  using erf_ScanFeature::operator=;
  virtual erf_TreeFeature& operator=(const erf_TreeFeature& treeA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  const ege_Cluster2D& refCluster() const override { return refClusterE; }
  const ebs_IntArr& refIdArr() const override { return refIdArrE; }
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  const erf_ScanParam& preferredScanParam() const override { return preferredScanParamE; }
  // The three activity forms pass their arguments on unchanged, so the scaling and mirroring rules
  // are those of the root node.
  float activity(const eim_IntImage& patchA, float scaleA) const override {
    return rootE.activity(patchA, scaleA);
  }
  float activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA) const override {
    return rootE.activity(imageA, xA, yA, scaleA);
  }
  float activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA,
                 uint32 mirrorA) const override {
    return rootE.activity(imageA, xA, yA, scaleA, mirrorA);
  }

  // The record "erf_TreeFeature" (0x1F00C).
  static const ebs_ClassId& staticClassId();

  erf_NodeFeature rootE;
};

#endif  // TARSEL_CASCADEFEATURE_ERF_TREEFEATURE_H_
