// A 3D vector of floats: 3D landmarks, translations and rotation vectors.
#ifndef TARSEL_GEOMETRY_ETS_FLOAT3DVEC_H_
#define TARSEL_GEOMETRY_ETS_FLOAT3DVEC_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_noclass.h"

// A forward declaration is enough, because this header only takes a reference; the conversion in
// the .cc file needs the full type.
class ets_Double3DVec;

// The sums, differences and scalings work component by component: the compound operators change
// the vector in place, the others return a new one.
class ets_Float3DVec : public ets_NoClass {
 public:
  ets_Float3DVec() = default;
  ets_Float3DVec(float xA, float yA, float zA) : xE(xA), yE(yA), zE(zA) {}
  ets_Float3DVec(const ets_Float3DVec&) = default;
  // (x, y, 0).
  explicit ets_Float3DVec(const ets_Float2DVec& vecA) : xE(vecA.xE), yE(vecA.yE) {}
  // Explicit, so that the narrowing from double to float has to be asked for.
  explicit ets_Float3DVec(const ets_Double3DVec& vecA);
  ~ets_Float3DVec() override = default;

  ets_Float3DVec& operator=(const ets_Float3DVec&) = default;

  // The record "ets_Float3DVec" (0x100f).
  const ebs_ClassId& classId() const override;
  // Text "( x, y, z )"; binary three floats.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_Float3DVec operator+(const ets_Float3DVec& vecA) const {
    return {xE + vecA.xE, yE + vecA.yE, zE + vecA.zE};
  }
  ets_Float3DVec operator-(const ets_Float3DVec& vecA) const {
    return {xE - vecA.xE, yE - vecA.yE, zE - vecA.zE};
  }
  ets_Float3DVec& operator+=(const ets_Float3DVec& vecA) {
    xE += vecA.xE;
    yE += vecA.yE;
    zE += vecA.zE;
    return *this;
  }
  ets_Float3DVec& operator-=(const ets_Float3DVec& vecA) {
    xE -= vecA.xE;
    yE -= vecA.yE;
    zE -= vecA.zE;
    return *this;
  }
  ets_Float3DVec& operator*=(float factorA) {
    xE *= factorA;
    yE *= factorA;
    zE *= factorA;
    return *this;
  }
  // The dot product.
  float operator*(const ets_Float3DVec& vecA) const {
    return xE * vecA.xE + yE * vecA.yE + zE * vecA.zE;
  }
  // The order of the operands sets the sign: (1, 0, 0) cross (0, 1, 0) is (0, 0, 1), and swapping
  // the two gives (0, 0, -1).
  ets_Float3DVec cross(const ets_Float3DVec& bA) const {
    return {yE * bA.zE - zE * bA.yE, zE * bA.xE - xE * bA.zE, xE * bA.yE - yE * bA.xE};
  }
  // All three components equal within the relative tolerance.
  bool operator==(const ets_Float3DVec& vecA) const;

  // The squared length, from which norm() takes the root; (3, 4, 0) gives 25 here and 5 there.
  float norm2() const { return xE * xE + yE * yE + zE * zE; }
  float norm() const;
  // Divides by the length; a zero vector stays as it is.
  ets_Float3DVec& normalize();
  ets_Float2DVec xy() const { return {xE, yE}; }

  static const ebs_ClassId& staticClassId();

  // The constructor from an ets_Float2DVec sets only x and y and relies on the default 0 for z.
  float xE = 0;
  float yE = 0;
  float zE = 0;
};

inline ets_Float3DVec operator-(const ets_Float3DVec& vecA) {
  return {-vecA.xE, -vecA.yE, -vecA.zE};
}
// Scales by a factor on the right; the member operator* with a vector operand is the dot product
// instead.
inline ets_Float3DVec operator*(const ets_Float3DVec& vecA, float factorA) {
  return {vecA.xE * factorA, vecA.yE * factorA, vecA.zE * factorA};
}

#endif  // TARSEL_GEOMETRY_ETS_FLOAT3DVEC_H_
