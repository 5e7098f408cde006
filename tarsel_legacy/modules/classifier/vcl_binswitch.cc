/*
 * Reduces the answer of an attached processor to 0 or 1 by comparing it with decisionE. Assignment
 * and read do not test whether the processor is of a usable class; the two process methods do so
 * at each call and throw otherwise. Since a processor may itself be a switch, process can recurse,
 * and read keeps a depth count to bound nested input.
 */
#include "tarsel_legacy/modules/classifier/vcl_binswitch.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/classifier/vcl_binclassifier.h"

namespace {

// Whether |caseA| is the decision rounded to the nearest integer (halves
// to even); compared in double, so that no decision overflows a case.
bool vclBinSwitchIsCase(int32 caseA, float decisionA) {
  // A decision of 2.5 matches case 2 and 3.5 matches case 4, under the default rounding mode. A
  // decision of 1e30 matches no case, as it lies beyond int32.
  return static_cast<double>(caseA) == std::nearbyint(static_cast<double>(decisionA));
}

// Switches hold switches and classifiers that hold switches: a stream of
// nested headers would otherwise read until the stack runs out.
constexpr int32 vclBinSwitchMaxNesting = 64;
// Counted per thread, so that parallel reads do not use up each other's allowance.
thread_local int32 vclBinSwitchNesting = 0;

// Ties the count to a scope, so it also drops back when a read throws.
class vclBinSwitchNestingGuard {
 public:
  vclBinSwitchNestingGuard() {
    // With 64 reads open, the 65th throws. It does so before the increment, and the destructor of
    // a half-built guard does not run, so the count stays balanced.
    if (vclBinSwitchNesting >= vclBinSwitchMaxNesting) {
      throw ert_Error(
          "esm_InStream& vcl_BinSwitch::read( esm_InStream& inA ):\nswitches nested deeper than %i",
          vclBinSwitchMaxNesting);
    }
    ++vclBinSwitchNesting;
  }
  ~vclBinSwitchNestingGuard() { --vclBinSwitchNesting; }
  // A copy would lower the count a second time without having raised it.
  vclBinSwitchNestingGuard(const vclBinSwitchNestingGuard&) = delete;
  vclBinSwitchNestingGuard& operator=(const vclBinSwitchNestingGuard&) = delete;
};

}  // namespace

const ebs_ClassId& vcl_BinSwitch::staticClassId() { return vcl_classIdArr[0x06]; }

ebs_Object& vcl_BinSwitch::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcl_BinSwitch>(
      objectA, "ebs_Object& vcl_BinSwitch::operator=( const ebs_Object& objectA ) : "));
}

vcl_Switch& vcl_BinSwitch::operator=(const vcl_Switch& switchA) {
  // The cast leads to the class-checked overload; without it this function would call itself
  // endlessly.
  operator=(static_cast<const ebs_Object&>(switchA));
  return *this;
}

vcl_BinSwitch& vcl_BinSwitch::operator=(const vcl_BinSwitch& switchA) {
  if (&switchA == this) return *this;
  processorE = switchA.processorE;
  decisionE = switchA.decisionE;
  return *this;
}

esm_OutStream& vcl_BinSwitch::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "processor = ", processorE);
  evc_writeField(outA, "decision =  ", decisionE);
  return outA;
}

esm_InStream& vcl_BinSwitch::read(esm_InStream& inA) {
  // Must stand before the processor is read, because that step can enter this method again for a
  // nested switch.
  const vclBinSwitchNestingGuard guardL;
  vcl_BinSwitch readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "processor =", readL.processorE);
  evc_readField(inA, "decision =", readL.decisionE);
  operator=(readL);
  return inA;
}

int32 vcl_BinSwitch::process(const eim_Image& imageA, const egp_SpatialGraph& graphA) const {
  const char* signatureL =
      "int32 vcl_BinSwitch::process( const eim_Image& imageA, const egp_SpatialGraph& graphA ) "
      "const";
  if (processorE.empty()) throw ert_Error("%s:\nprocessor is missing", signatureL);
  const ebs_Object& processorL = *processorE.ptrE;
  if (processorL.isA(vcl_Switch::staticClassId())) {
    const int32 caseL = static_cast<const vcl_Switch&>(processorL).process(imageA, graphA);
    return vclBinSwitchIsCase(caseL, decisionE) ? 1 : 0;
  }
  if (processorL.isA(vcl_BinClassifier::staticClassId())) {
    // The classifiers' patch cut does not change the image.
    const float scoreL = static_cast<const vcl_BinClassifier&>(processorL)
                             .process(const_cast<eim_Image&>(imageA), graphA);
    // A score equal to the decision counts as reached: against 1.0, a score of 1.0 gives 1 and
    // 0.999 gives 0. A NaN score gives 0.
    return scoreL >= decisionE ? 1 : 0;
  }
  throw ert_Error("%s:\nunhandled processor '%s'", signatureL, processorL.classId().nameE);
}

int32 vcl_BinSwitch::process(const egp_SpatialGraph& graphA) const {
  const char* signatureL = "int32 vcl_BinSwitch::process( const egp_SpatialGraph& graphA ) const";
  if (processorE.empty()) throw ert_Error("%s:\nprocessor is missing", signatureL);
  const ebs_Object& processorL = *processorE.ptrE;
  if (!processorL.isA(vcl_Switch::staticClassId())) {
    throw ert_Error("%s:\nunhandled processor '%s'", signatureL, processorL.classId().nameE);
  }
  // The nested switch gets the graph alone as well, so a chain of these switches that ends in a
  // classifier throws at its innermost level.
  const int32 caseL = static_cast<const vcl_Switch&>(processorL).process(graphA);
  return vclBinSwitchIsCase(caseL, decisionE) ? 1 : 0;
}
