/*
 * Applies an affine map by running the input through a sparse matrix and adding a vector.
 * Assignments from other objects end in the typed copy or in a conversion from the dense map, and
 * toFloatAlt() goes the opposite way. write() and read() must keep the same order: object header,
 * version, then matrix and vector.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_sparsealt.h"

#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_altform.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatalt.h"

namespace {
constexpr int32 sparseAltVersionE = 100;
}  // namespace

const ebs_ClassId& ets_SparseAlt::staticClassId() { return ets_classIdArr[0x25]; }

ebs_Object& ets_SparseAlt::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<ets_SparseAlt, ets_FloatAlt>(
      objectA, "ebs_Object& ets_SparseAlt::operator=( const ebs_Object& objectA ) : ",
      staticClassId(), [this](const auto& sourceA) {
        // The lambda is instantiated for both source types, so the choice must be made at compile
        // time: fromDense() takes a dense matrix only.
        if constexpr (std::is_same_v<std::decay_t<decltype(sourceA)>, ets_SparseAlt>) {
          operator=(sourceA);
        } else {
          matE.fromDense(sourceA.matE);
          vecE = sourceA.vecE;
        }
      });
  return *this;
}

ets_VectorMap& ets_SparseAlt::operator=(const ets_VectorMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

ets_SparseAlt& ets_SparseAlt::operator=(const ets_SparseAlt& altA) {
  if (&altA == this) return *this;
  matE = altA.matE;
  vecE = altA.vecE;
  return *this;
}

esm_OutStream& ets_SparseAlt::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), sparseAltVersionE, true);
  ets_writeAltParts(outA, matE, vecE);
  return outA;
}

esm_InStream& ets_SparseAlt::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), sparseAltVersionE, true);
  ets_readAltParts(inA, matE, vecE);
  return inA;
}

void ets_SparseAlt::free() {
  vecE.free();
  matE.free();
}

const ets_VectorMap& ets_SparseAlt::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  // The sum is formed before outVecA is assigned, so an input of the wrong size throws in
  // matE.map() and leaves outVecA unchanged.
  outVecA = vecE + matE.map(inVecA);
  return *this;
}

void ets_SparseAlt::toFloatAlt(ets_FloatAlt& altA) const {
  altA.vecE = vecE;
  // Values trimmed when the sparse rows were stored come back as 0.
  matE.toDense(altA.matE);
}
