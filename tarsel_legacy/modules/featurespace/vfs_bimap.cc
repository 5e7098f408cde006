/*
 * Blends the outputs of two vector maps by a weight computed from the same input. Members are held
 * as generic references, so their classes are checked at two moments: the pre maps on assignment
 * and reading, the scalar map, Q and R when map() runs. map() works in steps that share one work
 * vector, first for the weight and then for R's output, and their order matters.
 */
#include "tarsel_legacy/modules/featurespace/vfs_bimap.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

namespace {

// Pre maps of the right class; the scalar map and maps Q and R, missing
// or of another class, are reported on use.
void biMapCheck(const vfs_BiMap& mapA, const char* signatureA) {
  // The false lets an empty reference through, as both pre maps are optional.
  vfs_checkRef(mapA.weightPreMapE, ets_VectorMap::staticClassId(), false, signatureA,
               "weight pre map");
  vfs_checkRef(mapA.mainPreMapE, ets_VectorMap::staticClassId(), false, signatureA, "main pre map");
}

}  // namespace

const ebs_ClassId& vfs_BiMap::staticClassId() { return vfs_classIdArr[0x09]; }

ebs_Object& vfs_BiMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_BiMap>(
      objectA, "ebs_Object& vfs_BiMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_VectorMap& vfs_BiMap::operator=(const ets_VectorMap& mapA) {
  // The cast selects the overload for ebs_Object, which checks the class before the members are
  // assigned.
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfs_BiMap& vfs_BiMap::operator=(const vfs_BiMap& mapA) {
  if (&mapA == this) return *this;
  biMapCheck(mapA, "vfs_BiMap& vfs_BiMap::operator=( const vfs_BiMap& mapA )");
  scalarMapE = mapA.scalarMapE;
  mapQE = mapA.mapQE;
  mapRE = mapA.mapRE;
  weightPreMapE = mapA.weightPreMapE;
  mainPreMapE = mapA.mainPreMapE;
  return *this;
}

esm_OutStream& vfs_BiMap::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "scalar map = ", scalarMapE);
  evc_writeField(outA, "map Q =      ", mapQE);
  evc_writeField(outA, "map R =      ", mapRE);
  evc_writeField(outA, "weight pre map = ", weightPreMapE);
  evc_writeField(outA, "main pre map =   ", mainPreMapE);
  return outA;
}

esm_InStream& vfs_BiMap::read(esm_InStream& inA) {
  vfs_BiMap readL;
  readL = *this;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "scalar map =", readL.scalarMapE);
  evc_readField(inA, "map Q =", readL.mapQE);
  evc_readField(inA, "map R =", readL.mapRE);
  evc_readField(inA, "weight pre map =", readL.weightPreMapE);
  evc_readField(inA, "main pre map =", readL.mainPreMapE);
  // Checked here as well as in the assignment below, so that the error names read(). Everything
  // goes into readL first, so a failure part way leaves this map untouched.
  biMapCheck(readL, "esm_InStream& vfs_BiMap::read( esm_InStream& inA )");
  operator=(readL);
  return inA;
}

// The pre maps stay set. map() throws for the missing scalar map until the three cleared members
// are filled again.
void vfs_BiMap::free() {
  scalarMapE.clear();
  mapQE.clear();
  mapRE.clear();
}

const ets_VectorMap& vfs_BiMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  // The steps below need separate input and output vectors: without a main pre map, Q fills
  // outVecA before R reads inVecA.
  if (vfs_mapInPlace(*this, inVecA, outVecA)) return *this;
  constexpr const char* signatureL =
      "const ets_VectorMap& vfs_BiMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) const";
  const ets_ScalarMap* scalarL = vfs_as<ets_ScalarMap>(scalarMapE);
  if (scalarL == nullptr) throw ert_Error("%s:\nMissing or incorrect scalar map", signatureL);
  const ets_VectorMap* mapQL = vfs_as<ets_VectorMap>(mapQE);
  if (mapQL == nullptr) throw ert_Error("%s:\nMissing or incorrect vector map 1", signatureL);
  const ets_VectorMap* mapRL = vfs_as<ets_VectorMap>(mapRE);
  if (mapRL == nullptr) throw ert_Error("%s:\nMissing or incorrect vector map 2", signatureL);
  float weightL;
  if (const ets_VectorMap* weightPreL = vfs_as<ets_VectorMap>(weightPreMapE)) {
    // The work vector is free again once the weight is known. As map() writes this member although
    // const, calls on one object must not overlap.
    weightPreL->map(inVecA, workVecE);
    weightL = scalarL->map(workVecE);
  } else {
    weightL = scalarL->map(inVecA);
  }
  // A vector of its own, since R writes workVecE while reading its input; sharing the two would
  // overwrite that input.
  ets_FloatVec preL;
  const ets_FloatVec* inputL = &inVecA;
  if (const ets_VectorMap* mainPreL = vfs_as<ets_VectorMap>(mainPreMapE)) {
    mainPreL->map(inVecA, preL);
    inputL = &preL;
  }
  mapQL->map(*inputL, outVecA);
  // The weight is not clamped. With weight 0.25, a Q value of 4 and an R value of 8 give 1 + 6 =
  // 7; a weight of 1.5 extrapolates to 1.5 Q − 0.5 R.
  outVecA *= weightL;
  mapRL->map(*inputL, workVecE);
  workVecE *= 1.0f - weightL;
  outVecA += workVecE;
  return *this;
}
