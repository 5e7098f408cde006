/*
 * Passes a pose request on until it reaches the graph-only form, which throws in this base class.
 * A byte image takes one step more, through the byte-image form, which ignores the image here. The
 * calls are virtual, so a derived class that overrides only the graph-only form also serves
 * requests with images.
 */
#include "tarsel_legacy/modules/detector/vde_poseestimator.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& vde_PoseEstimator::staticClassId() { return vde_classIdArr[0x09]; }

ebs_Object& vde_PoseEstimator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vde_PoseEstimator>(
      objectA, "ebs_Object& vde_PoseEstimator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& vde_PoseEstimator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return outA;
}

esm_InStream& vde_PoseEstimator::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  return inA;
}

void vde_PoseEstimator::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                ets_Float3DMat& outPoseMatA) const {
  // Both the class id and the C++ type must say byte image; otherwise the image is left out of the
  // request.
  if (imageA.classId().isDerivedFrom(eim_ByteImage::staticClassId())) {
    const eim_ByteImage* byteL = dynamic_cast<const eim_ByteImage*>(&imageA);
    if (byteL != nullptr) {
      process(*byteL, graphA, outPoseMatA);
      return;
    }
  }
  process(graphA, outPoseMatA);
}

void vde_PoseEstimator::process(const eim_ByteImage&, const egp_SpatialGraph& graphA,
                                ets_Float3DMat& outPoseMatA) const {
  process(graphA, outPoseMatA);
}

// classId() is virtual, so the message names the class of the actual object if that overrides it.
void vde_PoseEstimator::process(const egp_SpatialGraph&, ets_Float3DMat&) const {
  throw ert_Error(
      "void vde_PoseEstimator::process( const egp_SpatialGraph& graphA, ets_Float3DMat& "
      "outPoseMatA ) const:\nfunction is not implemented in %s",
      classId().nameE);
}
