// Scales the root mean square of the scores to factor; all-zero scores
// stay.
#ifndef TARSEL_FEATURESPACE_VFS_L2SIMNORMER_H_
#define TARSEL_FEATURESPACE_VFS_L2SIMNORMER_H_

#include "tarsel_legacy/modules/featurespace/vfs_simnormer.h"

class vfs_L2SimNormer : public vfs_SimNormer {
 public:
  vfs_L2SimNormer() = default;
  vfs_L2SimNormer(const vfs_L2SimNormer& objectA) : ert_RefCounted(), vfs_SimNormer() { operator=(objectA); }
  ~vfs_L2SimNormer() override = default;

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
  virtual vfs_L2SimNormer& operator=(const vfs_L2SimNormer& normerA);

  // The record "vfs_L2SimNormer" (0x413014).
  static const ebs_ClassId& staticClassId();

  float factorE = 0.25f;
};

#endif  // TARSEL_FEATURESPACE_VFS_L2SIMNORMER_H_
