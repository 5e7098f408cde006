// The kernels of the radial-basis-function maps, with their names and their
// stored text form (the bare name).
#ifndef TARSEL_GRAPH_EGE_RBFTYPE_H_
#define TARSEL_GRAPH_EGE_RBFTYPE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

enum ege_RBFType : int32 {
  ege_RBF_IDENTITY = 1,
  ege_RBF_LINEAR = 2,
  ege_RBF_THIN_PLATE_SPLINE = 3,
  ege_RBF_GAUSSIAN = 4,
  ege_RBF_GAUSSIAN_AUTO = 5,
  ege_RBF_GAUSSIAN_AUTO_LOCAL = 6,
  ege_RBF_TRANS_FUNC = 7,
  ege_RBF_ONE_SIDE_CUBIC_SPLINE = 8,
  ege_RBF_HAIRY = 9,
  ege_RBF_HAIRY_AUTO = 10,
  ege_RBF_HAIRY_AUTO_LOCAL = 11,
};

// The name of a type; another value throws.
ebs_String ets_string(ege_RBFType typeA);
// The type of exactly that name (case counts); another string throws.
ege_RBFType ege_rbfType(ebs_String stringA);
// The bare name.
esm_OutStream& operator<<(esm_OutStream& outA, ege_RBFType typeA);
// One word, through ege_rbfType.
esm_InStream& operator>>(esm_InStream& inA, ege_RBFType& typeA);

// phi(r) of the kernel |typeA| (2 to 11; 0 for the others), computed in
// extended precision, with the squared width |sqrWidthA| of the Gaussian
// and the hairy kinds and the width |sigmaA| of the compactly supported
// ones.
long double ege_rbfKernel(int32 typeA, long double rA, long double sqrWidthA, float sigmaA);

#endif  // TARSEL_GRAPH_EGE_RBFTYPE_H_
