/*
 * Keeps one magnitude/phase response per wave vector at full or reduced size and assembles a jet
 * for a pixel by interpolating in each of them. Use follows a fixed order: init() sets the sizes
 * and creates empty responses, the caller fills them through imageArr(), and updateLevels()
 * derives levels and phase steps, without which cue() throws. Copying and reading go through the
 * same three steps. The jet lives in one mutable member, so a caller who needs two jets of an
 * image at once has to copy the first.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphpyrcueimg.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispsim.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_homcueimgform.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_pyrcueimgform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"

namespace {
// The low 16 bits as a signed phase code.
int32 aphPyrWrap16(int64 valueA) { return static_cast<int16>(static_cast<uint16>(valueA)); }
}  // namespace

const ebs_ClassId& egc_APhPyrCueImg::staticClassId() { return egc_classIdArr[0x0D]; }

ebs_Object& egc_APhPyrCueImg::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_APhPyrCueImg>(
      objectA, "ebs_Object& egc_APhPyrCueImg::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// Passes through the ebs_Object overload, so the class check is made there for both.
evc_CueImage& egc_APhPyrCueImg::operator=(const evc_CueImage& imageA) {
  operator=(static_cast<const ebs_Object&>(imageA));
  return *this;
}

egc_APhPyrCueImg& egc_APhPyrCueImg::operator=(const egc_APhPyrCueImg& imageA) {
  // Without this test, self-assignment would lose the responses, because init() replaces them with
  // empty images before they are copied.
  if (this == &imageA) return *this;
  init(imageA.widthE, imageA.heightE, imageA.cueE.gaborParamE, imageA.kOffsetArrE);
  imageArrE = imageA.imageArrE;
  // Levels and phase steps are computed again from the copied images and offsets, since init() has
  // just cleared them.
  updateLevels();
  return *this;
}

void egc_APhPyrCueImg::init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA,
                            const ets_Float2DVecArr& kOffsetArrA) {
  constexpr const char* signatureL =
      "void egc_APhPyrCueImg::init( int32 widthA, int32 heightA, const egc_GaborParam& "
      "gaborParamA )";
  egc_checkPyrCueImgInit(widthA, heightA, gaborParamA, signatureL);
  // cue() and updateLevels() use one index for responses, offsets and steps, so the counts must
  // agree. The test comes before the first member is changed.
  if (kOffsetArrA.sizeE != gaborParamA.size()) {
    throw ert_Error("%s: %i k offsets for %i wave vectors", signatureL, kOffsetArrA.sizeE,
                    gaborParamA.size());
  }
  heightE = heightA;
  widthE = widthA;
  cueE.gaborParamE = gaborParamA;
  cueE.size(gaborParamA.size());
  imageArrE.assign(static_cast<size_t>(gaborParamA.size()), eim_AbsPhaseImage());
  kOffsetArrE = kOffsetArrA;
  // Clearing the levels and steps makes cue() throw until updateLevels() has run for the new
  // responses.
  levelCountArrE.size(0);
  levelArrE.clear();
  kxStepArrE.clear();
  kyStepArrE.clear();
  // For a power-of-two width the mask wraps positions, negative ones included: with 64 pixels, 70
  // & 63 is 6 and -1 & 63 is 63.
  maskE = widthA - 1;
}

void egc_APhPyrCueImg::updateLevels() {
  egc_pyrCueImgLevels(widthE, imageArrE, levelCountArrE, levelArrE);
  if (imageArrE.empty()) return;
  kxStepArrE.resize(static_cast<size_t>(kOffsetArrE.sizeE));
  kyStepArrE.resize(static_cast<size_t>(kOffsetArrE.sizeE));
  for (int32 i = 0; i < kOffsetArrE.sizeE; ++i) {
    // The advance per pixel is kept as a 16-bit code, so whole turns drop out and cue() can work
    // with integers.
    kxStepArrE[i] = egc_phaseCode(kOffsetArrE.dataE[i].xE);
    kyStepArrE[i] = egc_phaseCode(kOffsetArrE.dataE[i].yE);
  }
}

esm_OutStream& egc_APhPyrCueImg::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), egc_pyrCueImgVersion, false);
  evc_writeField(outA, "width =  ", widthE);
  evc_writeField(outA, "height = ", heightE);
  evc_writeField(outA, "gabor param = ", cueE.gaborParamE);
  if (outA.ascii()) outA.write("k offset arr:\n");
  kOffsetArrE.write(outA);
  if (outA.ascii()) outA.write("float image arr:\n");
  // No image count is written. The reader takes it from the size of the bank, so the bank has to
  // come first.
  for (const eim_AbsPhaseImage& imageL : imageArrE) imageL.write(outA);
  return outA;
}

esm_InStream& egc_APhPyrCueImg::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), egc_pyrCueImgVersion, false);
  int32 widthL = 0;
  int32 heightL = 0;
  egc_GaborParam bankL;
  ets_Float2DVecArr offsetL;
  evc_readField(inA, "width =", widthL);
  evc_readField(inA, "height =", heightL);
  evc_readField(inA, "gabor param =", bankL);
  // One stored response image per wave vector, each of bytes of its own: a
  // bank larger than what the stream still holds would only size that many
  // empty images before the first read fails.
  ebs_checkStoredCount(inA, bankL.size(), "esm_InStream& egc_APhPyrCueImg::read( esm_InStream& inA )");
  if (inA.ascii()) inA.check("k offset arr:");
  offsetL.read(inA);
  egc_APhPyrCueImg readL;
  // init() creates as many empty responses as the bank has wave vectors, and the loop below reads
  // into them.
  readL.init(widthL, heightL, bankL, offsetL);
  if (inA.ascii()) inA.check("float image arr:");
  for (eim_AbsPhaseImage& imageL : readL.imageArrE) imageL.read(inA);
  // A stored response whose width fits no level throws here, while only the temporary image is
  // affected.
  readL.updateLevels();
  operator=(readL);
  return inA;
}

bool egc_APhPyrCueImg::acceptsCueClass(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(egc_APhCue::staticClassId());
}

const ebs_ClassId& egc_APhPyrCueImg::cueCollectionClassId() const {
  return egc_APhHomCueArr::staticClassId();
}

const evc_Cue& egc_APhPyrCueImg::cue(int32 xA, int32 yA) const {
  if (levelArrE.size() != imageArrE.size() || kxStepArrE.size() != imageArrE.size()) {
    throw ert_Error("const evc_Cue& egc_APhPyrCueImg::cue( int32 xA, int32 yA ) const: levels "
                    "not updated");
  }
  const int32 xL = xA & maskE;
  const int32 yL = yA & maskE;
  for (size_t i = 0; i < imageArrE.size(); ++i) {
    const eim_AbsPhaseImage& imageL = imageArrE[i];
    const int32 levelL = levelArrE[i];
    // A full-size response has a sample at each pixel, so it is copied without interpolation.
    if (levelL == 0) {
      cueE.dataE[i] = imageL.dataE[xL + yL * widthE];
      continue;
    }
    const egc_PyrSample sL = egc_pyrSample(xL, yL, levelL, imageL.width());
    const ebs_AbsPhase& v00 = imageL.dataE[sL.i00];
    const ebs_AbsPhase& v10 = imageL.dataE[sL.i10];
    const ebs_AbsPhase& v01 = imageL.dataE[sL.i01];
    const ebs_AbsPhase& v11 = imageL.dataE[sL.i11];
    cueE.dataE[i].absE = egc_pyrBilinear(sL, v00.absE, v10.absE, v01.absE, v11.absE);
    const int64 sizeL = int64{1} << levelL;
    // The steps are widened to 64 bits so that the products below cannot overflow before they are
    // wrapped.
    const int64 bL = kxStepArrE[i];
    const int64 cL = kyStepArrE[i];
    const int64 dL = aphPyrWrap16(cL * sizeL);
    // Counts pixels up from the lower sample row, as y points upwards for the phase. At level 3, y
    // = 10 lies 6 pixels above row 16, so tL is 6.
    const int64 tL = sizeL - (yL & (sizeL - 1));
    const int64 uL = xL & (sizeL - 1);
    // Goes up the left column from the lower sample, adding the expected step plus an equal share
    // of the wrapped residual per pixel. With step 2608 at level 3, 30000 below and -14572 above,
    // the residual -14572 - 20864 - 30000 wraps to 100 and its share is 12. Four pixels up the
    // phase is 30000 + 4 · 2620, which wraps to -25056.
    const int64 a0L =
        aphPyrWrap16(v01.phaseE + tL * (cL + (aphPyrWrap16(v00.phaseE - dL - v01.phaseE) >> levelL)));
    // The same for the right column. It needs no wrap of its own because it enters just the
    // wrapped residual of the next step.
    const int64 a1L = v11.phaseE + tL * (cL + (aphPyrWrap16(v10.phaseE - dL - v11.phaseE) >> levelL));
    // The same rule again from left to right, with the x step and the two column results as end
    // points.
    cueE.dataE[i].phaseE = static_cast<int16>(
        aphPyrWrap16(a0L + uL * (bL + (aphPyrWrap16(a1L - bL * sizeL - a0L) >> levelL))));
  }
  // Interpolation changes the length of the jet, so scaling has to wait until all coefficients are
  // in.
  cueE.normalize();
  return cueE;
}

const evc_Cue& egc_APhPyrCueImg::cue(float xA, float yA) const {
  constexpr const char* signatureL = "const evc_Cue& egc_APhPyrCueImg::cue( float xA, float yA ) const";
  // Masking comes before the cast, so the value narrowed to 32 bits already lies inside the image.
  return cue(static_cast<int32>(egc_pyrRound(xA, signatureL) & maskE),
             static_cast<int32>(egc_pyrRound(yA, signatureL) & maskE));
}

evc_CueCollection& egc_APhPyrCueImg::extractCues(const ege_Cluster2D&, evc_CueCollection&) const {
  egc_throwAPhExtractCues();
}
