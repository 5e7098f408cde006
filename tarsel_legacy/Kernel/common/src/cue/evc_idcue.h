// A cue with an integer id that wraps another cue: comparisons, the format
// id and the transform are the wrapped cue's.
#ifndef TARSEL_CUE_EVC_IDCUE_H_
#define TARSEL_CUE_EVC_IDCUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"

class evc_IdCue : public evc_Cue {
 public:
  evc_IdCue() = default;
  evc_IdCue(const evc_IdCue& cueA) : ert_RefCounted(), evc_Cue() { operator=(cueA); }
  ~evc_IdCue() override = default;

  // An id cue is copied; any other cue becomes the wrapped cue (a clone)
  // and the id stays; other classes throw.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, "evc_IdCue version = 1.00", "id = ", "cue collection ref = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  // The wrapped cue's; without one these throw.
  int32 formatId() const override;
  float sim(const evc_Cue& cueA) const override;
  float disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const override;
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  evc_IdCue& operator=(const evc_IdCue& cueA);
  // The wrapped cue; throws when there is none.
  const evc_Cue& wrapped(const char* signatureA) const;

  // The record "evc_IdCue" (0x15009).
  static const ebs_ClassId& staticClassId();

  int32 idE = 0;
  ebs_ObjectRef cueCollectionRefE;
};

#endif  // TARSEL_CUE_EVC_IDCUE_H_
