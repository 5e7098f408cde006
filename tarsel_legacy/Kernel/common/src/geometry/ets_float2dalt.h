// A 2D affine map: the image of v is mat × v + vec. A new map is all zero
// (every point goes to (0, 0)); setIdentity makes the identity.
#ifndef TARSEL_GEOMETRY_ETS_FLOAT2DALT_H_
#define TARSEL_GEOMETRY_ETS_FLOAT2DALT_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dmat.h"

class ets_Float3DAlt;

class ets_Float2DAlt : public ets_VectorMap2D {
 public:
  ets_Float2DAlt() = default;
  ets_Float2DAlt(const ets_Float2DAlt&) = default;
  ets_Float2DAlt(const ets_Float2DVec& vecA, const ets_Float2DMat& matA) : matE(matA), vecE(vecA) {}
  // The 2D part: (a11, a12, a21, a22) and (tx, ty).
  explicit ets_Float2DAlt(const ets_Float3DAlt& altA);
  ~ets_Float2DAlt() override = default;

  // Accepts 2D maps (copied) and 3D maps (their 2D part).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same class id, translations equal within the relative tolerance
  // and matrices exactly equal.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "ets_Float2DAlt mat = <matrix>\nvec = ( x, y )\n"; binary the
  // header, the matrix's complete form and two floats.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Through the assignment from an ebs_Object.
  ets_VectorMap2D& operator=(const ets_VectorMap2D& mapA) override;
  ets_Float2DVec operator*(const ets_Float2DVec& vecA) const override;
  using ets_VectorMap2D::map;
  const ets_VectorMap2D& map(const ets_Float2DVec& inA, ets_Float2DVec& outA) const override;

  ets_Float2DAlt& operator=(const ets_Float2DAlt& altA);
  ets_Float2DAlt& operator=(const ets_Float3DAlt& altA);

  ets_Float2DAlt& setIdentity();
  // Rotation by |angleA| radians, or uniform scaling, about |centerA|,
  // which maps onto itself.
  ets_Float2DAlt& setRotation(float angleA, const ets_Float2DVec& centerA);
  ets_Float2DAlt& setScale(float scaleA, const ets_Float2DVec& centerA);
  // The inverse in place: the matrix inverted, the translation
  // -(inverse × vec); a singular map becomes the zero map.
  ets_Float2DAlt& invert();
  ets_Float2DAlt inverted() const;

  // The record "ets_Float2DAlt" (0x101f).
  static const ebs_ClassId& staticClassId();

  ets_Float2DMat matE;
  ets_Float2DVec vecE;
};

#endif  // TARSEL_GEOMETRY_ETS_FLOAT2DALT_H_
