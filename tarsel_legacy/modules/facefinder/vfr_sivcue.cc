/*
 * Compares two cues made of several sub-vectors, position by position, and maps the weighted sum
 * of the results through a logistic function. Both sim and simArr first call comparedCount, which
 * checks the other cue and sets the number of positions, and then subSim for each position, which
 * picks the comparison by the kind of this cue's first element. Weights, centre and factor are
 * taken from the cue on which sim is called, so swapping the two cues can change the result.
 */
#include "tarsel_legacy/modules/facefinder/vfr_sivcue.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

namespace {

constexpr const char* sivCueSimSignature = "float vfr_SivCue::sim( const evc_Cue& cueA ) const";
constexpr const char* sivCueSimArrSignature =
    "void vfr_SivCue::simArr( const evc_Cue& cueA, ebs_FloatArr& arrA ) const";

}  // namespace

const ebs_ClassId& vfr_SivCue::staticClassId() { return vfr_classIdArr[0x06]; }

ebs_Object& vfr_SivCue::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfr_SivCue>(
      objectA, "ebs_Object& vfr_SivCue::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& vfr_SivCue::operator=(const evc_Cue& cueA) {
  // The cast picks the overload that checks the class; without it the call would come back here
  // endlessly.
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

vfr_SivCue& vfr_SivCue::operator=(const vfr_SivCue& cueA) {
  if (&cueA == this) return *this;
  // Copies each of the seven stored fields; one missing here would also be lost by read, which
  // ends in this assignment.
  idE = cueA.idE;
  vecArrE = cueA.vecArrE;
  thrArrE = cueA.thrArrE;
  wgtArrE = cueA.wgtArrE;
  fermiCenterE = cueA.fermiCenterE;
  fermiFactorE = cueA.fermiFactorE;
  statusArrE = cueA.statusArrE;
  return *this;
}

esm_OutStream& vfr_SivCue::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "id =      ", idE);
  evc_writeField(outA, "vec arr = ", vecArrE);
  evc_writeField(outA, "thr arr = ", thrArrE);
  evc_writeField(outA, "wgt arr = ", wgtArrE);
  evc_writeField(outA, "fermi center = ", fermiCenterE);
  evc_writeField(outA, "fermi factor = ", fermiFactorE);
  evc_writeField(outA, "status arr = ", statusArrE);
  return outA;
}

esm_InStream& vfr_SivCue::read(esm_InStream& inA) {
  // The fields are collected in a local cue, so a form that breaks off in the middle leaves this
  // one as it was.
  vfr_SivCue readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "id =", readL.idE);
  evc_readField(inA, "vec arr =", readL.vecArrE);
  evc_readField(inA, "thr arr =", readL.thrArrE);
  evc_readField(inA, "wgt arr =", readL.wgtArrE);
  evc_readField(inA, "fermi center =", readL.fermiCenterE);
  evc_readField(inA, "fermi factor =", readL.fermiFactorE);
  evc_readField(inA, "status arr =", readL.statusArrE);
  operator=(readL);
  return inA;
}

int32 vfr_SivCue::comparedCount(const evc_Cue& cueA, const char* signatureA) const {
  // The other cue has to pass both the class record test and the C++ cast, and sim and simArr rely
  // on this for their own casts.
  const vfr_SivCue* otherL = cueA.classId().isDerivedFrom(staticClassId())
                                 ? dynamic_cast<const vfr_SivCue*>(&cueA)
                                 : nullptr;
  if (otherL == nullptr) {
    throw ert_Error("%s:\nincorrect cueA (%s); must be %s", signatureA, cueA.classId().nameE,
                    staticClassId().nameE);
  }
  // Tested after the class, since the id can be read only once the other cue is known to be of
  // this class.
  if (otherL->idE != idE) throw ert_Error("%s:\ncue id mismatch", signatureA);
  // Surplus sub-vectors of the longer cue are ignored: with 3 on one side and 2 on the other,
  // positions 0 and 1 are compared.
  const int32 countL = std::min(vecArrE.size(), otherL->vecArrE.size());
  return countL;
}

// The first element's kind decides for all positions; the elements are
// otherwise taken as of that kind unchecked, so one of another kind (on
// either side) is refused rather than read as what it is not.
bool vfr_SivCue::subSim(const vfr_SivCue& otherA, int32 indexA, float& simA,
                        const char* signatureA) const {
  // Element 0 exists because the callers pass an index below the compared count, which is then at
  // least 1. If that element is empty, no cast below succeeds and the result is false; an empty
  // element at a later position is refused as differing in kind.
  const ebs_Object* firstL = vecArrE[0];
  const ebs_Object* thisL = vecArrE[indexA];
  const ebs_Object* thatL = otherA.vecArrE[indexA];
  if (dynamic_cast<const evc_Cue*>(firstL) != nullptr) {
    const evc_Cue* aL = dynamic_cast<const evc_Cue*>(thisL);
    const evc_Cue* bL = dynamic_cast<const evc_Cue*>(thatL);
    if (aL == nullptr || bL == nullptr) {
      throw ert_Error("%s:\nsub-vector %i differs in kind", signatureA, indexA);
    }
    simA = aL->sim(*bL);
    return true;
  }
  if (dynamic_cast<const ets_FloatVec*>(firstL) != nullptr) {
    const ets_FloatVec* aL = dynamic_cast<const ets_FloatVec*>(thisL);
    const ets_FloatVec* bL = dynamic_cast<const ets_FloatVec*>(thatL);
    if (aL == nullptr || bL == nullptr) {
      throw ert_Error("%s:\nsub-vector %i differs in kind", signatureA, indexA);
    }
    // The loop below runs to this side's length and would read past the end of a shorter vector on
    // the other side.
    if (aL->size() != bL->size()) {
      throw ert_Error("%s:\nsub-vector %i differs in length", signatureA, indexA);
    }
    float sumL = 0.0f;
    // A plain dot product without normalisation, so longer vectors give larger values: (1, 0) with
    // (1, 2) gives 1 and (2, 0) with (1, 2) gives 2.
    for (int32 k = 0; k < aL->size(); ++k) sumL += aL->dataE[k] * bL->dataE[k];
    simA = sumL;
    return true;
  }
  if (dynamic_cast<const ets_CompactVec*>(firstL) != nullptr) {
    const ets_CompactVec* aL = dynamic_cast<const ets_CompactVec*>(thisL);
    const ets_CompactVec* bL = dynamic_cast<const ets_CompactVec*>(thatL);
    if (aL == nullptr || bL == nullptr) {
      throw ert_Error("%s:\nsub-vector %i differs in kind", signatureA, indexA);
    }
    simA = *aL * *bL;
    return true;
  }
  // The answer depends on element 0 alone, so it is the same for every position, and a caller that
  // stops at the first false misses nothing.
  return false;
}

float vfr_SivCue::sim(const evc_Cue& cueA) const {
  const int32 countL = comparedCount(cueA, sivCueSimSignature);
  // Mapping an empty sum would give a value above 0 instead: with the default centre and factor,
  // the logistic of (0 - 0.5) x 4 = -2.
  if (countL == 0) return 0.0f;
  // The other cue needs no weights. The number reported is the first position without one: a
  // single weight for two sub-vectors names position 1.
  if (wgtArrE.size() < countL) {
    throw ert_Error("%s:\nsub-vector %i has no weight", sivCueSimSignature, wgtArrE.size());
  }
  // Cannot fail here, because comparedCount has already thrown for a cue of another class; keep
  // that call first.
  const vfr_SivCue& otherL = dynamic_cast<const vfr_SivCue&>(cueA);
  float sumL = 0.0f;
  for (int32 i = 0; i < countL; ++i) {
    float simL = 0.0f;
    // Can happen at position 0 only, so the sum is still 0 and goes through the mapping below.
    if (!subSim(otherL, i, simL, sivCueSimSignature)) break;
    sumL += wgtArrE[i] * simL;
  }
  // The centre is the sum that maps to one half, and the factor sets the steepness: a sum of 0.75
  // with centre 0.5 and factor 4 becomes the logistic of 1.
  return evc_sigmoid((sumL - fermiCenterE) * fermiFactorE);
}

void vfr_SivCue::simArr(const evc_Cue& cueA, ebs_FloatArr& arrA) const {
  const int32 countL = comparedCount(cueA, sivCueSimArrSignature);
  const vfr_SivCue& otherL = dynamic_cast<const vfr_SivCue&>(cueA);
  // Resized after the checks, so a wrong class or id leaves arrA alone, whereas an error at a
  // later position leaves it resized and partly filled. Weights are not needed here.
  arrA.size(countL);
  for (int32 i = 0; i < countL; ++i) {
    float simL = 0.0f;
    if (!subSim(otherL, i, simL, sivCueSimArrSignature)) break;
    arrA[i] = simL;
  }
}
