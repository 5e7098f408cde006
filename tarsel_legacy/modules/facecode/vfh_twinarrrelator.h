// Compares one probe cue with a gallery in two stages: a first relator
// scores the probe against every gallery cue, an optional normer rescales
// those scores over the gallery, and only the entries whose first score
// falls into the ambiguous band are compared again by the second relator
// (-1 from it: scored from the first score alone). An optional second
// normer rescales the final scores.
#ifndef TARSEL_FACECODE_VFH_TWINARRRELATOR_H_
#define TARSEL_FACECODE_VFH_TWINARRRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_arrrelator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/facecode/vfh_twinmapping.h"

class vfh_TwinArrRelator : public evc_ArrRelator {
 public:
  vfh_TwinArrRelator() = default;
  vfh_TwinArrRelator(const vfh_TwinArrRelator& relatorA) : ert_RefCounted(), evc_ArrRelator() {
    operator=(relatorA);
  }
  ~vfh_TwinArrRelator() override = default;

  // This class and derived ones only; references cloned.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The array relator's part, version 1.00, the four references and the
  // twelve values.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_ArrRelator& operator=(const evc_ArrRelator& relatorA) override;
  using evc_ArrRelator::operator=;
  // One score per gallery element, in gallery order.
  void sim(const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA, ebs_FloatArr& simArrA) const override;

  virtual vfh_TwinArrRelator& operator=(const vfh_TwinArrRelator& relatorA);

  // The record "vfh_TwinArrRelator" (0x41501a).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef rel1RefE;
  ebs_ObjectRef simNormer1RefE;
  ebs_ObjectRef rel2RefE;
  ebs_ObjectRef simNormer2RefE;
  vfh_TwinMapping mappingE;
};

#endif  // TARSEL_FACECODE_VFH_TWINARRRELATOR_H_
