#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfcore.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmapform.h"

namespace {

constexpr int32 rbfMap2DVersion = 101;

}  // namespace

const ebs_ClassId& ege_RBFMap2D::staticClassId() { return ege_classIdArr[0x0e]; }

ege_RBFMap2D::ege_RBFMap2D() { altE.setIdentity(); }

ebs_Object& ege_RBFMap2D::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ege_RBFMap2D>(
      objectA, "ebs_Object& ege_RBFMap2D::operator=( const ebs_Object& objectA ): "));
  return *this;
}

ege_RBFMap2D& ege_RBFMap2D::operator=(const ege_RBFMap2D& mapA) {
  if (&mapA == this) return *this;
  srcClusterE = mapA.srcClusterE;
  dstClusterE = mapA.dstClusterE;
  typeE = mapA.typeE;
  altTypeE = mapA.altTypeE;
  sigmaE = mapA.sigmaE;
  initializedE = false;
  return *this;
}

bool ege_RBFMap2D::operator==(const ebs_Object& objectA) const {
  const ege_RBFMap2D* mapL = ebs_sameClass(objectA, *this);
  return mapL != nullptr && mapL->typeE == typeE && mapL->altTypeE == altTypeE &&
         mapL->sigmaE == sigmaE && srcClusterE.operator==(mapL->srcClusterE) &&
         dstClusterE.operator==(mapL->dstClusterE);
}

esm_OutStream& ege_RBFMap2D::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ege_writeRBFMapForm(outA, "ege_RBFMap2D version", rbfMap2DVersion, srcClusterE, dstClusterE,
                      typeE, altTypeE, sigmaE);
  return outA;
}

esm_InStream& ege_RBFMap2D::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  // Whatever the read leaves, the fit belongs to the clusters before it.
  initializedE = false;
  ege_readRBFMapForm(inA, "ege_RBFMap2D version", rbfMap2DVersion, staticClassId(), srcClusterE,
                     dstClusterE, typeE, altTypeE, sigmaE);
  return inA;
}

void ege_RBFMap2D::free() {
  srcClusterE.free();
  dstClusterE.free();
  xCoeffsE.free();
  yCoeffsE.free();
}

void ege_RBFMap2D::setSrcCluster(const ege_Cluster2D& clusterA, bool forceA) {
  if (!forceA && srcClusterE.operator==(clusterA)) return;
  initializedE = false;
  srcClusterE = clusterA;
}

void ege_RBFMap2D::setDstCluster(const ege_Cluster2D& clusterA, bool forceA) {
  if (!forceA && dstClusterE.operator==(clusterA)) return;
  initializedE = false;
  dstClusterE = clusterA;
}

void ege_RBFMap2D::setType(ege_RBFType typeA) {
  if (typeA == typeE) return;
  initializedE = false;
  typeE = typeA;
}

void ege_RBFMap2D::setAltType(ets_AltType altTypeA) {
  if (altTypeA == altTypeE) return;
  initializedE = false;
  altTypeE = altTypeA;
}

void ege_RBFMap2D::init() const {
  const int32 nL = srcClusterE.sizeE;
  if (dstClusterE.sizeE != nL) {
    throw ert_Error(
        "void ege_RBFMap2D::init() const: source and destination clusters have incompatible "
        "size '%d' '%d'",
        nL, dstClusterE.sizeE);
  }
  altE = srcClusterE.alt(dstClusterE, altTypeE);
  if (nL <= 2 || typeE == ege_RBF_IDENTITY) {
    initializedE = true;
    return;
  }
  ets_FloatMat kernelL;
  ege_rbfKernelMatrix(srcClusterE, typeE, sigmaE, sqrSigmaArrE, kernelL);
  ebs_FloatArr* const coeffsL[2] = {&xCoeffsE, &yCoeffsE};
  ege_rbfWeights<2>(kernelL, srcClusterE, dstClusterE, altE, coeffsL);
  initializedE = true;
}

const ets_Float2DAlt& ege_RBFMap2D::alt() const {
  if (!initializedE) init();
  return altE;
}

const ets_VectorMap2D& ege_RBFMap2D::map(const ets_Float2DVec& inA, ets_Float2DVec& outA) const {
  if (!initializedE) init();
  const ets_Float2DVec inL = inA;
  ets_Float2DVec outL = altE * inL;
  if (srcClusterE.sizeE > 2) {
    if (!ege_rbfDefined(typeE)) {
      throw ert_Error("ege_RBFMap2D::project: undefined radial basis function type %d",
                      static_cast<int32>(typeE));
    }
    if (typeE != ege_RBF_IDENTITY) {
      const ebs_FloatArr* const coeffsL[2] = {&xCoeffsE, &yCoeffsE};
      ege_rbfAddKernels<2>(srcClusterE, typeE, sigmaE, sqrSigmaArrE, coeffsL, inL, outL);
    }
  }
  outA = outL;
  return *this;
}
