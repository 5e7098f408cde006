/*
 * Keeps a Gabor bank as its only state; assignment, comparison, reading and writing all come down
 * to that bank. transform changes nothing here and leaves the work to the cue image's init, so one
 * object can serve many images.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspctrf.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_frqtrfform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egc_APhSpcTrf::staticClassId() { return egc_classIdArr[0x13]; }

ebs_Object& egc_APhSpcTrf::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_APhSpcTrf>(
      objectA, "ebs_Object& egc_APhSpcTrf::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool egc_APhSpcTrf::operator==(const ebs_Object& objectA) const {
  // The pointer cast gives null for an object that is not a transform, which makes the result
  // false instead of an exception.
  const auto* trafoL = dynamic_cast<const evc_Trafo*>(&objectA);
  return trafoL != nullptr && operator==(*trafoL);
}

evc_Trafo& egc_APhSpcTrf::operator=(const evc_Trafo& trafoA) {
  operator=(static_cast<const ebs_Object&>(trafoA));
  return *this;
}

bool egc_APhSpcTrf::operator==(const evc_Trafo& trafoA) const {
  // The ids must be equal, so a derived class with an id of its own compares unequal even when the
  // banks agree.
  if (trafoA.classId().id() != classId().id()) return false;
  const auto* otherL = dynamic_cast<const egc_APhSpcTrf*>(&trafoA);
  return otherL != nullptr && gaborParamE == static_cast<const ebs_Object&>(otherL->gaborParamE);
}

egc_APhSpcTrf& egc_APhSpcTrf::operator=(const egc_APhSpcTrf& trafoA) {
  if (&trafoA != this) gaborParamE = trafoA.gaborParamE;
  return *this;
}

const ebs_ClassId& egc_APhSpcTrf::cueImageClassId() const {
  return egc_APhSpcCueImg::staticClassId();
}

esm_OutStream& egc_APhSpcTrf::write(esm_OutStream& outA) const {
  egc_writeTrfBank(outA, *this, gaborParamE);
  return outA;
}

esm_InStream& egc_APhSpcTrf::read(esm_InStream& inA) {
  // The bank is replaced only after the helper has returned; if it throws, this assignment does
  // not happen.
  gaborParamE = egc_readTrfBank(inA, *this);
  return inA;
}

evc_CueImage& egc_APhSpcTrf::transform(const eim_Image& imageA,
                                       evc_CueImage& outCueImageA) const {
  auto& cueImgL = egc_trfCueImage<egc_APhSpcCueImg>(
      outCueImageA,
      "evc_CueImage& egc_APhSpcTrf::transform( const eim_Image&, evc_CueImage& outCueImageA ) "
      "const");
  // Prepares the pyramid and kernels only; jets are computed later, when cue or extractCues is
  // called on the image.
  cueImgL.init(imageA, gaborParamE);
  return outCueImageA;
}
