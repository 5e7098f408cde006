/*
 * Forwards the plane map's work to the shared fit object and decides when that fit is out of date.
 * Assignment, reading and the setters clear the fitted flag; alt() and map() call init() when they
 * find it cleared, so several changes in a row cost one fit. The fit is mutable, so these const
 * calls can write to the object.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// Appears as 1.01 in the text form; read() hands over the same number to check the stream's
// version.
constexpr int32 rbfMap2DVersion = 101;

}  // namespace

const ebs_ClassId& ege_RBFMap2D::staticClassId() { return ege_classIdArr[0x0e]; }

ebs_Object& ege_RBFMap2D::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ege_RBFMap2D>(
      objectA, "ebs_Object& ege_RBFMap2D::operator=( const ebs_Object& objectA ): "));
  return *this;
}

ege_RBFMap2D& ege_RBFMap2D::operator=(const ege_RBFMap2D& mapA) {
  // Assigning a map to itself must not clear the flag, or a finished fit would be redone.
  if (&mapA != this) fitE.assign(mapA.fitE);
  return *this;
}

bool ege_RBFMap2D::operator==(const ebs_Object& objectA) const {
  const ege_RBFMap2D* mapL = ebs_sameClass(objectA, *this);
  return mapL != nullptr && fitE.sameSettings(mapL->fitE);
}

esm_OutStream& ege_RBFMap2D::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  fitE.write(outA, "ege_RBFMap2D version", rbfMap2DVersion);
  return outA;
}

esm_InStream& ege_RBFMap2D::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  fitE.read(inA, "ege_RBFMap2D version", rbfMap2DVersion, staticClassId());
  return inA;
}

void ege_RBFMap2D::free() {
  fitE.srcClusterE.free();
  fitE.dstClusterE.free();
  fitE.freeWeights();
}

void ege_RBFMap2D::setSrcCluster(const ege_Cluster2D& clusterA, bool forceA) {
  if (!forceA && fitE.srcClusterE.operator==(clusterA)) return;
  // The weights of the old cluster stay in place until the next fit replaces them, so the flag
  // alone marks them as stale.
  fitE.fittedE = false;
  fitE.srcClusterE = clusterA;
}

void ege_RBFMap2D::setDstCluster(const ege_Cluster2D& clusterA, bool forceA) {
  if (!forceA && fitE.dstClusterE.operator==(clusterA)) return;
  fitE.fittedE = false;
  fitE.dstClusterE = clusterA;
}

void ege_RBFMap2D::setType(ege_RBFType typeA) {
  if (typeA == fitE.typeE) return;
  fitE.fittedE = false;
  fitE.typeE = typeA;
}

void ege_RBFMap2D::setAltType(ets_AltType altTypeA) {
  if (altTypeA == fitE.altTypeE) return;
  fitE.fittedE = false;
  fitE.altTypeE = altTypeA;
}

void ege_RBFMap2D::init() const { fitE.fit("ege_RBFMap2D"); }

const ets_Float2DAlt& ege_RBFMap2D::alt() const {
  if (!fitE.fittedE) init();
  return fitE.altE;
}

const ets_VectorMap2D& ege_RBFMap2D::map(const ets_Float2DVec& inA, ets_Float2DVec& outA) const {
  if (!fitE.fittedE) init();
  // image() builds its result in a vector of its own, which is why outA may be inA.
  outA = fitE.image(inA, "ege_RBFMap2D::project: undefined radial basis function type %d");
  return *this;
}
