// An array relator with a configurable relator and normer: the scores of a
// probe cue against a collection come from the relator (the cues' own sim
// without one) and then pass through the normer, when one is set.
#ifndef TARSEL_FEATURESPACE_VFS_RELATORSIMNORMERARRRELATOR_H_
#define TARSEL_FEATURESPACE_VFS_RELATORSIMNORMERARRRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_arrrelator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"

class vfs_RelatorSimNormerArrRelator : public evc_ArrRelator {
 public:
  vfs_RelatorSimNormerArrRelator() = default;
  vfs_RelatorSimNormerArrRelator(const vfs_RelatorSimNormerArrRelator& objectA) : ert_RefCounted(), evc_ArrRelator() { operator=(objectA); }
  ~vfs_RelatorSimNormerArrRelator() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The array relator's part, the version 1.00, then "relator =    " and
  // "sim normer = ". Reading refuses a relator that is no evc_Relator and
  // a sim normer that is no normer, and leaves this one.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_ArrRelator& operator=(const evc_ArrRelator& relatorA) override;
  void sim(const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA,
           ebs_FloatArr& simArrA) const override;
  using evc_ArrRelator::operator=;

  // Clones both references; members of the wrong class throw and leave
  // this one.
  virtual vfs_RelatorSimNormerArrRelator& operator=(
      const vfs_RelatorSimNormerArrRelator& relatorA);

  // The record "vfs_RelatorSimNormerArrRelator" (0x41301a).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef relatorE;
  ebs_ObjectRef simNormerE;
};

#endif  // TARSEL_FEATURESPACE_VFS_RELATORSIMNORMERARRRELATOR_H_
