#include "tarsel_legacy/Kernel/common/src/geometry/ets_eigen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_heapsort.h"
#include "tarsel_legacy/Kernel/common/src/ebs_random.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"

namespace {

// The pivot magnitude below which a factor of T − λI is replaced: the float
// nearest 1e-20.
constexpr double eigenTinyPivotE = static_cast<double>(1e-20f);

// The diagonal and the upper neighbours of a tridiagonal matrix; e[n − 1]
// is 0.
struct eigenBand {
  explicit eigenBand(const ets_FloatMat& triMatA) : dE(triMatA.height()), eE(triMatA.height()) {
    const int32 nL = triMatA.height();
    for (int32 i = 0; i < nL; ++i) {
      dE[i] = triMatA[i].dataE[i];
      eE[i] = i + 1 < nL ? triMatA[i].dataE[i + 1] : 0;
    }
  }
  int32 size() const { return static_cast<int32>(dE.size()); }
  // y = T x.
  void multiply(const std::vector<double>& xA, std::vector<double>& yA) const {
    const int32 nL = size();
    for (int32 i = 0; i < nL; ++i) {
      double sumL = dE[i] * xA[i];
      if (i > 0) sumL += eE[i - 1] * xA[i - 1];
      if (i + 1 < nL) sumL += eE[i] * xA[i + 1];
      yA[i] = sumL;
    }
  }
  std::vector<double> dE;
  std::vector<double> eE;
};

// T − λI factored by elimination down the band without pivoting.
class eigenFactors {
 public:
  eigenFactors(const eigenBand& bandA, double lambdaA) : bandE(bandA) { factor(lambdaA); }
  void factor(double lambdaA) {
    const int32 nL = bandE.size();
    lowE.assign(nL, 0);
    pivotE.assign(nL, 0);
    for (int32 i = 0; i < nL; ++i) {
      double pivotL = bandE.dE[i] - lambdaA;
      if (i > 0) {
        lowE[i] = bandE.eE[i - 1] / pivotE[i - 1];
        pivotL -= lowE[i] * bandE.eE[i - 1];
      }
      if (std::fabs(pivotL) < eigenTinyPivotE) pivotL = pivotL > 0 ? eigenTinyPivotE : -eigenTinyPivotE;
      pivotE[i] = pivotL;
    }
  }
  // x with (T − λI) x = b, by forward then backward substitution.
  void solve(const std::vector<double>& bA, std::vector<double>& xA) const {
    const int32 nL = bandE.size();
    std::vector<double> yL(nL);
    for (int32 i = 0; i < nL; ++i) yL[i] = i > 0 ? bA[i] - lowE[i] * yL[i - 1] : bA[i];
    for (int32 i = nL - 1; i >= 0; --i) {
      double sumL = yL[i];
      if (i + 1 < nL) sumL -= bandE.eE[i] * xA[i + 1];
      xA[i] = sumL / pivotE[i];
    }
  }

 private:
  const eigenBand& bandE;
  std::vector<double> lowE;
  std::vector<double> pivotE;
};

double eigenSquareNorm(const std::vector<double>& xA) {
  double sumL = 0;
  for (double valueL : xA) sumL += valueL * valueL;
  return sumL;
}

double eigenDot(const std::vector<double>& aA, const std::vector<double>& bA) {
  double sumL = 0;
  for (size_t i = 0; i < aA.size(); ++i) sumL += aA[i] * bA[i];
  return sumL;
}

// Scales to length 1; a zero vector stays zero.
template <class Type>
void eigenNormalize(std::vector<Type>& xA) {
  double normL = 0;
  for (Type valueL : xA) normL += static_cast<double>(valueL) * valueL;
  normL = std::sqrt(normL);
  if (normL == 0) return;
  for (Type& valueL : xA) valueL = static_cast<Type>(valueL / normL);
}

float eigenFloatDot(const std::vector<float>& aA, const std::vector<float>& bA) {
  return ets_dotProduct(aA.data(), bA.data(), static_cast<int32>(aA.size()));
}

// x −= (x · a) a for the unit vector a.
void eigenRemoveComponent(std::vector<float>& xA, const std::vector<float>& aA) {
  const float dotL = eigenFloatDot(xA, aA);
  for (size_t i = 0; i < xA.size(); ++i) xA[i] -= dotL * aA[i];
}

// The start vectors' generator: the minimal standard random step whose
// state carries over from element to element and vector to vector.
class eigenRandom {
 public:
  // The first state is the largest eigenvalue, its reciprocal when its
  // magnitude is at least 1.
  explicit eigenRandom(float largestA)
      : stateE(std::fabs(largestA) >= 1 ? 1.0 / largestA : largestA) {}
  std::vector<float> vector(int32 sizeA) {
    std::vector<float> vecL(sizeA);
    for (float& valueL : vecL) {
      stateE = ebs_randomUnit(stateE);
      valueL = static_cast<float>(stateE - 0.5);
    }
    return vecL;
  }

 private:
  double stateE;
};

// The inverse iteration shared by the complete and the subset search.
class eigenSearch {
 public:
  eigenSearch(const ets_FloatMat& triMatA, const ets_FloatVec& valuesA)
      : bandE(triMatA),
        valuesE(valuesA),
        randomE(valuesA.sizeE > 0 ? valuesA.dataE[0] : 0.0f) {
    const int32 countL = bandE.size() < 100 ? bandE.size() : 100;
    for (int32 i = 0; i < countL; ++i) startE.push_back(randomE.vector(bandE.size()));
  }

  // Inverse iteration for value |indexA|, refined by Rayleigh quotients;
  // on acceptance the unit vector is orthogonal to the accepted ones
  // (removed from the start vectors as well) and true is returned with
  // its refined value.
  bool find(int32 indexA, std::vector<float>& vecA, double& refinedA) {
    const int32 nL = bandE.size();
    const double valueL = valuesE.dataE[indexA];
    eigenFactors factorsL(bandE, valueL);
    std::vector<double> startL(nL), solutionL(nL), bestL(nL, 0);
    double growthL = -1;
    for (const std::vector<float>& startVecL : startE) {
      for (int32 j = 0; j < nL; ++j) startL[j] = startVecL[j];
      eigenNormalize(startL);
      factorsL.solve(startL, solutionL);
      const double squareL = eigenSquareNorm(solutionL);
      if (squareL > growthL) {
        growthL = squareL;
        bestL = solutionL;
      }
      if (growthL > 10000) break;
    }
    eigenNormalize(bestL);
    if (!(growthL > 1)) return false;
    std::vector<double>& xL = bestL;
    std::vector<double> yL(nL);
    double previousL = 3.4028234663852886e38;
    double muL = 0;
    for (int32 roundL = 1; roundL <= 100; ++roundL) {
      muL = rayleigh(xL, yL);
      double residualL = 0;
      for (int32 j = 0; j < nL; ++j) {
        const double differenceL = yL[j] / muL - xL[j];
        residualL += differenceL * differenceL;
      }
      if (roundL >= 4 && !(residualL < previousL)) break;
      previousL = residualL;
      if (roundL >= 4) factorsL.factor(muL);
      factorsL.solve(xL, solutionL);
      xL = solutionL;
      eigenNormalize(xL);
    }
    muL = rayleigh(xL, yL);
    for (int32 k = indexA + 1; k < valuesE.sizeE; ++k) {
      if (std::fabs(valuesE.dataE[k] - muL) < std::fabs(valueL - muL)) return false;
    }
    std::vector<float> floatL(xL.begin(), xL.end());
    for (const std::vector<float>& acceptedL : acceptedE) eigenRemoveComponent(floatL, acceptedL);
    if (!(eigenFloatDot(floatL, floatL) > 0.99f)) return false;
    eigenNormalize(floatL);
    accept(floatL);
    for (std::vector<float>& startVecL : startE) eigenRemoveComponent(startVecL, floatL);
    vecA = floatL;
    refinedA = muL;
    return true;
  }

  void accept(const std::vector<float>& vecA) { acceptedE.push_back(vecA); }
  // A random unit vector orthogonal to the accepted ones and to |othersA|.
  std::vector<float> randomOrthogonal(const std::vector<std::vector<float>>& othersA) {
    std::vector<float> vecL = randomE.vector(bandE.size());
    // Twice: one float pass leaves components of the order of the
    // rounding times the number of vectors.
    for (int32 passL = 0; passL < 2; ++passL) {
      for (const std::vector<float>& acceptedL : acceptedE) eigenRemoveComponent(vecL, acceptedL);
      for (const std::vector<float>& otherL : othersA) eigenRemoveComponent(vecL, otherL);
    }
    eigenNormalize(vecL);
    return vecL;
  }

  const eigenBand& band() const { return bandE; }

 private:
  // y = T x and μ = y · x, |μ| below 1e-20 replaced by ±1e-20 (0 counting
  // as negative).
  double rayleigh(const std::vector<double>& xA, std::vector<double>& yA) const {
    bandE.multiply(xA, yA);
    double muL = eigenDot(yA, xA);
    if (std::fabs(muL) < eigenTinyPivotE) muL = muL > 0 ? eigenTinyPivotE : -eigenTinyPivotE;
    return muL;
  }

  eigenBand bandE;
  const ets_FloatVec& valuesE;
  eigenRandom randomE;
  std::vector<std::vector<float>> startE;
  std::vector<std::vector<float>> acceptedE;
};

// Diagonalises the symmetric |sizeA| × |sizeA| |matA| (row-major) by
// cyclic Jacobi rotations: |matA| becomes diagonal, the columns of
// |rotationA| its eigenvectors.
void eigenJacobi(std::vector<double>& matA, size_t sizeA, std::vector<double>& rotationA) {
  rotationA.assign(sizeA * sizeA, 0);
  for (size_t i = 0; i < sizeA; ++i) rotationA[i * sizeA + i] = 1;
  auto atL = [&](size_t iA, size_t jA) -> double& { return matA[iA * sizeA + jA]; };
  for (int32 sweepL = 0; sweepL < 50; ++sweepL) {
    double offL = 0, totalL = 0;
    for (size_t i = 0; i < sizeA; ++i) {
      for (size_t j = 0; j < sizeA; ++j) {
        (i == j ? totalL : offL) += atL(i, j) * atL(i, j);
      }
    }
    if (offL <= 1e-30 * (totalL + offL)) return;
    for (size_t p = 0; p + 1 < sizeA; ++p) {
      for (size_t q = p + 1; q < sizeA; ++q) {
        if (atL(p, q) == 0) continue;
        const double thetaL = (atL(q, q) - atL(p, p)) / (2 * atL(p, q));
        const double tL = (thetaL >= 0 ? 1 : -1) / (std::fabs(thetaL) + std::sqrt(thetaL * thetaL + 1));
        const double cL = 1 / std::sqrt(tL * tL + 1), sL = tL * cL;
        for (size_t k = 0; k < sizeA; ++k) {
          const double kpL = atL(k, p), kqL = atL(k, q);
          atL(k, p) = cL * kpL - sL * kqL;
          atL(k, q) = sL * kpL + cL * kqL;
        }
        for (size_t k = 0; k < sizeA; ++k) {
          const double pkL = atL(p, k), qkL = atL(q, k);
          atL(p, k) = cL * pkL - sL * qkL;
          atL(q, k) = sL * pkL + cL * qkL;
          const double rpL = rotationA[k * sizeA + p], rqL = rotationA[k * sizeA + q];
          rotationA[k * sizeA + p] = cL * rpL - sL * rqL;
          rotationA[k * sizeA + q] = sL * rpL + cL * rqL;
        }
      }
    }
  }
}

void eigenSetRow(ets_FloatMat& matA, int32 rowA, const std::vector<float>& vecA) {
  for (size_t j = 0; j < vecA.size(); ++j) matA[rowA].dataE[j] = vecA[j];
}

// The vectors of the deferred values found together: a block of random
// unit vectors orthogonal to the accepted ones, iterated with T inside its
// first span until the residuals vanish. Each deferred index takes its
// block vector and |T c| as its value.
void eigenFindBlock(eigenSearch& searchA, const std::vector<int32>& deferredA,
                    ets_FloatMat& vectorsA, ets_FloatVec& refinedA) {
  const int32 nL = searchA.band().size();
  const size_t countL = deferredA.size();
  std::vector<std::vector<float>> initialL;
  for (size_t j = 0; j < countL; ++j) initialL.push_back(searchA.randomOrthogonal(initialL));
  std::vector<std::vector<double>> blockL;
  for (const std::vector<float>& vecL : initialL) blockL.emplace_back(vecL.begin(), vecL.end());
  std::vector<double> scaleL(countL, 0);
  std::vector<double> yL(nL);
  for (int32 roundL = 0; roundL < 100; ++roundL) {
    double residualL = 0;
    for (size_t j = 0; j < countL; ++j) {
      searchA.band().multiply(blockL[j], yL);
      const double lengthL = std::sqrt(eigenSquareNorm(yL));
      double squareL = 0;
      for (int32 k = 0; k < nL; ++k) {
        const double differenceL = (lengthL != 0 ? yL[k] / lengthL : 0) - blockL[j][k];
        squareL += differenceL * differenceL;
      }
      residualL += squareL * squareL;
      std::vector<double> projectedL(nL, 0);
      for (const std::vector<float>& baseL : initialL) {
        double dotL = 0;
        for (int32 k = 0; k < nL; ++k) dotL += yL[k] * baseL[k];
        for (int32 k = 0; k < nL; ++k) projectedL[k] += dotL * baseL[k];
      }
      for (size_t i = 0; i < j; ++i) {
        const double dotL = eigenDot(projectedL, blockL[i]);
        for (int32 k = 0; k < nL; ++k) projectedL[k] -= dotL * blockL[i][k];
      }
      eigenNormalize(projectedL);
      blockL[j] = projectedL;
      scaleL[j] = lengthL;
    }
    if (static_cast<double>(countL) * 1e-10 > residualL) break;
  }
  // The rounds stop at residuals of about 1e-3 and converge slowly where
  // the block holds different values, so the block vectors and their
  // lengths can be mixtures of eigenvectors, off by degrees and out of
  // order: the block is turned into the eigenvectors of T within its span
  // (the Ritz vectors), whose values replace the lengths.
  std::vector<double> projectedL(countL * countL);
  for (size_t j = 0; j < countL; ++j) {
    searchA.band().multiply(blockL[j], yL);
    for (size_t i = 0; i < countL; ++i) projectedL[i * countL + j] = eigenDot(blockL[i], yL);
  }
  std::vector<double> rotationL;
  eigenJacobi(projectedL, countL, rotationL);
  std::vector<size_t> orderL(countL);
  for (size_t j = 0; j < countL; ++j) orderL[j] = j;
  std::sort(orderL.begin(), orderL.end(), [&](size_t aA, size_t bA) {
    return projectedL[aA * countL + aA] > projectedL[bA * countL + bA];
  });
  for (size_t j = 0; j < countL; ++j) {
    const size_t columnL = orderL[j];
    std::vector<double> ritzL(nL, 0);
    for (size_t i = 0; i < countL; ++i) {
      const double weightL = rotationL[i * countL + columnL];
      for (int32 k = 0; k < nL; ++k) ritzL[k] += weightL * blockL[i][k];
    }
    eigenNormalize(ritzL);
    std::vector<float> vecL(ritzL.begin(), ritzL.end());
    eigenSetRow(vectorsA, deferredA[j], vecL);
    refinedA.dataE[deferredA[j]] = static_cast<float>(projectedL[columnL * countL + columnL]);
  }
}

}  // namespace

void ets_tridiagonalize(ets_FloatMat& symMatA, ets_FloatMat* qMatA) {
  const int32 nL = symMatA.height();
  if (qMatA != nullptr) qMatA->setIdentity(nL);
  std::vector<double> uL(nL), pL(nL), qL(nL);
  for (int32 i = nL - 1; i >= 1; --i) {
    float* rowIL = symMatA[i].dataE;
    double sigmaL = 0;
    for (int32 k = 0; k < i; ++k) {
      uL[k] = rowIL[k];
      sigmaL += uL[k] * uL[k];
    }
    const double lastL = uL[i - 1];
    double alphaL = std::sqrt(sigmaL);
    if (!(lastL > 0)) alphaL = -alphaL;
    uL[i - 1] = lastL + alphaL;
    const double hL = (sigmaL + alphaL * (alphaL + 2 * lastL)) / 2;
    const double bL = hL != 0 ? 1 / hL : 0;
    for (int32 j = 0; j <= i; ++j) {
      const float* rowJL = symMatA[j].dataE;
      double sumL = 0;
      for (int32 k = 0; k < i; ++k) sumL += rowJL[k] * uL[k];
      pL[j] = bL * sumL;
    }
    double kL = 0;
    for (int32 j = 0; j < i; ++j) kL += pL[j] * uL[j];
    kL = bL * kL / 2;
    for (int32 j = 0; j < i; ++j) qL[j] = pL[j] - kL * uL[j];
    for (int32 j = 0; j < i; ++j) {
      float* rowJL = symMatA[j].dataE;
      for (int32 k = 0; k < i; ++k) {
        rowJL[k] = static_cast<float>(rowJL[k] - (uL[j] * qL[k] + qL[j] * uL[k]));
      }
    }
    const double stepL = pL[i] * uL[i - 1];
    rowIL[i - 1] = static_cast<float>(rowIL[i - 1] - stepL);
    symMatA[i - 1].dataE[i] = static_cast<float>(symMatA[i - 1].dataE[i] - stepL);
    for (int32 k = 0; k < i - 1; ++k) {
      rowIL[k] = 0;
      symMatA[k].dataE[i] = 0;
    }
    if (qMatA == nullptr) continue;
    for (int32 r = 0; r < nL; ++r) {
      float* rowL = (*qMatA)[r].dataE;
      double dotL = 0;
      for (int32 k = 0; k < i; ++k) dotL += rowL[k] * uL[k];
      dotL *= bL;
      for (int32 k = 0; k < i; ++k) rowL[k] = static_cast<float>(rowL[k] - dotL * uL[k]);
    }
  }
}

void ets_tridiagonalEigenvalues(const ets_FloatMat& triMatA, ets_FloatVec& valuesA) {
  const eigenBand bandL(triMatA);
  const int32 nL = bandL.size();
  std::vector<double> dL = bandL.dE;
  std::vector<double> eL = bandL.eE;
  int32 activeL = nL;
  // One QR step of the leading block of T − tI by Gram-Schmidt on its
  // columns: column j meets only the two orthonormal columns before it, so
  // R has two bands above the diagonal, and of Q only the diagonal and the
  // sub-diagonal enter RQ.
  std::vector<double> rDiagL(nL), rNextL(nL), qDiagL(nL), qBelowL(nL);
  for (int64 iterationL = 0; activeL > 1 && iterationL < 30 * static_cast<int64>(nL) + 1;
       ++iterationL) {
    const int32 kL = activeL;
    const double aL = dL[kL - 2], bL = eL[kL - 2], cL = dL[kL - 1];
    const double meanL = (aL + cL) / 2;
    const double radiusL = std::sqrt(bL * bL + (aL - cL) * (aL - cL) / 4);
    const double shiftL = cL < meanL ? meanL - radiusL : meanL + radiusL;
    // The entries of the previous two orthonormal columns that column j
    // can meet: q_{j−1} at rows j − 1 and j, q_{j−2} at row j − 1.
    double prevDiagL = 0, prevBelowL = 0, prev2BelowL = 0;
    for (int32 j = 0; j < kL; ++j) {
      const double upL = j > 0 ? eL[j - 1] : 0;
      const double midL = dL[j] - shiftL;
      const double downL = j + 1 < kL ? eL[j] : 0;
      // r_{j−2,j} = q_{j−2} · a_j, r_{j−1,j} = q_{j−1} · a_j.
      const double r2L = j >= 2 ? prev2BelowL * upL : 0;
      const double r1L = j >= 1 ? prevDiagL * upL + prevBelowL * midL : 0;
      double squareL = upL * upL + midL * midL + downL * downL - r2L * r2L - r1L * r1L;
      if (squareL < 0) squareL = 0;
      const double rjjL = std::sqrt(squareL);
      const double inverseL = rjjL != 0 ? 1 / rjjL : 0;
      // q_j at rows j and j + 1: a_j less its components; q_{j−2} has
      // nothing at row j, and neither earlier column at row j + 1.
      qDiagL[j] = (midL - r1L * prevBelowL) * inverseL;
      qBelowL[j] = downL * inverseL;
      rDiagL[j] = rjjL;
      if (j >= 1) rNextL[j - 1] = r1L;
      prev2BelowL = prevBelowL;
      prevDiagL = qDiagL[j];
      prevBelowL = qBelowL[j];
    }
    // RQ + tI: (RQ)_{ii} = R_ii Q_ii + R_{i,i+1} Q_{i+1,i}, (RQ)_{i+1,i} =
    // R_{i+1,i+1} Q_{i+1,i}.
    for (int32 i = 0; i < kL; ++i) {
      double diagL = rDiagL[i] * qDiagL[i];
      if (i + 1 < kL) {
        diagL += rNextL[i] * qBelowL[i];
        eL[i] = rDiagL[i + 1] * qBelowL[i];
      }
      dL[i] = diagL + shiftL;
    }
    while (activeL > 1 && 1e-8 * (dL[activeL - 1] * dL[activeL - 1] +
                                  dL[activeL - 2] * dL[activeL - 2]) >
                              eL[activeL - 2] * eL[activeL - 2]) {
      eL[activeL - 2] = 0;
      --activeL;
    }
  }
  valuesA.size(nL);
  for (int32 i = 0; i < nL; ++i) valuesA.dataE[i] = static_cast<float>(dL[i]);
}

ets_FloatVec ets_tridiagonalEigenvectors(const ets_FloatMat& triMatA, const ets_FloatVec& valuesA,
                                         ets_FloatMat& vectorsA) {
  const int32 nL = triMatA.height();
  const int32 countL = valuesA.sizeE;
  eigenSearch searchL(triMatA, valuesA);
  vectorsA.size(nL, countL);
  vectorsA.fill(0);
  ets_FloatVec refinedL(valuesA);
  std::vector<int32> deferredL;
  std::vector<float> vecL;
  for (int32 i = 0; i < countL; ++i) {
    double refinedValueL = 0;
    if (valuesA.dataE[i] == 0 || !searchL.find(i, vecL, refinedValueL)) {
      deferredL.push_back(i);
      continue;
    }
    eigenSetRow(vectorsA, i, vecL);
    refinedL.dataE[i] = static_cast<float>(refinedValueL);
  }
  if (deferredL.empty()) return refinedL;
  float largestDeferredL = 0;
  for (int32 i : deferredL) {
    if (std::fabs(valuesA.dataE[i]) > largestDeferredL) largestDeferredL = std::fabs(valuesA.dataE[i]);
  }
  float largestL = valuesA.max();
  // Values that are (next to) 0 take any orthonormal completion; its
  // values stay the ones given. Equality covers the zero matrix, whose
  // block iteration would collapse to zero vectors.
  if (largestDeferredL <= 1e-5f * largestL) {
    for (int32 i : deferredL) {
      std::vector<float> completionL = searchL.randomOrthogonal({});
      eigenSetRow(vectorsA, i, completionL);
      searchL.accept(completionL);
    }
    return refinedL;
  }
  eigenFindBlock(searchL, deferredL, vectorsA, refinedL);
  return refinedL;
}

ets_FloatVec ets_tridiagonalEigenvectorSubset(const ets_FloatMat& triMatA,
                                              const ets_FloatVec& valuesA,
                                              ets_FloatMat& vectorsA) {
  const int32 nL = triMatA.height();
  eigenSearch searchL(triMatA, valuesA);
  vectorsA.size(nL, valuesA.sizeE);
  ets_FloatVec refinedL;
  refinedL.size(valuesA.sizeE);
  int32 acceptedL = 0;
  std::vector<float> vecL;
  for (int32 i = 0; i < valuesA.sizeE; ++i) {
    double refinedValueL = 0;
    if (!searchL.find(i, vecL, refinedValueL)) continue;
    eigenSetRow(vectorsA, acceptedL, vecL);
    refinedL.dataE[acceptedL++] = static_cast<float>(refinedValueL);
  }
  vectorsA.size(nL, acceptedL);
  refinedL.size(acceptedL);
  return refinedL;
}

void ets_eigenDecompose(ets_FloatMat& symMatA, ets_FloatVec& valuesA, ets_FloatMat& vectorsA,
                        int32 firstA, int32 countA, int32 zeroCountA) {
  const int32 nL = symMatA.width();
  if (symMatA.height() != nL) {
    throw ert_Error(
        "void ets_eigenDecompose( ets_FloatMat& symMatA, ets_FloatVec& valuesA, ets_FloatMat& "
        "vectorsA, int32 firstA, int32 countA, int32 zeroCountA ): the matrix is %i x %i, not "
        "square",
        symMatA.height(), nL);
  }
  const int32 firstL = firstA < 0 ? 0 : firstA > nL ? nL : firstA;
  const int32 countL = countA == -1 ? nL : countA < 0 ? 0 : countA > nL - firstL ? nL - firstL : countA;
  ets_FloatMat qL;
  ets_tridiagonalize(symMatA, &qL);
  ets_FloatVec allL;
  ets_tridiagonalEigenvalues(symMatA, allL);
  for (int32 i = 0; i < nL; ++i) {
    if (!(allL.dataE[i] > 0)) allL.dataE[i] = 0;
  }
  ebs_heapSortDescend<float>(allL, 0, nL - 1);
  if (zeroCountA > 0) {
    for (int32 i = nL - zeroCountA > 0 ? nL - zeroCountA : 0; i < nL; ++i) allL.dataE[i] = 0;
  }
  ets_FloatVec selectedL = allL.subVec(countL, firstL);
  ets_FloatMat triVectorsL;
  if (firstA == 0 && countA == -1) {
    valuesA = ets_tridiagonalEigenvectors(symMatA, selectedL, triVectorsL);
  } else {
    valuesA = ets_tridiagonalEigenvectorSubset(symMatA, selectedL, triVectorsL);
  }
  vectorsA.size(nL, triVectorsL.height());
  for (int32 r = 0; r < triVectorsL.height(); ++r) {
    for (int32 j = 0; j < nL; ++j) {
      vectorsA[r].dataE[j] = ets_dotProduct(qL[j].dataE, triVectorsL[r].dataE, nL);
    }
  }
}

void ets_singularValueDecompose(const ets_FloatMat& matA, ets_FloatMat& uMatA,
                                ets_FloatVec& valuesA, ets_FloatMat& vMatA) {
  const int32 hL = matA.height();
  const int32 wL = matA.width();
  // AᵀA from the outer products of the rows, the lower triangle first,
  // then mirrored.
  std::vector<double> sumsL(static_cast<size_t>(wL) * wL, 0);
  for (int32 r = 0; r < hL; ++r) {
    const float* rowL = matA[r].dataE;
    for (int32 j = 0; j < wL; ++j) {
      for (int32 k = 0; k <= j; ++k) sumsL[static_cast<size_t>(j) * wL + k] += static_cast<double>(rowL[j]) * rowL[k];
    }
  }
  ets_FloatMat symL(wL, wL);
  for (int32 j = 0; j < wL; ++j) {
    for (int32 k = 0; k <= j; ++k) {
      symL[j].dataE[k] = symL[k].dataE[j] = static_cast<float>(sumsL[static_cast<size_t>(j) * wL + k]);
    }
  }
  ets_eigenDecompose(symL, valuesA, vMatA, 0, -1, wL > hL ? wL - hL : 0);
  for (int32 k = 0; k < valuesA.sizeE; ++k) {
    valuesA.dataE[k] = valuesA.dataE[k] > 0 ? std::sqrt(valuesA.dataE[k]) : 0;
  }
  uMatA.size(wL, hL);
  for (int32 r = 0; r < hL; ++r) {
    for (int32 k = 0; k < wL; ++k) {
      const float inverseL = valuesA.dataE[k] <= 1e-10f ? 0 : 1 / valuesA.dataE[k];
      uMatA[r].dataE[k] = ets_dotProduct(matA[r].dataE, vMatA[k].dataE, wL) * inverseL;
    }
  }
  vMatA = vMatA.transposed();
}
