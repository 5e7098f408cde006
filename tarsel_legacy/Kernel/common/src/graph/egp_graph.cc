/*
 * Supplies the default behaviour of the graph interface. The rectangle and offset forms of paint
 * unpack their argument and call the coordinate forms, which throw with the name of the object's
 * own class. Since those calls are virtual, a graph that can be drawn needs to override just the
 * coordinate forms.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_graph.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"

const ebs_ClassId& egp_Graph::staticClassId() { return egp_classIdArr[0x04]; }

void egp_Graph::free() { throw ert_NotImplementedError("void egp_Graph::free(): not implemented"); }

egp_Graph& egp_Graph::operator=(const egp_Graph& graphA) {
  objectE = graphA.objectE;
  return *this;
}

void egp_Graph::paint(egr_Graphics& graphicsA, const ets_IntRect& rectA) const {
  // The two corners become an origin and an extent: (2, 3) to (10, 8) paints at 2, 3 with width 8
  // and height 5.
  paint(graphicsA, rectA.x1(), rectA.y1(), rectA.x2() - rectA.x1(), rectA.y2() - rectA.y1());
}

void egp_Graph::paint(egr_Graphics&, int32, int32, int32, int32) const {
  throw ert_Error(
      "egp_Graph::paint( const egr_Graphics&, int32, int32, int32, int32 ): '%s' cannot be "
      "displayed",
      classId().nameE);
}

void egp_Graph::paint(egr_Graphics& graphicsA, const ets_Int2DVec& offsetA) const {
  paint(graphicsA, offsetA.xE, offsetA.yE);
}

void egp_Graph::paint(egr_Graphics&, int32, int32) const {
  throw ert_Error("egp_Graph::paint( const egr_Graphics&, int32, int32 ): '%s' cannot be displayed",
                  classId().nameE);
}
