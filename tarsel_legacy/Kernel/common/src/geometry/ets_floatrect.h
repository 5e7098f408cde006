// A rectangle in float coordinates: face boxes and sections in sub-pixel
// coordinates. Nothing keeps vecMin below vecMax; an inverted rectangle
// (xMax < xMin) is not empty by isEmpty, which only tests equality, so
// code that sizes anything by a rectangle checks the order itself.
#ifndef TARSEL_GEOMETRY_ETS_FLOATRECT_H_
#define TARSEL_GEOMETRY_ETS_FLOATRECT_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_alttype.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"

class ets_Float2DAlt;
class ets_IntRect;
class ets_VectorMap2D;

class ets_FloatRect : public ebs_Object {
 public:
  ets_FloatRect() = default;
  ets_FloatRect(const ets_FloatRect&) = default;
  explicit ets_FloatRect(const ets_IntRect& rectA);
  ets_FloatRect(const ets_Float2DVec& vecMinA, const ets_Float2DVec& vecMaxA)
      : vecMinE(vecMinA), vecMaxE(vecMaxA) {}
  ets_FloatRect(float xMinA, float yMinA, float xMaxA, float yMaxA)
      : vecMinE(xMinA, yMinA), vecMaxE(xMaxA, yMaxA) {}
  // The rectangle of width |widthA| and height |heightA| about |centerA|.
  ets_FloatRect(const ets_Float2DVec& centerA, float widthA, float heightA);
  explicit ets_FloatRect(const ebs_Object& objectA) { operator=(objectA); }
  ~ets_FloatRect() override = default;

  // Accepts float rectangles (copied), integer rectangles (converted) and
  // rectangle objects (their rectangle).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ebs_Object::operator==;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "ets_FloatRect vecMin = ( x, y ) vecMax = ( x, y ) "; binary the
  // header and four floats.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_FloatRect& operator=(const ets_FloatRect&) = default;
  // Both corners equal within the relative tolerance.
  bool operator==(const ets_FloatRect& rectA) const;

  float xMin() const { return vecMinE.xE; }
  float yMin() const { return vecMinE.yE; }
  float xMax() const { return vecMaxE.xE; }
  float yMax() const { return vecMaxE.yE; }
  float width() const { return vecMaxE.xE - vecMinE.xE; }
  float height() const { return vecMaxE.yE - vecMinE.yE; }

  // The two x values or the two y values are equal.
  bool isEmpty() const { return vecMaxE.xE == vecMinE.xE || vecMaxE.yE == vecMinE.yE; }
  ets_FloatRect& set(float xMinA, float yMinA, float xMaxA, float yMaxA);
  ets_FloatRect& set(const ets_Float2DVec& centerA, float widthA, float heightA);
  ets_Float2DVec center() const;
  // The length of vecMax − vecMin.
  float diagonal() const;
  // Each side moved out by |marginA| (in for a negative margin); a side
  // that passes the opposite one stops on it.
  ets_FloatRect& expand(float marginA);
  // Scaled by |factorA| about the centre.
  ets_FloatRect scaled(float factorA) const;
  // Each corner replaced by its image.
  ets_FloatRect& map(const ets_VectorMap2D& mapA);
  // |rectA| expressed in a |widthA| × |heightA| grid laid over |sectionA|.
  ets_FloatRect& setRescaled(const ets_FloatRect& rectA, const ets_IntRect& sectionA, int32 widthA,
                             int32 heightA);
  // The intersection, never inverted: disjoint rectangles give an empty
  // one at the larger minimum.
  ets_FloatRect& intersect(const ets_FloatRect& aA, const ets_FloatRect& bA);
  // The map of this rectangle onto |rectA|: the identity, a translation of
  // the centres, or that with the scale of the diagonals (ets_RIGID,
  // ets_LINEAR and ets_RIGID_MIRROR are taken as ets_TRANS_SCALE). The
  // other types throw.
  ets_Float2DAlt alt(const ets_FloatRect& rectA, ets_AltType altTypeA) const;

  // The corners' part of the stored form.
  esm_OutStream& writeCorners(esm_OutStream& outA) const;
  esm_InStream& readCorners(esm_InStream& inA);

  // The record "ets_FloatRect" (0x1013).
  static const ebs_ClassId& staticClassId();

  ets_Float2DVec vecMinE;
  ets_Float2DVec vecMaxE;
};

#endif  // TARSEL_GEOMETRY_ETS_FLOATRECT_H_
