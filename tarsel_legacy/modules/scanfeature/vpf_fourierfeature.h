// A look-up table per spectrum value: the patch, faded to its mean towards
// the border and normalised, is transformed by the 2D FFT; each magnitude
// of the upper half of the spectrum, scaled and shifted, picks an entry of
// its own table. The patch is square with a power-of-two side of at least 8.
#ifndef TARSEL_SCANFEATURE_VPF_FOURIERFEATURE_H_
#define TARSEL_SCANFEATURE_VPF_FOURIERFEATURE_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_fft2d.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"

class vpf_FourierFeature : public vpf_Feature {
 public:
  vpf_FourierFeature() = default;
  vpf_FourierFeature(const vpf_FourierFeature& featureA) : ert_RefCounted(), vpf_Feature() {
    operator=(featureA);
  }
  ~vpf_FourierFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00. Reading checks the patch (square, a power of two of at
  // least 8, or empty) and one factor, one threshold and tbl size entries
  // per spectrum value.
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
  virtual vpf_FourierFeature& operator=(const vpf_FourierFeature& featureA);

  // The spectrum values s_i of the patch (patch width × patch height / 2).
  void spectrum(const uint8* patchA, std::vector<float>& valuesA) const;

  // The record "vpf_FourierFeature" (0x41C00A).
  static const ebs_ClassId& staticClassId();

  ebs_FloatArr facArrE;
  ebs_FloatArr thrArrE;
  ebs_FloatArr actArrE;
  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  int32 tblSizeE = 0;

 private:
  mutable egc_FFT2D fftE;
  mutable eim_FloatImage workE;
  mutable eim_FloatImage spectrumE;
  mutable std::vector<float> valuesE;
};

#endif  // TARSEL_SCANFEATURE_VPF_FOURIERFEATURE_H_
