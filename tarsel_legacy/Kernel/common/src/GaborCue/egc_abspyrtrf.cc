/*
 * Filters an image with each wavelet of a Gabor bank and leaves the magnitudes in an
 * egc_AbsPyrCueImg. The member coreE holds the bank parameters together with the kernels and the
 * spectrum buffer. transform works in that buffer although it is const, so one object must not run
 * two transforms at once. Copying and streaming carry only the parameters and the sub-pixel flag.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abspyrtrf.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egc_AbsPyrTrf::staticClassId() { return egc_classIdArr[0x11]; }

ebs_Object& egc_AbsPyrTrf::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_AbsPyrTrf>(
      objectA, "ebs_Object& egc_AbsPyrTrf::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool egc_AbsPyrTrf::operator==(const ebs_Object& objectA) const {
  const auto* trafoL = dynamic_cast<const evc_Trafo*>(&objectA);
  return trafoL != nullptr && operator==(*trafoL);
}

evc_Trafo& egc_AbsPyrTrf::operator=(const evc_Trafo& trafoA) {
  operator=(static_cast<const ebs_Object&>(trafoA));
  return *this;
}

bool egc_AbsPyrTrf::operator==(const evc_Trafo& trafoA) const {
  // The ids must be equal, so a derived transform with the same parameters still counts as
  // different.
  if (trafoA.classId().id() != classId().id()) return false;
  const auto* otherL = dynamic_cast<const egc_AbsPyrTrf*>(&trafoA);
  return otherL != nullptr && coreE.sameAs(otherL->coreE) &&
         subPixelPrecisionE == otherL->subPixelPrecisionE;
}

egc_AbsPyrTrf& egc_AbsPyrTrf::operator=(const egc_AbsPyrTrf& trafoA) {
  if (&trafoA != this) {
    coreE.assign(trafoA.coreE.gaborParamE);
    subPixelPrecisionE = trafoA.subPixelPrecisionE;
  }
  // Clearing the flag makes the next transform rebuild the kernels, even after self-assignment.
  coreE.initializedE = false;
  return *this;
}

const ebs_ClassId& egc_AbsPyrTrf::cueImageClassId() const {
  return egc_AbsPyrCueImg::staticClassId();
}

esm_OutStream& egc_AbsPyrTrf::write(esm_OutStream& outA) const {
  egc_writeTrfBank(outA, *this, coreE.gaborParamE);
  evc_writeField(outA, "sub pixel precision = ", subPixelPrecisionE);
  return outA;
}

esm_InStream& egc_AbsPyrTrf::read(esm_InStream& inA) {
  const egc_GaborParam gaborParamL = egc_readTrfBank(inA, *this);
  bool subPixelL = false;
  evc_readField(inA, "sub pixel precision =", subPixelL);
  // Assigned only after both fields were read, so a failed read leaves the transform unchanged.
  coreE.assign(gaborParamL);
  subPixelPrecisionE = subPixelL;
  return inA;
}

evc_CueImage& egc_AbsPyrTrf::transform(const eim_Image& imageA,
                                       evc_CueImage& outCueImageA) const {
  auto& cueImgL = egc_trfCueImage<egc_AbsPyrCueImg>(
      outCueImageA,
      "evc_CueImage& egc_AbsPyrTrf::transform( const eim_Image& imageA, evc_CueImage& "
      "outCueImageA ) const");
  // Comes first because it refuses unsuitable sizes and unsorted banks before the costly work, and
  // creates the images that the loop below indexes.
  cueImgL.init(imageA.width(), imageA.height(), coreE.gaborParamE);
  cueImgL.subPixelPrecision(subPixelPrecisionE);
  coreE.prepare(imageA.width());
  coreE.bankE.createFrqImage(imageA, coreE.frqImageE);
  for (int32 i = 0; i < coreE.bankE.size(); ++i) {
    coreE.bankE.filter(i, coreE.frqImageE, cueImgL.imageArr()[static_cast<size_t>(i)]);
  }
  // Must follow the loop, since the levels are taken from the widths that filtering gave the
  // images.
  cueImgL.updateLevels();
  return outCueImageA;
}
