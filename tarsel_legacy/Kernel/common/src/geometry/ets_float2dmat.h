// A 2×2 matrix of floats as a 2D map: the image of (x, y) is
// (a11 x + a12 y, a21 x + a22 y).
#ifndef TARSEL_GEOMETRY_ETS_FLOAT2DMAT_H_
#define TARSEL_GEOMETRY_ETS_FLOAT2DMAT_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap2d.h"

class ets_Float2DMat : public ets_VectorMap2D {
 public:
  ets_Float2DMat() = default;
  ets_Float2DMat(float a11A, float a12A, float a21A, float a22A)
      : a11E(a11A), a12E(a12A), a21E(a21A), a22E(a22A) {}
  ets_Float2DMat(const ets_Float2DMat&) = default;
  ~ets_Float2DMat() override = default;

  // Accepts matrices (and classes derived from them).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ebs_Object::operator==;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "ets_Float2DMat ( ( a11, a12 ), ( a21, a22 ) )"; binary the
  // header and four floats.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Through the assignment from an ebs_Object.
  ets_VectorMap2D& operator=(const ets_VectorMap2D& mapA) override;
  ets_Float2DVec operator*(const ets_Float2DVec& vecA) const override;
  using ets_VectorMap2D::map;
  const ets_VectorMap2D& map(const ets_Float2DVec& inA, ets_Float2DVec& outA) const override;

  ets_Float2DMat& operator=(const ets_Float2DMat&) = default;
  // All four elements exactly equal.
  bool operator==(const ets_Float2DMat& matA) const;
  ets_Float2DMat operator*(const ets_Float2DMat& matA) const;
  float det() const { return a11E * a22E - a21E * a12E; }
  // The inverse in place; a singular matrix (determinant exactly 0)
  // becomes the zero matrix.
  ets_Float2DMat& invert();
  // (cos, -sin, sin, cos) of |angleA| in radians.
  ets_Float2DMat& setRotation(float angleA);

  // The record "ets_Float2DMat" (0x100a).
  static const ebs_ClassId& staticClassId();

  float a11E = 0;
  float a12E = 0;
  float a21E = 0;
  float a22E = 0;
};

inline ets_Float2DMat operator*(const ets_Float2DMat& matA, float factorA) {
  return {matA.a11E * factorA, matA.a12E * factorA, matA.a21E * factorA, matA.a22E * factorA};
}

#endif  // TARSEL_GEOMETRY_ETS_FLOAT2DMAT_H_
