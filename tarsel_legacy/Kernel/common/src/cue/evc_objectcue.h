// A cue that only carries a reference to any object.
#ifndef TARSEL_CUE_EVC_OBJECTCUE_H_
#define TARSEL_CUE_EVC_OBJECTCUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"

class evc_ObjectCue : public evc_Cue {
 public:
  evc_ObjectCue() = default;
  evc_ObjectCue(const evc_ObjectCue& cueA) : ert_RefCounted(), evc_Cue() { operator=(cueA); }
  ~evc_ObjectCue() override = default;

  // Object cues (and derived) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "obj ref = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_ObjectCue& operator=(const evc_ObjectCue& cueA);

  // The record "evc_ObjectCue" (0x15012).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef objRefE;
};

#endif  // TARSEL_CUE_EVC_OBJECTCUE_H_
