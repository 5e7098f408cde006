// Scales the standard deviation of the scores to factor (the mean is not
// subtracted); scores without spread stay.
#ifndef TARSEL_FEATURESPACE_VFS_STDDEVSIMNORMER_H_
#define TARSEL_FEATURESPACE_VFS_STDDEVSIMNORMER_H_

#include "tarsel_legacy/modules/featurespace/vfs_simnormer.h"

class vfs_StdDevSimNormer : public vfs_SimNormer {
 public:
  vfs_StdDevSimNormer() = default;
  vfs_StdDevSimNormer(const vfs_StdDevSimNormer& objectA) : ert_RefCounted(), vfs_SimNormer() { operator=(objectA); }
  ~vfs_StdDevSimNormer() override = default;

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
  virtual vfs_StdDevSimNormer& operator=(const vfs_StdDevSimNormer& normerA);

  // The record "vfs_StdDevSimNormer" (0x413017).
  static const ebs_ClassId& staticClassId();

  float factorE = 0.1f;
};

#endif  // TARSEL_FEATURESPACE_VFS_STDDEVSIMNORMER_H_
