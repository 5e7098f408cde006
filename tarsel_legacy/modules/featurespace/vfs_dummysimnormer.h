// Leaves the scores as they are.
#ifndef TARSEL_FEATURESPACE_VFS_DUMMYSIMNORMER_H_
#define TARSEL_FEATURESPACE_VFS_DUMMYSIMNORMER_H_

#include "tarsel_legacy/modules/featurespace/vfs_simnormer.h"

// The do-nothing member of the score normers, with the full set of assignment, storage and
// class-id methods so that it can be stored and exchanged like the others. It adds no data, so
// copying and assigning transfer nothing.
class vfs_DummySimNormer : public vfs_SimNormer {
 public:
  vfs_DummySimNormer() = default;
  // The bases are default-constructed, so the copy does not take over the source's reference
  // count.
  vfs_DummySimNormer(const vfs_DummySimNormer& objectA) : ert_RefCounted(), vfs_SimNormer() { operator=(objectA); }
  ~vfs_DummySimNormer() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.00 alone.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  vfs_SimNormer& operator=(const vfs_SimNormer& normerA) override;
  void norm(ebs_FloatArr& simArrA) const override;
  using vfs_SimNormer::operator=;

  // Returning at once also makes self-assignment harmless without a test.
  virtual vfs_DummySimNormer& operator=(const vfs_DummySimNormer&) { return *this; }

  // The record "vfs_DummySimNormer" (0x413015).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_FEATURESPACE_VFS_DUMMYSIMNORMER_H_
