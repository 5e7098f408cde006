// The base of the similarity normers: each rescales, in place, an array of
// similarity scores (typically one probe against a gallery) so that scores
// of different relators and galleries become comparable. Only membership
// in the family is compared; the base holds no data.
#ifndef TARSEL_FEATURESPACE_VFS_SIMNORMER_H_
#define TARSEL_FEATURESPACE_VFS_SIMNORMER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class vfs_SimNormer : public ebs_Object {
 public:
  vfs_SimNormer() = default;
  ~vfs_SimNormer() override = default;

  // Accepts normers and hands them to the typed assignment.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for every normer.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The family's own operations, in slot order; the base's assignment
  // copies nothing.
  virtual vfs_SimNormer& operator=(const vfs_SimNormer&) { return *this; }
  // Rescales the scores in place.
  virtual void norm(ebs_FloatArr& simArrA) const = 0;

  // The record "vfs_SimNormer" (0x413011).
  static const ebs_ClassId& staticClassId();
};

// Every score x becomes (x + 1 − m) · 0.5.
void vfs_shiftScores(ebs_FloatArr& simArrA, long double meanA);
// Every score multiplied by |factorA|.
void vfs_scaleScores(ebs_FloatArr& simArrA, long double factorA);

#endif  // TARSEL_FEATURESPACE_VFS_SIMNORMER_H_
