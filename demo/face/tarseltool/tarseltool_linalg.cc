/*
 * Runs the library's matrix decompositions, solvers and Kalman filter on stored objects and prints
 * the results as text, each block headed by its name and dimensions. For the singular value and
 * eigenvalue decompositions it also measures, in double, how far the factors miss the input. The
 * Kalman loop takes its filter and two optional callbacks from the caller, so filters of other
 * kinds can share it.
 */
#include "demo/face/tarseltool/tarseltool_linalg.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/est_kalmanseq.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_cholesky.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_eigen.h"

namespace {

// An empty vector still gives two lines, the header with 0 and a blank one, so a reader can count
// on the layout.
void linalgPrintValues(const char* nameA, const ebs_FloatArr& vecA) {
  std::printf("%s %d\n", nameA, vecA.sizeE);
  for (int32 i = 0; i < vecA.sizeE; ++i) std::printf(i > 0 ? " %.9g" : "%.9g", vecA.dataE[i]);
  std::printf("\n");
}

// One line per row: a 2 × 3 matrix named U gives "U 2 3" and then two lines of three numbers.
void linalgPrintMat(const char* nameA, const ets_FloatMat& matA) {
  std::printf("%s %d %d\n", nameA, matA.height(), matA.width());
  for (int32 r = 0; r < matA.height(); ++r) {
    for (int32 c = 0; c < matA.width(); ++c) std::printf(c > 0 ? " %.9g" : "%.9g", matA[r][c]);
    std::printf("\n");
  }
}

void linalgPrintSuccess(bool successA) { std::printf("success %s\n", successA ? "true" : "false"); }

// max |A − U diag(s) Vᵀ|, in double.
double linalgSvdResidual(const ets_FloatMat& matA, const ets_FloatMat& uA, const ets_FloatVec& valuesA,
                         const ets_FloatMat& vA) {
  double worstL = 0;
  for (int32 r = 0; r < matA.height(); ++r) {
    for (int32 c = 0; c < matA.width(); ++c) {
      double sumL = 0;
      for (int32 k = 0; k < valuesA.sizeE; ++k) {
        // The cast on the first factor makes the whole product double, as multiplication groups
        // from the left. V is read as [c][k], with its singular vectors in columns, so no
        // transpose is formed.
        sumL += static_cast<double>(uA[r][k]) * valuesA[k] * vA[c][k];
      }
      worstL = std::fmax(worstL, std::fabs(matA[r][c] - sumL));
    }
  }
  return worstL;
}

int linalgSvd(const ets_FloatMat& matA) {
  ets_FloatMat uL, vL;
  ets_FloatVec valuesL;
  ets_singularValueDecompose(matA, uL, valuesL, vL);
  linalgPrintMat("U", uL);
  linalgPrintValues("values", valuesL);
  linalgPrintMat("V", vL);
  std::printf("residual %.9g\n", linalgSvdResidual(matA, uL, valuesL, vL));
  return 0;
}

int linalgEig(const ets_FloatMat& matA) {
  // The decomposition gets a copy, so the residual below is measured against the matrix as loaded.
  ets_FloatMat symL = matA;
  ets_FloatMat vectorsL;
  ets_FloatVec valuesL;
  ets_eigenDecompose(symL, valuesL, vectorsL, 0, -1, 0);
  linalgPrintValues("values", valuesL);
  linalgPrintMat("vectors", vectorsL);
  double residualL = 0;
  double orthogonalityL = 0;
  // Eigenvectors are the rows of vectorsL, row r belonging to valuesL[r]. The residual is the
  // largest entry of |A v − λ v| over them.
  for (int32 r = 0; r < vectorsL.height(); ++r) {
    for (int32 i = 0; i < matA.height(); ++i) {
      double sumL = 0;
      for (int32 k = 0; k < matA.width(); ++k) sumL += static_cast<double>(matA[i][k]) * vectorsL[r][k];
      residualL = std::fmax(residualL, std::fabs(sumL - valuesL[r] * vectorsL[r][i]));
    }
    for (int32 s = 0; s < vectorsL.height(); ++s) {
      double dotL = 0;
      for (int32 k = 0; k < vectorsL.width(); ++k) dotL += static_cast<double>(vectorsL[r][k]) * vectorsL[s][k];
      // Rows should have product 1 with themselves and 0 with each other. A row of length 2 has
      // product 4 with itself and would give a deviation of 3.
      orthogonalityL = std::fmax(orthogonalityL, std::fabs(dotL - (r == s ? 1 : 0)));
    }
  }
  std::printf("residual %.9g\northogonality %.9g\n", residualL, orthogonalityL);
  return 0;
}

}  // namespace

// Advances filterA in place, one step per line of the list: the time step, then measurements, each
// a value followed by one coefficient per state element. With two state elements, "0.1 5 1 0 7 0
// 1" moves on by 0.1 and passes the value 5 with row (1, 0) and 7 with row (0, 1).
int tarselKalmanSteps(est_Kalman& filterA, const char* listA,
                      void (*prepareA)(est_Kalman&, float),
                      ets_FloatMat (*covarianceA)(const est_Kalman&)) {
  std::ifstream inL(listA);
  if (!inL) throw ert_Error("tarseltool linalg: cannot read '%s'", listA);
  const int32 nL = filterA.stateDimE;
  std::string lineL;
  int32 stepL = 0;
  while (std::getline(inL, lineL)) {
    std::istringstream fieldsL(lineL);
    float dtL = 0;
    // Lines that are empty, start with '#' or have no leading number are passed over and do not
    // count as steps.
    if (lineL.empty() || lineL[0] == '#' || !(fieldsL >> dtL)) continue;
    // Runs before the time update, so a caller can adapt the filter to this step's length.
    if (prepareA != nullptr) prepareA(filterA, dtL);
    filterA.timeUpdate(dtL);
    float valueL = 0;
    // Ends at the end of the line or at text that is no number where a value is due; a row cut
    // short throws instead.
    while (fieldsL >> valueL) {
      ets_FloatVec rowL;
      rowL.size(nL);
      for (int32 i = 0; i < nL; ++i) {
        if (!(fieldsL >> rowL[i])) {
          // stepL counts finished steps, hence the 1 added to name the one being read. The number
          // is that of the step, not of the line in the file.
          throw ert_Error("tarseltool linalg: step %d of '%s' has an incomplete measurement",
                          stepL + 1, listA);
        }
      }
      filterA.setAbsMex(valueL, rowL);
    }
    // Called once per line after its last measurement, and also when the line held only a time
    // step.
    filterA.mexsUpdate();
    std::printf("step %d\n", ++stepL);
    linalgPrintValues("x", filterA.stateE);
    // The callback serves a filter whose covariance has to be worked out for printing; without
    // one, stateCovE is printed as it stands.
    linalgPrintMat("P", covarianceA != nullptr ? covarianceA(filterA) : filterA.stateCovE);
  }
  return 0;
}

int tarselRunLinalg(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* commandL = argv[0];
  if (std::strcmp(commandL, "kalman") == 0 && argc == 3) {
    ebs_ObjectPtr filterL = tarselLoadAs<est_KalmanSeq>(argv[1], "linalg");
    // The cast itself checks nothing and relies on tarselLoadAs for an object of the right class.
    return tarselKalmanSteps(static_cast<est_KalmanSeq&>(*filterL), argv[2], nullptr, nullptr);
  }
  if (std::strcmp(commandL, "solve") == 0 && argc == 3) {
    ebs_ObjectPtr matL = tarselLoadAs<ets_FloatMat>(argv[1], "linalg");
    ebs_ObjectPtr vecL = tarselLoadAs<ets_FloatVec>(argv[2], "linalg");
    bool successL = false;
    ets_FloatVec solutionL = static_cast<const ets_FloatMat&>(*matL).solve(
        static_cast<const ets_FloatVec&>(*vecL), &successL);
    // The solution is printed whatever the flag says and the result is 0 either way, so a reader
    // must look at this line first.
    linalgPrintSuccess(successL);
    linalgPrintValues("x", solutionL);
    return 0;
  }
  // The commands with two files are done by now; the rest take one matrix, so other counts end
  // here before a file is opened. An unknown name with one file is turned down only after loading.
  if (argc != 2) return 2;
  ebs_ObjectPtr ptrL = tarselLoadAs<ets_FloatMat>(argv[1], "linalg");
  // A reference into the object that ptrL holds until the function returns.
  const ets_FloatMat& matL = static_cast<const ets_FloatMat&>(*ptrL);
  if (std::strcmp(commandL, "svd") == 0) return linalgSvd(matL);
  if (std::strcmp(commandL, "eig") == 0) return linalgEig(matL);
  bool successL = true;
  if (std::strcmp(commandL, "inverse") == 0) {
    ets_FloatMat inverseL = matL.inverse(&successL);
    linalgPrintSuccess(successL);
    linalgPrintMat("inverse", inverseL);
    return 0;
  }
  if (std::strcmp(commandL, "cholesky") == 0) {
    ets_FloatMat lowL = ets_choleskyDecompose(matL, &successL);
    linalgPrintSuccess(successL);
    linalgPrintMat("L", lowL);
    return 0;
  }
  return 2;
}
