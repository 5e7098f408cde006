/*
 * Turns an image into one normalised jet per pixel. transform() sizes the output, prepares the
 * kernels, takes the spectrum once, then filters with each kernel and lets upsampleAlign() write
 * the response into that kernel's coefficient of every jet. The raw response and the row buffer
 * are work space shared by successive calls, also on a const object. Assigning or reading a bank
 * leaves the kernels to be prepared by a later transform.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomtrf.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {
constexpr const char* aphHomTrfUpsampleSignature =
    "void egc_APhHomTrf::upsampleAlign( int32 kernelA, const eim_FloatImage& rawImageA, "
    "egc_APhHomCueImag& cueImgA )";
}  // namespace

const ebs_ClassId& egc_APhHomTrf::staticClassId() { return egc_classIdArr[0x10]; }

ebs_Object& egc_APhHomTrf::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_APhHomTrf>(
      objectA, "ebs_Object& egc_APhHomTrf::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool egc_APhHomTrf::operator==(const ebs_Object& objectA) const {
  const auto* trafoL = dynamic_cast<const evc_Trafo*>(&objectA);
  return trafoL != nullptr && operator==(*trafoL);
}

evc_Trafo& egc_APhHomTrf::operator=(const evc_Trafo& trafoA) {
  operator=(static_cast<const ebs_Object&>(trafoA));
  return *this;
}

bool egc_APhHomTrf::operator==(const evc_Trafo& trafoA) const {
  // Class ids must be identical, so an object of a derived class does not compare equal even with
  // the same bank.
  if (trafoA.classId().id() != classId().id()) return false;
  const auto* otherL = dynamic_cast<const egc_APhHomTrf*>(&trafoA);
  return otherL != nullptr && coreE.sameAs(otherL->coreE);
}

egc_APhHomTrf& egc_APhHomTrf::operator=(const egc_APhHomTrf& trafoA) {
  if (&trafoA != this) coreE.assign(trafoA.coreE.gaborParamE);
  // Cleared on self-assignment as well, so the kernels are prepared anew there too.
  coreE.initializedE = false;
  return *this;
}

const ebs_ClassId& egc_APhHomTrf::cueImageClassId() const {
  return egc_APhHomCueImg::staticClassId();
}

esm_OutStream& egc_APhHomTrf::write(esm_OutStream& outA) const {
  egc_writeTrfBank(outA, *this, coreE.gaborParamE);
  return outA;
}

esm_InStream& egc_APhHomTrf::read(esm_InStream& inA) {
  coreE.assign(egc_readTrfBank(inA, *this));
  return inA;
}

void egc_APhHomTrf::upsampleAlign(int32 kernelA, const eim_AbsPhaseImage& rawImageA,
                                  egc_APhHomCueImg& cueImgA, const ets_Float2DVec& kOffsetA) const {
  // The stride is the jet length: with 12 coefficients, kernel 3 of pixel 7 lands at 7 × 12 + 3 =
  // 87.
  const int32 cueSizeL = cueImgA.cueArrE.stride();
  ebs_AbsPhase* cueL = cueImgA.cueArrE.cueDataE.dataE;
  if (cueImgA.heightE != cueImgA.widthE) {
    throw ert_RangeError("%s : cueImgA is %i x %i", aphHomTrfUpsampleSignature, cueImgA.widthE,
                         cueImgA.heightE);
  }
  egc_checkUpsample(rawImageA.width(), cueImgA.widthE, cueSizeL, kernelA,
                    aphHomTrfUpsampleSignature);
  // A response already at full size goes through without a carrier being restored, so a non-zero
  // offset would be lost; it is refused instead.
  if (rawImageA.width() == cueImgA.widthE &&
      kOffsetA.xE * kOffsetA.xE + kOffsetA.yE * kOffsetA.yE != 0.0f) {
    throw ert_Error("void egc_APhHomTrf::upsampleAnPhaseCorrection(): (file %s, line %i) no "
                    "shrinking but kOffsetA != 0",
                    __FILE__, __LINE__);
  }
  // A true result means the plane has been written and no upsampling is needed.
  if (egc_copyPlane(rawImageA.dataE, rawImageA.width(), rawImageA.height(), cueL, cueImgA.widthE,
                    cueSizeL, kernelA, aphHomTrfUpsampleSignature)) {
    return;
  }
  egc_upsamplePlane(rawImageA.dataE, rawImageA.width(), cueL, cueImgA.widthE, cueSizeL, kernelA,
                    kOffsetA, rowWorkE);
}

evc_CueImage& egc_APhHomTrf::transform(const eim_Image& imageA,
                                       evc_CueImage& outCueImageA) const {
  auto& cueImgL = egc_trfCueImage<egc_APhHomCueImg>(
      outCueImageA,
      "evc_CueImage& egc_APhHomTrf::transform( const eim_Image& imageA, evc_CueImage& "
      "outCueImageA ) const");
  // This must come before the loop, which writes straight into the image's array.
  cueImgL.init(imageA.width(), imageA.height(), coreE.gaborParamE);
  coreE.prepare(imageA.width());
  coreE.bankE.createFrqImage(imageA, coreE.frqImageE);
  for (int32 i = 0; i < coreE.bankE.size(); ++i) {
    // Each pass overwrites rawImageE, so its plane has to be stored before the next kernel is
    // filtered.
    coreE.bankE.filter(i, coreE.frqImageE, rawImageE);
    upsampleAlign(i, rawImageE, cueImgL, coreE.bankE.kernel(i).kOffsetE);
  }
  // A jet's norm depends on all its coefficients, so this waits until the last kernel is done.
  egc_normalizeRows(cueImgL.cueArrE.cueDataE.dataE, cueImgL.widthE, cueImgL.heightE,
                    cueImgL.cueArrE.stride(), rowWorkE);
  return outCueImageA;
}
