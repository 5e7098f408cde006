/*
 * Turns an image into a full-size image of normalised magnitude jets. transform() sizes the
 * target, prepares the bank for the image side, computes the spectrum once, then filters it kernel
 * by kernel into rawImageE, from where upsampleAlign() spreads the response over the jets. The
 * const transform() overwrites the work buffers held by the object, so one object can run only one
 * transform at a time.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomtrf.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {
constexpr const char* absHomTrfUpsampleSignature =
    "void egc_AbsHomTrf::upsampleAlign( int32 kernelA, const eim_FloatImage& rawImageA, "
    "egc_AbsHomCueImag& cueImgA )";
}  // namespace

const ebs_ClassId& egc_AbsHomTrf::staticClassId() { return egc_classIdArr[0x0F]; }

ebs_Object& egc_AbsHomTrf::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_AbsHomTrf>(
      objectA, "ebs_Object& egc_AbsHomTrf::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool egc_AbsHomTrf::operator==(const ebs_Object& objectA) const {
  const auto* trafoL = dynamic_cast<const evc_Trafo*>(&objectA);
  return trafoL != nullptr && operator==(*trafoL);
}

evc_Trafo& egc_AbsHomTrf::operator=(const evc_Trafo& trafoA) {
  operator=(static_cast<const ebs_Object&>(trafoA));
  return *this;
}

bool egc_AbsHomTrf::operator==(const evc_Trafo& trafoA) const {
  // The ids must be equal, so a derived transform with an id of its own compares unequal even
  // though the cast below would accept it.
  if (trafoA.classId().id() != classId().id()) return false;
  const auto* otherL = dynamic_cast<const egc_AbsHomTrf*>(&trafoA);
  return otherL != nullptr && coreE.sameAs(otherL->coreE);
}

egc_AbsHomTrf& egc_AbsHomTrf::operator=(const egc_AbsHomTrf& trafoA) {
  if (&trafoA != this) coreE.assign(trafoA.coreE.gaborParamE);
  // Also done on self-assignment, where the bank copy is skipped, so the next transform rebuilds
  // the kernels in both cases.
  coreE.initializedE = false;
  return *this;
}

const ebs_ClassId& egc_AbsHomTrf::cueImageClassId() const {
  return egc_AbsHomCueImg::staticClassId();
}

esm_OutStream& egc_AbsHomTrf::write(esm_OutStream& outA) const {
  egc_writeTrfBank(outA, *this, coreE.gaborParamE);
  return outA;
}

esm_InStream& egc_AbsHomTrf::read(esm_InStream& inA) {
  coreE.assign(egc_readTrfBank(inA, *this));
  return inA;
}



void egc_AbsHomTrf::upsampleAlign(int32 kernelA, const eim_FloatImage& rawImageA,
                                  egc_AbsHomCueImg& cueImgA) const {
  const int32 cueSizeL = cueImgA.cueArrE.stride();
  float* cueL = cueImgA.cueArrE.cueDataE.dataE;
  // The plane helpers below receive widthE as the only side of the target, so the height has to
  // equal it.
  if (cueImgA.heightE != cueImgA.widthE) {
    throw ert_RangeError("%s : cueImgA is %i x %i", absHomTrfUpsampleSignature, cueImgA.widthE,
                         cueImgA.heightE);
  }
  // A true result means the plane is already complete and nothing is left to upsample.
  if (egc_copyPlane(rawImageA.dataE, rawImageA.width(), rawImageA.height(), cueL, cueImgA.widthE,
                    cueSizeL, kernelA, absHomTrfUpsampleSignature)) {
    return;
  }
  egc_upsamplePlane(rawImageA.dataE, rawImageA.width(), cueL, cueImgA.widthE, cueSizeL, kernelA,
                    ets_Float2DVec(0.0f, 0.0f), rowWorkE);
}

evc_CueImage& egc_AbsHomTrf::transform(const eim_Image& imageA,
                                       evc_CueImage& outCueImageA) const {
  auto& cueImgL = egc_trfCueImage<egc_AbsHomCueImg>(
      outCueImageA,
      "evc_CueImage& egc_AbsHomTrf::transform( const eim_Image& imageA, evc_CueImage& "
      "outCueImageA ) const");
  // Has to precede the loop, because upsampleAlign() takes the stride and the data pointer from
  // the array created here.
  cueImgL.init(imageA.width(), imageA.height(), coreE.gaborParamE);
  coreE.prepare(imageA.width());
  // Done once outside the loop, since each kernel filters the same spectrum.
  coreE.bankE.createFrqImage(imageA, coreE.frqImageE);
  for (int32 i = 0; i < coreE.bankE.size(); ++i) {
    coreE.bankE.filter(i, coreE.frqImageE, rawImageE);
    upsampleAlign(i, rawImageE, cueImgL);
  }
  // Waits until the loop has ended: one pass delivers the values of one kernel only, while
  // normalising a jet needs the values of all its kernels.
  egc_normalizeRows(cueImgL.cueArrE.cueDataE.dataE, cueImgL.widthE, cueImgL.heightE,
                    cueImgL.cueArrE.stride(), rowWorkE);
  return outCueImageA;
}
