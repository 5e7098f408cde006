// What the two Gabor graph classes share: their collection of the fixed
// Gabor kind and the closing header of their stored form.
#ifndef TARSEL_GABORCUE_EGC_CUEGRAPHFORM_H_
#define TARSEL_GABORCUE_EGC_CUEGRAPHFORM_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuegraph.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

inline constexpr int32 egc_gaborGraphVersion = 100;

// The graph's collection as a |Collection| (or derived), else
// "cannot extract gabor parameter form cue data collection".
template <class Collection>
const Collection& egc_graphCollection(const evc_CueGraph& graphA, const char* signatureA) {
  const ebs_Object* collectionL = graphA.cueCollectionRefE.ptrE.get();
  const Collection* typedL = collectionL != nullptr && collectionL->isA(Collection::staticClassId())
                                 ? dynamic_cast<const Collection*>(collectionL)
                                 : nullptr;
  if (typedL == nullptr) {
    throw ert_Error("%s: cannot extract gabor parameter form cue data collection '%s'", signatureA,
                    collectionL != nullptr ? collectionL->classId().nameE : "ebs_NoClass");
  }
  return *typedL;
}

// The derived class's name and version after the cue graph's form.
inline void egc_writeGraphTail(esm_OutStream& outA, const ebs_ClassId& classIdA) {
  ebs_version(outA, classIdA, egc_gaborGraphVersion, false);
}

// Newer versions are refused.
inline void egc_readGraphTail(esm_InStream& inA, const ebs_ClassId& classIdA) {
  ebs_version(inA, classIdA, egc_gaborGraphVersion, false);
}

#endif  // TARSEL_GABORCUE_EGC_CUEGRAPHFORM_H_
