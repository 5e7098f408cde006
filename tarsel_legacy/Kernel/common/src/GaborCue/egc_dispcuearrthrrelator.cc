/*
 * Scores two homogeneous magnitude/phase jet arrays node by node and stores or restores the
 * threshold used for it. sim() narrows both cues to the array class, requires equal Gabor
 * parameters and matching jet layout, then hands the arrays to egc_dispArrSim(), which does the
 * arithmetic without checking anything itself. That free function also takes optional node
 * weights, so a weighted relator can share the same loop. disp() bypasses this path and the
 * threshold, delegating to the first cue.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispcuearrthrrelator.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispsim.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 thrRelatorVersion = 100;

// Used for a second cue of the wrong class and for one whose jets do not fit the first array, so
// both cases give the same message. Being noreturn, it lets sim() use arr2L after the null test.
[[noreturn]] void thrRelatorRefuseCue2(const evc_Cue& cueA) {
  throw ert_Error("float egc_DispCueArrThrRelator::sim( const evc_Cue& cue2A, const evc_Cue& "
                  "cue2A ) const:\ncue2A '%s' is incompatible with relator.\nPossibly caused by "
                  "invalid combination of modules.",
                  cueA.classId().nameE);
}

}  // namespace

const ebs_ClassId& egc_DispCueArrThrRelator::staticClassId() { return egc_classIdArr[0x1B]; }

ebs_Object& egc_DispCueArrThrRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_DispCueArrThrRelator>(
      objectA,
      "ebs_Object& egc_DispCueArrThrRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// The cast picks the ebs_Object overload, whose ebs_assignable() step narrows the source before
// the typed overload copies the threshold.
evc_Relator& egc_DispCueArrThrRelator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

egc_DispCueArrThrRelator& egc_DispCueArrThrRelator::operator=(
    const egc_DispCueArrThrRelator& relatorA) {
  thresholdE = relatorA.thresholdE;
  return *this;
}

bool egc_DispCueArrThrRelator::isCue1Class(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(egc_APhHomCueArr::staticClassId());
}

bool egc_DispCueArrThrRelator::isCue2Class(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(egc_APhHomCueArr::staticClassId());
}

float egc_DispCueArrThrRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const auto* arr1L = cue1A.isA(egc_APhHomCueArr::staticClassId())
                          ? dynamic_cast<const egc_APhHomCueArr*>(&cue1A)
                          : nullptr;
  if (arr1L == nullptr) {
    throw ert_Error("float egc_DispCueArrThrRelator::sim( const evc_Cue& cue1A, const evc_Cue& "
                    "cue2A ) const:\ncue1A '%s' is incompatible with relator.\nPossibly caused "
                    "by invalid combination of modules.",
                    cue1A.classId().nameE);
  }
  const auto* arr2L = cue2A.isA(egc_APhHomCueArr::staticClassId())
                          ? dynamic_cast<const egc_APhHomCueArr*>(&cue2A)
                          : nullptr;
  if (arr2L == nullptr) thrRelatorRefuseCue2(cue2A);
  const egc_GaborParam& bankL = arr1L->gaborParam();
  // The cast selects the comparison taking an ebs_Object. It runs before the empty-array return,
  // so even an empty first array is refused when the parameters differ.
  if (!(bankL == static_cast<const ebs_Object&>(arr2L->gaborParam()))) {
    throw ert_Error("float egc_DispCueArrThrRelator::sim( const evc_Cue& cue1A, const evc_Cue& "
                    "cue2A ) const:cue1A and cue2A have different gabor parameters");
  }
  const int32 nL = arr1L->size();
  if (nL == 0) return 0.0f;
  // Fewer jets in the second array would be read past its end, and another
  // stride (or a bank shorter than the stride) would read its jets out of
  // step: such an array is refused as an incompatible cue2A, where it could
  // be compared as it stands.
  if (arr2L->size() < nL || arr1L->stride() != arr2L->stride() ||
      bankL.kAbsArrE.sizeE < arr1L->stride()) {
    thrRelatorRefuseCue2(cue2A);
  }
  return egc_dispArrSim(*arr1L, *arr2L, thresholdE, nullptr);
}

float egc_dispArrSim(const egc_APhHomCueArr& arr1A, const egc_APhHomCueArr& arr2A,
                     float thresholdA, const ebs_FloatArr* weightArrA) {
  const int32 nL = arr1A.size();
  if (nL == 0) return 0.0f;
  const egc_GaborParam& bankL = arr1A.gaborParam();
  const int32 strideL = arr1A.stride();
  // With null weights the count is 0, so the i < weightsL test in the loop fails at once and the
  // pointer is not dereferenced.
  const int32 weightsL = weightArrA != nullptr ? weightArrA->sizeE : 0;
  float sumL = 0.0f;
  for (int32 i = 0; i < nL; ++i) {
    ets_Float2DVec dispL;
    // The index is widened before the multiplication so that a large node number times the stride
    // cannot overflow 32 bits. dispL is required by the call but dropped here.
    float simL = egc_dispSim(arr1A.cueDataE.dataE + static_cast<int64>(i) * strideL,
                             arr2A.cueDataE.dataE + static_cast<int64>(i) * strideL,
                             bankL.kArrE.dataE, bankL.kAbsArrE.dataE, strideL, dispL);
    // Weighting comes before the threshold test: with threshold 0.5, a similarity of 0.6 and
    // weight 0.5 gives 0.3 and is not counted.
    if (i < weightsL) simL *= weightArrA->dataE[i];
    if (simL >= thresholdA) sumL += simL;
  }
  // Divides by the full node count, rejected nodes included: 0.9, 0.4 and 0.7 at threshold 0.5
  // give 1.6 / 3, about 0.53, not 0.8.
  return sumL / static_cast<float>(nL);
}

float egc_DispCueArrThrRelator::disp(const evc_Cue& cue1A, const evc_Cue& cue2A,
                                     ets_Float2DVec& vecA) const {
  return cue1A.disp(cue2A, vecA);
}

esm_OutStream& egc_DispCueArrThrRelator::write(esm_OutStream& outA) const {
  evc_writeNamedHeader(outA, *this, staticClassId(), thrRelatorVersion);
  evc_writeField(outA, "threshold = ", thresholdE);
  return outA;
}

esm_InStream& egc_DispCueArrThrRelator::read(esm_InStream& inA) {
  evc_readNamedHeader(inA, *this, staticClassId(), thrRelatorVersion);
  // Read into a local first, so an exception while reading the field leaves the current threshold
  // unchanged.
  float thresholdL = 0.0f;
  evc_readField(inA, "threshold =", thresholdL);
  thresholdE = thresholdL;
  return inA;
}
