/*
 * Combines the results of single cues into one result for an indexed set of cues. Everything rests
 * on size() and cue(), which derived classes supply. sim() and disp() first ask
 * evc_asCueCollection() whether the other cue is a collection too, then pair elements by index or
 * hold each element against the one cue, and average. dispArr() keeps the per-element results
 * instead of averaging them.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollection.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& evc_CueCollection::staticClassId() { return evc_classIdArr[0x05]; }

const evc_CueCollection* evc_asCueCollection(const evc_Cue& cueA) {
  // The class record is tested before the C++ type, and the result points at the caller's object,
  // so it lives no longer than that object.
  if (!cueA.isA(evc_CueCollection::staticClassId())) return nullptr;
  return dynamic_cast<const evc_CueCollection*>(&cueA);
}

evc_Cue& evc_CueCollection::operator=(const evc_Cue& cueA) {
  // The cast picks the ebs_Object overload, which derived classes implement; without it this
  // method would call itself without end.
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

// This class has no fields of its own, so there is nothing to copy; elements are the derived
// class's concern.
evc_CueCollection& evc_CueCollection::operator=(const evc_CueCollection&) { return *this; }

float evc_CueCollection::sim(const evc_Cue& cueA) const {
  const evc_CueCollection* otherL = evc_asCueCollection(cueA);
  // With 3 elements here and 5 in the other collection, 3 pairs are compared and the sum is
  // divided by 3; the surplus elements do not lower the mean.
  const int32 nL = otherL != nullptr ? std::min(size(), otherL->size()) : size();
  if (nL <= 0) return 0.0f;
  double sumL = 0.0;
  for (int32 i = 0; i < nL; ++i) {
    sumL += cue(i).sim(otherL != nullptr ? otherL->cue(i) : cueA);
  }
  return static_cast<float>(sumL / nL);
}

float evc_CueCollection::disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const {
  const evc_CueCollection* otherL = evc_asCueCollection(cueA);
  const int32 nL = otherL != nullptr ? std::min(size(), otherL->size()) : size();
  // Set before the early return, so that an empty collection also leaves a defined vector.
  vecA = ets_Float2DVec(0.0f, 0.0f);
  if (nL <= 0) return 0.0f;
  double sumL = 0.0;
  for (int32 i = 0; i < nL; ++i) {
    // A fresh zero vector for each element keeps one element's displacement out of the next.
    // Displacements (2, 0) and (4, 2) add up to (6, 2) and give the mean (3, 1).
    ets_Float2DVec dL(0.0f, 0.0f);
    sumL += cue(i).disp(otherL != nullptr ? otherL->cue(i) : cueA, dL);
    vecA = vecA + dL;
  }
  vecA = ets_Float2DVec(vecA.xE / static_cast<float>(nL), vecA.yE / static_cast<float>(nL));
  return static_cast<float>(sumL / nL);
}

ets_Float2DVecArr& evc_CueCollection::dispArr(const evc_CueCollection& cueA,
                                              ets_Float2DVecArr& dispArrA,
                                              ebs_FloatArr& simArrA) const {
  const int32 nL = size();
  // Checked before the outputs are resized, so a throw leaves them as they were. A longer cueA is
  // accepted and its extra elements are ignored.
  if (cueA.size() < nL) {
    throw ert_Error(
        "ets_Float2DVecArr& evc_CueCollection::dispArr( const evc_CueCollection& cueA, "
        "ets_Float2DVecArr& dispArrA, ebs_FloatArr& simArrA ) const: cueA holds %i cues, "
        "%i needed",
        cueA.size(), nL);
  }
  dispArrA.size(nL);
  simArrA.size(nL);
  for (int32 i = 0; i < nL; ++i) {
    dispArrA.dataE[i] = ets_Float2DVec(0.0f, 0.0f);
    simArrA.dataE[i] = cue(i).disp(cueA.cue(i), dispArrA.dataE[i]);
  }
  return dispArrA;
}

ebs_ObjectPtr evc_CueCollection::createTrafo(int32 precisionA) const {
  // Without this test cue(0) would be asked for an element that does not exist.
  if (size() <= 0) return ebs_ObjectPtr();
  return cue(0).createTrafo(precisionA);
}
