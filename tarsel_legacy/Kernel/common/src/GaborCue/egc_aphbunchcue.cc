/*
 * Treats an array of phase jets as alternative examples and scores a given jet by the example that
 * fits it best. sim compares without displacement, while the disp functions also return the
 * winner's displacement. The searches start from similarity 0 and displacement (0, 0), so an empty
 * bunch, or one without a positive similarity, gives just that. dispFast saves time by ranking the
 * examples on the cheaper simAbs values first and estimating displacements only for the top share.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchcue.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispsim.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_jetform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_heapsort.h"

namespace {

constexpr int32 bunchCueVersion = 100;

}  // namespace

const ebs_ClassId& egc_APhBunchCue::staticClassId() { return egc_classIdArr[0x17]; }

ebs_Object& egc_APhBunchCue::operator=(const ebs_Object& objectA) {
  // A bunch or any homogeneous jet array: the examples are the jets.
  ebs_assignOneOf<egc_APhHomCueArr>(
      objectA, "ebs_Object& egc_APhBunchCue::operator=( const ebs_Object& objectA ) : ",
      staticClassId(), [this](const egc_APhHomCueArr& arrA) { egc_APhHomCueArr::operator=(arrA); });
  return *this;
}

esm_OutStream& egc_APhBunchCue::write(esm_OutStream& outA) const {
  egc_APhHomCueArr::write(outA);
  // The version follows the base array's form, and read must take the two in the same order.
  ebs_version(outA, classId(), bunchCueVersion, false);
  return outA;
}

esm_InStream& egc_APhBunchCue::read(esm_InStream& inA) {
  egc_APhHomCueArr::read(inA);
  evc_readLabelledVersion(inA, classId(), bunchCueVersion);
  return inA;
}

float egc_APhBunchCue::sim(const evc_Cue& cueA) const {
  // The ids are compared exactly, so a jet of a class derived from either accepted class is
  // refused too.
  const uint32 idL = cueA.classId().id();
  const bool aphL = idL == egc_APhCue::staticClassId().id();
  if (!aphL && idL != egc_AbsCue::staticClassId().id()) {
    throw ert_Error("float egc_APhBunchCue::sim( const evc_Cue& cueA ) const: cannot compute "
                    "similarity to cueA '%s'",
                    cueA.classId().nameE);
  }
  float bestL = 0.0f;
  for (int32 e = 0; e < numberOfCuesE; ++e) {
    const egc_APhCue& exampleL = dynamic_cast<const egc_APhCue&>(cue(e));
    // For a magnitude jet the call is turned round: the given jet compares itself with the
    // example.
    const float simL = aphL ? exampleL.simAbs(dynamic_cast<const egc_APhCue&>(cueA))
                            : dynamic_cast<const egc_AbsCue&>(cueA).sim(exampleL);
    bestL = std::max(bestL, simL);
  }
  return bestL;
}

float egc_APhBunchCue::disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const {
  if (cueA.classId().id() != egc_APhCue::staticClassId().id()) {
    throw ert_Error("float egc_APhBunchCue::disp( const evc_Cue& cueA, ets_Float2DVec& vecA ) "
                    "const: cannot compute disparity to cueA '%s'",
                    cueA.classId().nameE);
  }
  const auto& jetL = dynamic_cast<const egc_APhCue&>(cueA);
  vecA = ets_Float2DVec(0.0f, 0.0f);
  // Returns before the size checks, so an empty bunch accepts a jet of any length.
  if (numberOfCuesE <= 0) return 0.0f;
  // The checks of the example jets' disp once (all have the stride and the
  // bank), then the examples' similarities directly.
  const char* signatureL =
      "float egc_APhBunchCue::disp( const evc_Cue& cueA, ets_Float2DVec& vecA ) const";
  egc_checkJetSizes(strideE, jetL.sizeE, signatureL);
  const egc_GaborParam& bankL = gaborParam();
  // The loop below reads strideE entries through raw pointers from both bank arrays, so a shorter
  // bank has to be refused here.
  if (bankL.kArrE.sizeE < strideE || bankL.kAbsArrE.sizeE < strideE) {
    throw ert_Error("%s: the bank holds %i wave vectors for %i coefficients", signatureL,
                    bankL.kArrE.sizeE, strideE);
  }
  float bestL = 0.0f;
  for (int32 e = 0; e < numberOfCuesE; ++e) {
    ets_Float2DVec dispL;
    // The examples lie back to back, so with a stride of 40 example 2 starts at coefficient 80.
    // The cast comes before the product to keep it from overflowing 32 bits.
    const float simL = egc_dispSim(cueDataE.dataE + static_cast<int64>(e) * strideE, jetL.dataE,
                                   bankL.kArrE.dataE, bankL.kAbsArrE.dataE, strideE, dispL);
    // The strict comparison keeps the earliest example on a tie and passes over a NaN similarity.
    if (simL > bestL) {
      bestL = simL;
      vecA = dispL;
    }
  }
  return bestL;
}

float egc_APhBunchCue::disp(const egc_APhCue& cueA, int32 startA, int32 countA,
                            ets_Float2DVec& vecA) const {
  vecA = ets_Float2DVec(0.0f, 0.0f);
  float bestL = 0.0f;
  for (int32 e = 0; e < numberOfCuesE; ++e) {
    ets_Float2DVec dispL;
    const float simL =
        dynamic_cast<const egc_APhCue&>(cue(e)).dispNormed(cueA, startA, countA, dispL);
    if (simL > bestL) {
      bestL = simL;
      vecA = dispL;
    }
  }
  return bestL;
}

// Works in two passes: rank all examples by simAbs or simAbsNormed, then run the displacement
// estimate on the best-ranked ones. An example with a low rank is skipped even if its displaced
// similarity would have been highest. The caller supplies simArrA and idxArrA as work space; they
// are resized here and hold the ranking afterwards.
float egc_APhBunchCue::dispFastOf(const egc_APhCue& cueA, float fractionA, bool rangeA,
                                  int32 startA, int32 countA, ets_Float2DVec& vecA,
                                  ebs_FloatArr& simArrA, ebs_IntArr& idxArrA) const {
  const int32 nL = numberOfCuesE;
  simArrA.size(nL);
  idxArrA.size(nL);
  for (int32 e = 0; e < nL; ++e) {
    const egc_APhCue& exampleL = dynamic_cast<const egc_APhCue&>(cue(e));
    simArrA.dataE[e] =
        rangeA ? exampleL.simAbsNormed(cueA, startA, countA) : exampleL.simAbs(cueA);
    // The indices start in order and are sorted along with the similarities, so that each rank
    // leads back to its example.
    idxArrA.dataE[e] = e;
  }
  ebs_heapSortDescend(simArrA, idxArrA, 0, nL - 1);
  // With the default rounding mode halves go to the even number: 10 examples and a fraction of
  // 0.25 give 2.5, hence 2.
  const float wantedL = std::nearbyint(static_cast<float>(nL) * fractionA);
  // Clamping happens before the cast because converting an out-of-range float to an integer is
  // undefined. At least one example is tried, and a NaN or infinite product also gives 1. The
  // inner max keeps the clamp bounds in order when the bunch is empty.
  const int32 mL = std::isfinite(wantedL)
                       ? static_cast<int32>(std::clamp(wantedL, 1.0f, static_cast<float>(
                                                                          std::max(nL, 1))))
                       : 1;
  vecA = ets_Float2DVec(0.0f, 0.0f);
  float bestL = 0.0f;
  // mL is at least 1, so the min is what stops an empty bunch from reading idxArrA.
  for (int32 r = 0; r < std::min(mL, nL); ++r) {
    const egc_APhCue& exampleL = dynamic_cast<const egc_APhCue&>(cue(idxArrA.dataE[r]));
    ets_Float2DVec dispL;
    const float simL =
        rangeA ? exampleL.dispNormed(cueA, startA, countA, dispL) : exampleL.disp(cueA, dispL);
    if (simL > bestL) {
      bestL = simL;
      vecA = dispL;
    }
  }
  return bestL;
}

float egc_APhBunchCue::dispFast(const egc_APhCue& cueA, float fractionA, ets_Float2DVec& vecA,
                                ebs_FloatArr& simArrA, ebs_IntArr& idxArrA) const {
  // The two zeros are placeholders: without a range, startA and countA are not read.
  return dispFastOf(cueA, fractionA, false, 0, 0, vecA, simArrA, idxArrA);
}

float egc_APhBunchCue::dispFast(const egc_APhCue& cueA, float fractionA, int32 startA,
                                int32 countA, ets_Float2DVec& vecA, ebs_FloatArr& simArrA,
                                ebs_IntArr& idxArrA) const {
  // The same coefficient range serves both the ranking and the displacement estimate.
  return dispFastOf(cueA, fractionA, true, startA, countA, vecA, simArrA, idxArrA);
}
