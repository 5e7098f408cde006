// A closed polygon of float corners (masks, outlines): the edge after the
// last corner goes back to the first; the sign of the area tells the
// orientation. All operations of the vector array apply.
#ifndef TARSEL_GEOMETRY_ETS_FLOATPOLYGON_H_
#define TARSEL_GEOMETRY_ETS_FLOATPOLYGON_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"

class ets_FloatPolygon : public ets_Float2DVecArr {
 public:
  ets_FloatPolygon() = default;
  ets_FloatPolygon(const ets_FloatPolygon&) = default;
  explicit ets_FloatPolygon(const ets_Float2DVecArr& cornersA)
      : ert_RefCounted(), ets_Float2DVecArr(cornersA) {}
  ~ets_FloatPolygon() override = default;
  ets_FloatPolygon& operator=(const ets_FloatPolygon&) = default;
  using ets_Float2DVecArr::operator=;
  using ets_Float2DVecArr::operator==;

  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The same number of corners, each equal within the relative tolerance.
  bool operator==(const ets_FloatPolygon& polygonA) const {
    return ets_Float2DVecArr::operator==(polygonA);
  }
  // (min x, min y, max x, max y) over the corners; without corners the
  // inverted rectangle of the largest floats.
  ets_FloatRect boundingRect() const;
  // The signed area (shoelace); 0 below 3 corners.
  float area() const;
  // Crossing parity of the horizontal line through the point: points on a
  // right-hand edge are inside, on a left-hand edge outside.
  bool isInside(float xA, float yA) const;

  // The record "ets_FloatPolygon" (0x1012).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_FLOATPOLYGON_H_
