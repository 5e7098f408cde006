// A cue of several weighted sub-vectors (cues, float vectors or compact
// vectors, all of one kind) whose weighted sub-similarity sum is mapped
// through a logistic function; two such cues compare only with equal ids.
#ifndef TARSEL_FACEFINDER_VFR_SIVCUE_H_
#define TARSEL_FACEFINDER_VFR_SIVCUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"

class vfr_SivCue : public evc_Cue {
 public:
  vfr_SivCue() = default;
  vfr_SivCue(const vfr_SivCue& cueA) : ert_RefCounted(), evc_Cue() { operator=(cueA); }
  ~vfr_SivCue() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 and the seven fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  // evc_sigmoid((sum of weight i x sub-similarity i - centre) x factor)
  // over the sub-vectors both cues hold; 0 when either holds none. A
  // missing weight, float sub-vectors of different lengths or sub-vectors
  // of different kinds throw.
  float sim(const evc_Cue& cueA) const override;
  using evc_Cue::operator=;

  virtual vfr_SivCue& operator=(const vfr_SivCue& cueA);
  // The unweighted, unmapped sub-similarities.
  virtual void simArr(const evc_Cue& cueA, ebs_FloatArr& arrA) const;

  // The record "vfr_SivCue" (0x401006).
  static const ebs_ClassId& staticClassId();

  int32 idE = 0;
  ebs_ObjectArr vecArrE;
  ebs_FloatArr thrArrE;
  ebs_FloatArr wgtArrE;
  float fermiCenterE = 0.5f;
  float fermiFactorE = 4.0f;
  ebs_FloatArr statusArrE;

 private:
  // The checks of sim and simArr; the number of sub-vectors compared.
  int32 comparedCount(const evc_Cue& cueA, const char* signatureA) const;
  // Sub-similarity |indexA| with |otherA|'s; false for a kind that has
  // none (every sub-similarity then counts 0).
  bool subSim(const vfr_SivCue& otherA, int32 indexA, float& simA, const char* signatureA) const;
};

#endif  // TARSEL_FACEFINDER_VFR_SIVCUE_H_
