/*
 * Forwards the space map's work to the shared fit object. Assignment fits at once, so clusters of
 * different sizes throw from the assignment itself, while reading only clears the fitted flag and
 * leaves the fit to the first map() call.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap3d.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 rbfMap3DVersion = 101;

}  // namespace

const ebs_ClassId& ege_RBFMap3D::staticClassId() { return ege_classIdArr[0x0b]; }

ebs_Object& ege_RBFMap3D::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ege_RBFMap3D>(
      objectA, "ebs_Object& ege_RBFMap3D::operator=( const ebs_Object& objectA ): "));
  return *this;
}

ege_RBFMap3D& ege_RBFMap3D::operator=(const ege_RBFMap3D& mapA) {
  // Returning here also skips the fit, so a map that was only read stays unfitted.
  if (&mapA == this) return *this;
  fitE.assign(mapA.fitE);
  // assign() leaves the previous affine part in place, and alt() of this class returns it without
  // fitting, so the fit has to happen here.
  init();
  return *this;
}

bool ege_RBFMap3D::operator==(const ebs_Object& objectA) const {
  const ege_RBFMap3D* mapL = ebs_sameClass(objectA, *this);
  return mapL != nullptr && fitE.sameSettings(mapL->fitE);
}

esm_OutStream& ege_RBFMap3D::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  fitE.write(outA, "ege_RBFMap3D version", rbfMap3DVersion);
  return outA;
}

esm_InStream& ege_RBFMap3D::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  fitE.read(inA, "ege_RBFMap3D version", rbfMap3DVersion, staticClassId());
  return inA;
}

void ege_RBFMap3D::free() {
  fitE.srcClusterE.free();
  fitE.dstClusterE.free();
  fitE.freeWeights();
}

void ege_RBFMap3D::init() const { fitE.fit("ege_RBFMap3D"); }

const ets_VectorMap3D& ege_RBFMap3D::map(const ets_Float3DVec& inA, ets_Float3DVec& outA) const {
  if (!fitE.fittedE) init();
  outA = fitE.image(inA, "ege_RBFMap3D::map: undefined radial basis function type %d");
  return *this;
}
