/*
 * Computes jets on request at arbitrary image positions instead of storing them for a whole image.
 * init has to run first: it fills the pyramid and sets up the transform for the image's width. The
 * cue overloads then end in the transform's jet call, which gets its image through pyramid().
 * extractCues goes the same way for each position of a cluster and stores the results in the
 * caller's collection.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcompactcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 spcCueImgVersion = 100;
// init uses this twice, as the pyramid's depth (4) and, less one, as the last argument of the
// transform's init (3), so the two change together.
constexpr int32 spcCueImgDepth = 4;

}  // namespace

const ebs_ClassId& egc_APhSpcCueImg::staticClassId() { return egc_classIdArr[0x0E]; }

ebs_Object& egc_APhSpcCueImg::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_APhSpcCueImg>(
      objectA, "ebs_Object& egc_APhSpcCueImg::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_CueImage& egc_APhSpcCueImg::operator=(const evc_CueImage& imageA) {
  // The cast selects the ebs_Object overload, which checks the class; without it this operator
  // would call itself.
  operator=(static_cast<const ebs_Object&>(imageA));
  return *this;
}

// The target keeps its own pyramid, size and transform, so one that had no image still needs init
// after an assignment.
egc_APhSpcCueImg& egc_APhSpcCueImg::operator=(const egc_APhSpcCueImg&) { return *this; }

esm_OutStream& egc_APhSpcCueImg::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), spcCueImgVersion, false);
  return outA;
}

// Restores neither image nor bank; a newly read object needs init before it can answer a jet
// request.
esm_InStream& egc_APhSpcCueImg::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  evc_readLabelledVersion(inA, classId(), spcCueImgVersion);
  return inA;
}

// The transform is left as it is. Later jet requests throw in pyramid() until init builds a new
// pyramid.
void egc_APhSpcCueImg::free() {
  pyramidE.reset();
  widthE = 0;
  heightE = 0;
}

bool egc_APhSpcCueImg::acceptsCueClass(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(egc_APhCue::staticClassId());
}

const ebs_ClassId& egc_APhSpcCueImg::cueCollectionClassId() const {
  return egc_APhHomCueArr::staticClassId();
}

// A pyramid from an earlier call is reused. The transform comes last because it needs the width,
// which is known only once the image has been assigned.
void egc_APhSpcCueImg::init(const eim_Image& imageA, const egc_GaborParam& gaborParamA) {
  if (!pyramidE) pyramidE = std::make_unique<eim_PyramidalImage>();
  pyramidE->depth(spcCueImgDepth);
  *pyramidE = imageA;
  widthE = pyramidE->width();
  heightE = pyramidE->height();
  trafoE.init(gaborParamA, widthE, spcCueImgDepth - 1);
}

// The cue overloads evaluate this as an argument of jet, so a request before init or after free
// throws before the transform does any work.
const eim_PyramidalImage& egc_APhSpcCueImg::pyramid() const {
  if (!pyramidE) {
    throw ert_Error("const eim_PyramidalImage& egc_APhSpcCueImg::pyramid() const: the cue image "
                    "has no image (init first)");
  }
  return *pyramidE;
}

const evc_Cue& egc_APhSpcCueImg::cue(float xA, float yA) const {
  return trafoE.jet(xA, yA, pyramid(), -1);
}

const egc_APhCue& egc_APhSpcCueImg::cue(float xA, float yA, int32 startA, int32 countA,
                                        int32 cacheRowA) const {
  return trafoE.jet(xA, yA, pyramid(), startA, countA, cacheRowA);
}

const egc_APhCue& egc_APhSpcCueImg::cue(float xA, float yA, int32 startA, int32 countA) const {
  return cue(xA, yA, startA, countA, -1);
}

const egc_APhCue& egc_APhSpcCueImg::cue(const ets_Float2DVec& posA, int32 startA, int32 countA,
                                        int32 cacheRowA) const {
  return cue(posA.xE, posA.yE, startA, countA, cacheRowA);
}

const egc_APhCue& egc_APhSpcCueImg::cue(const ets_Float2DVec& posA, int32 startA,
                                        int32 countA) const {
  return cue(posA.xE, posA.yE, startA, countA, -1);
}

// With a single integer after the position, that integer is the cache row; with two they are start
// and count. So cue(x, y, 2) means cache row 2, while cue(x, y, 2, 5) means start 2, count 5 and
// cache row -1.
const egc_APhCue& egc_APhSpcCueImg::cue(float xA, float yA, int32 cacheRowA) const {
  return trafoE.jet(xA, yA, pyramid(), cacheRowA);
}

const egc_APhCue& egc_APhSpcCueImg::cue(const ets_Float2DVec& posA, int32 cacheRowA) const {
  return cue(posA.xE, posA.yE, cacheRowA);
}

const egc_APhCue& egc_APhSpcCueImg::cue(const ets_Float2DVec& posA) const {
  return cue(posA.xE, posA.yE, -1);
}

// Tries the three array classes in turn, and create sets the array up for the cluster's size and
// the transform's bank before the first jet is stored. An empty cluster requests no jet, so it
// does not throw even without an image. An unsupported collection is refused before anything in it
// changes.
evc_CueCollection& egc_APhSpcCueImg::extractCues(const ege_Cluster2D& clusterA,
                                                 evc_CueCollection& outCueCollectionA) const {
  const int32 countL = clusterA.size();
  const egc_GaborParam& bankL = trafoE.gaborParam();
  if (auto* aphL = outCueCollectionA.isA(egc_APhHomCueArr::staticClassId())
                       ? dynamic_cast<egc_APhHomCueArr*>(&outCueCollectionA)
                       : nullptr) {
    aphL->create(countL, bankL);
    for (int32 i = 0; i < countL; ++i) aphL->cue(i, cue(clusterA.dataE[i]));
    return outCueCollectionA;
  }
  if (auto* compactL = outCueCollectionA.isA(egc_APhCompactCueArr::staticClassId())
                           ? dynamic_cast<egc_APhCompactCueArr*>(&outCueCollectionA)
                           : nullptr) {
    compactL->create(countL, bankL);
    for (int32 i = 0; i < countL; ++i) compactL->cue(i, cue(clusterA.dataE[i]));
    return outCueCollectionA;
  }
  if (auto* absL = outCueCollectionA.isA(egc_AbsHomCueArr::staticClassId())
                       ? dynamic_cast<egc_AbsHomCueArr*>(&outCueCollectionA)
                       : nullptr) {
    absL->create(countL, bankL);
    egc_AbsCue jetL;
    for (int32 i = 0; i < countL; ++i) {
      // The cast picks the general assignment, through which the magnitude jet takes its values
      // from a magnitude/phase jet.
      jetL = static_cast<const ebs_Object&>(cue(clusterA.dataE[i]));
      absL->cue(i, jetL);
    }
    return outCueCollectionA;
  }
  throw ert_Error("evc_CueCollection& extractCues( const ege_Cluster2D& clusterA, "
                  "evc_CueCollection& outCueCollectionA ) const: cannot store cues in '%s'",
                  outCueCollectionA.classId().nameE);
}
