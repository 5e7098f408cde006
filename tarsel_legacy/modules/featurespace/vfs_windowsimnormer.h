// Normalises only the scores inside [min sim, max sim) with another normer:
// they are mapped onto [0, 1), normalised there and mapped back; the other
// scores keep their values.
#ifndef TARSEL_FEATURESPACE_VFS_WINDOWSIMNORMER_H_
#define TARSEL_FEATURESPACE_VFS_WINDOWSIMNORMER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/featurespace/vfs_simnormer.h"

class vfs_WindowSimNormer : public vfs_SimNormer {
 public:
  vfs_WindowSimNormer() = default;
  vfs_WindowSimNormer(const vfs_WindowSimNormer& objectA) : ert_RefCounted(), vfs_SimNormer() { operator=(objectA); }
  ~vfs_WindowSimNormer() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00, then "min sim = ", "max sim = " and "sim normer = ".
  // Reading refuses a sim normer that is no normer and leaves this one.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  vfs_SimNormer& operator=(const vfs_SimNormer& normerA) override;
  // Nothing without a sim normer or a selected score.
  void norm(ebs_FloatArr& simArrA) const override;
  using vfs_SimNormer::operator=;

  // Copies the window and clones the normer; a sim normer that is no normer
  // throws and leaves this one.
  virtual vfs_WindowSimNormer& operator=(const vfs_WindowSimNormer& normerA);

  // The record "vfs_WindowSimNormer" (0x413019).
  static const ebs_ClassId& staticClassId();

  float minSimE = 0.0f;
  float maxSimE = 1.0f;
  ebs_ObjectRef simNormerE;
};

#endif  // TARSEL_FEATURESPACE_VFS_WINDOWSIMNORMER_H_
