// Shifts the scores by their mean: x becomes (x + 1 − m) · 0.5, m the
// array's mean (an empty array reports and changes nothing).
#ifndef TARSEL_FEATURESPACE_VFS_AVGSIMNORMER_H_
#define TARSEL_FEATURESPACE_VFS_AVGSIMNORMER_H_

#include "tarsel_legacy/modules/featurespace/vfs_simnormer.h"

class vfs_AvgSimNormer : public vfs_SimNormer {
 public:
  vfs_AvgSimNormer() = default;
  vfs_AvgSimNormer(const vfs_AvgSimNormer& objectA) : ert_RefCounted(), vfs_SimNormer() { operator=(objectA); }
  ~vfs_AvgSimNormer() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00 alone.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  vfs_SimNormer& operator=(const vfs_SimNormer& normerA) override;
  void norm(ebs_FloatArr& simArrA) const override;
  using vfs_SimNormer::operator=;

  virtual vfs_AvgSimNormer& operator=(const vfs_AvgSimNormer&) { return *this; }

  // The record "vfs_AvgSimNormer" (0x413012).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_FEATURESPACE_VFS_AVGSIMNORMER_H_
