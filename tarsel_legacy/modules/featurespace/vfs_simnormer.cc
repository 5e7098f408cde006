/*
 * Assignment from a general object is class-checked and then handed to the typed assignment, while
 * equality tests only family membership; two free helpers rescale arrays in place in long double.
 */
#include "tarsel_legacy/modules/featurespace/vfs_simnormer.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vfs_SimNormer::staticClassId() { return vfs_classIdArr[0x11]; }

ebs_Object& vfs_SimNormer::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_SimNormer>(
      objectA, "ebs_Object& vfs_SimNormer::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool vfs_SimNormer::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId());
}

// With a mean of 0.5, a score of 0.2 becomes (0.2 + 1 - 0.5) * 0.5 = 0.35.
void vfs_shiftScores(ebs_FloatArr& simArrA, long double meanA) {
  for (int32 i = 0; i < simArrA.sizeE; ++i) {
    simArrA.dataE[i] = static_cast<float>((simArrA.dataE[i] + 1.0L - meanA) * 0.5L);
  }
}

void vfs_scaleScores(ebs_FloatArr& simArrA, long double factorA) {
  for (int32 i = 0; i < simArrA.sizeE; ++i) {
    simArrA.dataE[i] = static_cast<float>(simArrA.dataE[i] * factorA);
  }
}
