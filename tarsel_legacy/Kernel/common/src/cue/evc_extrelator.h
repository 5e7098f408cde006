// Hands the comparison of external cues to a caller's function, or to
// another relator, or else to the cues themselves.
#ifndef TARSEL_CUE_EVC_EXTRELATOR_H_
#define TARSEL_CUE_EVC_EXTRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"

using evc_ExtSimFPtr = float (*)(void* userDataA, const uint32* arr1A, const uint32* arr2A);

class evc_ExtRelator : public evc_Relator {
 public:
  evc_ExtRelator() = default;
  evc_ExtRelator(const evc_ExtRelator& relatorA) : ert_RefCounted(), evc_Relator() {
    operator=(relatorA);
  }
  ~evc_ExtRelator() override = default;

  // External relators (and derived) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header and version 1.00; the pointers are not stored.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // The relator's, when there is one; false and 0 otherwise.
  bool hasImageStamp() const override;
  uint32 imageStamp(const uint32* arr1A, int32 arr1SizeA) const override;
  // 0 without relator; otherwise |cueA| must be an external cue.
  uint32 imageStamp(const evc_Cue& cueA) const override;
  // Both cues external: the function of the arrays, else the relator's
  // packed sim, else cue1A.sim( cue2A ).
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  using evc_Relator::sim;

  evc_ExtRelator& operator=(const evc_ExtRelator& relatorA);

  // The record "evc_ExtRelator" (0x15015).
  static const ebs_ClassId& staticClassId();

  evc_ExtSimFPtr simFPtrE = nullptr;
  void* userDataE = nullptr;
  // Not owned.
  const evc_Relator* relatorE = nullptr;
};

#endif  // TARSEL_CUE_EVC_EXTRELATOR_H_
