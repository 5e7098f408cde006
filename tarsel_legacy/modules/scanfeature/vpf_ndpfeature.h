// A look-up table per pixel: each pixel's normalised value, shifted and
// scaled, picks one of |hSizeE| weights of its own.
#ifndef TARSEL_SCANFEATURE_VPF_NDPFEATURE_H_
#define TARSEL_SCANFEATURE_VPF_NDPFEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"

class vpf_NdpFeature : public vpf_Feature {
 public:
  vpf_NdpFeature() = default;
  vpf_NdpFeature(const vpf_NdpFeature& featureA) : ert_RefCounted(), vpf_Feature() {
    operator=(featureA);
  }
  ~vpf_NdpFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00: "h size =", "thr =", "fac =", "patch width =", "patch
  // height =", "wgt arr =" (h size weights per pixel, checked at read).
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
  virtual vpf_NdpFeature& operator=(const vpf_NdpFeature& featureA);

  // The record "vpf_NdpFeature" (0x41C008).
  static const ebs_ClassId& staticClassId();

  int32 hSizeE = 0;
  float thrE = 0;
  float facE = 0;
  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_FloatArr wgtArrE;
};

#endif  // TARSEL_SCANFEATURE_VPF_NDPFEATURE_H_
