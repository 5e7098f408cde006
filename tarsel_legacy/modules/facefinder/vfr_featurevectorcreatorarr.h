// A feature-vector creator made of others: their vectors are concatenated
// (each optionally weighted by its confidence) and the confidence is the
// length-weighted mean of theirs.
#ifndef TARSEL_FACEFINDER_VFR_FEATUREVECTORCREATORARR_H_
#define TARSEL_FACEFINDER_VFR_FEATUREVECTORCREATORARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"

class vfr_FeatureVectorCreatorArr : public vfr_FeatureVectorCreator {
 public:
  vfr_FeatureVectorCreatorArr() = default;
  vfr_FeatureVectorCreatorArr(const vfr_FeatureVectorCreatorArr& creatorA)
      : ert_RefCounted(), vfr_FeatureVectorCreator() {
    operator=(creatorA);
  }
  ~vfr_FeatureVectorCreatorArr() override = default;

  // This class and derived ones only; the stored fields.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.01, "arr =", "weight by confidence =" (not in 1.00),
  // "normalize vector =", "vector map ="; reading refuses members that are
  // no feature-vector creators and then keeps the array as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vfr_FeatureVectorCreator& operator=(const vfr_FeatureVectorCreator& creatorA) override {
    operator=(static_cast<const ebs_Object&>(creatorA));
    return *this;
  }
  // The members' confidences weighted by their vector lengths; 0 when all
  // vectors are empty.
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  virtual vfr_FeatureVectorCreatorArr& operator=(const vfr_FeatureVectorCreatorArr& creatorA);

  // Member |indexA|; a slot without a creator throws.
  const vfr_FeatureVectorCreator& creator(int32 indexA) const;

  // The record "vfr_FeatureVectorCreatorArr" (0x401024).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr arrE;
  bool weightByConfidenceE = false;
  bool normalizeVectorE = true;
  ebs_ObjectRef vectorMapE;

 private:
  mutable ets_FloatVec partE;
  mutable int32 lastSizeE = 0;
};

#endif  // TARSEL_FACEFINDER_VFR_FEATUREVECTORCREATORARR_H_
