/*
 * Converts kernel types to and from their names and evaluates the kernels. One name table serves
 * both directions, so what operator<< writes is read back by operator>> as the same type. Unknown
 * numbers and names throw in the conversions, while the kernel function gives 0 for them.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbftype.h"

#include <cmath>
#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {
// Index = value - 1.
constexpr const char* rbfTypeNamesE[] = {
    "ege_RBF_IDENTITY",       "ege_RBF_LINEAR",
    "ege_RBF_THIN_PLATE_SPLINE", "ege_RBF_GAUSSIAN",
    "ege_RBF_GAUSSIAN_AUTO",  "ege_RBF_GAUSSIAN_AUTO_LOCAL",
    "ege_RBF_TRANS_FUNC",     "ege_RBF_ONE_SIDE_CUBIC_SPLINE",
    "ege_RBF_HAIRY",          "ege_RBF_HAIRY_AUTO",
    "ege_RBF_HAIRY_AUTO_LOCAL",
};
// Taken from the table, so the range check and the search follow its length. The table must keep
// the enum's order without gaps.
constexpr int32 rbfTypeCountE = sizeof(rbfTypeNamesE) / sizeof(rbfTypeNamesE[0]);
}  // namespace

ebs_String ets_string(ege_RBFType typeA) {
  if (typeA < 1 || typeA > rbfTypeCountE) {
    throw ert_Error("ets_string( ege_RBFType ): invalid type number '%i'",
                    static_cast<int32>(typeA));
  }
  return ebs_String(rbfTypeNamesE[typeA - 1]);
}

ege_RBFType ege_rbfType(ebs_String stringA) {
  // strcmp and the '%s' below need a non-null pointer, so a null text is replaced before the
  // search.
  const char* textL = stringA.cStr() != nullptr ? stringA.cStr() : "";
  for (int32 i = 0; i < rbfTypeCountE; ++i) {
    if (std::strcmp(textL, rbfTypeNamesE[i]) == 0) return static_cast<ege_RBFType>(i + 1);
  }
  throw ert_Error("ege_RBFType( ebs_String stringA ): invalid string '%s'", textL);
}

esm_OutStream& operator<<(esm_OutStream& outA, ege_RBFType typeA) {
  ets_string(typeA).print(outA);
  return outA;
}

esm_InStream& operator>>(esm_InStream& inA, ege_RBFType& typeA) {
  ebs_String wordL;
  wordL.readWord(inA);
  typeA = ege_rbfType(wordL);
  return inA;
}

long double ege_rbfKernel(int32 typeA, long double rA, long double sqrWidthA, float sigmaA) {
  switch (typeA) {
    case ege_RBF_LINEAR:
      return rA;
    case ege_RBF_THIN_PLATE_SPLINE:
      // The limit at r = 0 is 0, but the formula would multiply 0 by minus infinity there and give
      // a NaN.
      return rA == 0 ? 0 : rA * rA * std::log(rA);
    case ege_RBF_GAUSSIAN:
    case ege_RBF_GAUSSIAN_AUTO:
    case ege_RBF_GAUSSIAN_AUTO_LOCAL:
      // The width arrives already squared: r = 2 with a squared width of 4 gives exp(-1), about
      // 0.37.
      return std::exp(-rA * rA / sqrWidthA);
    case ege_RBF_TRANS_FUNC: {
      // The cubic falls from 1 at r = 0 to 0 at r = sigma, so the cut-off leaves no step. Halfway,
      // u = 0.5 gives 1 - 0.75 + 0.25 = 0.5.
      if (rA > sigmaA) return 0;
      long double uL = rA / sigmaA;
      return 1 - 3 * uL * uL + 2 * uL * uL * uL;
    }
    case ege_RBF_ONE_SIDE_CUBIC_SPLINE: {
      long double uL = rA / sigmaA;
      // The two pieces join at u = 0.5, where both give 0.25: 1 - 1.5 + 0.75 here and 2 * 0.125 in
      // the next one.
      if (rA <= sigmaA / 2.0L) return 1 - 6 * uL * uL + 6 * uL * uL * uL;
      if (rA <= sigmaA) return 2 * (1 - uL) * (1 - uL) * (1 - uL);
      return 0;
    }
    case ege_RBF_HAIRY:
    case ege_RBF_HAIRY_AUTO:
    case ege_RBF_HAIRY_AUTO_LOCAL:
      // This kernel grows with r, starting from the width itself at r = 0: r = 3 with a squared
      // width of 16 gives 5.
      return std::sqrt(rA * rA + sqrWidthA);
    default:
      return 0;
  }
}
