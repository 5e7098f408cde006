/*
 * Keeps one jet per pixel in a single array and answers requests at any position, wrapping
 * periodically. The array is the source of truth: the wave vectors and the work jet are derived
 * from its bank by takeBank(), which assignment, reading and init() each call after replacing the
 * array. cue() relies on that, and though const it writes to the shared work jet.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcueimg.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispsim.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_homcueimgform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egc_APhHomCueImg::staticClassId() { return egc_classIdArr[0x0B]; }

ebs_Object& egc_APhHomCueImg::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_APhHomCueImg>(
      objectA, "ebs_Object& egc_APhHomCueImg::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_CueImage& egc_APhHomCueImg::operator=(const evc_CueImage& imageA) {
  operator=(static_cast<const ebs_Object&>(imageA));
  return *this;
}

egc_APhHomCueImg& egc_APhHomCueImg::operator=(const egc_APhHomCueImg& imageA) {
  if (this == &imageA) return *this;
  cueArrE = imageA.cueArrE;
  widthE = imageA.widthE;
  heightE = imageA.heightE;
  takeBank();
  return *this;
}

// Call this after any change of bank in cueArrE; cue() uses the work jet's size to index the wave
// vectors and the stored jet alike.
void egc_APhHomCueImg::takeBank() {
  kArrE = cueArrE.gaborParam().kArrE;
  workCueE.gaborParamE = cueArrE.gaborParam();
  workCueE.size(cueArrE.gaborParam().size());
}

esm_OutStream& egc_APhHomCueImg::write(esm_OutStream& outA) const {
  egc_writeHomCueImg(outA, *this);
  return outA;
}

esm_InStream& egc_APhHomCueImg::read(esm_InStream& inA) {
  // The jets are read into a local array, so a refused form throws before cueArrE is replaced.
  egc_APhHomCueArr arrL;
  egc_readHomCueImg(inA, *this, arrL, "esm_InStream& egc_APhHomCueImg::read( esm_InStream& inA )");
  cueArrE = arrL;
  takeBank();
  return inA;
}

bool egc_APhHomCueImg::acceptsCueClass(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(egc_APhCue::staticClassId());
}

const ebs_ClassId& egc_APhHomCueImg::cueCollectionClassId() const {
  return egc_APhHomCueArr::staticClassId();
}

void egc_APhHomCueImg::init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA) {
  // The product is formed in 64 bits because 65536 × 65536 would not fit into int32. The limit is
  // 2^26 pixels, so 8192 × 8192 still passes; a zero side gives an empty image.
  if (widthA < 0 || heightA < 0 || static_cast<int64>(widthA) * heightA > (int64{1} << 26)) {
    throw ert_Error("void egc_APhHomCueImg::init( int32 widthA, int32 heightA, const "
                    "egc_GaborParam& gaborParamA ): %i x %i pixels", widthA, heightA);
  }
  cueArrE.create(widthA * heightA, gaborParamA);
  widthE = widthA;
  heightE = heightA;
  takeBank();
}

const evc_Cue& egc_APhHomCueImg::cue(float xA, float yA) const {
  float fxL = 0.0f;
  float fyL = 0.0f;
  // In a 5 × 3 image, (2.3, 0.8) gives index 7 and the offset (0.3, -0.2).
  const int32 indexL = egc_homCueImgIndex(
      xA, yA, widthE, heightE, fxL, fyL, "const evc_Cue& egc_APhHomCueImg::cue( float xA, float yA ) const");
  const auto& storedL = static_cast<const egc_APhCue&>(cueArrE.cue(indexL));
  if (fxL == 0.0f && fyL == 0.0f) return storedL;
  for (int32 i = 0; i < workCueE.sizeE; ++i) {
    const ets_Float2DVec& kL = kArrE.dataE[i];
    workCueE.dataE[i].absE = storedL.dataE[i].absE;
    // Unsigned 16-bit addition wraps like an angle: 32767 + 1 becomes -32768.
    workCueE.dataE[i].phaseE = static_cast<int16>(static_cast<uint16>(
        static_cast<uint16>(storedL.dataE[i].phaseE) +
        static_cast<uint16>(egc_phaseCode(kL.xE * fxL - kL.yE * fyL))));
  }
  return workCueE;
}

evc_CueCollection& egc_APhHomCueImg::extractCues(const ege_Cluster2D&, evc_CueCollection&) const {
  egc_throwAPhExtractCues();
}
