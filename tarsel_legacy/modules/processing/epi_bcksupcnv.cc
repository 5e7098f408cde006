/*
 * Tones an image down outside a chosen region and marks the image information as suppressed.
 * inProcess fetches the input and output entries from the carrier, decides whether work is due,
 * builds the region as an integer polygon and hands it to backgroundSuppressionE. The two
 * epi_subBox functions narrow the image or bounding box before that. write and read must keep the
 * same field order, and read ends in operator=, so a new field has to be added in all three.
 */
#include "tarsel_legacy/modules/processing/epi_bcksupcnv.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intpolygon.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"

namespace {

// Stored as 2.00; write and read pass the same number, so it belongs to the layout of both.
constexpr int32 bckSupCnvVersion = 200;

}  // namespace

// Each corner moves from its own edge, so the sub box (0, 0, 1, 1) leaves the box as it is. With x
// from 30 to 70 and a sub range of 0.25 to 0.75, the result is 30 + 40 · 0.25 = 40 and 70 + 40 ·
// (-0.25) = 60.
ets_FloatRect epi_subBox(const ets_FloatRect& boxA, const ets_FloatRect& subA) {
  const float wL = boxA.width();
  const float hL = boxA.height();
  return ets_FloatRect(boxA.xMin() + wL * subA.xMin(), boxA.yMin() + hL * subA.yMin(),
                       boxA.xMax() + wL * (subA.xMax() - 1.0f),
                       boxA.yMax() + hL * (subA.yMax() - 1.0f));
}

ets_IntRect epi_subBox(const ets_IntRect& boxA, const ets_FloatRect& subA) {
  // Converting to double before subtracting keeps the difference of two far apart int32 corners
  // from overflowing.
  const double wL = static_cast<double>(boxA.x2()) - boxA.x1();
  const double hL = static_cast<double>(boxA.y2()) - boxA.y1();
  // For sub corners within 0 to 1, truncating the offsets rounds the box outward: with x from 0 to
  // 7 and 0.25 to 0.75, the offsets 1.75 and -1.75 become 1 and -1, giving 1 to 6.
  return ets_IntRect(boxA.x1() + static_cast<int32>(wL * subA.xMin()),
                     boxA.y1() + static_cast<int32>(hL * subA.yMin()),
                     boxA.x2() + static_cast<int32>(wL * (subA.xMax() - 1.0)),
                     boxA.y2() + static_cast<int32>(hL * (subA.yMax() - 1.0)));
}

const ebs_ClassId& epi_BckSupCnv::staticClassId() { return epi_classIdArr[0x01]; }

// The copy constructor and read also go through here, so a field left out would be lost in copies
// and after reading.
ebs_Object& epi_BckSupCnv::operator=(const ebs_Object& objectA) {
  const epi_BckSupCnv& sourceL = ebs_assignable<epi_BckSupCnv>(
      objectA, "ebs_Object& epi_BckSupCnv::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  actionTypeE = sourceL.actionTypeE;
  imageSectionTypeE = sourceL.imageSectionTypeE;
  backgroundSuppressionE = sourceL.backgroundSuppressionE;
  inImageIdE = sourceL.inImageIdE;
  inImageInfoIdE = sourceL.inImageInfoIdE;
  outImageIdE = sourceL.outImageIdE;
  outImageInfoIdE = sourceL.outImageInfoIdE;
  subBoundingBoxE = sourceL.subBoundingBoxE;
  return *this;
}

void epi_BckSupCnv::inProcess() const {
  const eim_Image& inL = dcrE.image(inImageIdE);
  eim_Image& outL = static_cast<eim_Image&>(dcrE.set(outImageIdE, eim_ByteImage::staticClassId()));
  eim_ImageInfo noInfoL;
  // Both branches are lvalues, so this binds to the carrier's own record without a copy; the
  // address comparison below depends on that.
  const eim_ImageInfo& inInfoL =
      inImageInfoIdE == epi_UNUSED
          ? noInfoL
          : static_cast<const epi_CommonDCR&>(dcrE).imageInfo(inImageInfoIdE);
  // Takes the mark when no output information is wanted, so the last line needs no test for it.
  eim_ImageInfo ownOutInfoL;
  eim_ImageInfo* outInfoL = &ownOutInfoL;
  if (outImageInfoIdE != epi_UNUSED) {
    outInfoL =
        &static_cast<eim_ImageInfo&>(dcrE.set(outImageInfoIdE, eim_ImageInfo::staticClassId()));
    // With separate records the output starts as a full copy of the input information; with one
    // shared record there is nothing to copy.
    if (outInfoL != &inInfoL) *outInfoL = inInfoL;
  }
  // Under epi_ENFORCE an image already marked is suppressed again. The information was copied
  // above, so the mark is in the output record on this path too.
  if (actionTypeE != epi_ENFORCE && inInfoL.backgroundSuppressionE) return;
  ets_IntPolygon regionL;
  switch (imageSectionTypeE) {
    case epi_BOUNDING_POLYGON:
      if (inInfoL.boundingPolygonE.sizeE == 0) {
        throw ert_Error("void epi_BckSupCnv::inProcess() const: no bounding polygon available");
      }
      regionL = ets_IntPolygon(static_cast<const ets_Float2DVecArr&>(inInfoL.boundingPolygonE));
      break;
    case epi_WHOLE_IMAGE:
      regionL =
          ets_IntPolygon(epi_subBox(ets_IntRect(0, 0, inL.width(), inL.height()), subBoundingBoxE));
      break;
    case epi_BOUNDING_BOX:
      // Narrowed in floats first; the conversion to integer points comes last.
      regionL = ets_IntPolygon(epi_subBox(inInfoL.boundingBoxE, subBoundingBoxE));
      break;
    default:
      throw ert_Error("void epi_BckSupCnv::inProcess() const: unhandled image section type %s",
                      epi_name(imageSectionTypeE));
  }
  backgroundSuppressionE.suppress(inL, regionL, outL);
  // Set after suppress has returned, so a run that throws adds no mark.
  outInfoL->backgroundSuppressionE = true;
}

esm_OutStream& epi_BckSupCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), bckSupCnvVersion, false);
  epi_writeNamed(outA, "action type =        ", actionTypeE);
  epi_writeNamed(outA, "image section type = ", imageSectionTypeE);
  if (outA.ascii()) outA.write("background suppression:\n");
  backgroundSuppressionE.write(outA);
  if (outA.ascii()) outA.write("\n");
  epi_writeNamed(outA, "in image id =       ", inImageIdE);
  epi_writeNamed(outA, "in image info id =  ", inImageInfoIdE);
  epi_writeNamed(outA, "out image id =      ", outImageIdE);
  epi_writeNamed(outA, "out image info id = ", outImageInfoIdE);
  if (outA.ascii()) outA.write("sub bounding box:\n");
  subBoundingBoxE.writeCorners(outA);
  if (outA.ascii()) outA.write("\n");
  epi_writeEndLine(outA, staticClassId());
  return outA;
}

// Fields go into a local object and are assigned at the end, so a failure halfway leaves this one
// unchanged. The labels are given without the padding that write puts after the equals sign.
esm_InStream& epi_BckSupCnv::read(esm_InStream& inA) {
  epi_BckSupCnv readL;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), bckSupCnvVersion, false);
  epi_readNamed(inA, "action type =", readL.actionTypeE);
  epi_readNamed(inA, "image section type =", readL.imageSectionTypeE);
  if (inA.ascii()) inA.check("background suppression:");
  readL.backgroundSuppressionE.read(inA);
  epi_readNamed(inA, "in image id =", readL.inImageIdE);
  epi_readNamed(inA, "in image info id =", readL.inImageInfoIdE);
  epi_readNamed(inA, "out image id =", readL.outImageIdE);
  epi_readNamed(inA, "out image info id =", readL.outImageInfoIdE);
  if (inA.ascii()) inA.check("sub bounding box:");
  readL.subBoundingBoxE.readCorners(inA);
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
