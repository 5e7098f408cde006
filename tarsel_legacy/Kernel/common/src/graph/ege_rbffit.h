// What the 2D and the 3D radial-basis-function maps share: their settings
// (kernel, affine kind, centres and targets, sigma), the fit of the affine
// part and of one weight per centre and coordinate, the image of a point,
// and the stored form after the class header. |Dims| is the number of
// coordinates; with at most |Dims| centres the map is its affine part.
#ifndef TARSEL_GRAPH_EGE_RBFFIT_H_
#define TARSEL_GRAPH_EGE_RBFFIT_H_

#include <cmath>
#include <limits>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_alttype.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbftype.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_versionline.h"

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

template <class Cluster, class Alt, int32 Dims>
class ege_RBFFit {
 public:
  using Vec = std::remove_reference_t<decltype(*Cluster().dataE)>;

  ege_RBFFit() { altE.setIdentity(); }

  // Settings and clusters; the fit is left stale.
  void assign(const ege_RBFFit& fitA) {
    srcClusterE = fitA.srcClusterE;
    dstClusterE = fitA.dstClusterE;
    typeE = fitA.typeE;
    altTypeE = fitA.altTypeE;
    sigmaE = fitA.sigmaE;
    fittedE = false;
  }

  // The same kernel, affine kind, sigma (exactly) and clusters.
  bool sameSettings(const ege_RBFFit& fitA) const {
    return typeE == fitA.typeE && altTypeE == fitA.altTypeE && sigmaE == fitA.sigmaE &&
           srcClusterE.operator==(fitA.srcClusterE) && dstClusterE.operator==(fitA.dstClusterE);
  }

  void freeWeights() {
    for (ebs_FloatArr& coeffsL : coeffsE) coeffsL.free();
  }

  // Text "<labelA> = <version>\nsrc cluster = <cluster>\ndst cluster =
  // <cluster>\ntype = <name>\nalt type = <name>\nsigma = <s>\n", binary the
  // version, both clusters, the two types as int32 and sigma.
  void write(esm_OutStream& outA, const char* labelA, int32 versionA) const {
    ege_writeVersionLine(outA, labelA, versionA);
    const bool asciiL = outA.ascii();
    if (asciiL) outA.write("src cluster = ");
    srcClusterE.write(outA);
    if (asciiL) outA.write("\ndst cluster = ");
    dstClusterE.write(outA);
    if (asciiL) {
      outA.write("\ntype = ");
      outA << typeE;
      outA.write("\nalt type = ");
      ets_writeAltType(outA, altTypeE);
      outA.write("\nsigma = ");
    } else {
      outA.write(static_cast<int32>(typeE));
      outA.write(static_cast<int32>(altTypeE));
    }
    outA.write(sigmaE);
    if (asciiL) outA.write("\n");
  }

  // Whatever the stream holds, the fit before it is dropped.
  void read(esm_InStream& inA, const char* labelA, int32 versionA, const ebs_ClassId& classIdA) {
    fittedE = false;
    freeWeights();
    ege_readVersionLine(inA, labelA, versionA, classIdA);
    const bool asciiL = inA.ascii();
    if (asciiL) inA.check("src cluster =");
    srcClusterE.read(inA);
    if (asciiL) inA.check("dst cluster =");
    dstClusterE.read(inA);
    if (asciiL) {
      inA.check("type =");
      inA >> typeE;
      inA.check("alt type =");
      ets_readAltType(inA, altTypeE);
      inA.check("sigma =");
    } else {
      int32 typeL = 0, altTypeL = 0;
      inA.read(typeL);
      inA.read(altTypeL);
      typeE = static_cast<ege_RBFType>(typeL);
      altTypeE = static_cast<ets_AltType>(altTypeL);
    }
    inA.read(sigmaE);
  }

  // The affine part and the weights of the present settings; clusters of
  // different sizes throw "void <classA>::init() const: ...".
  void fit(const char* classA) {
    const int32 nL = srcClusterE.sizeE;
    if (dstClusterE.sizeE != nL) {
      throw ert_Error(
          "void %s::init() const: source and destination clusters have incompatible size '%d' "
          "'%d'",
          classA, nL, dstClusterE.sizeE);
    }
    altE = srcClusterE.alt(dstClusterE, altTypeE);
    if (nL > Dims && typeE != ege_RBF_IDENTITY) {
      ets_FloatMat kernelL;
      kernelMatrix(kernelL);
      solveWeights(kernelL);
    }
    fittedE = true;
  }

  // The affine image of |inA| plus the weighted kernels of the centres;
  // a kernel outside the table throws |undefinedA| (a format taking the
  // type).
  Vec image(const Vec& inA, const char* undefinedA) const {
    Vec outL = altE * inA;
    if (srcClusterE.sizeE <= Dims) return outL;
    if (typeE < 1 || typeE > 11) throw ert_Error(undefinedA, static_cast<int32>(typeE));
    if (typeE == ege_RBF_IDENTITY) return outL;
    const long double sqrSigmaL = static_cast<long double>(sigmaE) * sigmaE;
    for (int32 j = 0; j < srcClusterE.sizeE; ++j) {
      const long double rL = std::sqrt(ege_rbfSqrDistance(inA, srcClusterE.dataE[j]));
      const long double phiL =
          ege_rbfKernel(typeE, rL, local() ? sqrSigmaArrE.dataE[j] : sqrSigmaL, sigmaE);
      for (int32 k = 0; k < Dims; ++k) {
        float& coordinateL = ege_rbfCoordinate(outL, k);
        coordinateL = static_cast<float>(coordinateL + coeffsE[k].dataE[j] * phiL);
      }
    }
    return outL;
  }

  ege_RBFType typeE = ege_RBF_LINEAR;
  ets_AltType altTypeE = ets_LINEAR;
  Cluster srcClusterE;
  Cluster dstClusterE;
  // The automatic kinds set sigma when they fit.
  float sigmaE = 1.0f;
  // The squared width of each centre for the local kinds.
  ebs_FloatArr sqrSigmaArrE;
  ebs_FloatArr coeffsE[Dims];
  Alt altE;
  // Whether the affine part and the weights belong to the settings.
  bool fittedE = false;

 private:
  bool local() const {
    return typeE == ege_RBF_GAUSSIAN_AUTO_LOCAL || typeE == ege_RBF_HAIRY_AUTO_LOCAL;
  }

  // The kernel matrix of the centres: K(i, j) is centre j's kernel at
  // centre i. The automatic kinds take the smallest squared distance of two
  // centres as their squared width (and its root as sigma), the local kinds
  // one width per centre (centre 0: the smallest squared distance to any
  // other, centre i: to the centres before it), so only they give an
  // unsymmetric K. An undefined type throws.
  void kernelMatrix(ets_FloatMat& kA) {
    if (typeE < 1 || typeE > 11) {
      throw ert_Error("estimateRBFTransform: undefined radial basis function type '%d'",
                      static_cast<int32>(typeE));
    }
    const int32 nL = srcClusterE.sizeE;
    kA.size(nL, nL);
    kA.fill(0);
    // d of a pair, computed in extended precision and kept as a float.
    auto distanceL = [&](int32 iA, int32 jA) {
      return static_cast<float>(
          std::sqrt(ege_rbfSqrDistance(srcClusterE.dataE[iA], srcClusterE.dataE[jA])));
    };
    const bool autoL = typeE == ege_RBF_GAUSSIAN_AUTO || typeE == ege_RBF_HAIRY_AUTO;
    const bool localL = local();
    float smallestL = std::numeric_limits<float>::max();
    if (localL) {
      sqrSigmaArrE.size(nL);
      for (int32 i = 0; i < nL; ++i) sqrSigmaArrE[i] = std::numeric_limits<float>::max();
    }
    for (int32 i = 0; i < nL; ++i) {
      for (int32 j = 0; j < i; ++j) {
        const float dL = distanceL(i, j);
        smallestL = dL * dL < smallestL ? dL * dL : smallestL;
        if (localL && dL * dL < sqrSigmaArrE[i]) sqrSigmaArrE[i] = dL * dL;
        if (localL && i > 0 && j == 0 && dL * dL < sqrSigmaArrE[0]) sqrSigmaArrE[0] = dL * dL;
      }
    }
    if (autoL) sigmaE = std::sqrt(smallestL);
    const long double widthL = autoL ? smallestL : static_cast<long double>(sigmaE) * sigmaE;
    for (int32 i = 0; i < nL; ++i) {
      for (int32 j = 0; j < i; ++j) {
        const float dL = distanceL(i, j);
        if (localL) {
          // Column j holds centre j's kernel, with its own width, as the
          // map evaluates it: the centres then land on their targets. A
          // symmetric matrix with row i's width, which could be built here,
          // solves for kernels the map never evaluates, and leaves every
          // centre off its target.
          kA[i][j] = static_cast<float>(ege_rbfKernel(typeE, dL, sqrSigmaArrE[j], sigmaE));
          kA[j][i] = static_cast<float>(ege_rbfKernel(typeE, dL, sqrSigmaArrE[i], sigmaE));
        } else {
          kA[i][j] = kA[j][i] = static_cast<float>(ege_rbfKernel(typeE, dL, widthL, sigmaE));
        }
      }
      switch (typeE) {
        case ege_RBF_LINEAR:
        case ege_RBF_THIN_PLATE_SPLINE:
          kA[i][i] = 0;
          break;
        case ege_RBF_HAIRY:
        case ege_RBF_HAIRY_AUTO:
          kA[i][i] = sigmaE;
          break;
        case ege_RBF_HAIRY_AUTO_LOCAL:
          kA[i][i] = static_cast<float>(std::sqrt(static_cast<long double>(sqrSigmaArrE[i])));
          break;
        default:
          kA[i][i] = 1;
          break;
      }
    }
  }

  // K w = dst - alt(src) per coordinate; a singular K prints "init: matrix
  // inversion failed for <x|y|z>Coeffs.\n" and keeps what the solver
  // returns.
  void solveWeights(const ets_FloatMat& kA) {
    static const char* const namesL[] = {"xCoeffs", "yCoeffs", "zCoeffs"};
    const int32 nL = srcClusterE.sizeE;
    Cluster mappedL(srcClusterE);
    mappedL.map(altE);
    ets_FloatVec rhsL;
    rhsL.size(nL);
    for (int32 k = 0; k < Dims; ++k) {
      for (int32 i = 0; i < nL; ++i) {
        Vec targetL = dstClusterE.dataE[i];
        rhsL[i] = ege_rbfCoordinate(targetL, k) - ege_rbfCoordinate(mappedL.dataE[i], k);
      }
      bool successL = false;
      ets_FloatVec weightsL = kA.solve(rhsL, &successL);
      if (!successL) ebs_printf("init: matrix inversion failed for %s.\n", namesL[k]);
      coeffsE[k] = weightsL;
    }
  }
};

#endif  // TARSEL_GRAPH_EGE_RBFFIT_H_
