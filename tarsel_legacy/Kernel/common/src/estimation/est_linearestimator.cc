/*
 * Gives the linear estimators a common base whose stored form is the base object's form followed
 * by a version line. Reading takes the two parts in the order in which writing puts them out.
 */
#include "tarsel_legacy/Kernel/common/src/estimation/est_linearestimator.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"

namespace {
constexpr int32 linearEstimatorVersionE = 100;
}  // namespace

const ebs_ClassId& est_LinearEstimator::staticClassId() { return est_classIdArr[0x06]; }

ebs_Object& est_LinearEstimator::operator=(const ebs_Object& objectA) {
  // Called only for its class check; the returned reference is not needed, as this class adds no
  // members to copy.
  ebs_assignable<est_LinearEstimator>(
      objectA, "ebs_Object& est_LinearEstimator::operator=( const ebs_Object& objectA ): ");
  ebs_Object::operator=(objectA);
  return *this;
}

bool est_LinearEstimator::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId()) && ebs_Object::operator==(objectA);
}

esm_OutStream& est_LinearEstimator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_writeVersionLine(outA, staticClassId(), linearEstimatorVersionE);
  return outA;
}

esm_InStream& est_LinearEstimator::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_readVersionLine(inA, staticClassId(), linearEstimatorVersionE);
  return inA;
}
