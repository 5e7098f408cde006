/*
 * Builds, assigns, inverts, applies and stores 2D affine maps, leaving the matrix work to matE and
 * handling the translation itself. Assignments that arrive as an ebs_Object or an ets_VectorMap2D
 * end in the typed overloads, which copy the members. The setters and invert() must finish the
 * matrix before they compute vecE, because the translation is derived from it.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_altform.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"

const ebs_ClassId& ets_Float2DAlt::staticClassId() { return ets_classIdArr[0x1F]; }

ets_Float2DAlt::ets_Float2DAlt(const ets_Float3DAlt& altA) { operator=(altA); }

ebs_Object& ets_Float2DAlt::operator=(const ebs_Object& objectA) {
  // The generic lambda lets overload resolution pick the 2D copy or the 3D reduction for the class
  // found.
  ebs_assignOneOf<ets_Float2DAlt, ets_Float3DAlt>(
      objectA,
      "ebs_Object& ets_Float2DAlt::operator=( const ebs_Object& objectA ): ", staticClassId(),
      [this](const auto& altA) { operator=(altA); });
  return *this;
}

bool ets_Float2DAlt::operator==(const ebs_Object& objectA) const {
  const ets_Float2DAlt* altL = ebs_sameClass(objectA, *this);
  return altL != nullptr && vecE == altL->vecE && matE == altL->matE;
}

ets_VectorMap2D& ets_Float2DAlt::operator=(const ets_VectorMap2D& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

ets_Float2DAlt& ets_Float2DAlt::operator=(const ets_Float2DAlt& altA) {
  if (&altA == this) return *this;
  matE = altA.matE;
  vecE = altA.vecE;
  return *this;
}

ets_Float2DAlt& ets_Float2DAlt::operator=(const ets_Float3DAlt& altA) {
  const ets_Float3DMat& matL = altA.matE;
  // The third row and column and the z translation are dropped.
  matE = ets_Float2DMat(matL.a11E, matL.a12E, matL.a21E, matL.a22E);
  vecE = altA.vecE.xy();
  return *this;
}

esm_OutStream& ets_Float2DAlt::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ets_writeAltParts(outA, matE, vecE);
  return outA;
}

esm_InStream& ets_Float2DAlt::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ets_readAltParts(inA, matE, vecE);
  return inA;
}

ets_Float2DVec ets_Float2DAlt::operator*(const ets_Float2DVec& vecA) const {
  return {matE.a11E * vecA.xE + matE.a12E * vecA.yE + vecE.xE,
          matE.a21E * vecA.xE + matE.a22E * vecA.yE + vecE.yE};
}

const ets_VectorMap2D& ets_Float2DAlt::map(const ets_Float2DVec& inA, ets_Float2DVec& outA) const {
  matE.map(inA, outA);
  outA += vecE;
  return *this;
}

ets_Float2DAlt& ets_Float2DAlt::setIdentity() {
  matE = ets_Float2DMat(1, 0, 0, 1);
  vecE = ets_Float2DVec(0, 0);
  return *this;
}

ets_Float2DAlt& ets_Float2DAlt::setRotation(float angleA, const ets_Float2DVec& centerA) {
  matE.setRotation(angleA);
  // Solves mat × center + vec = center for vec, so the center stays fixed.
  vecE = centerA - matE * centerA;
  return *this;
}

ets_Float2DAlt& ets_Float2DAlt::setScale(float scaleA, const ets_Float2DVec& centerA) {
  matE = ets_Float2DMat(scaleA, 0, 0, scaleA);
  // Scale 3 about (1, 2) gives vec = (1, 2) - (3, 6) = (-2, -4), so (2, 2) goes to (4, 2).
  vecE = centerA - matE * centerA;
  return *this;
}

ets_Float2DAlt& ets_Float2DAlt::invert() {
  matE.invert();
  // Uses the matrix already inverted above: scale 2 with vec (4, 6) gives -(0.5 × (4, 6)) = (-2,
  // -3).
  vecE = -(matE * vecE);
  return *this;
}

ets_Float2DAlt ets_Float2DAlt::inverted() const {
  ets_Float2DAlt copyL(*this);
  copyL.invert();
  return copyL;
}
