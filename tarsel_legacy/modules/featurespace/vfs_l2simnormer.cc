/*
 * Rescales an array of scores in place so that their root mean square becomes factorE, the one
 * setting that is copied and stored.
 */
#include "tarsel_legacy/modules/featurespace/vfs_l2simnormer.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vfs_L2SimNormer::staticClassId() { return vfs_classIdArr[0x14]; }

ebs_Object& vfs_L2SimNormer::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_L2SimNormer>(
      objectA, "ebs_Object& vfs_L2SimNormer::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vfs_SimNormer& vfs_L2SimNormer::operator=(const vfs_SimNormer& normerA) {
  operator=(static_cast<const ebs_Object&>(normerA));
  return *this;
}

vfs_L2SimNormer& vfs_L2SimNormer::operator=(const vfs_L2SimNormer& normerA) {
  factorE = normerA.factorE;
  return *this;
}

esm_OutStream& vfs_L2SimNormer::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "factor = ", factorE);
  return outA;
}

esm_InStream& vfs_L2SimNormer::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, 100);
  evc_readField(inA, "factor =", factorE);
  return inA;
}

void vfs_L2SimNormer::norm(ebs_FloatArr& simArrA) const {
  long double sumL = 0.0L;
  for (int32 i = 0; i < simArrA.sizeE; ++i) {
    // The cast comes before the product, so the square is not formed in float, where large scores
    // could overflow and tiny ones vanish.
    sumL += static_cast<long double>(simArrA.dataE[i]) * simArrA.dataE[i];
  }
  // For scores 2 and -2 with factor 0.25 the sum is 8 and the multiplier sqrt(2 / 8) * 0.25 =
  // 0.125, giving 0.25 and -0.25. A zero sum is never divided by.
  if (sumL > 0.0L) vfs_scaleScores(simArrA, std::sqrt(simArrA.sizeE / sumL) * factorE);
}
