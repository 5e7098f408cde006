/*
 * Supplies the shared part of all layers: the class record, the checked assignment and drawing
 * methods that throw until a derived layer overrides them.
 */
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_layer.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& enn_Layer::staticClassId() { return enn_classIdArr[0x02]; }

ebs_Object& enn_Layer::operator=(const ebs_Object& objectA) {
  // Goes on to the virtual enn_Layer overload, whose base form copies nothing.
  operator=(ebs_assignable<enn_Layer>(
      objectA, "ebs_Object& enn_Layer::operator=( const ebs_Object& objectA ): "));
  return *this;
}

void enn_Layer::paint(const egr_Graphics&, int32, int32, int32, int32) const {
  throw ert_Error("enn_Layer::paint( const egr_Graphics&, int32, int32, int32, int32 ): not "
                  "implemented");
}

void enn_Layer::paint(const egr_Graphics&, int32, int32) const {
  throw ert_Error("enn_Layer::paint( const egr_Graphics&, int32, int32 ): not implemented");
}
