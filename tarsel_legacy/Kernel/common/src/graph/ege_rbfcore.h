// What the 2D and the 3D radial-basis-function maps share: the kernels,
// the kernel matrix of the centres, the weights that absorb what the affine
// part leaves over, and the weighted kernel sum of a mapped point.
#ifndef TARSEL_GRAPH_EGE_RBFCORE_H_
#define TARSEL_GRAPH_EGE_RBFCORE_H_

#include <cmath>
#include <limits>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbftype.h"

inline bool ege_rbfDefined(int32 typeA) { return typeA >= 1 && typeA <= 11; }

// phi(r) of the kernel |typeA| (2 to 11) with the squared width |sqrWidthA|
// of the Gaussian and the hairy kinds and the width |sigmaA| of the
// compactly supported ones.
long double ege_rbfKernel(int32 typeA, long double rA, long double sqrWidthA, float sigmaA);

inline long double ege_rbfSqrDistance(const ets_Float2DVec& aA, const ets_Float2DVec& bA) {
  long double xL = static_cast<long double>(aA.xE) - bA.xE;
  long double yL = static_cast<long double>(aA.yE) - bA.yE;
  return xL * xL + yL * yL;
}

inline long double ege_rbfSqrDistance(const ets_Float3DVec& aA, const ets_Float3DVec& bA) {
  long double xL = static_cast<long double>(aA.xE) - bA.xE;
  long double yL = static_cast<long double>(aA.yE) - bA.yE;
  long double zL = static_cast<long double>(aA.zE) - bA.zE;
  return xL * xL + yL * yL + zL * zL;
}

inline float& ege_rbfCoordinate(ets_Float2DVec& vecA, int32 kA) {
  return kA == 0 ? vecA.xE : vecA.yE;
}
inline float& ege_rbfCoordinate(ets_Float3DVec& vecA, int32 kA) {
  return kA == 0 ? vecA.xE : kA == 1 ? vecA.yE : vecA.zE;
}

// The kernel matrix of the centres |srcA| for |typeA| (not 1); the
// automatic kinds set |sigmaA|, the local ones |sqrSigmaA| (centre 0: the
// smallest squared distance to any other centre, centre i: to the centres
// before it). K(i, j) is centre j's kernel at centre i, so only the local
// kinds give an unsymmetric K. An undefined type throws.
template <class Cluster>
void ege_rbfKernelMatrix(const Cluster& srcA, int32 typeA, float& sigmaA, ebs_FloatArr& sqrSigmaA,
                         ets_FloatMat& kA) {
  if (!ege_rbfDefined(typeA) || typeA == ege_RBF_IDENTITY) {
    throw ert_Error("estimateRBFTransform: undefined radial basis function type '%d'", typeA);
  }
  const int32 nL = srcA.sizeE;
  kA.size(nL, nL);
  kA.fill(0);
  // d of a pair, computed in extended precision and kept as a float.
  auto distanceL = [&](int32 iA, int32 jA) {
    return static_cast<float>(std::sqrt(ege_rbfSqrDistance(srcA.dataE[iA], srcA.dataE[jA])));
  };
  const bool autoL = typeA == ege_RBF_GAUSSIAN_AUTO || typeA == ege_RBF_HAIRY_AUTO;
  const bool localL = typeA == ege_RBF_GAUSSIAN_AUTO_LOCAL || typeA == ege_RBF_HAIRY_AUTO_LOCAL;
  float smallestL = std::numeric_limits<float>::max();
  if (autoL) {
    for (int32 i = 0; i < nL; ++i) {
      for (int32 j = 0; j < i; ++j) {
        float dL = distanceL(i, j);
        if (dL * dL < smallestL) smallestL = dL * dL;
      }
    }
    sigmaA = std::sqrt(smallestL);
  }
  if (localL) {
    sqrSigmaA.size(nL);
    for (int32 i = 0; i < nL; ++i) sqrSigmaA[i] = std::numeric_limits<float>::max();
    for (int32 j = 1; j < nL; ++j) {
      float dL = distanceL(0, j);
      if (dL * dL < sqrSigmaA[0]) sqrSigmaA[0] = dL * dL;
    }
  }
  if (localL) {
    for (int32 i = 1; i < nL; ++i) {
      for (int32 j = 0; j < i; ++j) {
        float dL = distanceL(i, j);
        if (dL * dL < sqrSigmaA[i]) sqrSigmaA[i] = dL * dL;
      }
    }
  }
  const long double sqrSigmaL = static_cast<long double>(sigmaA) * sigmaA;
  for (int32 i = 0; i < nL; ++i) {
    for (int32 j = 0; j < i; ++j) {
      const float dL = distanceL(i, j);
      if (localL) {
        // Column j holds centre j's kernel, with its own width, as the map
        // evaluates it: the centres then land on their targets.
        kA[i][j] = static_cast<float>(ege_rbfKernel(typeA, dL, sqrSigmaA[j], sigmaA));
        kA[j][i] = static_cast<float>(ege_rbfKernel(typeA, dL, sqrSigmaA[i], sigmaA));
      } else {
        const long double widthL = autoL ? smallestL : sqrSigmaL;
        kA[i][j] = kA[j][i] = static_cast<float>(ege_rbfKernel(typeA, dL, widthL, sigmaA));
      }
    }
    switch (typeA) {
      case ege_RBF_LINEAR:
      case ege_RBF_THIN_PLATE_SPLINE:
        kA[i][i] = 0;
        break;
      case ege_RBF_HAIRY:
      case ege_RBF_HAIRY_AUTO:
        kA[i][i] = sigmaA;
        break;
      case ege_RBF_HAIRY_AUTO_LOCAL:
        kA[i][i] = static_cast<float>(std::sqrt(static_cast<long double>(sqrSigmaA[i])));
        break;
      default:
        kA[i][i] = 1;
        break;
    }
  }
}

// The weights of each coordinate: K w = dst - alt(src), solved per
// coordinate into |coeffsA|[k]; a singular K prints "init: matrix
// inversion failed for <names[k]>.\n" and keeps what the solver returns.
template <int32 Dims, class Cluster, class Alt>
void ege_rbfWeights(const ets_FloatMat& kA, const Cluster& srcA, const Cluster& dstA,
                    const Alt& altA, ebs_FloatArr* const (&coeffsA)[Dims]) {
  static const char* const namesL[] = {"xCoeffs", "yCoeffs", "zCoeffs"};
  const int32 nL = srcA.sizeE;
  Cluster mappedL(srcA);
  mappedL.map(altA);
  ets_FloatVec rhsL;
  rhsL.size(nL);
  for (int32 k = 0; k < Dims; ++k) {
    for (int32 i = 0; i < nL; ++i) {
      auto targetL = dstA.dataE[i];
      rhsL[i] = ege_rbfCoordinate(targetL, k) - ege_rbfCoordinate(mappedL.dataE[i], k);
    }
    bool successL = false;
    ets_FloatVec weightsL = kA.solve(rhsL, &successL);
    if (!successL) ebs_printf("init: matrix inversion failed for %s.\n", namesL[k]);
    *coeffsA[k] = weightsL;
  }
}

// Adds the weighted kernels of the centres |srcA| at |xA| to |yA|.
template <int32 Dims, class Vec, class Cluster>
void ege_rbfAddKernels(const Cluster& srcA, int32 typeA, float sigmaA,
                       const ebs_FloatArr& sqrSigmaA, const ebs_FloatArr* const (&coeffsA)[Dims],
                       const Vec& xA, Vec& yA) {
  const long double sqrSigmaL = static_cast<long double>(sigmaA) * sigmaA;
  const bool localL = typeA == ege_RBF_GAUSSIAN_AUTO_LOCAL || typeA == ege_RBF_HAIRY_AUTO_LOCAL;
  for (int32 j = 0; j < srcA.sizeE; ++j) {
    const long double rL = std::sqrt(ege_rbfSqrDistance(xA, srcA.dataE[j]));
    const long double phiL =
        ege_rbfKernel(typeA, rL, localL ? sqrSigmaA.dataE[j] : sqrSigmaL, sigmaA);
    for (int32 k = 0; k < Dims; ++k) {
      float& outL = ege_rbfCoordinate(yA, k);
      outL = static_cast<float>(outL + coeffsA[k]->dataE[j] * phiL);
    }
  }
}

#endif  // TARSEL_GRAPH_EGE_RBFCORE_H_
