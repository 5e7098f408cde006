/*
 * Keeps one magnitude jet per pixel in a single jet array and answers position queries from it.
 * init() sizes the array for a transform to fill; afterwards cue() turns a position into an array
 * index and returns the array's view of that jet. Assignments through the base types end in the
 * typed operator=, which copies jets, width and height together, because index x + y·width holds
 * only while the three agree.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcueimg.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_homcueimgform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"

const ebs_ClassId& egc_AbsHomCueImg::staticClassId() { return egc_classIdArr[0x0A]; }

ebs_Object& egc_AbsHomCueImg::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_AbsHomCueImg>(
      objectA, "ebs_Object& egc_AbsHomCueImg::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_CueImage& egc_AbsHomCueImg::operator=(const evc_CueImage& imageA) {
  // The cast selects the ebs_Object overload, which checks the class at run time; without it this
  // function would call itself.
  operator=(static_cast<const ebs_Object&>(imageA));
  return *this;
}

egc_AbsHomCueImg& egc_AbsHomCueImg::operator=(const egc_AbsHomCueImg& imageA) {
  if (this == &imageA) return *this;
  cueArrE = imageA.cueArrE;
  widthE = imageA.widthE;
  heightE = imageA.heightE;
  return *this;
}

esm_OutStream& egc_AbsHomCueImg::write(esm_OutStream& outA) const {
  egc_writeHomCueImg(outA, *this);
  return outA;
}

esm_InStream& egc_AbsHomCueImg::read(esm_InStream& inA) {
  egc_AbsHomCueArr arrL;
  egc_readHomCueImg(inA, *this, arrL, "esm_InStream& egc_AbsHomCueImg::read( esm_InStream& inA )");
  // Reached only when egc_readHomCueImg has returned, so a throw there skips this replacement of
  // the jets.
  cueArrE = arrL;
  return inA;
}

bool egc_AbsHomCueImg::acceptsCueClass(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(egc_AbsCue::staticClassId());
}

const ebs_ClassId& egc_AbsHomCueImg::cueCollectionClassId() const {
  return egc_AbsHomCueArr::staticClassId();
}

void egc_AbsHomCueImg::init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA) {
  // The product is formed in 64 bits so it cannot overflow before the comparison. 8192 x 8192 is
  // exactly 1 << 26 and passes, 8193 x 8192 throws; a zero side is accepted. The int32 product
  // below therefore fits.
  if (widthA < 0 || heightA < 0 || static_cast<int64>(widthA) * heightA > (int64{1} << 26)) {
    throw ert_Error("void egc_AbsHomCueImg::init( int32 widthA, int32 heightA, const "
                    "egc_GaborParam& gaborParamA ): %i x %i pixels", widthA, heightA);
  }
  cueArrE.create(widthA * heightA, gaborParamA);
  // Set after create(), so a throw there leaves the old dimensions.
  widthE = widthA;
  heightE = heightA;
}

const evc_Cue& egc_AbsHomCueImg::cue(float xA, float yA) const {
  float fxL = 0.0f;
  float fyL = 0.0f;
  return cueArrE.cue(egc_homCueImgIndex(xA, yA, widthE, heightE, fxL, fyL,
                                        "const evc_Cue& egc_AbsHomCueImg::cue( float xA, float "
                                        "yA ) const"));
}

const evc_Cue& egc_AbsHomCueImg::cue(const ets_Float2DVec& posA) const {
  return cue(posA.xE, posA.yE);
}

evc_CueCollection& egc_AbsHomCueImg::extractCues(const ege_Cluster2D& clusterA,
                                                 evc_CueCollection& outCueCollectionA) const {
  return egc_extractAbsCues(*this, cueArrE.gaborParam(), clusterA, outCueCollectionA);
}
