/*
 * Lets a derived detector replace one of two process forms and still be called through the other.
 * The byte form forwards to the any-image form, which hands byte images back to the byte form
 * unless this object is already forwarding on the current thread. A thread-local pointer carries
 * that mark between the two; an image that neither form handles ends in an error.
 */
#include "tarsel_legacy/modules/detector/vde_localdetector.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/detector/vde_forwardingscope.h"

namespace {

// The local detector whose base byte-image form is forwarding on this
// thread.
thread_local const void* localDetectorForwarding = nullptr;

}  // namespace

const ebs_ClassId& vde_LocalDetector::staticClassId() { return vde_classIdArr[0x04]; }

ebs_Object& vde_LocalDetector::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vde_LocalDetector>(
      objectA, "ebs_Object& vde_LocalDetector::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& vde_LocalDetector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return outA;
}

esm_InStream& vde_LocalDetector::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  return inA;
}

float vde_LocalDetector::process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                                 egp_SpatialGraph& outGraphA) const {
  vde_ForwardingScope scopeL(localDetectorForwarding, this);
  return process(static_cast<const eim_Image&>(imageA), inGraphA, outGraphA);
}

float vde_LocalDetector::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                                 egp_SpatialGraph& outGraphA) const {
  // A byte image that arrives while this object is forwarding has already been through the base
  // byte form, so it falls through to the error instead of going round again.
  if (localDetectorForwarding != this &&
      imageA.classId().isDerivedFrom(eim_ByteImage::staticClassId())) {
    const eim_ByteImage* byteL = dynamic_cast<const eim_ByteImage*>(&imageA);
    if (byteL != nullptr) return process(*byteL, inGraphA, outGraphA);
  }
  throw ert_Error(
      "float vde_LocalDetector::process( const eim_Image& imageA, const egp_SpatialGraph& "
      "inGraphA, egp_SpatialGraph& outGraphA ) const:\n%s is not handled in %s",
      imageA.classId().nameE, classId().nameE);
}

const vde_LocalDetector* vde_asLocalDetector(const ebs_Object* objectA) {
  // Null is tested first because the class id is asked of the object itself.
  if (objectA == nullptr || !objectA->classId().isDerivedFrom(vde_LocalDetector::staticClassId())) {
    return nullptr;
  }
  return dynamic_cast<const vde_LocalDetector*>(objectA);
}
