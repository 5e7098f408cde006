// A 2D vector of doubles.
#ifndef TARSEL_GEOMETRY_ETS_DOUBLE2DVEC_H_
#define TARSEL_GEOMETRY_ETS_DOUBLE2DVEC_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_noclass.h"

// Declarations are enough here, since the conversions that read these classes are defined in the
// .cc file.
class ets_Float2DVec;
class ets_Int2DVec;

// A value type with public components that starts as (0, 0). Its operators return new vectors,
// while the assigning forms change the object and return it for chaining.
class ets_Double2DVec : public ets_NoClass {
 public:
  ets_Double2DVec() = default;
  ets_Double2DVec(double xA, double yA) : xE(xA), yE(yA) {}
  ets_Double2DVec(const ets_Double2DVec&) = default;
  // Explicit, like the float conversion below, so that neither type turns into a double vector
  // unnoticed in a call.
  explicit ets_Double2DVec(const ets_Int2DVec& vecA);
  explicit ets_Double2DVec(const ets_Float2DVec& vecA);
  ~ets_Double2DVec() override = default;

  ets_Double2DVec& operator=(const ets_Double2DVec&) = default;
  // Lets a float vector be assigned directly, although constructing from one has to be spelled
  // out.
  ets_Double2DVec& operator=(const ets_Float2DVec& vecA);

  // The record "ets_Double2DVec" (0x1006).
  const ebs_ClassId& classId() const override;
  // Text "( x, y )"; binary two doubles.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_Double2DVec operator+(const ets_Double2DVec& vecA) const {
    return {xE + vecA.xE, yE + vecA.yE};
  }
  ets_Double2DVec operator-(const ets_Double2DVec& vecA) const {
    return {xE - vecA.xE, yE - vecA.yE};
  }
  ets_Double2DVec& operator+=(const ets_Double2DVec& vecA) {
    xE += vecA.xE;
    yE += vecA.yE;
    return *this;
  }
  ets_Double2DVec& operator*=(double factorA) {
    xE *= factorA;
    yE *= factorA;
    return *this;
  }
  // The dot product.
  double operator*(const ets_Double2DVec& vecA) const { return xE * vecA.xE + yE * vecA.yE; }

  // The squared length, 25 for (3, 4); it saves the root where only lengths are compared.
  double sqrNorm() const { return xE * xE + yE * yE; }
  double norm() const;
  // Divides by the length; a zero vector stays as it is.
  ets_Double2DVec& normalize();

  static const ebs_ClassId& staticClassId();

  double xE = 0;
  double yE = 0;
};

// Scales a copy and leaves vecA alone. The type on the right selects the meaning of *: a double
// scales, a vector gives the dot product.
inline ets_Double2DVec operator*(const ets_Double2DVec& vecA, double factorA) {
  return {vecA.xE * factorA, vecA.yE * factorA};
}

#endif  // TARSEL_GEOMETRY_ETS_DOUBLE2DVEC_H_
