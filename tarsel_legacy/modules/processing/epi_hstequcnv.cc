/*
 * Equalises the grey values of a carrier image, taking the histogram from a box, a polygon or the
 * whole image. Processing checks both inputs, prepares the output slots, copies the information
 * over and then picks the region; the equalised mark is set last, after a region has really been
 * used. Input and output ids may be the same, as they are by default. The stored form is a fixed
 * sequence that write and read must keep in step.
 */
#include "tarsel_legacy/modules/processing/epi_hstequcnv.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"

namespace {

constexpr int32 hstEquCnvVersion = 200;
constexpr const char* hstEquCnvSignature = "void epi_HstEquCnv::inProcess() const";

}  // namespace

const ebs_ClassId& epi_HstEquCnv::staticClassId() { return epi_classIdArr[0x0B]; }

ebs_Object& epi_HstEquCnv::operator=(const ebs_Object& objectA) {
  const epi_HstEquCnv& sourceL = ebs_assignable<epi_HstEquCnv>(
      objectA, "ebs_Object& epi_HstEquCnv::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  // The qualified name is needed: an unqualified call would reach the override in this class,
  // which leads straight back here.
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  actionTypeE = sourceL.actionTypeE;
  imageSectionTypeE = sourceL.imageSectionTypeE;
  inImageIdE = sourceL.inImageIdE;
  inImageInfoIdE = sourceL.inImageInfoIdE;
  outImageIdE = sourceL.outImageIdE;
  outImageInfoIdE = sourceL.outImageInfoIdE;
  histEqualizationE = sourceL.histEqualizationE;
  return *this;
}

void epi_HstEquCnv::inProcess() const {
  if (!dcrE.isId(inImageIdE)) {
    throw ert_Error("%s: input image '%s' not found in data carrier", hstEquCnvSignature,
                    epi_name(inImageIdE));
  }
  if (!dcrE.isId(inImageInfoIdE)) {
    throw ert_Error("%s: input image info '%s' not found in data carrier", hstEquCnvSignature,
                    epi_name(inImageInfoIdE));
  }
  const eim_Image& inL = dcrE.image(inImageIdE);
  // Taken by value, because with the default ids the output information is the same slot as the
  // input.
  const eim_ImageInfo infoL = dcrE.imageInfo(inImageInfoIdE);
  eim_Image& outL = static_cast<eim_Image&>(dcrE.set(outImageIdE, eim_ByteImage::staticClassId()));
  eim_ImageInfo& outInfoL =
      static_cast<eim_ImageInfo&>(dcrE.set(outImageInfoIdE, eim_ImageInfo::staticClassId()));
  outInfoL = infoL;
  // epi_ENFORCE equalises a marked image once more; the other action types leave it at the mark it
  // already has.
  if (actionTypeE != epi_ENFORCE && infoL.histogramEqualizationE) return;
  switch (imageSectionTypeE) {
    case epi_BOUNDING_BOX: {
      // The box of a finder or a stored carrier may reach outside the
      // image; only its part inside counts. A box wholly outside holds no
      // pixel to equalise over (that would turn the image black): the
      // image passes unchanged into the output and is not marked.
      ets_FloatRect clipL;
      clipL.intersect(infoL.boundingBoxE, ets_FloatRect(0.0f, 0.0f, static_cast<float>(inL.width()),
                                                        static_cast<float>(inL.height())));
      // The conversion drops fractions: 10.7 to 40.9 becomes 10 to 40. A box thinner than a pixel,
      // such as 10.2 to 10.8, therefore ends up empty and takes the branch below.
      const ets_IntRect regionL(clipL);
      if (regionL.x2() <= regionL.x1() || regionL.y2() <= regionL.y1()) {
        histEqualizationE.equalize(inL, ets_IntRect(), outL);
        return;
      }
      histEqualizationE.equalize(inL, regionL, outL);
      break;
    }
    case epi_WHOLE_IMAGE:
      histEqualizationE.equalize(inL, ets_IntRect(0, 0, inL.width(), inL.height()), outL);
      break;
    case epi_BOUNDING_POLYGON:
      // A missing polygon is an error, with no fallback to the box.
      if (infoL.boundingPolygonE.sizeE == 0) {
        throw ert_Error("%s: no bounding polygon available", hstEquCnvSignature);
      }
      histEqualizationE.equalize(inL, infoL.boundingPolygonE, outL);
      break;
    default:
      throw ert_Error("%s: unhandled image section type %s", hstEquCnvSignature,
                      epi_name(imageSectionTypeE));
  }
  // Reached only after a real equalisation; the early returns keep the mark copied from the input.
  outInfoL.histogramEqualizationE = true;
}

// The labels are padded so that the values line up in a column. The reader names them without the
// padding, but in this same order.
esm_OutStream& epi_HstEquCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), hstEquCnvVersion, false);
  epi_writeNamed(outA, "action type =           ", actionTypeE);
  epi_writeNamed(outA, "image section type =    ", imageSectionTypeE);
  epi_writeNamed(outA, "in image id =           ", inImageIdE);
  epi_writeNamed(outA, "in image info id =      ", inImageInfoIdE);
  epi_writeNamed(outA, "out image id =          ", outImageIdE);
  epi_writeNamed(outA, "out image info id =     ", outImageInfoIdE);
  if (outA.ascii()) outA.write("histogram equalization:\n");
  histEqualizationE.write(outA);
  epi_writeEndLine(outA, staticClassId());
  return outA;
}

esm_InStream& epi_HstEquCnv::read(esm_InStream& inA) {
  // Everything goes into a local converter first, so a read that throws halfway leaves this one as
  // it was. The final assignment includes the module part, so graphicsE and attachmentE are also
  // replaced by those of the local converter.
  epi_HstEquCnv readL;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), hstEquCnvVersion, false);
  epi_readNamed(inA, "action type =", readL.actionTypeE);
  epi_readNamed(inA, "image section type =", readL.imageSectionTypeE);
  epi_readNamed(inA, "in image id =", readL.inImageIdE);
  epi_readNamed(inA, "in image info id =", readL.inImageInfoIdE);
  epi_readNamed(inA, "out image id =", readL.outImageIdE);
  epi_readNamed(inA, "out image info id =", readL.outImageInfoIdE);
  if (inA.ascii()) inA.check("histogram equalization:");
  readL.histEqualizationE.read(inA);
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
