// The two-stage relator of twin cues: the first codes decide alone where
// their similarity is clearly low or high; in the band between, the second
// codes are consulted and a weighted sum decides. The result is mapped onto
// a calibrated score scale. It compares cue objects and exported arrays.
#ifndef TARSEL_FACECODE_VFH_TWINRELATOR_H_
#define TARSEL_FACECODE_VFH_TWINRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/facecode/vfh_twinmapping.h"

class vfh_TwinRelator : public evc_Relator {
 public:
  vfh_TwinRelator() = default;
  vfh_TwinRelator(const vfh_TwinRelator& relatorA) : ert_RefCounted(), evc_Relator() { operator=(relatorA); }
  ~vfh_TwinRelator() override = default;

  // This class and derived ones only; the relators are cloned.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, the two references and the twelve values.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  using evc_Relator::operator=;
  // Exported twin arrays: both relators are required; every part must lie
  // inside its array ("inconsistent cue data" otherwise).
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 arr2SizeA) const override;
  // Twin cues: without a relator the codes' own similarity.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;

  virtual vfh_TwinRelator& operator=(const vfh_TwinRelator& relatorA);

  // The record "vfh_TwinRelator" (0x415013).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef rel1RefE;
  ebs_ObjectRef rel2RefE;
  vfh_TwinMapping mappingE;
};

#endif  // TARSEL_FACECODE_VFH_TWINRELATOR_H_
