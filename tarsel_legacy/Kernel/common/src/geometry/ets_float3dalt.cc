/*
 * Builds, converts, stores, applies and inverts 3D affine maps held as a matrix and a translation.
 * Assignment from a base object is routed by class to either the plain copy or the embedding of a
 * 2D map. Applying a map multiplies by the matrix first and adds the translation afterwards, and
 * inversion and scaling about a centre derive their translations from that order.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_altform.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"

const ebs_ClassId& ets_Float3DAlt::staticClassId() { return ets_classIdArr[0x20]; }

ets_Float3DAlt::ets_Float3DAlt(const ets_Float2DAlt& altA) { operator=(altA); }

ebs_Object& ets_Float3DAlt::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<ets_Float3DAlt, ets_Float2DAlt>(
      objectA,
      "ebs_Object& ets_Float3DAlt::operator=( const ebs_Object& objectA ): ", staticClassId(),
      [this](const auto& altA) { operator=(altA); });
  return *this;
}

bool ets_Float3DAlt::operator==(const ebs_Object& objectA) const {
  // Null means a different class, so the members are compared only after this check.
  const ets_Float3DAlt* altL = ebs_sameClass(objectA, *this);
  return altL != nullptr && vecE == altL->vecE && matE == altL->matE;
}

ets_Float3DAlt& ets_Float3DAlt::operator=(const ets_Float3DAlt& altA) {
  if (&altA == this) return *this;
  matE = altA.matE;
  vecE = altA.vecE;
  return *this;
}

ets_Float3DAlt& ets_Float3DAlt::operator=(const ets_Float2DAlt& altA) {
  const ets_Float2DMat& matL = altA.matE;
  // The third row and column are those of the identity, so z passes through unchanged.
  matE = ets_Float3DMat(matL.a11E, matL.a12E, 0, matL.a21E, matL.a22E, 0, 0, 0, 1);
  vecE = ets_Float3DVec(altA.vecE);
  return *this;
}

esm_OutStream& ets_Float3DAlt::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ets_writeAltParts(outA, matE, vecE);
  return outA;
}

esm_InStream& ets_Float3DAlt::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  // Looking ahead consumes nothing. Text with neither keyword goes on to the standard reader,
  // which then deals with the mismatch.
  if (inA.ascii() && !inA.lookAhead("mat") && inA.lookAhead("center")) {
    inA.check("center =");
    ets_Float3DVec centerL;
    centerL.read(inA);
    inA.check("scale =");
    float scaleL = 0;
    inA.read(scaleL);
    setScale(scaleL, centerL);
    return inA;
  }
  ets_readAltParts(inA, matE, vecE);
  return inA;
}

ets_Float3DVec ets_Float3DAlt::operator*(const ets_Float3DVec& vecA) const {
  return matE * vecA + vecE;
}

const ets_VectorMap3D& ets_Float3DAlt::map(const ets_Float3DVec& inA, ets_Float3DVec& outA) const {
  matE.map(inA, outA);
  outA += vecE;
  return *this;
}

ets_Float3DAlt& ets_Float3DAlt::set(const ets_Float3DVec& vecA, const ets_Float3DMat& matA) {
  matE = matA;
  vecE = vecA;
  return *this;
}

ets_Float3DAlt& ets_Float3DAlt::setIdentity() {
  matE.setIdentity();
  vecE = ets_Float3DVec(0, 0, 0);
  return *this;
}

ets_Float3DAlt& ets_Float3DAlt::setScale(float scaleA, const ets_Float3DVec& centerA) {
  matE = ets_Float3DMat(scaleA, 0, 0, 0, scaleA, 0, 0, 0, scaleA);
  // This keeps the centre fixed: with scale 2 and centre x = 1 the translation is 1 - 2 = -1, and
  // 2 × 1 - 1 = 1.
  vecE = centerA - centerA * scaleA;
  return *this;
}

ets_Float3DAlt& ets_Float3DAlt::invert() {
  // The matrix has to be inverted first, because the new translation uses the inverse. For scale 2
  // and translation 4 it is -(0.5 × 4) = -2, so 1 maps to 6 and back to 3 - 2 = 1.
  matE.invert();
  vecE = -(matE * vecE);
  return *this;
}

ets_Float2DAlt ets_Float3DAlt::alt2D() const { return ets_Float2DAlt(*this); }
