// A per-pixel vote: each pixel of the normalised patch adds its weight
// when it lies above its threshold and subtracts it otherwise. The patch is
// read as patchHeight rows of patchWidth bytes one after the other.
#ifndef TARSEL_SCANFEATURE_VPF_PIXELFEATURE_H_
#define TARSEL_SCANFEATURE_VPF_PIXELFEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"

class vpf_PixelFeature : public vpf_Feature {
 public:
  vpf_PixelFeature() = default;
  vpf_PixelFeature(const vpf_PixelFeature& featureA) : ert_RefCounted(), vpf_Feature() {
    operator=(featureA);
  }
  ~vpf_PixelFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00: "thr arr =", "wgt arr =", "patch width =", "patch
  // height =". Reading checks one threshold and one weight per pixel.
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
  virtual vpf_PixelFeature& operator=(const vpf_PixelFeature& featureA);

  // The record "vpf_PixelFeature" (0x41C007).
  static const ebs_ClassId& staticClassId();

  ebs_FloatArr thrArrE;
  ebs_FloatArr wgtArrE;
  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
};

#endif  // TARSEL_SCANFEATURE_VPF_PIXELFEATURE_H_
