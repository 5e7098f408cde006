/*
 * Builds integer polygons from float corners or from rectangles; storage and element access come
 * from the integer vector array.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intpolygon.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"

const ebs_ClassId& ets_IntPolygon::staticClassId() { return ets_classIdArr[0x19]; }

ets_IntPolygon::ets_IntPolygon(const ets_Float2DVecArr& cornersA) { operator=(cornersA); }

ets_IntPolygon::ets_IntPolygon(const ets_IntRect& rectA) {
  // The four elements must exist before they are set. They run around the outline, so neighbours
  // share an edge: (0, 0, 4, 3) gives (0, 0), (4, 0), (4, 3), (0, 3).
  size(4);
  dataE[0] = ets_Int2DVec(rectA.x1(), rectA.y1());
  dataE[1] = ets_Int2DVec(rectA.x2(), rectA.y1());
  dataE[2] = ets_Int2DVec(rectA.x2(), rectA.y2());
  dataE[3] = ets_Int2DVec(rectA.x1(), rectA.y2());
}

ets_IntPolygon::ets_IntPolygon(const ets_FloatRect& rectA) : ets_IntPolygon(ets_IntRect(rectA)) {}
