// A relator that forwards every comparison to a referenced relator and
// carries the clusterer and the cluster relator that go with it.
#ifndef TARSEL_FACEFINDER_VFR_SDKRELATOR_H_
#define TARSEL_FACEFINDER_VFR_SDKRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_clusterer.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_clusterrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"

class vfr_SdkRelator : public evc_Relator {
 public:
  vfr_SdkRelator() = default;
  vfr_SdkRelator(const vfr_SdkRelator& relatorA) : ert_RefCounted(), evc_Relator() {
    operator=(relatorA);
  }
  ~vfr_SdkRelator() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 and the three references; reading refuses members of the
  // wrong classes and then leaves the relator as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // Forwarded to the referenced relator; without one they throw, except
  // hasImageStamp, which is then false.
  bool isCue1Class(const ebs_ClassId& cidA) const override;
  bool isCue2Class(const ebs_ClassId& cidA) const override;
  bool hasImageStamp() const override;
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  float disp(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_Float2DVec& vecA) const override;
  void vec(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA) const override;
  uint32 imageStamp(const uint32* arr1A, int32 arr1SizeA) const override;
  uint32 imageStamp(const evc_Cue& cueA) const override;
  using evc_Relator::operator=;

  // The carried members; null when unset.
  const evc_Clusterer* clusterer() const override;
  const evc_ClusterRelator* clusterRelator() const override;

  virtual vfr_SdkRelator& operator=(const vfr_SdkRelator& relatorA);

  // The record "vfr_SdkRelator" (0x401036).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef relatorRefE;
  ebs_ObjectRef clustererRefE;
  ebs_ObjectRef clusterRelatorRefE;

 private:
  const evc_Relator& relator(const char* signatureA) const;
};

#endif  // TARSEL_FACEFINDER_VFR_SDKRELATOR_H_
