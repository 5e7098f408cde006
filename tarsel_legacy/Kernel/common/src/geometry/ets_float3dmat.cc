/*
 * Treats nine named floats as a linear map of 3D space, with products, inverse, rotation builders
 * and the angles read back from a rotation. Sums, scaled copies and inverted or normalised copies
 * duplicate a matrix and run the in-place form on the duplicate. The rotation builders overwrite
 * all nine elements, so nothing of the old matrix remains. The pose angles undo setAxisRotation()
 * times setRotationZ(), and rollAngle() relies on the other two.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmat.h"

#include <cmath>
#include <numbers>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_isequal.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_lightform.h"

namespace {
// acos clamped to the range of the cosine: 0 above 1, pi below -1.
float float3DMatAcos(float cosineA) {
  // Rounding can push the cosine of a normalised vector slightly past 1, where std::acos would
  // return NaN. A NaN argument fails both comparisons and stays NaN.
  if (cosineA > 1) return 0;
  if (cosineA < -1) return static_cast<float>(std::numbers::pi);
  return std::acos(cosineA);
}
}  // namespace

const ebs_ClassId& ets_Float3DMat::staticClassId() { return ets_classIdArr[0x0D]; }

ebs_Object& ets_Float3DMat::operator=(const ebs_Object& objectA) {
  // The typed result selects the defaulted assignment; passing objectA on unchanged would call
  // this method again.
  operator=(ebs_assignable<ets_Float3DMat>(
      objectA, "ebs_Object& ets_Float3DMat::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& ets_Float3DMat::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ets_writeMatrix(outA, 3, 3, elements().data());
  return outA;
}

esm_InStream& ets_Float3DMat::read(esm_InStream& inA) {
  ebs_ClassId storedL;
  storedL.detect(inA);
  // An id of 0 means that no class header was found, and the nine numbers are then read directly.
  if (storedL.idE != 0) ebs_Object::read(inA);
  float* const elementsL[] = {&a11E, &a12E, &a13E, &a21E, &a22E, &a23E, &a31E, &a32E, &a33E};
  ets_readMatrix(inA, 3, 3, elementsL, ets_objectMatrixLabels);
  return inA;
}

ets_Float3DVec ets_Float3DMat::operator*(const ets_Float3DVec& vecA) const {
  return {a11E * vecA.xE + a12E * vecA.yE + a13E * vecA.zE,
          a21E * vecA.xE + a22E * vecA.yE + a23E * vecA.zE,
          a31E * vecA.xE + a32E * vecA.yE + a33E * vecA.zE};
}

const ets_VectorMap3D& ets_Float3DMat::map(const ets_Float3DVec& inA, ets_Float3DVec& outA) const {
  outA = *this * inA;
  return *this;
}

bool ets_Float3DMat::operator==(const ets_Float3DMat& matA) const {
  return ets_allEqual(elements(), matA.elements());
}

ets_Float3DMat& ets_Float3DMat::operator+=(const ets_Float3DMat& matA) {
  a11E += matA.a11E;
  a12E += matA.a12E;
  a13E += matA.a13E;
  a21E += matA.a21E;
  a22E += matA.a22E;
  a23E += matA.a23E;
  a31E += matA.a31E;
  a32E += matA.a32E;
  a33E += matA.a33E;
  return *this;
}

ets_Float3DMat ets_Float3DMat::operator+(const ets_Float3DMat& matA) const {
  ets_Float3DMat sumL(*this);
  sumL += matA;
  return sumL;
}

ets_Float3DMat& ets_Float3DMat::operator*=(float factorA) {
  a11E *= factorA;
  a12E *= factorA;
  a13E *= factorA;
  a21E *= factorA;
  a22E *= factorA;
  a23E *= factorA;
  a31E *= factorA;
  a32E *= factorA;
  a33E *= factorA;
  return *this;
}

ets_Float3DMat operator*(float factorA, const ets_Float3DMat& matA) {
  ets_Float3DMat scaledL(matA);
  scaledL *= factorA;
  return scaledL;
}

ets_Float3DMat operator*(const ets_Float3DMat& matA, float factorA) { return factorA * matA; }

ets_Float3DMat ets_Float3DMat::operator*(const ets_Float3DMat& matA) const {
  ets_Float3DMat productL;
  // Column j of a product is this matrix times column j of matA. The result is collected in
  // productL, so matA may be this matrix itself.
  productL.columns(*this * matA.column0(), *this * matA.column1(), *this * matA.column2());
  return productL;
}

void ets_Float3DMat::columns(const ets_Float3DVec& c0A, const ets_Float3DVec& c1A,
                             const ets_Float3DVec& c2A) {
  a11E = c0A.xE;
  a21E = c0A.yE;
  a31E = c0A.zE;
  a12E = c1A.xE;
  a22E = c1A.yE;
  a32E = c1A.zE;
  a13E = c2A.xE;
  a23E = c2A.yE;
  a33E = c2A.zE;
}

float ets_Float3DMat::det() const {
  return a11E * a22E * a33E + a12E * a23E * a31E + a13E * a21E * a32E - a11E * a23E * a32E -
         a12E * a21E * a33E - a13E * a22E * a31E;
}

ets_Float3DMat& ets_Float3DMat::invert() {
  float detL = det();
  if (detL == 0) {
    *this = ets_Float3DMat();
    return *this;
  }
  float inverseL = 1.0f / detL;
  // The adjugate is built whole from the old elements before they are overwritten. For diag(2, 4,
  // 8) it is diag(32, 16, 8), and the factor 1/64 gives diag(0.5, 0.25, 0.125).
  ets_Float3DMat adjugateL(
      (a22E * a33E - a32E * a23E), (a13E * a32E - a12E * a33E), (a12E * a23E - a13E * a22E),
      (a23E * a31E - a21E * a33E), (a11E * a33E - a13E * a31E), (a13E * a21E - a11E * a23E),
      (a21E * a32E - a22E * a31E), (a12E * a31E - a11E * a32E), (a11E * a22E - a12E * a21E));
  *this = adjugateL;
  return operator*=(inverseL);
}

ets_Float3DMat ets_Float3DMat::inverted() const {
  ets_Float3DMat copyL(*this);
  copyL.invert();
  return copyL;
}

ets_Float3DMat& ets_Float3DMat::setIdentity() {
  *this = ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1);
  return *this;
}

ets_Float3DMat& ets_Float3DMat::normalizeColumns() {
  // The column getters return copies, so all three are normalised before columns() writes an
  // element.
  columns(column0().normalize(), column1().normalize(), column2().normalize());
  return *this;
}

ets_Float3DMat ets_Float3DMat::normalizedColumns() const {
  ets_Float3DMat copyL(*this);
  copyL.normalizeColumns();
  return copyL;
}

ets_Float3DMat& ets_Float3DMat::setRotationZ(float angleA) {
  float cosL = std::cos(angleA);
  float sinL = std::sin(angleA);
  *this = ets_Float3DMat(cosL, -sinL, 0, sinL, cosL, 0, 0, 0, 1);
  return *this;
}

ets_Float3DMat& ets_Float3DMat::setAxisRotation(float phiA, float thetaA) {
  // Column 2 comes out as (cos phi sin theta, sin phi sin theta, cos theta), so a theta between 0
  // and pi tilts the z axis toward direction phi.
  float spL = std::sin(phiA);
  float cpL = std::cos(phiA);
  float ctL = std::cos(thetaA);
  float stL = std::sin(thetaA);
  *this = ets_Float3DMat(spL * spL + cpL * cpL * ctL, spL * cpL * (ctL - 1), cpL * stL,
                         spL * cpL * (ctL - 1), cpL * cpL + spL * spL * ctL, spL * stL, -cpL * stL,
                         -spL * stL, ctL);
  return *this;
}

ets_Float3DMat& ets_Float3DMat::setRotation(const ets_Float3DVec& rA) {
  setIdentity();
  float angleL = rA.norm();
  // Returns the identity before the divisions by angleL below could become 0 / 0.
  if (std::fabs(angleL) < 1e-20f) return *this;
  // Cross-product matrix of the unnormalised rA: crossL * v is rA × v. It carries the factor
  // angleL, hence the divisions by angleL and its square in the Rodrigues formula.
  ets_Float3DMat crossL(0, -rA.zE, rA.yE, rA.zE, 0, -rA.xE, -rA.yE, rA.xE, 0);
  *this += (std::sin(angleL) / angleL) * crossL +
           ((1 - std::cos(angleL)) / (angleL * angleL)) * (crossL * crossL);
  return *this;
}

float ets_Float3DMat::tiltAngle() const { return float3DMatAcos(column2().normalize().zE); }

float ets_Float3DMat::tiltDirection() const {
  // Close to the z axis the tilt has no usable direction; 0 leaves the in-plane rotation to
  // rollAngle().
  if (tiltAngle() < 0.001f) return 0;
  ets_Float2DVec directionL = column2().xy();
  directionL.normalize();
  float angleL = float3DMatAcos(directionL.xE);
  // The arc cosine covers only 0 to pi, and the sign of y selects the half plane: (0, -1) gives
  // -pi/2.
  return directionL.yE < 0 ? -angleL : angleL;
}

float ets_Float3DMat::rollAngle() const {
  ets_Float3DMat backL;
  // Turning by the negative tilt about the same axis cancels the tilt and leaves a rotation about
  // z.
  backL.setAxisRotation(tiltDirection(), -tiltAngle());
  ets_Float3DMat uprightL = backL * *this;
  // For a z rotation by r the two columns add up to (1, 1) turned by r, so the angle from (1, 1)
  // is the roll.
  return ets_Float2DVec(1, 1).angle((uprightL.column0() + uprightL.column1()).xy());
}
