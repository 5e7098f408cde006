/*
 * Supplies the defaults of a detector interface whose overloads forward to one another, so that a
 * concrete detector can override the form it handles. The byte-image and general-image scans call
 * each other, and so do setRange and setRangeChecked. A per-thread mark of the detector that is
 * forwarding ends such a loop with an error that names the class.
 */
#include "tarsel_legacy/modules/detector/vde_detector.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/detector/vde_forwardingscope.h"

namespace {

// The detector whose base byte-image scan (respectively base setRange) is
// forwarding on this thread.
thread_local const void* detectorProcessForwarding = nullptr;
// Separate from the scan mark, so a setRange call made during a scan is not mistaken for a loop.
thread_local const void* detectorRangeForwarding = nullptr;

}  // namespace

const ebs_ClassId& vde_Detector::staticClassId() { return vde_classIdArr[0x01]; }

ebs_Object& vde_Detector::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vde_Detector>(
      objectA, "ebs_Object& vde_Detector::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& vde_Detector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return outA;
}

esm_InStream& vde_Detector::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  return inA;
}

int32 vde_Detector::process(const eim_ByteImage& imageA, vde_DetInfoArr& infoArrA) const {
  return process(imageA, ets_IntRect(0, 0, 0, 0), infoArrA);
}

int32 vde_Detector::process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                            vde_DetInfoArr& infoArrA) const {
  vde_ForwardingScope scopeL(detectorProcessForwarding, this);
  // The cast picks the general form. If that is not overridden, it finds the mark set above and
  // throws instead of calling back.
  return process(static_cast<const eim_Image&>(imageA), regionA, infoArrA);
}

int32 vde_Detector::process(const eim_Image& imageA, const ets_IntRect& regionA,
                            vde_DetInfoArr& infoArrA) const {
  // A byte image that arrives here directly is first offered to the byte form, which may be
  // overridden.
  if (detectorProcessForwarding != this &&
      imageA.classId().isDerivedFrom(eim_ByteImage::staticClassId())) {
    const eim_ByteImage* byteL = dynamic_cast<const eim_ByteImage*>(&imageA);
    if (byteL != nullptr) return process(*byteL, regionA, infoArrA);
  }
  throw ert_Error(
      "int32 process( const eim_Image& imageA, const ets_IntRect& regionA, vde_DetInfoArr& "
      "infoArrA ) const:\n%s is not handled in %s",
      imageA.classId().nameE, classId().nameE);
}

void vde_Detector::setRange(float minDistA, float maxDistA) {
  // With neither form overridden, setRange calls setRangeChecked, which calls setRange again; the
  // second entry stops here.
  if (detectorRangeForwarding == this) {
    throw ert_Error("setRange is not handled in %s", classId().nameE);
  }
  vde_ForwardingScope scopeL(detectorRangeForwarding, this);
  setRangeChecked(minDistA, maxDistA);
}

bool vde_Detector::setRangeChecked(float minA, float maxA) {
  setRange(minA, maxA);
  // True says only that setRange returned without throwing.
  return true;
}

bool vde_Detector::createGraph(const vde_DetInfo& infoA, const eim_Image&,
                               egp_SpatialGraph& graphA, float* confA) const {
  // The image is not used, and the confidence is written only when a graph was made.
  if (!createGraph(infoA, graphA)) return false;
  if (confA != nullptr) *confA = infoA.actE;
  return true;
}
