// Scales the mean absolute score to factor; all-zero scores stay.
#ifndef TARSEL_FEATURESPACE_VFS_L1SIMNORMER_H_
#define TARSEL_FEATURESPACE_VFS_L1SIMNORMER_H_

#include "tarsel_legacy/modules/featurespace/vfs_simnormer.h"

class vfs_L1SimNormer : public vfs_SimNormer {
 public:
  vfs_L1SimNormer() = default;
  vfs_L1SimNormer(const vfs_L1SimNormer& objectA) : ert_RefCounted(), vfs_SimNormer() { operator=(objectA); }
  ~vfs_L1SimNormer() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "factor = " and the float.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  vfs_SimNormer& operator=(const vfs_SimNormer& normerA) override;
  void norm(ebs_FloatArr& simArrA) const override;
  using vfs_SimNormer::operator=;

  // Copies factor.
  virtual vfs_L1SimNormer& operator=(const vfs_L1SimNormer& normerA);

  // The record "vfs_L1SimNormer" (0x413013).
  static const ebs_ClassId& staticClassId();

  float factorE = 0.25f;
};

#endif  // TARSEL_FEATURESPACE_VFS_L1SIMNORMER_H_
