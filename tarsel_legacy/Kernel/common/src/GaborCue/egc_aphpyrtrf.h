// The pyramid magnitude/phase Gabor transform: one forward FFT of the
// image, each wavelet filtered on its window of the spectrum and kept at the
// window's size with its carrier restored, in a pyramid cue image.
#ifndef TARSEL_GABORCUE_EGC_APHPYRTRF_H_
#define TARSEL_GABORCUE_EGC_APHPYRTRF_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphpyrcueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_frqtrfform.h"

class egc_APhPyrTrf : public evc_Trafo {
 public:
  egc_APhPyrTrf() = default;
  egc_APhPyrTrf(const egc_APhPyrTrf& trafoA) : ert_RefCounted(), evc_Trafo() { operator=(trafoA); }
  ~egc_APhPyrTrf() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "gabor param = "; reading clears the bank.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Trafo& operator=(const evc_Trafo& trafoA) override;
  bool operator==(const evc_Trafo& trafoA) const override;
  const ebs_ClassId& cueImageClassId() const override;
  // A square image with a power-of-two side into an egc_APhPyrCueImg; the
  // bank must be sorted.
  evc_CueImage& transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const override;

  // Copies the bank; the kernels are rebuilt on the next transform.
  virtual egc_APhPyrTrf& operator=(const egc_APhPyrTrf& trafoA);

  // Adds to the filtered |imageA| the carrier |kA| · (x, width - y) at its
  // samples, |fullWidthA| / width pixels apart.
  static void phaseCorrection(eim_AbsPhaseImage& imageA, const ets_Float2DVec& kA,
                              int32 fullWidthA);
  const egc_GaborParam& gaborParam() const { return coreE.gaborParamE; }
  void gaborParam(const egc_GaborParam& gaborParamA) { coreE.assign(gaborParamA); }
  bool initialized() const { return coreE.initializedE; }
  const egc_FrqTrafo& bank() const { return coreE.bankE; }

  // The record "egc_APhPyrTrf" (0x16012).
  static const ebs_ClassId& staticClassId();

 private:
  egc_FrqTrfCore coreE;
  mutable ets_Float2DVecArr kOffsetArrE;
};

#endif  // TARSEL_GABORCUE_EGC_APHPYRTRF_H_
