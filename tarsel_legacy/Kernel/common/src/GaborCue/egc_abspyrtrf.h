// The pyramid magnitude Gabor transform: one forward FFT of the image, each
// wavelet filtered on its window of the spectrum and its magnitude kept at
// the window's size, in a pyramid cue image that reads jets at whole or at
// 1/256 pixels.
#ifndef TARSEL_GABORCUE_EGC_ABSPYRTRF_H_
#define TARSEL_GABORCUE_EGC_ABSPYRTRF_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abspyrcueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_frqtrfform.h"

class egc_AbsPyrTrf : public evc_Trafo {
 public:
  egc_AbsPyrTrf() = default;
  egc_AbsPyrTrf(const egc_AbsPyrTrf& trafoA) : ert_RefCounted(), evc_Trafo() { operator=(trafoA); }
  ~egc_AbsPyrTrf() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "gabor param = ", "sub pixel precision = ";
  // reading clears the bank.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Trafo& operator=(const evc_Trafo& trafoA) override;
  bool operator==(const evc_Trafo& trafoA) const override;
  const ebs_ClassId& cueImageClassId() const override;
  // A square image with a power-of-two side into an egc_AbsPyrCueImg; the
  // bank must be sorted.
  evc_CueImage& transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const override;

  // Copies the bank; the kernels are rebuilt on the next transform.
  virtual egc_AbsPyrTrf& operator=(const egc_AbsPyrTrf& trafoA);

  // Whether the cue images read jets between pixels.
  bool subPixelPrecision() const { return subPixelPrecisionE; }
  void subPixelPrecision(bool onA) { subPixelPrecisionE = onA; }
  const egc_GaborParam& gaborParam() const { return coreE.gaborParamE; }
  void gaborParam(const egc_GaborParam& gaborParamA) { coreE.assign(gaborParamA); }
  bool initialized() const { return coreE.initializedE; }
  const egc_FrqTrafo& bank() const { return coreE.bankE; }

  // The record "egc_AbsPyrTrf" (0x16011).
  static const ebs_ClassId& staticClassId();

 private:
  egc_FrqTrfCore coreE;
  bool subPixelPrecisionE = false;
};

#endif  // TARSEL_GABORCUE_EGC_ABSPYRTRF_H_
