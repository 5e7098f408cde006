/*
 * Keeps one magnitude image per wave vector at reduced size and builds a normalised jet by
 * sampling each of them at one position. The order of use is init, then sizing and filling the
 * images through imageArr, then updateLevels; only then can jets be read. The cue overloads wrap
 * the position into the image and end in sampled, which writes the shared mutable cueE. A returned
 * jet therefore lasts until the next call, and one image must not be sampled from two threads at
 * once.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abspyrcueimg.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_homcueimgform.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_pyrcueimgform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"

const ebs_ClassId& egc_AbsPyrCueImg::staticClassId() { return egc_classIdArr[0x0C]; }

ebs_Object& egc_AbsPyrCueImg::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_AbsPyrCueImg>(
      objectA, "ebs_Object& egc_AbsPyrCueImg::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_CueImage& egc_AbsPyrCueImg::operator=(const evc_CueImage& imageA) {
  operator=(static_cast<const ebs_Object&>(imageA));
  return *this;
}

egc_AbsPyrCueImg& egc_AbsPyrCueImg::operator=(const egc_AbsPyrCueImg& imageA) {
  // On self-assignment init would empty imageArrE before it could be copied.
  if (this == &imageA) return *this;
  init(imageA.widthE, imageA.heightE, imageA.cueE.gaborParamE);
  imageArrE = imageA.imageArrE;
  subPixelPrecisionE = imageA.subPixelPrecisionE;
  updateLevels();
  return *this;
}

void egc_AbsPyrCueImg::init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA) {
  // The check runs before any member changes, so refused arguments leave the image as it was.
  egc_checkPyrCueImgInit(widthA, heightA, gaborParamA,
                         "void egc_AbsPyrCueImg::init( int32 widthA, int32 heightA, const "
                         "egc_GaborParam& gaborParamA )");
  heightE = heightA;
  widthE = widthA;
  cueE.gaborParamE = gaborParamA;
  cueE.size(gaborParamA.size());
  imageArrE.assign(static_cast<size_t>(gaborParamA.size()), eim_FloatImage());
  // Emptying the levels makes sampled throw for a non-empty bank until updateLevels has seen the
  // new images.
  levelCountArrE.size(0);
  levelArrE.clear();
  // For a power-of-two width, and-ing with this mask is a modulo that also holds for negative
  // positions: width 16 gives 15, and -1 & 15 is 15. The image is square, so one mask serves both
  // axes.
  maskE = widthA - 1;
}

void egc_AbsPyrCueImg::updateLevels() {
  egc_pyrCueImgLevels(widthE, imageArrE, levelCountArrE, levelArrE);
}

esm_OutStream& egc_AbsPyrCueImg::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), egc_pyrCueImgVersion, false);
  evc_writeField(outA, "width =  ", widthE);
  evc_writeField(outA, "height = ", heightE);
  evc_writeField(outA, "gabor param = ", cueE.gaborParamE);
  evc_writeField(outA, "sub pixel precision = ", subPixelPrecisionE);
  if (outA.ascii()) outA.write("float image arr:\n");
  // The levels are not written, since read derives them again from the image widths.
  for (const eim_FloatImage& imageL : imageArrE) imageL.write(outA);
  return outA;
}

esm_InStream& egc_AbsPyrCueImg::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), egc_pyrCueImgVersion, false);
  int32 widthL = 0;
  int32 heightL = 0;
  egc_GaborParam bankL;
  bool subPixelL = false;
  evc_readField(inA, "width =", widthL);
  evc_readField(inA, "height =", heightL);
  evc_readField(inA, "gabor param =", bankL);
  // One stored response image per wave vector, each of bytes of its own: a
  // bank larger than what the stream still holds would only size that many
  // empty images before the first read fails.
  ebs_checkStoredCount(inA, bankL.size(), "esm_InStream& egc_AbsPyrCueImg::read( esm_InStream& inA )");
  evc_readField(inA, "sub pixel precision =", subPixelL);
  egc_AbsPyrCueImg readL;
  readL.init(widthL, heightL, bankL);
  if (inA.ascii()) inA.check("float image arr:");
  for (eim_FloatImage& imageL : readL.imageArrE) imageL.read(inA);
  readL.subPixelPrecisionE = subPixelL;
  // Throws if a stored image width does not fit the stored full width, before this image is
  // touched.
  readL.updateLevels();
  operator=(readL);
  return inA;
}

bool egc_AbsPyrCueImg::acceptsCueClass(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(egc_AbsCue::staticClassId());
}

const ebs_ClassId& egc_AbsPyrCueImg::cueCollectionClassId() const {
  return egc_AbsHomCueArr::staticClassId();
}

const evc_Cue& egc_AbsPyrCueImg::sampled(int64 xA, int64 yA, int32 extraA) const {
  if (levelArrE.size() != imageArrE.size()) {
    throw ert_Error("const evc_Cue& egc_AbsPyrCueImg::cue( int32 xA, int32 yA ) const: levels "
                    "not updated");
  }
  for (size_t i = 0; i < imageArrE.size(); ++i) {
    const eim_FloatImage& imageL = imageArrE[i];
    // The shift turns the position's unit into pixels of the reduced image. At level 1 with extraA
    // 8 the shift is 9, so x = 5 pixels arrives as 1280, and 1280 / 512 = 2.5 lies halfway between
    // columns 2 and 3.
    const int32 shiftL = levelArrE[i] + extraA;
    // Shift 0 means a full-resolution image at a whole pixel, so one value is read without
    // interpolation.
    if (shiftL == 0) {
      cueE.dataE[i] = imageL.dataE[xA + yA * widthE];
      continue;
    }
    const egc_PyrSample sL = egc_pyrSample(xA, yA, shiftL, imageL.width());
    cueE.dataE[i] = egc_pyrBilinear(sL, imageL.dataE[sL.i00], imageL.dataE[sL.i10],
                                    imageL.dataE[sL.i01], imageL.dataE[sL.i11]);
  }
  cueE.normalize();
  return cueE;
}

const evc_Cue& egc_AbsPyrCueImg::cue(int32 xA, int32 yA) const {
  return sampled(xA & maskE, yA & maskE, 0);
}

const evc_Cue& egc_AbsPyrCueImg::cue(float xA, float yA) const {
  constexpr const char* signatureL = "const evc_Cue& egc_AbsPyrCueImg::cue( float xA, float yA ) const";
  if (!subPixelPrecisionE) {
    // Rounding comes before masking, so with width 16 the position 15.6 becomes 16 and wraps to 0.
    return sampled(egc_pyrRound(xA, signatureL) & maskE, egc_pyrRound(yA, signatureL) & maskE, 0);
  }
  // The period in 1/256 pixels: width 16 gives the mask 4095, and -0.5 becomes -128, which wraps
  // to 3968, that is 15.5 pixels. The 64-bit product keeps large widths from overflowing.
  const int64 periodMaskL = int64{256} * widthE - 1;
  return sampled(egc_pyrRound(xA * 256.0f, signatureL) & periodMaskL,
                 egc_pyrRound(yA * 256.0f, signatureL) & periodMaskL, 8);
}

const evc_Cue& egc_AbsPyrCueImg::cue(const ets_Float2DVec& posA) const {
  return cue(posA.xE, posA.yE);
}

evc_CueCollection& egc_AbsPyrCueImg::extractCues(const ege_Cluster2D& clusterA,
                                                 evc_CueCollection& outCueCollectionA) const {
  return egc_extractAbsCues(*this, cueE.gaborParamE, clusterA, outCueCollectionA);
}
