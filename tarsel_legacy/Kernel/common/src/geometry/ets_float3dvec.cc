/*
 * Converts, stores, compares and normalises vectors of three floats, with write() and read()
 * passing the components in the same order x, y, z and without a call for a class header.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_double3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_isequal.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_lightform.h"

// Narrows each component to float, which can lose digits.
ets_Float3DVec::ets_Float3DVec(const ets_Double3DVec& vecA)
    : xE(static_cast<float>(vecA.xE)),
      yE(static_cast<float>(vecA.yE)),
      zE(static_cast<float>(vecA.zE)) {}

const ebs_ClassId& ets_Float3DVec::staticClassId() { return ets_classIdArr[0x0F]; }

const ebs_ClassId& ets_Float3DVec::classId() const { return staticClassId(); }

esm_OutStream& ets_Float3DVec::write(esm_OutStream& outA) const {
  ets_writeComponents(outA, {xE, yE, zE});
  return outA;
}

esm_InStream& ets_Float3DVec::read(esm_InStream& inA) {
  ets_readComponents(inA, {&xE, &yE, &zE});
  return inA;
}

bool ets_Float3DVec::operator==(const ets_Float3DVec& vecA) const {
  return ets_isEqual(xE, vecA.xE) && ets_isEqual(yE, vecA.yE) && ets_isEqual(zE, vecA.zE);
}

float ets_Float3DVec::norm() const { return std::sqrt(norm2()); }

ets_Float3DVec& ets_Float3DVec::normalize() {
  float lengthL = norm();
  // A zero length skips the division, which would otherwise produce NaN; (3, 4, 0) is scaled by
  // 1/5 to (0.6, 0.8, 0).
  if (lengthL != 0) operator*=(1.0f / lengthL);
  return *this;
}
