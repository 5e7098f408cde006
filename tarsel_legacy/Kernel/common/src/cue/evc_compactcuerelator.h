// Compares compact cues with a selectable similarity map.
#ifndef TARSEL_CUE_EVC_COMPACTCUERELATOR_H_
#define TARSEL_CUE_EVC_COMPACTCUERELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_simmaptype.h"

class evc_CompactCueRelator : public evc_Relator {
 public:
  evc_CompactCueRelator() = default;
  evc_CompactCueRelator(const evc_CompactCueRelator& relatorA) : ert_RefCounted(), evc_Relator() {
    operator=(relatorA);
  }
  ~evc_CompactCueRelator() override = default;

  // Compact cue relators (and derived) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "sim map = " and the map's name (text) or its
  // 32-bit value (binary).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // The packed compact similarity with this relator's map.
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override;
  // Two compact cues of one format: their raw correlation mapped with the
  // map and clamped to [0, 1].
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;

  evc_CompactCueRelator& operator=(const evc_CompactCueRelator& relatorA);

  // The record "evc_CompactCueRelator" (0x15011).
  static const ebs_ClassId& staticClassId();

  evc_SimMapType simMapE = evc_SM_STD_FERMI_SIM;
};

#endif  // TARSEL_CUE_EVC_COMPACTCUERELATOR_H_
