// A 2D vector of floats: points, offsets and sizes everywhere in the
// library.
#ifndef TARSEL_GEOMETRY_ETS_FLOAT2DVEC_H_
#define TARSEL_GEOMETRY_ETS_FLOAT2DVEC_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_noclass.h"

class ets_Double2DVec;
class ets_Int2DVec;

class ets_Float2DVec : public ets_NoClass {
 public:
  ets_Float2DVec() = default;
  ets_Float2DVec(float xA, float yA) : xE(xA), yE(yA) {}
  ets_Float2DVec(const ets_Float2DVec&) = default;
  explicit ets_Float2DVec(const ets_Int2DVec& vecA);
  explicit ets_Float2DVec(const ets_Double2DVec& vecA);
  ~ets_Float2DVec() override = default;

  ets_Float2DVec& operator=(const ets_Float2DVec&) = default;
  ets_Float2DVec& operator=(const ets_Int2DVec& vecA);

  // The record "ets_Float2DVec" (0x100b).
  const ebs_ClassId& classId() const override;
  // Text "( x, y )"; binary two floats.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_Float2DVec operator+(const ets_Float2DVec& vecA) const {
    return {xE + vecA.xE, yE + vecA.yE};
  }
  ets_Float2DVec operator-(const ets_Float2DVec& vecA) const {
    return {xE - vecA.xE, yE - vecA.yE};
  }
  ets_Float2DVec& operator+=(const ets_Float2DVec& vecA) {
    xE += vecA.xE;
    yE += vecA.yE;
    return *this;
  }
  ets_Float2DVec& operator-=(const ets_Float2DVec& vecA) {
    xE -= vecA.xE;
    yE -= vecA.yE;
    return *this;
  }
  ets_Float2DVec& operator*=(float factorA) {
    xE *= factorA;
    yE *= factorA;
    return *this;
  }
  // The dot product.
  float operator*(const ets_Float2DVec& vecA) const { return xE * vecA.xE + yE * vecA.yE; }
  // Each component equal within the relative tolerance (ets_isEqual).
  bool operator==(const ets_Float2DVec& vecA) const;

  float sqrNorm() const { return xE * xE + yE * yE; }
  float norm() const;
  // Divides by the length; a zero vector stays as it is.
  ets_Float2DVec& normalize();
  // (y, -x).
  ets_Float2DVec perpendicular() const { return {yE, -xE}; }
  // The signed angle in radians from this vector to |otherA|, -pi..pi;
  // 0 when either is the zero vector.
  float angle(const ets_Float2DVec& otherA) const;

  static const ebs_ClassId& staticClassId();

  float xE = 0;
  float yE = 0;
};

inline ets_Float2DVec operator-(const ets_Float2DVec& vecA) { return {-vecA.xE, -vecA.yE}; }
inline ets_Float2DVec operator*(const ets_Float2DVec& vecA, float factorA) {
  return {vecA.xE * factorA, vecA.yE * factorA};
}
inline ets_Float2DVec operator*(float factorA, const ets_Float2DVec& vecA) {
  return {vecA.xE * factorA, vecA.yE * factorA};
}

#endif  // TARSEL_GEOMETRY_ETS_FLOAT2DVEC_H_
