// The homogeneous magnitude/phase Gabor transform: one forward FFT of the
// image, each wavelet filtered on its window of the spectrum, upsampled to
// full size with its carrier restored, and every pixel's jet normalised.
#ifndef TARSEL_GABORCUE_EGC_APHHOMTRF_H_
#define TARSEL_GABORCUE_EGC_APHHOMTRF_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_frqtrfform.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_absphaseimage.h"

class egc_APhHomTrf : public evc_Trafo {
 public:
  egc_APhHomTrf() = default;
  egc_APhHomTrf(const egc_APhHomTrf& trafoA) : ert_RefCounted(), evc_Trafo() { operator=(trafoA); }
  ~egc_APhHomTrf() override = default;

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
  // A square image with a power-of-two side into an egc_APhHomCueImg.
  evc_CueImage& transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const override;

  // Copies the bank; the kernels are rebuilt on the next transform.
  virtual egc_APhHomTrf& operator=(const egc_APhHomTrf& trafoA);

  // Raw response |rawImageA| of kernel |kernelA| into its plane of every
  // cue image row, the carrier |kOffsetA| restored.
  void upsampleAlign(int32 kernelA, const eim_AbsPhaseImage& rawImageA, egc_APhHomCueImg& cueImgA,
                     const ets_Float2DVec& kOffsetA) const;
  const egc_GaborParam& gaborParam() const { return coreE.gaborParamE; }
  void gaborParam(const egc_GaborParam& gaborParamA) { coreE.assign(gaborParamA); }
  bool initialized() const { return coreE.initializedE; }
  const egc_FrqTrafo& bank() const { return coreE.bankE; }

  // The record "egc_APhHomTrf" (0x16010).
  static const ebs_ClassId& staticClassId();

 private:
  egc_FrqTrfCore coreE;
  mutable eim_AbsPhaseImage rawImageE;
  mutable std::vector<ebs_AbsPhase> rowWorkE;
};

#endif  // TARSEL_GABORCUE_EGC_APHHOMTRF_H_
