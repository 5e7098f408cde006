/*
 * Gives the abstract idea of a track a concrete base class whose operations all end in an error
 * naming the operation and the object's class. A derived track overrides what it supports, and
 * whatever it leaves out is reported at the first call.
 */
#include "tarsel_legacy/modules/tracker/vtr_track.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& vtr_Track::staticClassId() { return vtr_classIdArr[0x0C]; }

ebs_Object& vtr_Track::operator=(const ebs_Object& objectA) {
  // The class is checked first. The typed operator= is virtual, so a derived class can copy its
  // state there; the base version copies nothing.
  return operator=(ebs_assignable<vtr_Track>(
      objectA, "ebs_Object& vtr_Track::operator=( const ebs_Object& objectA ) : "));
}

// Compares the class only: any object derived from vtr_Track is equal, whatever it holds.
bool vtr_Track::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}

// It never returns, so the callers with a result need no return statement. classId() is virtual
// and yields the derived class's name.
void vtr_Track::notImplemented(const char* signatureA) const {
  throw ert_Error("%s:\nfunction is not implemented in %s", signatureA, classId().nameE);
}

const egp_SpatialGraph& vtr_Track::graph() const {
  notImplemented("const egp_SpatialGraph& vtr_Track::graph() const");
}

float vtr_Track::confidence() const { notImplemented("float vtr_Track::confidence() const"); }

int32 vtr_Track::trackId() const { notImplemented("int32 vtr_Track::trackId() const"); }

vde_TrackInfo vtr_Track::trackInfo() const {
  notImplemented("vde_TrackInfo vtr_Track::trackInfo() const");
}

void vtr_Track::quality(float) { notImplemented("void vtr_Track::quality( float qualityA )"); }

void vtr_Track::smoothness(float) {
  notImplemented("void vtr_Track::smoothness( float smoothnessA )");
}

void vtr_Track::init(vde_Detector*, const eim_Image&, const egp_SpatialGraph&, float, double,
                     int32) {
  notImplemented(
      "void vtr_Track::init( vde_Detector* detectorPtrA, const eim_Image& imageA, const "
      "egp_SpatialGraph& graphA, float confidenceA, double timeA, int32 idA )");
}

float vtr_Track::process(const eim_Image&, double) {
  notImplemented("float vtr_Track::process( const eim_Image& imageA, double timeA )");
}

void vtr_Track::inject(const eim_Image&, const egp_SpatialGraph&, float, double) {
  notImplemented(
      "void vtr_Track::inject( const eim_Image& imageA, const egp_SpatialGraph& graphA, float "
      "confidenceA, double timeA )");
}
