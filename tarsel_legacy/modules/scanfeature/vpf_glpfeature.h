// A look-up table per template: the normalised correlation of each small
// template with its block of the patch, scaled and shifted, picks an entry
// of the template's own table.
#ifndef TARSEL_SCANFEATURE_VPF_GLPFEATURE_H_
#define TARSEL_SCANFEATURE_VPF_GLPFEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"

class vpf_GlpFeature : public vpf_Feature {
 public:
  vpf_GlpFeature() = default;
  vpf_GlpFeature(const vpf_GlpFeature& featureA) : ert_RefCounted(), vpf_Feature() {
    operator=(featureA);
  }
  ~vpf_GlpFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00. Reading checks one template, factor, threshold and table
  // per offset, and every template's block inside the patch.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vpf_Feature& operator=(const vpf_Feature& featureA) override {
    operator=(static_cast<const ebs_Object&>(featureA));
    return *this;
  }
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  using vpf_Feature::activity;
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  virtual vpf_GlpFeature& operator=(const vpf_GlpFeature& featureA);

  // The normalised correlation of template |kA| with its block of |patchA|.
  float correlation(const uint8* patchA, int32 kA) const;

  // The record "vpf_GlpFeature" (0x41C00B).
  static const ebs_ClassId& staticClassId();

  ebs_ByteArr ptcArrE;
  ebs_ShortArr idxArrE;
  ebs_FloatArr facArrE;
  ebs_FloatArr thrArrE;
  ebs_FloatArr actArrE;
  int32 widthE = 0;
  int32 heightE = 0;
  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  int32 tblSizeE = 0;
};

#endif  // TARSEL_SCANFEATURE_VPF_GLPFEATURE_H_
