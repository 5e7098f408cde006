// A linear template on the grey patch, normalised by the patch's mean and
// inverse deviation, followed by a bounded logistic output.
#ifndef TARSEL_SCANFEATURE_VPF_LOGISTICFEATURE_H_
#define TARSEL_SCANFEATURE_VPF_LOGISTICFEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"

class vpf_LogisticFeature : public vpf_Feature {
 public:
  vpf_LogisticFeature() = default;
  vpf_LogisticFeature(const vpf_LogisticFeature& featureA) : ert_RefCounted(), vpf_Feature() {
    operator=(featureA);
  }
  ~vpf_LogisticFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00; reading checks one template weight per pixel.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vpf_Feature& operator=(const vpf_Feature& featureA) override {
    operator=(static_cast<const ebs_Object&>(featureA));
    return *this;
  }
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  using vpf_Feature::activity;
  // postFac · tanh(v / 2), v = (ffc · s − sum · avg) · invDev − thr and s
  // the template's dot product with the patch.
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  virtual vpf_LogisticFeature& operator=(const vpf_LogisticFeature& featureA);

  // The record "vpf_LogisticFeature" (0x41C003).
  static const ebs_ClassId& staticClassId();

  ebs_ByteArr dataE;
  float ffcE = 0;
  float sumE = 0;
  float thrE = 0;
  float postFacE = 1.0f;
  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
};

// (1 − e^(−v)) / (1 + e^(−v)) for v > 0, (e^v − 1) / (e^v + 1) otherwise:
// tanh(v / 2) without an overflowing exponential.
float vpf_halfTanh(float valueA);

#endif  // TARSEL_SCANFEATURE_VPF_LOGISTICFEATURE_H_
