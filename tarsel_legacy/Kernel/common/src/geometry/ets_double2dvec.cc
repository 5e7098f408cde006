/*
 * Holds the parts of the 2D double vector that need the int and float vector classes or the shared
 * component reader and writer, together with the length functions. normalize() builds on norm(),
 * which takes the root of sqrNorm() from the header.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_double2dvec.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_lightform.h"

ets_Double2DVec::ets_Double2DVec(const ets_Int2DVec& vecA) : xE(vecA.xE), yE(vecA.yE) {}

ets_Double2DVec::ets_Double2DVec(const ets_Float2DVec& vecA) : xE(vecA.xE), yE(vecA.yE) {}

ets_Double2DVec& ets_Double2DVec::operator=(const ets_Float2DVec& vecA) {
  xE = vecA.xE;
  yE = vecA.yE;
  return *this;
}

const ebs_ClassId& ets_Double2DVec::staticClassId() { return ets_classIdArr[0x06]; }

const ebs_ClassId& ets_Double2DVec::classId() const { return staticClassId(); }

esm_OutStream& ets_Double2DVec::write(esm_OutStream& outA) const {
  ets_writeComponents(outA, {xE, yE});
  return outA;
}

// The pointers stand in the order in which write() lists the values, x before y.
esm_InStream& ets_Double2DVec::read(esm_InStream& inA) {
  ets_readComponents(inA, {&xE, &yE});
  return inA;
}

double ets_Double2DVec::norm() const { return std::sqrt(sqrNorm()); }

ets_Double2DVec& ets_Double2DVec::normalize() {
  double lengthL = norm();
  // Without the test a zero vector would be multiplied by infinity and become NaN. For (3, 4) the
  // length is 5 and the result (0.6, 0.8).
  if (lengthL != 0) operator*=(1.0 / lengthL);
  return *this;
}
