// A 3D affine map: the image of v is mat × v + vec. A new map is all zero;
// setIdentity makes the identity.
#ifndef TARSEL_GEOMETRY_ETS_FLOAT3DALT_H_
#define TARSEL_GEOMETRY_ETS_FLOAT3DALT_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmat.h"

class ets_Float2DAlt;

class ets_Float3DAlt : public ets_VectorMap3D {
 public:
  ets_Float3DAlt() = default;
  ets_Float3DAlt(const ets_Float3DAlt&) = default;
  ets_Float3DAlt(const ets_Float3DVec& vecA, const ets_Float3DMat& matA) : matE(matA), vecE(vecA) {}
  // The embedding of a 2D map (below).
  explicit ets_Float3DAlt(const ets_Float2DAlt& altA);
  explicit ets_Float3DAlt(const ebs_Object& objectA) { operator=(objectA); }
  ~ets_Float3DAlt() override = default;

  // Accepts 3D maps (copied) and 2D maps (embedded).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same class id, translations and matrices equal within the relative
  // tolerance.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "ets_Float3DAlt mat = <matrix>\nvec = ( x, y, z )\n"; binary the
  // header, the matrix's complete form and three floats.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Text also "center = ( x, y, z ) scale = s", the map setScale(s, c).
  esm_InStream& read(esm_InStream& inA) override;

  ets_Float3DVec operator*(const ets_Float3DVec& vecA) const override;
  using ets_VectorMap3D::map;
  const ets_VectorMap3D& map(const ets_Float3DVec& inA, ets_Float3DVec& outA) const override;

  ets_Float3DAlt& operator=(const ets_Float3DAlt& altA);
  // The 2D map's a11, a12, a21, a22, tx and ty; a13 = a23 = a31 = a32 = 0,
  // a33 = 1, tz = 0.
  ets_Float3DAlt& operator=(const ets_Float2DAlt& altA);
  ets_Float3DAlt& set(const ets_Float3DVec& vecA, const ets_Float3DMat& matA);
  ets_Float3DAlt& setIdentity();
  // Matrix s × I, translation centre − s × centre.
  ets_Float3DAlt& setScale(float scaleA, const ets_Float3DVec& centerA);
  // The matrix inverted, the translation −(inverse × vec).
  ets_Float3DAlt& invert();
  // The 2D part: (a11, a12, a21, a22) and (tx, ty).
  ets_Float2DAlt alt2D() const;

  // The record "ets_Float3DAlt" (0x1020).
  static const ebs_ClassId& staticClassId();

  ets_Float3DMat matE;
  ets_Float3DVec vecE;
};

#endif  // TARSEL_GEOMETRY_ETS_FLOAT3DALT_H_
