// The exportable face code of 1-bit landmark codes: the landmark bit
// vectors of one length end to end in one word array, with a weight per
// landmark and the centre and factor of the logistic score. Its export is
// the template that vfh_BitVecArrCueRelator compares in place.
#ifndef TARSEL_FACECODE_VFH_BITVECARRCUE_H_
#define TARSEL_FACECODE_VFH_BITVECARRCUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"

// The words of an export before the weights (length, class id, format id,
// size, sub size, block size, fermi centre and factor) and the check word.
inline constexpr int32 vfh_bitVecArrHeaderWords = 8;

class vfh_BitVecArrCue : public evc_Cue {
 public:
  vfh_BitVecArrCue() = default;
  vfh_BitVecArrCue(const vfh_BitVecArrCue& cueA) : ert_RefCounted(), evc_Cue() { operator=(cueA); }
  // Constructs and assigns (a vfr_SivCue of bit cues is converted).
  explicit vfh_BitVecArrCue(const ebs_Object& objectA) { operator=(objectA); }
  ~vfh_BitVecArrCue() override = default;

  // Copies a vfh_BitVecArrCue, converts a vfr_SivCue whose sub-cues are bit
  // cues of one size; anything else throws (the cue keeps its value).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The class id, version 1.00 unlabelled and the seven fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The sizes are not checked against the arrays (sim and exportArr check
  // what they read); a failed read leaves the cue as it was.
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  // size + size · block size + 9; negative sizes, or an export whose
  // length in bytes does not fit word 0, throw.
  int32 exportArrSize() const override;
  // The words of the export (see the file comment of the relator); a buffer
  // shorter than exportArrSize() throws. The words written.
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  // evc_sigmoid((Σ_k bit similarity_k · weight_k − fermi centre) · fermi
  // factor) over the landmarks both hold.
  float sim(const evc_Cue& cueA) const override;
  using evc_Cue::operator=;

  virtual vfh_BitVecArrCue& operator=(const vfh_BitVecArrCue& cueA);

  // The record "vfh_BitVecArrCue" (0x41501d).
  static const ebs_ClassId& staticClassId();

  int32 sizeE = 0;
  int32 subSizeE = 0;
  int32 blockSizeE = 0;
  float fermiCenterE = 0.0f;
  float fermiFactorE = 0.0f;
  ebs_FloatArr wgtArrE;
  ebs_IntArr dataE;
};

// The low 32 bits of trunc(valueA · scaleA) as a 64-bit integer (values
// outside its range saturate, NaN gives 0).
uint32 vfh_fixedWord(float valueA, double scaleA);

#endif  // TARSEL_FACECODE_VFH_BITVECARRCUE_H_
