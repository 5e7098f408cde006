#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap3d.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfcore.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmapform.h"

namespace {

constexpr int32 rbfMap3DVersion = 101;

}  // namespace

const ebs_ClassId& ege_RBFMap3D::staticClassId() { return ege_classIdArr[0x0b]; }

ege_RBFMap3D::ege_RBFMap3D() { altE.setIdentity(); }

ebs_Object& ege_RBFMap3D::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ege_RBFMap3D>(
      objectA, "ebs_Object& ege_RBFMap3D::operator=( const ebs_Object& objectA ): "));
  return *this;
}

ege_RBFMap3D& ege_RBFMap3D::operator=(const ege_RBFMap3D& mapA) {
  if (&mapA == this) return *this;
  srcClusterE = mapA.srcClusterE;
  dstClusterE = mapA.dstClusterE;
  typeE = mapA.typeE;
  altTypeE = mapA.altTypeE;
  sigmaE = mapA.sigmaE;
  fittedE = false;
  init();
  return *this;
}

bool ege_RBFMap3D::operator==(const ebs_Object& objectA) const {
  const ege_RBFMap3D* mapL = ebs_sameClass(objectA, *this);
  return mapL != nullptr && mapL->typeE == typeE && mapL->altTypeE == altTypeE &&
         mapL->sigmaE == sigmaE && srcClusterE.operator==(mapL->srcClusterE) &&
         dstClusterE.operator==(mapL->dstClusterE);
}

esm_OutStream& ege_RBFMap3D::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ege_writeRBFMapForm(outA, "ege_RBFMap3D version", rbfMap3DVersion, srcClusterE, dstClusterE,
                      typeE, altTypeE, sigmaE);
  return outA;
}

esm_InStream& ege_RBFMap3D::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  fittedE = false;
  xCoeffsE.free();
  yCoeffsE.free();
  zCoeffsE.free();
  ege_readRBFMapForm(inA, "ege_RBFMap3D version", rbfMap3DVersion, staticClassId(), srcClusterE,
                     dstClusterE, typeE, altTypeE, sigmaE);
  return inA;
}

void ege_RBFMap3D::free() {
  srcClusterE.free();
  dstClusterE.free();
  xCoeffsE.free();
  yCoeffsE.free();
  zCoeffsE.free();
}

void ege_RBFMap3D::init() const {
  const int32 nL = srcClusterE.sizeE;
  if (dstClusterE.sizeE != nL) {
    throw ert_Error(
        "void ege_RBFMap3D::init() const: source and destination clusters have incompatible "
        "size '%d' '%d'",
        nL, dstClusterE.sizeE);
  }
  altE = srcClusterE.alt(dstClusterE, altTypeE);
  if (nL <= 3 || typeE == ege_RBF_IDENTITY) {
    fittedE = true;
    return;
  }
  ets_FloatMat kernelL;
  ege_rbfKernelMatrix(srcClusterE, typeE, sigmaE, sqrSigmaArrE, kernelL);
  ebs_FloatArr* const coeffsL[3] = {&xCoeffsE, &yCoeffsE, &zCoeffsE};
  ege_rbfWeights<3>(kernelL, srcClusterE, dstClusterE, altE, coeffsL);
  fittedE = true;
}

const ets_VectorMap3D& ege_RBFMap3D::map(const ets_Float3DVec& inA, ets_Float3DVec& outA) const {
  if (!fittedE) init();
  const ets_Float3DVec inL = inA;
  ets_Float3DVec outL = altE * inL;
  if (srcClusterE.sizeE > 3) {
    if (!ege_rbfDefined(typeE)) {
      throw ert_Error("ege_RBFMap3D::map: undefined radial basis function type %d",
                      static_cast<int32>(typeE));
    }
    if (typeE != ege_RBF_IDENTITY) {
      const ebs_FloatArr* const coeffsL[3] = {&xCoeffsE, &yCoeffsE, &zCoeffsE};
      ege_rbfAddKernels<3>(srcClusterE, typeE, sigmaE, sqrSigmaArrE, coeffsL, inL, outL);
    }
  }
  outA = outL;
  return *this;
}
