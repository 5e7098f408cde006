// A relator that compares two cues through their vector relation and a
// scalar map: (map(relation) + 1) / 2, or the sum of the relation's
// elements without a map. The relation goes into a work vector of the
// relator, so one relator serves one thread at a time.
#ifndef TARSEL_FEATURESPACE_VFS_SCALARMAPRELATOR_H_
#define TARSEL_FEATURESPACE_VFS_SCALARMAPRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

class vfs_ScalarMapRelator : public evc_Relator {
 public:
  vfs_ScalarMapRelator() = default;
  vfs_ScalarMapRelator(const vfs_ScalarMapRelator& objectA) : ert_RefCounted(), evc_Relator() { operator=(objectA); }
  ~vfs_ScalarMapRelator() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "scalar map = ". Reading refuses a scalar map
  // of another class and leaves the relator as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // A cue without a vector relation throws its own error.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  using evc_Relator::operator=;
  using evc_Relator::sim;

  // Clones the scalar map; the work vector stays.
  virtual vfs_ScalarMapRelator& operator=(const vfs_ScalarMapRelator& relatorA);

  // The record "vfs_ScalarMapRelator" (0x41300e).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef scalarMapE;
  mutable ets_FloatVec workVecE;
};

#endif  // TARSEL_FEATURESPACE_VFS_SCALARMAPRELATOR_H_
