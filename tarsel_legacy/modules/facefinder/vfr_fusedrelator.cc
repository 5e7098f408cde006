/*
 * Compares two fused cues by giving member i of both to relator i and joining the results with
 * weight i. Object cues and packed word arrays take separate paths through the two sim overloads,
 * which end in the same choice: the scalar map if one is set, otherwise weightedMean. The object
 * path tolerates differing member counts through memberCount, while the packed path demands equal
 * counts and checks every block length before using it. Reading fills a temporary relator and
 * assigns it last, so a failed read leaves the target as it was.
 */
#include "tarsel_legacy/modules/facefinder/vfr_fusedrelator.h"

#include <algorithm>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/vfr_simnorm.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_fusedcue.h"
#include "tarsel_legacy/modules/facefinder/vfr_relatormembers.h"
#include "tarsel_legacy/modules/facefinder/vfr_stdclusterrelator.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

namespace {

constexpr const char* fusedRelatorSimSignature =
    "float vfr_FusedRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
constexpr const char* fusedRelatorPackedSignature =
    "virtual float vfr_FusedRelator::sim( const uint32* arr1A, int32 arr1SizeA, const uint32* "
    "arr2A, int32 arr2SizeA ) const";
constexpr const char* fusedRelatorVecSignature =
    "float vfr_FusedRelator::vec( const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA "
    ") const";
constexpr const char* fusedRelatorReadSignature =
    "esm_InStream& vfr_FusedRelator::read( esm_InStream& inA )";

// The words of the packed array |arrA| that its word 0 claims, checked to
// lie inside the |sizeA| words passed. The member blocks' word 0 is
// otherwise taken unchecked; a member claiming more words than its block
// has left, or fewer than its header, would be read past its end.
int32 fusedRelatorBlockWords(const uint32* arrA, int32 sizeA) {
  // The division comes first and the comparison is unsigned, so a huge claim such as 0xFFFFFFF0
  // becomes 0x3FFFFFFC words and is refused instead of turning negative. Once past this test the
  // result is at most sizeA and fits an int32. A byte count that is no multiple of 4 is rounded
  // down, so 23 bytes count as 5 words.
  if (arrA[0] / 4 > static_cast<uint32>(sizeA)) {
    throw ert_Error("%s:\nCorrupt cue data", fusedRelatorPackedSignature);
  }
  return static_cast<int32>(arrA[0] / 4);
}

}  // namespace

const ebs_ClassId& vfr_FusedRelator::staticClassId() { return vfr_classIdArr[0x1F]; }

ebs_Object& vfr_FusedRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfr_FusedRelator>(
      objectA, "ebs_Object& vfr_FusedRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// Goes through the ebs_Object overload, so that an assignment through the relator base meets the
// same class check as any other.
evc_Relator& vfr_FusedRelator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vfr_FusedRelator& vfr_FusedRelator::operator=(const vfr_FusedRelator& relatorA) {
  if (&relatorA == this) return *this;
  // The work vector is left out on purpose: it holds only the input of the last map call and is
  // refilled before each use.
  relatorArrE = relatorA.relatorArrE;
  weightArrE = relatorA.weightArrE;
  sclMapE = relatorA.sclMapE;
  return *this;
}

esm_OutStream& vfr_FusedRelator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 103);
  evc_writeField(outA, "relator arr = ", relatorArrE);
  evc_writeField(outA, "weight arr = ", weightArrE);
  evc_writeField(outA, "scl map = ", sclMapE);
  return outA;
}

esm_InStream& vfr_FusedRelator::read(esm_InStream& inA) {
  // Starts from a default relator, not from a copy of this one, so a 1.00 stream, which has no
  // scalar map, also clears a map set earlier.
  vfr_FusedRelator readL;
  const int32 versionL = evc_readHeader(inA, readL, 103);
  evc_readField(inA, "relator arr =", readL.relatorArrE);
  evc_readField(inA, "weight arr =", readL.weightArrE);
  if (versionL >= 101) evc_readField(inA, "scl map =", readL.sclMapE);
  // Only 1.02 carries these eight values. They are read into throwaway locals to move the stream
  // past them, in stored order; 1.03 ends after the scalar map.
  if (versionL == 102) {
    float floatL = 0.0f;
    int32 intL = 0;
    evc_readField(inA, "sim thr =", floatL);
    evc_readField(inA, "max sim thr =", floatL);
    evc_readField(inA, "fuse thr =", floatL);
    evc_readField(inA, "create clusters pairs cap =", intL);
    evc_readField(inA, "assign clusters pairs cap =", intL);
    evc_readField(inA, "compare clusters pairs cap =", intL);
    vfr_SimNorm normL = vfr_SIM_NORM_MAX;
    vfr_readNormField(inA, "compare clusters norm =", normL);
    vfr_readNormField(inA, "compare to cluster norm =", normL);
  }
  // The members are otherwise taken as relators and scalar maps unchecked
  // when comparing; a stored object of another class is refused here.
  vfs_checkArr(readL.relatorArrE, evc_Relator::staticClassId(), true, fusedRelatorReadSignature,
               "relator arr");
  // A relator without a scalar map is a normal state, in which the weighted mean is used, so an
  // empty reference has to pass here.
  vfs_checkRef(readL.sclMapE, ets_ScalarMap::staticClassId(), false, fusedRelatorReadSignature,
               "scl map");
  operator=(readL);
  return inA;
}

int32 vfr_FusedRelator::memberCount(int32 count1A, int32 count2A, const char* signatureA) const {
  // With at least as many relators as weights, every index below the returned count is valid in
  // both arrays. Surplus relators are ignored. Two weights and two cues of three members give 2,
  // so the third members are not compared.
  if (relatorArrE.size() < weightArrE.size()) {
    throw ert_Error("%s:\nImproper amount of relators", signatureA);
  }
  return std::min({weightArrE.size(), count1A, count2A});
}

float vfr_FusedRelator::weightedMean(const float* simsA, int32 countA) const {
  float numL = 0.0f;
  float denL = 0.0f;
  for (int32 i = 0; i < countA; ++i) {
    // A negative similarity drops out of both sums, so it does not pull the mean down.
    // Similarities 0.5, 1 and -1 with weights 1, 3 and 4 give 3.5 / 4 = 0.875; the weight 4 is not
    // counted.
    if (simsA[i] < 0.0f) continue;
    numL += weightArrE[i] * simsA[i];
    denL += weightArrE[i];
  }
  // The denominator stays 0 when every member was negative or there were none, and the test then
  // avoids dividing by it.
  return denL > 0.0f ? numL / denL : 0.0f;
}

float vfr_FusedRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  // With a map, vec does the class and count checks, so its signature appears in their error
  // texts. The map also sees negative similarities, which the mean leaves out.
  if (const ets_ScalarMap* mapL = vfr_scalarMapOf(sclMapE)) {
    vec(cue1A, cue2A, workVecE);
    return mapL->map(workVecE);
  }
  const vfr_FusedCue* fused1L = vfr_asFusedCue(cue1A);
  const vfr_FusedCue* fused2L = vfr_asFusedCue(cue2A);
  if (fused1L == nullptr || fused2L == nullptr) {
    throw ert_Error("%s:\nCannot compare %s with %s", fusedRelatorSimSignature,
                    cue1A.classId().nameE, cue2A.classId().nameE);
  }
  const int32 countL = memberCount(fused1L->size(), fused2L->size(), fusedRelatorSimSignature);
  if (countL <= 0) return 0.0f;
  std::vector<float> simsL(static_cast<size_t>(countL));
  for (int32 i = 0; i < countL; ++i) {
    simsL[static_cast<size_t>(i)] =
        vfr_relatorAt(relatorArrE, i, fusedRelatorSimSignature).sim(fused1L->cue(i), fused2L->cue(i));
  }
  return weightedMean(simsL.data(), countL);
}

void vfr_FusedRelator::vec(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA) const {
  const vfr_FusedCue* fused1L = vfr_asFusedCue(cue1A);
  const vfr_FusedCue* fused2L = vfr_asFusedCue(cue2A);
  if (fused1L == nullptr || fused2L == nullptr) {
    throw ert_Error("%s:\nCannot compare %s with %s", fusedRelatorVecSignature,
                    cue1A.classId().nameE, cue2A.classId().nameE);
  }
  const int32 countL = memberCount(fused1L->size(), fused2L->size(), fusedRelatorVecSignature);
  // The values are collected here first and vecA is resized only after the last member was
  // compared, so an exception from a member leaves the caller's vector untouched.
  std::vector<float> simsL(static_cast<size_t>(std::max(countL, 0)));
  for (int32 i = 0; i < countL; ++i) {
    simsL[static_cast<size_t>(i)] = weightArrE[i] * vfr_relatorAt(relatorArrE, i,
                                                                   fusedRelatorVecSignature)
                                                        .sim(fused1L->cue(i), fused2L->cue(i));
  }
  vecA.size(std::max(countL, 0));
  std::copy(simsL.begin(), simsL.end(), vecA.dataE);
}

float vfr_FusedRelator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                            int32 arr2SizeA) const {
  // Null arrays would be read through; they are refused as too short.
  if (arr1A == nullptr || arr2A == nullptr || arr1SizeA < 2 || arr2SizeA < 2) {
    throw ert_Error("%s:\nIncorrect cue formet", fusedRelatorPackedSignature);
  }
  // Both claimed lengths are checked before the class ids, and from here on they replace the
  // passed sizes as the limits; words behind the claimed end are ignored.
  const int32 words1L = fusedRelatorBlockWords(arr1A, arr1SizeA);
  const int32 words2L = fusedRelatorBlockWords(arr2A, arr2SizeA);
  const uint32 fusedIdL = vfr_FusedCue::staticClassId().idE;
  if (arr1A[1] != fusedIdL || arr2A[1] != fusedIdL) {
    throw ert_Error("%s:\nCue relates to different object", fusedRelatorPackedSignature);
  }
  // Word 3 is read next and the members start at word 5, so a shorter block cannot hold the
  // header.
  if (words1L < 5 || words2L < 5) {
    throw ert_Error("%s:\nCorrupt cue data", fusedRelatorPackedSignature);
  }
  const uint32 countL = arr1A[3];
  if (countL != arr2A[3]) {
    throw ert_Error("%s:\nNumber of fused cues differ", fusedRelatorPackedSignature);
  }
  // Unlike the object form, the number of weights has to match exactly. This also bounds the count
  // taken from the array before it is cast to int32 and used to size the vector.
  if (countL != static_cast<uint32>(weightArrE.size())) {
    throw ert_Error("%s:\nImproper amount of weights", fusedRelatorPackedSignature);
  }
  if (relatorArrE.size() < weightArrE.size()) {
    throw ert_Error("%s:\nImproper amount of relators", fusedRelatorPackedSignature);
  }
  const int32 membersL = static_cast<int32>(countL);
  std::vector<float> simsL(static_cast<size_t>(membersL));
  int32 pos1L = 5;
  int32 pos2L = 5;
  for (int32 i = 0; i < membersL; ++i) {
    // Has to come before the block length is read, since that length is itself a word of the
    // array.
    if (words1L - pos1L < 2 || words2L - pos2L < 2) {
      throw ert_Error("%s:\nCorrupt cue data", fusedRelatorPackedSignature);
    }
    // The limit is what is left of the enclosing block, not of the whole array: with 20 words and
    // a position of 5, a member may claim at most 15.
    const int32 member1L = fusedRelatorBlockWords(arr1A + pos1L, words1L - pos1L);
    const int32 member2L = fusedRelatorBlockWords(arr2A + pos2L, words2L - pos2L);
    if (member1L < 2 || member2L < 2) {
      throw ert_Error("%s:\nCorrupt cue data", fusedRelatorPackedSignature);
    }
    simsL[static_cast<size_t>(i)] = vfr_relatorAt(relatorArrE, i, fusedRelatorPackedSignature)
                                        .sim(arr1A + pos1L, member1L, arr2A + pos2L, member2L);
    // A member has at least two words here, so the positions advance on every pass and never go
    // beyond the claimed block.
    pos1L += member1L;
    pos2L += member2L;
  }
  if (const ets_ScalarMap* mapL = vfr_scalarMapOf(sclMapE)) {
    workVecE.size(membersL);
    // Builds the same input as vec does for objects, weight times similarity with negative values
    // kept, so both forms feed the map alike.
    for (int32 i = 0; i < membersL; ++i) workVecE.dataE[i] = weightArrE[i] * simsL[static_cast<size_t>(i)];
    return mapL->map(workVecE);
  }
  return weightedMean(simsL.data(), membersL);
}
