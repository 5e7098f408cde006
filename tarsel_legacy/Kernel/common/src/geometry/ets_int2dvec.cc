/*
 * Converts, combines and stores pairs of int32 components. Values from floating point pass through
 * ebs_saturatingCast, while integer sums and differences wrap modulo 2^32. The compound forms +=
 * and -= are built on + and -, so they wrap in the same way.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvec.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_double2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_lightform.h"

namespace {
// Sum and difference that wrap like the 32-bit machine arithmetic instead
// of overflowing.
int32 int2DVecWrapped(uint32 valueA) { return static_cast<int32>(valueA); }
}  // namespace

ets_Int2DVec::ets_Int2DVec(const ets_Double2DVec& vecA)
    : xE(ebs_saturatingCast<int32>(vecA.xE)), yE(ebs_saturatingCast<int32>(vecA.yE)) {}

ets_Int2DVec& ets_Int2DVec::operator=(const ets_Float2DVec& vecA) {
  // Truncation takes 2.9 to 2 and -2.9 to -2; import with ebs_FLOOR would turn the latter into -3.
  xE = ebs_saturatingCast<int32>(vecA.xE);
  yE = ebs_saturatingCast<int32>(vecA.yE);
  return *this;
}

const ebs_ClassId& ets_Int2DVec::staticClassId() { return ets_classIdArr[0x15]; }

const ebs_ClassId& ets_Int2DVec::classId() const { return staticClassId(); }

esm_OutStream& ets_Int2DVec::write(esm_OutStream& outA) const {
  ets_writeComponents(outA, {xE, yE});
  return outA;
}

esm_InStream& ets_Int2DVec::read(esm_InStream& inA) {
  ets_readComponents(inA, {&xE, &yE});
  return inA;
}

ets_Int2DVec& ets_Int2DVec::operator+=(const ets_Int2DVec& vecA) {
  *this = *this + vecA;
  return *this;
}

ets_Int2DVec& ets_Int2DVec::operator-=(const ets_Int2DVec& vecA) {
  *this = *this - vecA;
  return *this;
}

ets_Int2DVec& ets_Int2DVec::operator*=(double factorA) {
  // The product is formed in double, which holds every int32 exactly, and is cut only afterwards:
  // 7 * 0.5 is 3.5 and gives 3.
  xE = ebs_saturatingCast<int32>(xE * factorA);
  yE = ebs_saturatingCast<int32>(yE * factorA);
  return *this;
}

ets_Int2DVec ets_Int2DVec::operator+(const ets_Int2DVec& vecA) const {
  // Signed overflow would be undefined, so the addition is done unsigned: 2147483647 + 1 becomes
  // -2147483648.
  return {int2DVecWrapped(static_cast<uint32>(xE) + static_cast<uint32>(vecA.xE)),
          int2DVecWrapped(static_cast<uint32>(yE) + static_cast<uint32>(vecA.yE))};
}

ets_Int2DVec ets_Int2DVec::operator-(const ets_Int2DVec& vecA) const {
  return {int2DVecWrapped(static_cast<uint32>(xE) - static_cast<uint32>(vecA.xE)),
          int2DVecWrapped(static_cast<uint32>(yE) - static_cast<uint32>(vecA.yE))};
}

float ets_Int2DVec::sqrNorm() const {
  // Squaring modulo 2^32 loses the sign without a branch: -3 becomes 2^32 - 3, whose square wraps
  // to 9. The result is the true sum only while that stays below 2^32; (65536, 0) gives 0.
  uint32 xL = static_cast<uint32>(xE);
  uint32 yL = static_cast<uint32>(yE);
  return static_cast<float>(xL * xL + yL * yL);
}

ets_Int2DVec& ets_Int2DVec::import(const ets_Float2DVec& float2DVecA, ebs_FloatConvType convTypeA) {
  double (*convertL)(double) = nullptr;
  switch (convTypeA) {
    case ebs_ROUND:
      // Ties go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
      convertL = [](double valueA) { return std::floor(valueA + 0.5); };
      break;
    case ebs_FLOOR:
      convertL = [](double valueA) { return std::floor(valueA); };
      break;
    case ebs_CEIL:
      convertL = [](double valueA) { return std::ceil(valueA); };
      break;
    default:
      // Thrown before either component is assigned, which is why the vector keeps its old value.
      throw ert_Error(
          "ets_Int2DVec& ets_Int2DVec::import( const ets_Float2DVec& float2DVecA, "
          "ebs_FloatConvType convTypeA ): unhandled conversion type");
  }
  // The value is already whole here, so the cast only has to handle the int32 limits and NaN.
  xE = ebs_saturatingCast<int32>(convertL(float2DVecA.xE));
  yE = ebs_saturatingCast<int32>(convertL(float2DVecA.yE));
  return *this;
}
