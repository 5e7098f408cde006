/*
 * Converts, stores, compares and measures 2D float vectors. Equality goes component by component
 * through ets_isEqual, while the length and the angle are built on sqrNorm(). Zero vectors are
 * handled apart, since they have no direction.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"

#include <cmath>
#include <numbers>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_double2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_isequal.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_lightform.h"

ets_Float2DVec::ets_Float2DVec(const ets_Int2DVec& vecA)
    : xE(static_cast<float>(vecA.xE)), yE(static_cast<float>(vecA.yE)) {}

ets_Float2DVec::ets_Float2DVec(const ets_Double2DVec& vecA)
    : xE(static_cast<float>(vecA.xE)), yE(static_cast<float>(vecA.yE)) {}

ets_Float2DVec& ets_Float2DVec::operator=(const ets_Int2DVec& vecA) {
  xE = static_cast<float>(vecA.xE);
  yE = static_cast<float>(vecA.yE);
  return *this;
}

const ebs_ClassId& ets_Float2DVec::staticClassId() { return ets_classIdArr[0x0B]; }

const ebs_ClassId& ets_Float2DVec::classId() const { return staticClassId(); }

esm_OutStream& ets_Float2DVec::write(esm_OutStream& outA) const {
  ets_writeComponents(outA, {xE, yE});
  return outA;
}

esm_InStream& ets_Float2DVec::read(esm_InStream& inA) {
  ets_readComponents(inA, {&xE, &yE});
  return inA;
}

bool ets_Float2DVec::operator==(const ets_Float2DVec& vecA) const {
  return ets_isEqual(xE, vecA.xE) && ets_isEqual(yE, vecA.yE);
}

float ets_Float2DVec::norm() const { return std::sqrt(sqrNorm()); }

ets_Float2DVec& ets_Float2DVec::normalize() {
  float lengthL = norm();
  // A zero vector stays as it is instead of being divided by 0.
  if (lengthL != 0) operator*=(1.0f / lengthL);
  return *this;
}

float ets_Float2DVec::angle(const ets_Float2DVec& otherA) const {
  // The product is formed in double: squared lengths of 1e30 each give 1e60, far beyond the range
  // of a float.
  double extentL = std::sqrt(static_cast<double>(sqrNorm()) * otherA.sqrNorm());
  if (extentL == 0) return 0;
  double cosineL = (*this * otherA) / extentL;
  // Rounding can push the cosine slightly past 1 or -1, where acos would return NaN.
  float magnitudeL = cosineL > 1    ? 0.0f
                     : cosineL < -1 ? static_cast<float>(std::numbers::pi)
                                    : static_cast<float>(std::acos(cosineL));
  // The cross product gives the sign: from (1, 0) to (0, 1) it is 1 and the angle +π/2, the other
  // way round -π/2. Opposite vectors give 0 here and so +π.
  float sideL = xE * otherA.yE - yE * otherA.xE;
  return sideL < 0 ? -magnitudeL : magnitudeL;
}
