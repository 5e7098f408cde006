/*
 * Gives drawing targets their class record and lets an assignment through as a class check that
 * leaves the target's state alone.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphics.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egr_Graphics::staticClassId() { return egr_classIdArr[0x05]; }

ebs_Object& egr_Graphics::operator=(const ebs_Object& objectA) {
  ebs_assignable<egr_Graphics>(
      objectA, "ebs_Object& egr_Graphics::operator=( const ebs_Object& objectA ): ");
  return *this;
}
