/*
 * Gives the image transform its base behaviour: no pair of image classes is supported, and both
 * process forms throw an ert_Error. The message takes its class name from the virtual classId, so
 * it names the derived class that did not replace the form, as long as that class overrides
 * classId.
 */
#include "tarsel_legacy/modules/detector/vde_imagetrafo.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& vde_ImageTrafo::staticClassId() { return vde_classIdArr[0x11]; }

ebs_Object& vde_ImageTrafo::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vde_ImageTrafo>(
      objectA, "ebs_Object& vde_ImageTrafo::operator=( const ebs_Object& objectA ) : "));
}

// Virtual, so the assignment from ebs_Object reaches a derived class's override. The base declares
// no fields to copy.
vde_ImageTrafo& vde_ImageTrafo::operator=(const vde_ImageTrafo&) { return *this; }

bool vde_ImageTrafo::isSupported(const ebs_ClassId&, const ebs_ClassId&, int32) const {
  return false;
}

void vde_ImageTrafo::process(const eim_Image&, const egp_SpatialGraph&, eim_Image&,
                             egp_SpatialGraph&) const {
  throw ert_Error(
      "void vde_ImageTrafo::process( const eim_Image& inImageA, const egp_SpatialGraph& "
      "inGraphA, eim_Image& outImageA, egp_SpatialGraph& outGraphA ) const:\nfunction is not "
      "implemented in %s",
      classId().nameE);
}

void vde_ImageTrafo::process(const eim_Image&, const egp_SpatialGraph&, eim_Image&) const {
  throw ert_Error(
      "void vde_ImageTrafo::process( const eim_Image& inImageA, const egp_SpatialGraph& "
      "inGraphA, eim_Image& outImageA ) const:\nfunction is not implemented in %s",
      classId().nameE);
}
