/*
 * Supplies the defaults of the switch interface. The form with an image drops it and calls the
 * graph-only form, which throws and names the actual class. Overriding the graph-only form is
 * therefore enough to serve both.
 */
#include "tarsel_legacy/modules/classifier/vcl_switch.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& vcl_Switch::staticClassId() { return vcl_classIdArr[0x05]; }

ebs_Object& vcl_Switch::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vcl_Switch>(
      objectA, "ebs_Object& vcl_Switch::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

int32 vcl_Switch::process(const eim_Image&, const egp_SpatialGraph& graphA) const {
  return process(graphA);
}

int32 vcl_Switch::process(const egp_SpatialGraph&) const {
  throw ert_Error(
      "int32 vcl_Switch::process( const egp_SpatialGraph& graphA ) const:\nfunction is not "
      "available in %s",
      classId().nameE);
}
