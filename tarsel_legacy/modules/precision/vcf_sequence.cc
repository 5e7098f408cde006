/*
 * Gives a chain of colour features its assignment, stream form and scan step, so that the chain
 * can be stored and used like a single feature. Reading fills a local sequence, checks its members
 * and hands it over through the ordinary assignment, so a throw before that point leaves the
 * target untouched.
 */
#include "tarsel_legacy/modules/precision/vcf_sequence.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"

namespace {

constexpr const char* vcfSequenceReadSignature =
    "esm_InStream& vcf_Sequence::read( esm_InStream& inA )";

}  // namespace

const ebs_ClassId& vcf_Sequence::staticClassId() { return vcf_classIdArr[0x07]; }

ebs_Object& vcf_Sequence::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcf_Sequence>(
      objectA, "ebs_Object& vcf_Sequence::operator=( const ebs_Object& objectA ) : "));
}

vcf_Sequence& vcf_Sequence::operator=(const vcf_Sequence& sequenceA) {
  // Without this test copySequence() would get one object as both source and target.
  if (&sequenceA == this) return *this;
  copySequence(sequenceA);
  return *this;
}

esm_OutStream& vcf_Sequence::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "arr = ", arrE);
  evc_writeField(outA, "active size = ", activeSizeE);
  return outA;
}

esm_InStream& vcf_Sequence::read(esm_InStream& inA) {
  // A sequence is itself a colour feature and can be a member of another, so reads can nest; the
  // guard is held until this call ends.
  const vlf_NestingGuard guardL(vcfSequenceReadSignature);
  evc_readHeader(inA, *this, 100);
  vcf_Sequence readL;
  evc_readField(inA, "arr =", readL.arrE);
  evc_readField(inA, "active size =", readL.activeSizeE);
  // The members are otherwise taken as they come and evaluated as
  // features: an empty entry would be dereferenced, another class cast to a
  // feature.
  for (int32 i = 0; i < readL.arrE.size(); ++i) {
    ebs_Object* objectL = readL.arrE[i];
    if (objectL == nullptr) throw ert_Error("%s:\nmissing feature", vcfSequenceReadSignature);
    vcf_featureOf(objectL, vcfSequenceReadSignature);
  }
  // Runs once each entry is known to be a present colour feature, and before the assignment.
  readL.checkMemberPatches(vcfSequenceReadSignature);
  operator=(readL);
  return inA;
}

// The size is tested first because an empty sequence has no member 0 to ask.
int32 vcf_Sequence::step() const { return size() == 0 ? 1 : member(0).step(); }
