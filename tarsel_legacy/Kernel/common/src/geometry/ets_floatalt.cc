/*
 * Implements the dense affine map with its assignments, comparison, storage and the mapping
 * itself. Assignments through base class references end in the ebs_Object overload, which copies a
 * dense source and has sparse and compact ones write themselves into this map. The stored form is
 * the header, the version record, then matrix and vector, and write() and read() must keep to the
 * same order.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatalt.h"

#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_altform.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_sparsealt.h"

namespace {
constexpr int32 floatAltVersionE = 100;
}  // namespace

const ebs_ClassId& ets_FloatAlt::staticClassId() { return ets_classIdArr[0x1B]; }

ebs_Object& ets_FloatAlt::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<ets_FloatAlt, ets_SparseAlt, ets_CompactAlt>(
      objectA, "ebs_Object& ets_FloatAlt::operator=( const ebs_Object& objectA ) : ",
      staticClassId(), [this](const auto& sourceA) {
        // Chosen at compile time for each source type, so the dense type needs no toFloatAlt();
        // its typed assignment does not lead back to this method.
        if constexpr (std::is_same_v<std::decay_t<decltype(sourceA)>, ets_FloatAlt>) {
          operator=(sourceA);
        } else {
          sourceA.toFloatAlt(*this);
        }
      });
  return *this;
}

bool ets_FloatAlt::operator==(const ebs_Object& objectA) const {
  if (!objectA.isA(staticClassId())) return false;
  const auto* otherL = dynamic_cast<const ets_FloatAlt*>(&objectA);
  return otherL != nullptr && matE == otherL->matE && vecE.isEqual(otherL->vecE);
}

ets_VectorMap& ets_FloatAlt::operator=(const ets_VectorMap& mapA) {
  // The cast selects the ebs_Object overload; without it the call would come back to this method.
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

ets_FloatAlt& ets_FloatAlt::operator=(const ets_FloatAlt& altA) {
  // Self-assignment returns early and leaves matE and vecE untouched.
  if (&altA == this) return *this;
  matE = altA.matE;
  vecE = altA.vecE;
  return *this;
}

esm_OutStream& ets_FloatAlt::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), floatAltVersionE, true);
  ets_writeAltParts(outA, matE, vecE);
  return outA;
}

esm_InStream& ets_FloatAlt::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), floatAltVersionE, true);
  ets_readAltParts(inA, matE, vecE);
  return inA;
}

void ets_FloatAlt::free() {
  matE.free();
  vecE.free();
}

const ets_VectorMap& ets_FloatAlt::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  outVecA = vecE + matE * inVecA;
  return *this;
}
