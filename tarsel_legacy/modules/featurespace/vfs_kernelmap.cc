/*
 * Mixes the outputs of several vector maps, each weighted by how a kernel relates the input to
 * that map's centre. map first computes the raw weights and one common scale factor, then runs the
 * maps one after another and adds or appends each scaled result to the output. Intermediate
 * results live in mutable members that are reused between calls, so two threads must not call map
 * on the same object at once. Assignment, read and map share one consistency check.
 */
#include "tarsel_legacy/modules/featurespace/vfs_kernelmap.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarrelation.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

namespace {

// No empty entries, members of the right classes, a kernel for the maps
// and a centre for each map.
void kernelMapCheck(const vfs_KernelMap& mapA, const char* signatureA) {
  vfs_checkArr(mapA.kernelArrE, ets_ScalarRelation::staticClassId(), true, signatureA, "kernel arr");
  vfs_checkArr(mapA.mapArrE, ets_VectorMap::staticClassId(), true, signatureA, "map arr");
  if (mapA.mapArrE.size() > 0 && mapA.kernelArrE.size() == 0) {
    throw ert_Error("%s:\nkernel arr empty for %i maps", signatureA, mapA.mapArrE.size());
  }
  // Surplus centres are accepted and stay unused, as map only goes through the entries of mapArrE.
  if (mapA.vecArrE.size() < mapA.mapArrE.size()) {
    throw ert_Error("%s:\nvec arr has %i centres for %i maps", signatureA, mapA.vecArrE.size(),
                    mapA.mapArrE.size());
  }
  // These three are optional: without a pre map the input is used as it is, without a fixed map
  // that part is left out.
  vfs_checkRef(mapA.mainPreMapE, ets_VectorMap::staticClassId(), false, signatureA, "main pre map");
  vfs_checkRef(mapA.weightPreMapE, ets_VectorMap::staticClassId(), false, signatureA,
               "weight pre map");
  vfs_checkRef(mapA.fixedMapE, ets_VectorMap::staticClassId(), false, signatureA, "fixed map");
}

}  // namespace

const ebs_ClassId& vfs_KernelMap::staticClassId() { return vfs_classIdArr[0x04]; }

ebs_Object& vfs_KernelMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_KernelMap>(
      objectA, "ebs_Object& vfs_KernelMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_VectorMap& vfs_KernelMap::operator=(const ets_VectorMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfs_KernelMap& vfs_KernelMap::operator=(const vfs_KernelMap& mapA) {
  if (&mapA == this) return *this;
  // Checked before the first field changes, so a refused source leaves this map whole.
  kernelMapCheck(mapA, "vfs_KernelMap& vfs_KernelMap::operator=( const vfs_KernelMap& mapA )");
  vecArrE = mapA.vecArrE;
  kernelArrE = mapA.kernelArrE;
  mapArrE = mapA.mapArrE;
  sphericE = mapA.sphericE;
  additiveE = mapA.additiveE;
  mainPreMapE = mapA.mainPreMapE;
  weightPreMapE = mapA.weightPreMapE;
  fixedMapE = mapA.fixedMapE;
  fixedWeightE = mapA.fixedWeightE;
  bypassWeightE = mapA.bypassWeightE;
  return *this;
}

esm_OutStream& vfs_KernelMap::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "vec arr =    ", vecArrE);
  evc_writeField(outA, "kernel arr = ", kernelArrE);
  evc_writeField(outA, "map arr = ", mapArrE);
  evc_writeField(outA, "spheric = ", sphericE);
  evc_writeField(outA, "additive = ", additiveE);
  evc_writeField(outA, "main pre map =   ", mainPreMapE);
  evc_writeField(outA, "weight pre map = ", weightPreMapE);
  evc_writeField(outA, "fixed map =      ", fixedMapE);
  evc_writeField(outA, "fixed weight =   ", fixedWeightE);
  evc_writeField(outA, "bypass weight = ", bypassWeightE);
  return outA;
}

esm_InStream& vfs_KernelMap::read(esm_InStream& inA) {
  vfs_KernelMap readL;
  readL = *this;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "vec arr =", readL.vecArrE);
  evc_readField(inA, "kernel arr =", readL.kernelArrE);
  evc_readField(inA, "map arr =", readL.mapArrE);
  evc_readField(inA, "spheric =", readL.sphericE);
  evc_readField(inA, "additive =", readL.additiveE);
  evc_readField(inA, "main pre map =", readL.mainPreMapE);
  evc_readField(inA, "weight pre map =", readL.weightPreMapE);
  evc_readField(inA, "fixed map =", readL.fixedMapE);
  evc_readField(inA, "fixed weight =", readL.fixedWeightE);
  evc_readField(inA, "bypass weight =", readL.bypassWeightE);
  kernelMapCheck(readL, "esm_InStream& vfs_KernelMap::read( esm_InStream& inA )");
  operator=(readL);
  return inA;
}

// Empties the three arrays only; flags, pre maps, fixed map and weights stay, so a later map call
// still yields the fixed and bypass parts.
void vfs_KernelMap::free() {
  vecArrE.free();
  kernelArrE.free();
  mapArrE.free();
}

const ets_VectorMap& vfs_KernelMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  // Deals with input and output being one vector. The code below could not: it writes outVecA
  // while mainL may still point at inVecA.
  if (vfs_mapInPlace(*this, inVecA, outVecA)) return *this;
  constexpr const char* signatureL =
      "const ets_VectorMap& vfs_KernelMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) "
      "const";
  // The fields are public and may have changed since the last assignment; the indexing below
  // relies on these rules.
  kernelMapCheck(*this, signatureL);
  const int32 nL = mapArrE.size();
  const int32 kernelsL = kernelArrE.size();
  weightArrE.size(nL);
  const ets_FloatVec* weightInL = &inVecA;
  if (const ets_VectorMap* weightPreL = vfs_as<ets_VectorMap>(weightPreMapE)) {
    weightPreL->map(inVecA, weightInVecE);
    weightInL = &weightInVecE;
  }
  long double totalL = 0.0L;
  for (int32 i = 0; i < nL; ++i) {
    // With one kernel and two maps, i = 1 takes kernel 0. The index cannot become −1, because the
    // check refuses maps without a kernel.
    const auto* kernelL = vfs_as<ets_ScalarRelation>(kernelArrE, i < kernelsL ? i : kernelsL - 1);
    weightArrE.dataE[i] = kernelL->relation(*weightInL, vecArrE[i]);
    totalL += weightArrE.dataE[i];
  }
  const ets_VectorMap* fixedL = vfs_as<ets_VectorMap>(fixedMapE);
  // The fixed weight counts only when there is a fixed map; its default of 1 would otherwise
  // shrink the other parts.
  if (fixedL != nullptr) totalL += fixedWeightE;
  const long double sumL = totalL + bypassWeightE;
  // Raw weights 1 and 0.135 sum to 1.135, which gives a factor of 0.881 and shares of 0.881 and
  // 0.119. A sum of 0 gives the factor 0, so the output keeps its size but holds zeros.
  const float normL = sumL > 0.0L ? static_cast<float>(1.0L / sumL) : 0.0f;
  const ets_FloatVec* mainL = &inVecA;
  if (const ets_VectorMap* mainPreL = vfs_as<ets_VectorMap>(mainPreMapE)) {
    mainPreL->map(inVecA, mainVecE);
    mainL = &mainVecE;
  }
  // Only an estimate, since a map may change the size: a main input of 2 elements with two maps
  // and a bypass reserves 2 · 3 = 6. The product is formed in int64 so that it cannot overflow.
  const int32 partsL = nL + (fixedL != nullptr ? 1 : 0) + (bypassWeightE > 0.0f ? 1 : 0);
  // Concatenated parts get their room in one allocation (a size beyond
  // int32 grows as needed instead).
  const int64 reserveL = additiveE ? mainL->sizeE : static_cast<int64>(mainL->sizeE) * partsL;
  vfs_prepare(outVecA, reserveL <= INT32_MAX ? static_cast<int32>(reserveL) : 0);
  bool firstL = true;
  // One part: copied or added (additive) or appended, scaled by |factorA|.
  auto addPartL = [&](const ets_FloatVec& partA, float factorA) {
    // The first part sets the size that later additive parts must match. A flag marks it rather
    // than an empty output, as the first part may itself be empty.
    if (additiveE && !firstL) {
      if (partA.sizeE != outVecA.sizeE) {
        throw ert_Error("%s:\nsizes %i and %i differ", signatureL, outVecA.sizeE, partA.sizeE);
      }
      for (int32 j = 0; j < partA.sizeE; ++j) outVecA.dataE[j] += factorA * partA.dataE[j];
    } else {
      vfs_append(outVecA, partA, factorA);
    }
    firstL = false;
  };
  for (int32 i = 0; i < nL; ++i) {
    vfs_as<ets_VectorMap>(mapArrE, i)->map(*mainL, workVecE);
    // Normalised before weighting, so that the weight alone sets the part's length: (6, 5) becomes
    // (0.768, 0.640). workVecE is used up by addPartL before the next map overwrites it.
    if (sphericE) workVecE.normalize();
    addPartL(workVecE, weightArrE.dataE[i] * normL);
  }
  if (fixedL != nullptr) {
    fixedL->map(*mainL, workVecE);
    if (sphericE) workVecE.normalize();
    addPartL(workVecE, fixedWeightE * normL);
  }
  // The bypass part is the main input after its pre map, not the raw input; it comes last when
  // concatenated.
  if (bypassWeightE > 0.0f) addPartL(*mainL, bypassWeightE * normL);
  if (sphericE) outVecA.normalize();
  return *this;
}
