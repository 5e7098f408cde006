/*
 * Supplies the defaults of the 2D interface: a checked assignment and drawing that forwards the
 * offset as two integers to the virtual overload.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_object2d.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& ege_Object2D::staticClassId() { return ege_classIdArr[0x01]; }

ebs_Object& ege_Object2D::operator=(const ebs_Object& objectA) {
  // Called for its class check alone; there is no data to copy.
  ebs_assignable<ege_Object2D>(
      objectA, "ebs_Object& ege_Object2D::operator=( const ebs_Object& objectA ): ");
  return *this;
}

void ege_Object2D::paint(egr_Graphics& graphicsA, const ets_Int2DVec& offsetA) const {
  paint(graphicsA, offsetA.xE, offsetA.yE);
}

void ege_Object2D::paint(egr_Graphics&, int32, int32) const {
  throw ert_NotImplementedError(
      "ege_Object2D::paint( egr_Graphics&, int32, int32 ): not implemented");
}
