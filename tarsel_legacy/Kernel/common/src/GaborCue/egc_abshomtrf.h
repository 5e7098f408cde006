// The homogeneous magnitude Gabor transform: one forward FFT of the image,
// each wavelet filtered on its window of the spectrum, its magnitude
// upsampled to full size, and every pixel's jet normalised.
#ifndef TARSEL_GABORCUE_EGC_ABSHOMTRF_H_
#define TARSEL_GABORCUE_EGC_ABSHOMTRF_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_frqtrfform.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"

class egc_AbsHomTrf : public evc_Trafo {
 public:
  egc_AbsHomTrf() = default;
  egc_AbsHomTrf(const egc_AbsHomTrf& trafoA) : ert_RefCounted(), evc_Trafo() { operator=(trafoA); }
  ~egc_AbsHomTrf() override = default;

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
  // A square image with a power-of-two side into an egc_AbsHomCueImg.
  evc_CueImage& transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const override;

  // Copies the bank; the kernels are rebuilt on the next transform.
  virtual egc_AbsHomTrf& operator=(const egc_AbsHomTrf& trafoA);

  // Raw magnitude response |rawImageA| of kernel |kernelA| into its plane
  // of every cue image row.
  void upsampleAlign(int32 kernelA, const eim_FloatImage& rawImageA,
                     egc_AbsHomCueImg& cueImgA) const;
  const egc_GaborParam& gaborParam() const { return coreE.gaborParamE; }
  void gaborParam(const egc_GaborParam& gaborParamA) { coreE.assign(gaborParamA); }
  bool initialized() const { return coreE.initializedE; }
  const egc_FrqTrafo& bank() const { return coreE.bankE; }

  // The record "egc_AbsHomTrf" (0x1600F).
  static const ebs_ClassId& staticClassId();

 private:
  egc_FrqTrfCore coreE;
  mutable eim_FloatImage rawImageE;
  mutable std::vector<float> rowWorkE;
};

#endif  // TARSEL_GABORCUE_EGC_ABSHOMTRF_H_
