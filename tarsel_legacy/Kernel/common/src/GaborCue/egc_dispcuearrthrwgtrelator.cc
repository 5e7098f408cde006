/*
 * Scores two magnitude/phase jet arrays with one weight per node and a similarity threshold. sim()
 * validates both operands and their layout, then passes its threshold and weight array to
 * egc_dispArrSim(), which weighs, filters and averages. The checks must precede that call, because
 * the shared loop indexes both arrays by the first one's size and stride. The threshold and the
 * weights are also what assignment copies and what the stored form holds.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispcuearrthrwgtrelator.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispcuearrthrrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 wgtRelatorVersion = 100;
constexpr const char* wgtRelatorSimSignature =
    "float egc_DispCueArrThrWgtRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";

// Narrows one operand or throws; nameA only labels the argument in the message. sim() checks cue1A
// first, so when both are unsuitable the error names cue1A.
const egc_APhHomCueArr& wgtRelatorOperand(const evc_Cue& cueA, const char* nameA) {
  const auto* arrL = cueA.isA(egc_APhHomCueArr::staticClassId())
                         ? dynamic_cast<const egc_APhHomCueArr*>(&cueA)
                         : nullptr;
  if (arrL == nullptr) {
    throw ert_Error("%s:\n%s '%s' is incompatible with relator.\nPossibly caused by invalid "
                    "combination of modules.",
                    wgtRelatorSimSignature, nameA, cueA.classId().nameE);
  }
  return *arrL;
}

}  // namespace

const ebs_ClassId& egc_DispCueArrThrWgtRelator::staticClassId() { return egc_classIdArr[0x1C]; }

ebs_Object& egc_DispCueArrThrWgtRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_DispCueArrThrWgtRelator>(
      objectA,
      "ebs_Object& egc_DispCueArrThrWgtRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& egc_DispCueArrThrWgtRelator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

egc_DispCueArrThrWgtRelator& egc_DispCueArrThrWgtRelator::operator=(
    const egc_DispCueArrThrWgtRelator& relatorA) {
  // Skips self-assignment, so the weight array is not copied onto itself.
  if (&relatorA == this) return *this;
  thresholdE = relatorA.thresholdE;
  nodeWeightArrE = relatorA.nodeWeightArrE;
  return *this;
}

bool egc_DispCueArrThrWgtRelator::isCue1Class(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(egc_APhHomCueArr::staticClassId());
}

bool egc_DispCueArrThrWgtRelator::isCue2Class(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(egc_APhHomCueArr::staticClassId());
}

float egc_DispCueArrThrWgtRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const egc_APhHomCueArr& arr1L = wgtRelatorOperand(cue1A, "cue1A");
  const egc_APhHomCueArr& arr2L = wgtRelatorOperand(cue2A, "cue2A");
  const egc_GaborParam& bankL = arr1L.gaborParam();
  if (!(bankL == static_cast<const ebs_Object&>(arr2L.gaborParam()))) {
    throw ert_Error("%s:cue1A and cue2A have different gabor parameters", wgtRelatorSimSignature);
  }
  const int32 nL = arr1L.size();
  // Returns before the layout checks, so an empty first array gives 0 whatever the size or stride
  // of the second, provided the parameters match.
  if (nL == 0) return 0.0f;
  // A second array of fewer jets, or of jets of another length, is refused,
  // where it could be compared as it stands: it would be read past its end
  // or out of step with the first.
  if (arr2L.size() < nL) {
    throw ert_Error("%s: cue2A has %i jets, %i needed", wgtRelatorSimSignature, arr2L.size(), nL);
  }
  // The loop reads stride-many entries per jet from the bank's arrays too, so a bank with fewer
  // magnitudes than the stride is refused along with unequal strides.
  if (arr1L.stride() != arr2L.stride() || bankL.kAbsArrE.sizeE < arr1L.stride()) {
    throw ert_Error("%s: cue1A and cue2A hold jets of %i and %i coefficients for a bank of %i",
                    wgtRelatorSimSignature, arr1L.stride(), arr2L.stride(), bankL.kAbsArrE.sizeE);
  }
  // The weight count need not match the node count. With 3 weights and 5 nodes, nodes 3 and 4 keep
  // their plain similarity, and the sum is still divided by 5, not by the sum of the weights.
  return egc_dispArrSim(arr1L, arr2L, thresholdE, &nodeWeightArrE);
}

esm_OutStream& egc_DispCueArrThrWgtRelator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, wgtRelatorVersion);
  evc_writeField(outA, "threshold = ", thresholdE);
  evc_writeField(outA, "node weight arr = ", nodeWeightArrE);
  return outA;
}

esm_InStream& egc_DispCueArrThrWgtRelator::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, wgtRelatorVersion);
  // Both fields go into a temporary and are copied together at the end, so an exception in either
  // field read cannot leave a new threshold beside old weights. The fields must be read in the
  // order write() puts them out.
  egc_DispCueArrThrWgtRelator readL;
  evc_readField(inA, "threshold = ", readL.thresholdE);
  evc_readField(inA, "node weight arr = ", readL.nodeWeightArrE);
  operator=(readL);
  return inA;
}
