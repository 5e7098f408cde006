// The stored form the 2D and the 3D affine map share after their class
// header: text "mat = <matrix's complete form>\nvec = <translation>\n",
// binary the matrix's complete form and the translation.
#ifndef TARSEL_GEOMETRY_ETS_ALTFORM_H_
#define TARSEL_GEOMETRY_ETS_ALTFORM_H_

#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

template <class Mat, class Vec>
void ets_writeAltParts(esm_OutStream& outA, const Mat& matA, const Vec& vecA) {
  if (outA.ascii()) outA.write("mat = ");
  matA.write(outA);
  if (outA.ascii()) outA.write("\nvec = ");
  vecA.write(outA);
  if (outA.ascii()) outA.write("\n");
}

// Text: checks "mat =" and "vec =".
template <class Mat, class Vec>
void ets_readAltParts(esm_InStream& inA, Mat& matA, Vec& vecA) {
  if (inA.ascii()) inA.check("mat =");
  matA.read(inA);
  if (inA.ascii()) inA.check("vec =");
  vecA.read(inA);
}

#endif  // TARSEL_GEOMETRY_ETS_ALTFORM_H_
