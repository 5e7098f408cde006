/*
 * Converts, measures and stores a 2D integer vector.
 */
#include "tarsel_legacy/Kernel/common/src/ets_int2dvec.h"

#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"

// For example, (-2.7, 3e9) becomes (-2, 2147483647).
ets_Int2DVec::ets_Int2DVec(const ets_Double2DVec& vecA)
    : xE(ebs_saturatingCast<int32>(vecA.xE)), yE(ebs_saturatingCast<int32>(vecA.yE)) {}

float ets_Int2DVec::sqrLength() const {
  // Unsigned arithmetic wraps modulo 2^32 where signed overflow would be undefined: (-3, 4) still
  // gives 25, but (65536, 1) gives 1.
  uint32 xL = static_cast<uint32>(xE);
  uint32 yL = static_cast<uint32>(yE);
  return static_cast<float>(xL * xL + yL * yL);
}

esm_OutStream& ets_Int2DVec::write(esm_OutStream& outA) const {
  if (outA.ascii()) outA.write("( ");
  outA.write(xE);
  if (outA.ascii()) outA.write(", ");
  outA.write(yE);
  if (outA.ascii()) outA.write(" )");
  return outA;
}

esm_InStream& ets_Int2DVec::read(esm_InStream& inA) {
  if (inA.ascii()) inA.check("(");
  inA.read(xE);
  if (inA.ascii()) inA.check(",");
  inA.read(yE);
  if (inA.ascii()) inA.check(")");
  return inA;
}
