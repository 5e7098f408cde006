/*
 * Implements the 2×2 matrix as a map that can be stored, assigned, inverted and applied to
 * vectors. The assignments from base classes funnel into the one from an ebs_Object, which checks
 * the class before the elements are copied. write() and read() list the elements in the same row
 * order, and the two lists must stay in step.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dmat.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_lightform.h"

const ebs_ClassId& ets_Float2DMat::staticClassId() { return ets_classIdArr[0x0A]; }

ebs_Object& ets_Float2DMat::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ets_Float2DMat>(
      objectA, "ebs_Object& ets_Float2DMat::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_VectorMap2D& ets_Float2DMat::operator=(const ets_VectorMap2D& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

esm_OutStream& ets_Float2DMat::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  const float valuesL[] = {a11E, a12E, a21E, a22E};
  ets_writeMatrix(outA, 2, 2, valuesL);
  return outA;
}

esm_InStream& ets_Float2DMat::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  float* const elementsL[] = {&a11E, &a12E, &a21E, &a22E};
  ets_readMatrix(inA, 2, 2, elementsL, ets_objectMatrixLabels);
  return inA;
}

ets_Float2DVec ets_Float2DMat::operator*(const ets_Float2DVec& vecA) const {
  return {a11E * vecA.xE + a12E * vecA.yE, a21E * vecA.xE + a22E * vecA.yE};
}

const ets_VectorMap2D& ets_Float2DMat::map(const ets_Float2DVec& inA, ets_Float2DVec& outA) const {
  // The product is complete before outA is written, so both arguments may be the same vector.
  outA = *this * inA;
  return *this;
}

bool ets_Float2DMat::operator==(const ets_Float2DMat& matA) const {
  return a11E == matA.a11E && a12E == matA.a12E && a21E == matA.a21E && a22E == matA.a22E;
}

ets_Float2DMat ets_Float2DMat::operator*(const ets_Float2DMat& matA) const {
  return {a11E * matA.a11E + a12E * matA.a21E, a11E * matA.a12E + a12E * matA.a22E,
          a21E * matA.a11E + a22E * matA.a21E, a21E * matA.a12E + a22E * matA.a22E};
}

ets_Float2DMat& ets_Float2DMat::invert() {
  float detL = det();
  // Just an exact 0 counts as singular; a tiny determinant still goes through the division and
  // gives very large elements.
  if (detL == 0) {
    a11E = a12E = a21E = a22E = 0;
    return *this;
  }
  float inverseL = 1.0f / detL;
  // a11E is overwritten before a22E needs it. The other two elements are scaled where they stand
  // and need no copy.
  float a11L = a11E;
  a11E = a22E * inverseL;
  a22E = a11L * inverseL;
  a12E = -(a12E * inverseL);
  a21E = -(a21E * inverseL);
  return *this;
}

ets_Float2DMat& ets_Float2DMat::setRotation(float angleA) {
  float cosL = std::cos(angleA);
  float sinL = std::sin(angleA);
  // The columns are the images of the axes: (1, 0) goes to (cos, sin).
  a11E = cosL;
  a12E = -sinL;
  a21E = sinL;
  a22E = cosL;
  return *this;
}
