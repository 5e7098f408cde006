/*
 * Supplies the base behavior of pre cues, which deliver their content as images or as a graph. The
 * basic getters throw here, and the segmented and RGB images are composed from them, guided by
 * hasByteImage and hasUVByteImage. A derived class that reports an image must therefore override
 * the matching getter, or the composed ones throw as well. getImage picks the getter from the
 * class of the target image.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_precue.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// Null means that the image is of another class, which lets getImage try the next one.
template <class Image>
Image* preCueImageAs(eim_Image& imageA) {
  if (!imageA.isA(Image::staticClassId())) return nullptr;
  return dynamic_cast<Image*>(&imageA);
}

}  // namespace

const ebs_ClassId& evc_PreCue::staticClassId() { return evc_classIdArr[0x19]; }

ebs_Object& evc_PreCue::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<evc_PreCue>(
      objectA, "ebs_Object& evc_PreCue::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool evc_PreCue::operator==(const ebs_Object& objectA) const {
  // There is no data to compare, so an object of any class derived from this one also counts as
  // equal.
  return objectA.isA(staticClassId());
}

evc_PreCue& evc_PreCue::operator=(const evc_PreCue&) { return *this; }

void evc_PreCue::getGraph(egp_SpatialGraph&) const {
  throw ert_Error("%s:\nFunction is not available in %s",
                  "virtual void evc_PreCue::getGraph( egp_SpatialGraph& graphA ) const",
                  classId().nameE);
}

void evc_PreCue::getByteImage(eim_ByteImage&) const {
  throw ert_Error("%s:\nFunction is not available in %s",
                  "void evc_PreCue::getByteImage( eim_ByteImage& imageA ) const", classId().nameE);
}

void evc_PreCue::getUVByteImage(eim_UVByteImage&) const {
  throw ert_Error("%s:\nFunction is not available in %s",
                  "void evc_PreCue::getUVByteImage( eim_UVByteImage& imageA ) const",
                  classId().nameE);
}

void evc_PreCue::getSegmLCByteImage(eim_SegmLCByteImage& imageA) const {
  if (!hasByteImage()) {
    throw ert_Error("%s:\npre cue has no byte image",
                    "void evc_PreCue::getSegmLCByteImage( eim_SegmLCByteImage& imageA ) const");
  }
  // Without chroma the segmented image is converted from the byte image alone.
  if (!hasUVByteImage()) {
    eim_ByteImage byteL;
    getByteImage(byteL);
    imageA = static_cast<const eim_Image&>(byteL);
    return;
  }
  // Both images are filled before the segmented image shares them, so that
  // their sizes give its chroma ratio.
  ebs_ObjectPtr yL;
  // The pointers own the new images before the getters run, so nothing leaks if a getter throws.
  yL.adoptNew(new eim_ByteImage);
  ebs_ObjectPtr uvL;
  uvL.adoptNew(new eim_UVByteImage);
  getByteImage(static_cast<eim_ByteImage&>(*yL));
  getUVByteImage(static_cast<eim_UVByteImage&>(*uvL));
  imageA.imagePtr(yL, uvL);
}

void evc_PreCue::getRGBByteImage(eim_RGBByteImage& imageA) const {
  if (!hasByteImage()) {
    throw ert_Error("%s:\npre cue has no byte image",
                    "virtual void evc_PreCue::getRGBByteImage( eim_RGBByteImage& imageA ) const");
  }
  // With chroma the path goes through the segmented image, which joins both parts before the
  // conversion to RGB. Without it the byte image is converted directly.
  if (hasUVByteImage()) {
    eim_SegmLCByteImage segmL;
    getSegmLCByteImage(segmL);
    imageA = static_cast<const eim_Image&>(segmL);
    return;
  }
  eim_ByteImage byteL;
  getByteImage(byteL);
  imageA = static_cast<const eim_Image&>(byteL);
}

void evc_PreCue::getImage(eim_Image& imageA) const {
  // The first matching class wins, and an image of a derived class is filled as its base. A class
  // outside these four throws and leaves the target untouched.
  if (auto* byteL = preCueImageAs<eim_ByteImage>(imageA)) {
    getByteImage(*byteL);
  } else if (auto* segmL = preCueImageAs<eim_SegmLCByteImage>(imageA)) {
    getSegmLCByteImage(*segmL);
  } else if (auto* uvL = preCueImageAs<eim_UVByteImage>(imageA)) {
    getUVByteImage(*uvL);
  } else if (auto* rgbL = preCueImageAs<eim_RGBByteImage>(imageA)) {
    getRGBByteImage(*rgbL);
  } else {
    throw ert_Error("%s:\ncannot convert to image %s",
                    "void evc_PreCue::getImage( eim_Image& imageA ) const", imageA.classId().nameE);
  }
}
