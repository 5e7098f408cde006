/*
 * Scales vectors to unit length as a stateless map, whose assignments check only the class and
 * whose stored form is the object header and a version.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_normalizer.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"

namespace {
constexpr int32 normalizerVersionE = 100;
}  // namespace

const ebs_ClassId& ets_Normalizer::staticClassId() { return ets_classIdArr[0x2A]; }

ebs_Object& ets_Normalizer::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ets_Normalizer>(
      objectA, "ebs_Object& ets_Normalizer::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_VectorMap& ets_Normalizer::operator=(const ets_VectorMap& mapA) {
  // The cast selects the ebs_Object overload, which checks the class; without it this method would
  // call itself.
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

esm_OutStream& ets_Normalizer::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), normalizerVersionE, true);
  return outA;
}

esm_InStream& ets_Normalizer::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), normalizerVersionE, true);
  return inA;
}

const ets_VectorMap& ets_Normalizer::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  // The copy comes first because normalize() works in place and inVecA is const.
  outVecA = inVecA;
  outVecA.normalize();
  return *this;
}
