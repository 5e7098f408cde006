// Compares two exported bit-vector array codes in place. An export is, in
// 32-bit words: its length in bytes, the class id 0x41501d, the format id 0,
// size, sub size, block size, fermi centre · 65636 and fermi factor · 65636
// (truncated), one weight · 2^30 per landmark, size · block size data words,
// and the complement of the wrap-around sum of the words before it.
#ifndef TARSEL_FACECODE_VFH_BITVECARRCUERELATOR_H_
#define TARSEL_FACECODE_VFH_BITVECARRCUERELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"

class vfh_BitVecArrCueRelator : public evc_Relator {
 public:
  vfh_BitVecArrCueRelator() = default;
  vfh_BitVecArrCueRelator(const vfh_BitVecArrCueRelator&) : ert_RefCounted(), evc_Relator() {}
  ~vfh_BitVecArrCueRelator() override = default;
  vfh_BitVecArrCueRelator& operator=(const vfh_BitVecArrCueRelator&) { return *this; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The class id and version 1.00 unlabelled.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The header words must agree one by one and each buffer must hold the
  // header, weights and data its words describe; then
  // evc_sigmoid((Σ_k bit similarity_k · weight word_k · 2^−30 − centre) ·
  // factor) with centre and factor read back as words · 2^−16. The check
  // word is not verified.
  float sim(const uint32* arr1A, int32 size1A, const uint32* arr2A, int32 size2A) const override;
  using evc_Relator::sim;

  // The record "vfh_BitVecArrCueRelator" (0x41501e).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_FACECODE_VFH_BITVECARRCUERELATOR_H_
