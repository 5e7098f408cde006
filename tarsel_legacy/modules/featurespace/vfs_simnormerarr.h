// A chain of normers: each normer of the array in index order on the same
// scores. Every element must be a normer; empty elements are skipped.
#ifndef TARSEL_FEATURESPACE_VFS_SIMNORMERARR_H_
#define TARSEL_FEATURESPACE_VFS_SIMNORMERARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/modules/featurespace/vfs_simnormer.h"

class vfs_SimNormerArr : public vfs_SimNormer {
 public:
  vfs_SimNormerArr() = default;
  vfs_SimNormerArr(const vfs_SimNormerArr& objectA) : ert_RefCounted(), vfs_SimNormer() { operator=(objectA); }
  ~vfs_SimNormerArr() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "arr = " and the object array. Reading refuses
  // an element that is no normer and leaves the chain as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { arrE.free(); }

  vfs_SimNormer& operator=(const vfs_SimNormer& normerA) override;
  void norm(ebs_FloatArr& simArrA) const override;
  using vfs_SimNormer::operator=;

  // Copies (clones) the array; an element that is no normer throws and
  // leaves this chain.
  virtual vfs_SimNormerArr& operator=(const vfs_SimNormerArr& normerA);

  // The record "vfs_SimNormerArr" (0x413018).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr arrE;
};

#endif  // TARSEL_FEATURESPACE_VFS_SIMNORMERARR_H_
