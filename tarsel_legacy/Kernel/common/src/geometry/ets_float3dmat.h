// A 3×3 matrix of floats as a 3D map, with the rotation builders and the
// pose angles of rotation matrices.
#ifndef TARSEL_GEOMETRY_ETS_FLOAT3DMAT_H_
#define TARSEL_GEOMETRY_ETS_FLOAT3DMAT_H_

#include <array>

#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap3d.h"

class ets_Float3DMat : public ets_VectorMap3D {
 public:
  ets_Float3DMat() = default;
  ets_Float3DMat(const ets_Float3DMat&) = default;
  ets_Float3DMat(float a11A, float a12A, float a13A, float a21A, float a22A, float a23A, float a31A,
                 float a32A, float a33A)
      : a11E(a11A),
        a12E(a12A),
        a13E(a13A),
        a21E(a21A),
        a22E(a22A),
        a23E(a23A),
        a31E(a31A),
        a32E(a32A),
        a33E(a33A) {}
  ~ets_Float3DMat() override = default;

  // Accepts matrices (and classes derived from them).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ebs_Object::operator==;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "ets_Float3DMat ( ( a11, a12, a13 ), ( ... ), ( ... ) )"; binary
  // the header and nine floats row by row.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The header is optional: a matrix written without one by its owner is
  // read as well.
  esm_InStream& read(esm_InStream& inA) override;

  ets_Float3DVec operator*(const ets_Float3DVec& vecA) const override;
  using ets_VectorMap3D::map;
  const ets_VectorMap3D& map(const ets_Float3DVec& inA, ets_Float3DVec& outA) const override;

  ets_Float3DMat& operator=(const ets_Float3DMat&) = default;
  // All nine elements equal within the relative tolerance.
  bool operator==(const ets_Float3DMat& matA) const;
  bool operator!=(const ets_Float3DMat& matA) const { return !(*this == matA); }
  ets_Float3DMat& operator+=(const ets_Float3DMat& matA);
  ets_Float3DMat operator+(const ets_Float3DMat& matA) const;
  ets_Float3DMat& operator*=(float factorA);
  ets_Float3DMat operator*(const ets_Float3DMat& matA) const;

  float det() const;
  // The inverse in place (adjugate / determinant); a singular matrix
  // (determinant exactly 0) becomes the zero matrix.
  ets_Float3DMat& invert();
  ets_Float3DMat inverted() const;
  ets_Float3DMat& setIdentity();

  ets_Float3DVec row0() const { return {a11E, a12E, a13E}; }
  ets_Float3DVec row1() const { return {a21E, a22E, a23E}; }
  ets_Float3DVec column0() const { return {a11E, a21E, a31E}; }
  ets_Float3DVec column1() const { return {a12E, a22E, a32E}; }
  ets_Float3DVec column2() const { return {a13E, a23E, a33E}; }
  // Each column divided by its length; zero columns stay.
  ets_Float3DMat& normalizeColumns();
  ets_Float3DMat normalizedColumns() const;

  // Rotation by |angleA| radians about the z axis.
  ets_Float3DMat& setRotationZ(float angleA);
  // Rotation by |thetaA| about the axis (-sin phi, cos phi, 0).
  ets_Float3DMat& setAxisRotation(float phiA, float thetaA);
  // Rotation about r / |r| by the angle |r| (the identity for |r| below
  // 1e-20).
  ets_Float3DMat& setRotation(const ets_Float3DVec& rA);

  // Pose angles of a rotation matrix: the angle of column 2 from the z
  // axis, the direction of that tilt in the xy plane, and the in-plane
  // rotation left after tilting back.
  float tiltAngle() const;
  float tiltDirection() const;
  float rollAngle() const;

  // The record "ets_Float3DMat" (0x100d).
  // The nine elements row by row.
  std::array<float, 9> elements() const {
    return {a11E, a12E, a13E, a21E, a22E, a23E, a31E, a32E, a33E};
  }

  static const ebs_ClassId& staticClassId();

  float a11E = 0;
  float a12E = 0;
  float a13E = 0;
  float a21E = 0;
  float a22E = 0;
  float a23E = 0;
  float a31E = 0;
  float a32E = 0;
  float a33E = 0;

 private:
  void columns(const ets_Float3DVec& c0A, const ets_Float3DVec& c1A, const ets_Float3DVec& c2A);
};

ets_Float3DMat operator*(float factorA, const ets_Float3DMat& matA);
ets_Float3DMat operator*(const ets_Float3DMat& matA, float factorA);

#endif  // TARSEL_GEOMETRY_ETS_FLOAT3DMAT_H_
