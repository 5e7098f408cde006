// The searcher that relates the probe to every gallery cue and keeps the
// best ones by descending similarity (the earlier cue first among equals).
#ifndef TARSEL_SEARCH_VCS_EXHAUSTIVE_H_
#define TARSEL_SEARCH_VCS_EXHAUSTIVE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_searcher.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

class vcs_Exhaustive : public evc_Searcher {
 public:
  vcs_Exhaustive() = default;
  vcs_Exhaustive(const vcs_Exhaustive&) : ert_RefCounted(), evc_Searcher() {}
  ~vcs_Exhaustive() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Searcher& operator=(const evc_Searcher& searcherA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header and version 1.00 only.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Clones the relator and keeps the addresses of the cues: the collection
  // must outlive the searches.
  void assign(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA) override;
  // A negative size counts as 0.
  int32 search(const evc_Cue& probeA, int32 sizeA, ebs_IntArr& idxArrA,
               ebs_FloatArr& simArrA) const override;
  // Copies nothing: a copy has no relator and no gallery.
  virtual vcs_Exhaustive& operator=(const vcs_Exhaustive& searcherA);

  // The record "vcs_Exhaustive" (0x426001).
  static const ebs_ClassId& staticClassId();

 private:
  ebs_ObjectRef relatorE;
  ert_TmplArr<const evc_Cue*> cuePtrArrE;
};

#endif  // TARSEL_SEARCH_VCS_EXHAUSTIVE_H_
