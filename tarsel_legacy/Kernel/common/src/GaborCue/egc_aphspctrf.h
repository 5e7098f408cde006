// The spatial magnitude/phase Gabor transform: hands the image and the bank
// to a spatial cue image, which computes jets with spatial kernels when
// asked for them.
#ifndef TARSEL_GABORCUE_EGC_APHSPCTRF_H_
#define TARSEL_GABORCUE_EGC_APHSPCTRF_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/evc_trafo.h"

class egc_APhSpcTrf : public evc_Trafo {
 public:
  egc_APhSpcTrf() = default;
  egc_APhSpcTrf(const egc_APhSpcTrf& trafoA) : ert_RefCounted(), evc_Trafo() { operator=(trafoA); }
  ~egc_APhSpcTrf() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "gabor param = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Trafo& operator=(const evc_Trafo& trafoA) override;
  bool operator==(const evc_Trafo& trafoA) const override;
  const ebs_ClassId& cueImageClassId() const override;
  // Any image into an egc_APhSpcCueImg.
  evc_CueImage& transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const override;

  virtual egc_APhSpcTrf& operator=(const egc_APhSpcTrf& trafoA);

  const egc_GaborParam& gaborParam() const { return gaborParamE; }
  void gaborParam(const egc_GaborParam& gaborParamA) { gaborParamE = gaborParamA; }

  // The record "egc_APhSpcTrf" (0x16013).
  static const ebs_ClassId& staticClassId();

 private:
  egc_GaborParam gaborParamE;
};

#endif  // TARSEL_GABORCUE_EGC_APHSPCTRF_H_
