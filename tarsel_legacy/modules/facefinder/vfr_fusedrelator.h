// The relator of fused cues: one relator and one weight per member; the
// weighted mean of the members' non-negative similarities, or, with a
// scalar map, the map's value of the weighted member similarities. The
// scalar map's input goes into a work vector of the relator, so one
// relator serves one thread at a time.
#ifndef TARSEL_FACEFINDER_VFR_FUSEDRELATOR_H_
#define TARSEL_FACEFINDER_VFR_FUSEDRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

class vfr_FusedRelator : public evc_Relator {
 public:
  vfr_FusedRelator() = default;
  vfr_FusedRelator(const vfr_FusedRelator& relatorA) : ert_RefCounted(), evc_Relator() {
    operator=(relatorA);
  }
  ~vfr_FusedRelator() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.03; reading accepts 1.00 (no scalar map) to 1.03, drops the
  // clustering values of 1.02, and refuses members of the wrong classes
  // (the relator then stays as it was).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { relatorArrE.collectivate(); }
  void free() override {
    relatorArrE.free();
    weightArrE.free();
  }

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // Packed fused cues: every member block is checked against what is left
  // of its array before it is compared ("Corrupt cue data").
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  // Weight i x relator i's similarity of member i, negative values kept.
  void vec(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA) const override;
  using evc_Relator::operator=;

  virtual vfr_FusedRelator& operator=(const vfr_FusedRelator& relatorA);

  // The record "vfr_FusedRelator" (0x40101F).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr relatorArrE;
  ebs_FloatArr weightArrE;
  ebs_ObjectRef sclMapE;
  mutable ets_FloatVec workVecE;

 private:
  // The members compared: the fewest of weights and both cues' members;
  // fewer relators than weights throw.
  int32 memberCount(int32 count1A, int32 count2A, const char* signatureA) const;
  // The weighted mean over the non-negative |simsA|, 0 without any.
  float weightedMean(const float* simsA, int32 countA) const;
};

#endif  // TARSEL_FACEFINDER_VFR_FUSEDRELATOR_H_
