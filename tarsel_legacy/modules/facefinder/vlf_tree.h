// A decision tree of features: the root (normally a vlf_Branch) and the
// pose specs of the tree.
#ifndef TARSEL_FACEFINDER_VLF_TREE_H_
#define TARSEL_FACEFINDER_VLF_TREE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"

class vlf_Tree : public vlf_Feature {
 public:
  vlf_Tree() = default;
  vlf_Tree(const vlf_Tree& treeA) : ert_RefCounted(), vlf_Feature() { operator=(treeA); }
  ~vlf_Tree() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_Feature& operator=(const vlf_Feature& featureA) override {
    return static_cast<vlf_Feature&>(operator=(static_cast<const ebs_Object&>(featureA)));
  }
  // The root by clone and the specs; not the work opinion.
  vlf_Tree& operator=(const vlf_Tree& treeA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "root =" and "specs =" padded to 8 characters.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The root must be a feature (or nothing).
  esm_InStream& read(esm_InStream& inA) override;

  // −1: a tree has no stages of its own.
  int32 activeStages() const override { return -1; }
  using vlf_Feature::activeStages;
  void specs(const vlf_Specs& specsA) override { specsE = specsA; }
  const vlf_Specs& specs() const override { return specsE; }
  // Those of the root.
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  // The root's evaluation on the reset work opinion: its activity (0
  // without a root).
  float activity(const vlf_Patch& patchA) const override;
  using vlf_Feature::test;
  // The same: the status (0 without a root).
  int32 test(const vlf_Patch& patchA) const override;
  using vlf_Feature::evaluate;
  // The root's evaluation of the caller's opinion (0 without a root).
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override;
  // The root's, then the specs' (nothing without a root).
  void roll(float angleA) override;
  void mirror(float angleA) override;

  vlf_Feature* root() const;

  // The record "vlf_Tree" (0x425019).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef rootE;
  vlf_Specs specsE;

 private:
  void resetOpinion() const;
  mutable vlf_Opinion opinionE;
};

#endif  // TARSEL_FACEFINDER_VLF_TREE_H_
