/*
 * Turns an image into a pyramid cue image: transform() has the core prepare its kernels for the
 * image width, makes one spectrum, filters it once per wave vector and gives each reduced response
 * its carrier back through phaseCorrection(). The core owns the bank and the kernels, and the
 * offsets handed to the cue image are cached beside it. Assigning or reading a transform replaces
 * the bank and leaves the kernels to be built by the next transform().
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphpyrtrf.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egc_APhPyrTrf::staticClassId() { return egc_classIdArr[0x12]; }

ebs_Object& egc_APhPyrTrf::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_APhPyrTrf>(
      objectA, "ebs_Object& egc_APhPyrTrf::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool egc_APhPyrTrf::operator==(const ebs_Object& objectA) const {
  const auto* trafoL = dynamic_cast<const evc_Trafo*>(&objectA);
  return trafoL != nullptr && operator==(*trafoL);
}

evc_Trafo& egc_APhPyrTrf::operator=(const evc_Trafo& trafoA) {
  operator=(static_cast<const ebs_Object&>(trafoA));
  return *this;
}

bool egc_APhPyrTrf::operator==(const evc_Trafo& trafoA) const {
  // Class ids must match exactly, so a transform of a derived class with its own id is unequal
  // even with the same bank.
  if (trafoA.classId().id() != classId().id()) return false;
  const auto* otherL = dynamic_cast<const egc_APhPyrTrf*>(&trafoA);
  return otherL != nullptr && coreE.sameAs(otherL->coreE);
}

egc_APhPyrTrf& egc_APhPyrTrf::operator=(const egc_APhPyrTrf& trafoA) {
  if (&trafoA != this) coreE.assign(trafoA.coreE.gaborParamE);
  // Runs on self-assignment too, so the kernels are rebuilt afterwards in that case as well.
  coreE.initializedE = false;
  return *this;
}

const ebs_ClassId& egc_APhPyrTrf::cueImageClassId() const {
  return egc_APhPyrCueImg::staticClassId();
}

esm_OutStream& egc_APhPyrTrf::write(esm_OutStream& outA) const {
  egc_writeTrfBank(outA, *this, coreE.gaborParamE);
  return outA;
}

esm_InStream& egc_APhPyrTrf::read(esm_InStream& inA) {
  // The bank is read completely before it is assigned, so a read that throws leaves the old bank
  // in place.
  coreE.assign(egc_readTrfBank(inA, *this));
  return inA;
}

void egc_APhPyrTrf::phaseCorrection(eim_AbsPhaseImage& imageA, const ets_Float2DVec& kA,
                                    int32 fullWidthA) {
  const int32 widthL = imageA.width();
  // Has to come before the division by the width further down.
  if (widthL == 0) {
    throw ert_RangeError("egc_APhPyrTrf::phaseCorrection( eim_AbsPhaseImage&, const "
                         "ets_Float2DVec&, int32 ): width of subsampled image is zero");
  }
  if (kA.xE == 0.0f && kA.yE == 0.0f) return;
  if (imageA.height() != widthL) {
    throw ert_RangeError("egc_APhPyrTrf::phaseCorrection( eim_AbsPhaseImage&, const "
                         "ets_Float2DVec&, int32 ): image is %i x %i",
                         widthL, imageA.height());
  }
  const double factorL = static_cast<double>(fullWidthA / widthL);
  const int64 stepL = egc_trfWrap16(std::lrint(factorL * kA.xE * egc_trfPhaseUnits));
  for (int32 i = 0; i < widthL; ++i) {
    // Each row start is computed afresh, so rounding errors do not add up from row to row. Rows
    // count from the bottom: in an 8-wide level of a 64-pixel image, row 5 starts 3 · 8 = 24
    // pixels up.
    int64 phaseL =
        std::lrint(static_cast<double>(widthL - i) * kA.yE * factorL * egc_trfPhaseUnits);
    ebs_AbsPhase* rowL = imageA.dataE + static_cast<size_t>(i) * widthL;
    for (int32 x = 0; x < widthL; ++x) {
      rowL[x].phaseE = static_cast<int16>(egc_trfWrap16(rowL[x].phaseE + phaseL));
      // Wrapping after each step keeps the running phase small; whole turns make no difference to
      // the stored code.
      phaseL = egc_trfWrap16(phaseL + stepL);
    }
  }
}

evc_CueImage& egc_APhPyrTrf::transform(const eim_Image& imageA,
                                       evc_CueImage& outCueImageA) const {
  auto& cueImgL = egc_trfCueImage<egc_APhPyrCueImg>(
      outCueImageA,
      "evc_CueImage& egc_APhPyrTrf::transform( const eim_Image& imageA, evc_CueImage& "
      "outCueImageA ) const");
  // The offsets belong to the kernels, so they are copied again when prepare() returns true and
  // otherwise kept from an earlier call.
  if (coreE.prepare(imageA.width())) {
    kOffsetArrE.size(coreE.bankE.size());
    for (int32 i = 0; i < coreE.bankE.size(); ++i) {
      kOffsetArrE.dataE[i] = coreE.bankE.kernel(i).kOffsetE;
    }
  }
  // Must precede the filtering, as it creates the empty responses that the loop fills.
  cueImgL.init(imageA.width(), imageA.height(), coreE.gaborParamE, kOffsetArrE);
  coreE.bankE.createFrqImage(imageA, coreE.frqImageE);
  for (int32 i = 0; i < coreE.bankE.size(); ++i) {
    eim_AbsPhaseImage& levelL = cueImgL.imageArr()[static_cast<size_t>(i)];
    coreE.bankE.filter(i, coreE.frqImageE, levelL);
    phaseCorrection(levelL, coreE.bankE.kernel(i).kOffsetE, cueImgL.width());
  }
  // Levels follow from the widths of the responses, which are known only once the filtering is
  // done.
  cueImgL.updateLevels();
  return outCueImageA;
}
