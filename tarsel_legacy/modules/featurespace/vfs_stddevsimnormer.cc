/*
 * Divides scores by their standard deviation and multiplies them by a stored factor, without
 * moving their mean to zero. The sums are gathered in one pass and the scaling is left to
 * vfs_scaleScores.
 */
#include "tarsel_legacy/modules/featurespace/vfs_stddevsimnormer.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vfs_StdDevSimNormer::staticClassId() { return vfs_classIdArr[0x17]; }

ebs_Object& vfs_StdDevSimNormer::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_StdDevSimNormer>(
      objectA, "ebs_Object& vfs_StdDevSimNormer::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vfs_SimNormer& vfs_StdDevSimNormer::operator=(const vfs_SimNormer& normerA) {
  operator=(static_cast<const ebs_Object&>(normerA));
  return *this;
}

vfs_StdDevSimNormer& vfs_StdDevSimNormer::operator=(const vfs_StdDevSimNormer& normerA) {
  factorE = normerA.factorE;
  return *this;
}

esm_OutStream& vfs_StdDevSimNormer::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "factor = ", factorE);
  return outA;
}

esm_InStream& vfs_StdDevSimNormer::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, 100);
  evc_readField(inA, "factor =", factorE);
  return inA;
}

void vfs_StdDevSimNormer::norm(ebs_FloatArr& simArrA) const {
  const int32 nL = simArrA.sizeE;
  // Without scores the divisions by nL below would be 0 / 0.
  if (nL == 0) return;
  long double sumL = 0.0L;
  long double squaresL = 0.0L;
  for (int32 i = 0; i < nL; ++i) {
    sumL += simArrA.dataE[i];
    // Widened before multiplying, so the square is not rounded to float.
    squaresL += static_cast<long double>(simArrA.dataE[i]) * simArrA.dataE[i];
  }
  const long double meanL = sumL / nL;
  const long double varianceL = squaresL / nL - meanL * meanL;
  // Rounding can push the variance of equal scores slightly below zero, where the root would be
  // NaN; it then counts as 0 and the scores keep their values.
  const long double deviationL = varianceL > 0.0L ? std::sqrt(varianceL) : 0.0L;
  vfs_scaleScores(simArrA, deviationL > 0.0L ? factorE / deviationL : 1.0L);
}
