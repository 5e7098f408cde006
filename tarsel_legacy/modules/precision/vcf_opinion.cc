/*
 * Copies, stores and restores the result a colour feature gives for one patch; write and read go
 * through the same five labelled fields in the same order, and the copying itself is left to the
 * base class.
 */
#include "tarsel_legacy/modules/precision/vcf_opinion.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 vcfOpinionVersion = 100;

}  // namespace

const ebs_ClassId& vcf_Opinion::staticClassId() { return vcf_classIdArr[0x05]; }

ebs_Object& vcf_Opinion::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcf_Opinion>(
      objectA, "ebs_Object& vcf_Opinion::operator=( const ebs_Object& objectA ) : "));
}

vcf_Opinion& vcf_Opinion::operator=(const vcf_Opinion& opinionA) {
  vlf_Opinion::operator=(static_cast<const vlf_Opinion&>(opinionA));
  return *this;
}

esm_OutStream& vcf_Opinion::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vcfOpinionVersion);
  evc_writeField(outA, "activity =   ", activityE);
  evc_writeField(outA, "stage =      ", stageE);
  evc_writeField(outA, "stages =     ", stagesE);
  evc_writeField(outA, "status =     ", statusE);
  evc_writeField(outA, "confidence = ", confidenceE);
  return outA;
}

esm_InStream& vcf_Opinion::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, vcfOpinionVersion);
  // The fields land in a temporary first, so a stream that throws halfway leaves this opinion as
  // it was.
  vcf_Opinion readL;
  evc_readField(inA, "activity =", readL.activityE);
  evc_readField(inA, "stage =", readL.stageE);
  evc_readField(inA, "stages =", readL.stagesE);
  evc_readField(inA, "status =", readL.statusE);
  evc_readField(inA, "confidence =", readL.confidenceE);
  operator=(readL);
  return inA;
}

void vcf_Opinion::reset() {
  activityE = 0.0f;
  stageE = 0;
  stagesE = 0;
  // The detector's addCandidate takes −1 as no hit, so an opinion in this state can't become a
  // candidate.
  statusE = -1;
  confidenceE = 0.0f;
}
