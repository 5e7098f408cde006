// Centres the best quarter of the scores at 0.5: x becomes (x + 1 − m) ·
// 0.5, m the mean of the n / 4 largest; fewer than four scores stay.
#ifndef TARSEL_FEATURESPACE_VFS_MAXQSIMNORMER_H_
#define TARSEL_FEATURESPACE_VFS_MAXQSIMNORMER_H_

#include "tarsel_legacy/modules/featurespace/vfs_simnormer.h"

class vfs_MaxQSimNormer : public vfs_SimNormer {
 public:
  vfs_MaxQSimNormer() = default;
  vfs_MaxQSimNormer(const vfs_MaxQSimNormer& objectA) : ert_RefCounted(), vfs_SimNormer() { operator=(objectA); }
  ~vfs_MaxQSimNormer() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00 alone.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  vfs_SimNormer& operator=(const vfs_SimNormer& normerA) override;
  void norm(ebs_FloatArr& simArrA) const override;
  using vfs_SimNormer::operator=;

  virtual vfs_MaxQSimNormer& operator=(const vfs_MaxQSimNormer&) { return *this; }

  // The record "vfs_MaxQSimNormer" (0x413016).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_FEATURESPACE_VFS_MAXQSIMNORMER_H_
