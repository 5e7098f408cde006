/*
 * Finds the cues most similar to a probe by comparing it with every cue in the list. assign must
 * come first: it sets the relator, which computes the similarity, and the list that search runs
 * through. Results are the best matches in descending order of similarity, with their indices in
 * the assigned collection.
 */
#include "tarsel_legacy/modules/search/vcs_exhaustive.h"

#include <algorithm>
#include <cfloat>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& vcs_Exhaustive::staticClassId() { return vcs_classIdArr[0x01]; }

ebs_Object& vcs_Exhaustive::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcs_Exhaustive>(
      objectA, "ebs_Object& vcs_Exhaustive::operator=( const ebs_Object& objectA ) : "));
}

evc_Searcher& vcs_Exhaustive::operator=(const evc_Searcher& searcherA) {
  operator=(static_cast<const ebs_Object&>(searcherA));
  return *this;
}

// Cues and relator are not part of the copied or stored state; the target keeps its own.
vcs_Exhaustive& vcs_Exhaustive::operator=(const vcs_Exhaustive&) { return *this; }

esm_OutStream& vcs_Exhaustive::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  return outA;
}

esm_InStream& vcs_Exhaustive::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, 100);
  return inA;
}

void vcs_Exhaustive::assign(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA) {
  const char* signatureL =
      "void vcs_Exhaustive::assign( const ebs_ObjectCollection& cueArrA, const evc_Relator& "
      "relatorA )";
  const int32 sizeL = cueArrA.size();
  // Pointers are gathered in a local list first, so a refused element leaves the previous relator
  // and cues in place. The cues themselves are not copied and must outlive the searches.
  ert_TmplArr<const evc_Cue*> cuesL;
  cuesL.size(sizeL);
  for (int32 i = 0; i < sizeL; ++i) {
    // Every element is otherwise taken as a cue: another object would be
    // cast to one when the search relates it.
    const evc_Cue* cueL = evc_asCue(cueArrA[i]);
    if (cueL == nullptr) throw ert_Error("%s:\nelement %i is no cue", signatureL, i);
    cuesL.dataE[i] = cueL;
  }
  relatorE.assign(relatorA);
  cuePtrArrE = cuesL;
}

int32 vcs_Exhaustive::search(const evc_Cue& probeA, int32 sizeA, ebs_IntArr& idxArrA,
                             ebs_FloatArr& simArrA) const {
  if (relatorE.empty()) {
    throw ert_Error("int32 vcs_Exhaustive::search( .... ):\nRelator missing. Call function 'assign' first.");
  }
  const evc_Relator& relatorL = static_cast<const evc_Relator&>(*relatorE.ptrE);
  // A negative size gives no results rather than arrays sized below zero.
  const int32 nL = std::max(0, std::min(sizeA, cuePtrArrE.sizeE));
  idxArrA.size(nL);
  simArrA.size(nL);
  for (int32 i = 0; i < nL; ++i) {
    idxArrA.dataE[i] = 0;
    simArrA.dataE[i] = -FLT_MAX;
  }
  if (nL == 0) return 0;
  int32* idxL = idxArrA.dataE;
  float* simL = simArrA.dataE;
  for (int32 i = 0; i < cuePtrArrE.sizeE; ++i) {
    const float xL = relatorL.sim(probeA, *cuePtrArrE.dataE[i]);
    // The last slot holds the weakest result kept. Ties do not displace it, so earlier cues win,
    // and a NaN similarity is skipped.
    if (!(xL > simL[nL - 1])) continue;
    int32 pL = nL - 1;
    // With 0.9, 0.5, 0.2 kept, a new 0.7 moves 0.5 down, drops 0.2 and takes slot 1.
    while (pL > 0 && xL > simL[pL - 1]) {
      simL[pL] = simL[pL - 1];
      idxL[pL] = idxL[pL - 1];
      --pL;
    }
    simL[pL] = xL;
    idxL[pL] = i;
  }
  return nL;
}
