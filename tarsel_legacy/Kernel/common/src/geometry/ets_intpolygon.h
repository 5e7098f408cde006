// A closed polygon of integer corners. All operations of the integer
// vector array apply.
#ifndef TARSEL_GEOMETRY_ETS_INTPOLYGON_H_
#define TARSEL_GEOMETRY_ETS_INTPOLYGON_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvecarr.h"

class ets_Float2DVecArr;
class ets_FloatRect;
class ets_IntRect;

class ets_IntPolygon : public ets_Int2DVecArr {
 public:
  ets_IntPolygon() = default;
  ets_IntPolygon(const ets_IntPolygon&) = default;
  explicit ets_IntPolygon(const ets_Int2DVecArr& cornersA)
      : ert_RefCounted(), ets_Int2DVecArr(cornersA) {}
  // Each component truncated toward zero.
  explicit ets_IntPolygon(const ets_Float2DVecArr& cornersA);
  // The corners (x1, y1), (x2, y1), (x2, y2), (x1, y2); float coordinates
  // truncated toward zero.
  explicit ets_IntPolygon(const ets_IntRect& rectA);
  explicit ets_IntPolygon(const ets_FloatRect& rectA);
  ~ets_IntPolygon() override = default;
  ets_IntPolygon& operator=(const ets_IntPolygon&) = default;
  using ets_Int2DVecArr::operator=;

  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The record "ets_IntPolygon" (0x1019).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_INTPOLYGON_H_
