/*
 * Supplies the default operations of an image that yields a cue at each position through cue().
 * Single comparisons fetch the cue at (x, y) and compare it with the given one. The array forms
 * pair cue i with point i of a cluster and run through two shared helpers, simArrOf() and
 * dispArrOf(), which call those single comparisons. extractCues() goes the other way and stores
 * the cues found at the points of a cluster.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimage.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& evc_CueImage::staticClassId() { return evc_classIdArr[0x02]; }

// Assigning through this base class copies nothing.
evc_CueImage& evc_CueImage::operator=(const evc_CueImage&) { return *this; }

bool evc_CueImage::acceptsCueClass(const ebs_ClassId& cidA) const {
  // The widest choice: a class derived from evc_Cue is accepted.
  return cidA.isDerivedFrom(evc_Cue::staticClassId());
}

const ebs_ClassId& evc_CueImage::cueCollectionClassId() const {
  // This matches what extractCues() can fill. A derived image that names another collection class
  // must override extractCues() as well.
  return evc_CueArr::staticClassId();
}

evc_CueCollection& evc_CueImage::extractCues(const ege_Cluster2D& clusterA,
                                             evc_CueCollection& outCueCollectionA) const {
  // Storing needs the element access of evc_CueArr, so another kind of collection is refused
  // before anything is changed.
  evc_CueArr* arrL = outCueCollectionA.isA(evc_CueArr::staticClassId())
                         ? dynamic_cast<evc_CueArr*>(&outCueCollectionA)
                         : nullptr;
  if (arrL == nullptr) {
    throw ert_Error(
        "virtual evc_CueCollection& extractCues( const ege_Cluster2D& clusterA, "
        "evc_CueCollection& outCueCollectionA ) const: cannot store extracted cues into '%s'",
        outCueCollectionA.classId().nameE);
  }
  const int32 nL = clusterA.size();
  arrL->size(nL);
  // Without points there is no first cue to take the element class from, so the array is left with
  // size 0.
  if (nL == 0) return outCueCollectionA;
  const evc_Cue& firstL = cue(clusterA.dataE[0].xE, clusterA.dataE[0].yE);
  // The first cue decides the element class for the whole array, so this must precede the
  // assignments. Cues at later points are assigned into elements set up for that class.
  arrL->setElementClass(firstL.classId());
  arrL->cueRef(0) = firstL;
  // Starts at 1 because element 0 already received the cue fetched above.
  for (int32 i = 1; i < nL; ++i) {
    arrL->cueRef(i) = cue(clusterA.dataE[i].xE, clusterA.dataE[i].yE);
  }
  return outCueCollectionA;
}

float evc_CueImage::sim(const evc_Cue& cueA, float xA, float yA) const {
  // The given cue is the receiver and its class does the comparing. The overload below swaps the
  // roles, and the two may differ when sim() is not symmetric.
  return cueA.sim(cue(xA, yA));
}

float evc_CueImage::sim(float xA, float yA, const evc_Cue& cueA) const {
  return cue(xA, yA).sim(cueA);
}

float evc_CueImage::disp(const evc_Cue& cueA, float xA, float yA, ets_Float2DVec& vecA) const {
  return cueA.disp(cue(xA, yA), vecA);
}

// The image's cue is the receiver here, so vecA is what that cue reports against cueA, not the
// reverse.
float evc_CueImage::disp(float xA, float yA, const evc_Cue& cueA, ets_Float2DVec& vecA) const {
  return cue(xA, yA).disp(cueA, vecA);
}

void evc_CueImage::checkCueCount(const evc_CueCollection& cuesA, const ege_Cluster2D& clusterA,
                                 const char* signatureA) const {
  // Surplus cues are allowed: 5 cues for 3 points pass and the last 2 are not used, while 2 cues
  // for 3 points throw. signatureA only names the calling method in the message.
  if (cuesA.size() < clusterA.size()) {
    throw ert_Error("%s: the collection holds %i cues for %i points", signatureA, cuesA.size(),
                    clusterA.size());
  }
}

ebs_FloatArr& evc_CueImage::simArrOf(const evc_CueCollection& cuesA, const ege_Cluster2D& clusterA,
                                     bool cuesFirstA, ebs_FloatArr& simArrA) const {
  // Checked before simArrA is resized, so a throw leaves the caller's array alone. cuesFirstA
  // selects the signature reported here and the direction of the comparison below.
  checkCueCount(cuesA, clusterA,
                cuesFirstA ? "ebs_FloatArr& evc_CueImage::simArr( const evc_CueCollection& cuesA, "
                             "const ege_Cluster2D& clusterA, ebs_FloatArr& simArrA ) const"
                           : "ebs_FloatArr& evc_CueImage::simArr( const ege_Cluster2D& clusterA, "
                             "const evc_CueCollection& cuesA, ebs_FloatArr& simArrA ) const");
  simArrA.size(clusterA.size());
  for (int32 i = 0; i < clusterA.size(); ++i) {
    const ets_Float2DVec& pL = clusterA.dataE[i];
    // The order of the arguments selects the overload: cue first makes the collection's cue the
    // receiver, position first the image's.
    simArrA.dataE[i] =
        cuesFirstA ? sim(cuesA.cue(i), pL.xE, pL.yE) : sim(pL.xE, pL.yE, cuesA.cue(i));
  }
  return simArrA;
}

ets_Float2DVecArr& evc_CueImage::dispArrOf(const evc_CueCollection& cuesA,
                                           const ege_Cluster2D& clusterA, bool cuesFirstA,
                                           ebs_FloatArr& simArrA,
                                           ets_Float2DVecArr& dispArrA) const {
  checkCueCount(cuesA, clusterA,
                cuesFirstA
                    ? "ets_Float2DVecArr& evc_CueImage::dispArr( const evc_CueCollection& cuesA, "
                      "const ege_Cluster2D& clusterA, ebs_FloatArr& simArrA, ets_Float2DVecArr& "
                      "dispArrA ) const"
                    : "ets_Float2DVecArr& evc_CueImage::dispArr( const ege_Cluster2D& clusterA, "
                      "const evc_CueCollection& cuesA, ebs_FloatArr& simArrA, ets_Float2DVecArr& "
                      "dispArrA ) const");
  // Both outputs get one entry per point, so an empty cluster empties them.
  simArrA.size(clusterA.size());
  dispArrA.size(clusterA.size());
  for (int32 i = 0; i < clusterA.size(); ++i) {
    const ets_Float2DVec& pL = clusterA.dataE[i];
    // A reference into the output array, so disp() writes the displacement straight into its slot;
    // it is zeroed first to clear values left from earlier use.
    ets_Float2DVec& dL = dispArrA.dataE[i];
    dL = ets_Float2DVec(0.0f, 0.0f);
    simArrA.dataE[i] =
        cuesFirstA ? disp(cuesA.cue(i), pL.xE, pL.yE, dL) : disp(pL.xE, pL.yE, cuesA.cue(i), dL);
  }
  return dispArrA;
}

// Argument order carries meaning in these public overloads: collection first passes true, cluster
// first passes false.
ebs_FloatArr& evc_CueImage::simArr(const evc_CueCollection& cuesA, const ege_Cluster2D& clusterA,
                                   ebs_FloatArr& simArrA) const {
  return simArrOf(cuesA, clusterA, true, simArrA);
}

ebs_FloatArr& evc_CueImage::simArr(const ege_Cluster2D& clusterA, const evc_CueCollection& cuesA,
                                   ebs_FloatArr& simArrA) const {
  return simArrOf(cuesA, clusterA, false, simArrA);
}

// The similarities come before the displacements here, the reverse of
// evc_CueCollection::dispArr().
ets_Float2DVecArr& evc_CueImage::dispArr(const evc_CueCollection& cuesA,
                                         const ege_Cluster2D& clusterA, ebs_FloatArr& simArrA,
                                         ets_Float2DVecArr& dispArrA) const {
  return dispArrOf(cuesA, clusterA, true, simArrA, dispArrA);
}

ets_Float2DVecArr& evc_CueImage::dispArr(const ege_Cluster2D& clusterA,
                                         const evc_CueCollection& cuesA, ebs_FloatArr& simArrA,
                                         ets_Float2DVecArr& dispArrA) const {
  // With false, each displacement is measured from the image's cue to the collection's cue.
  return dispArrOf(cuesA, clusterA, false, simArrA, dispArrA);
}
