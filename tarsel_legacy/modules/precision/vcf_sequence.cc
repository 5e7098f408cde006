#include "tarsel_legacy/modules/precision/vcf_sequence.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"

namespace {

constexpr int32 vcfSequenceVersion = 100;
constexpr const char* vcfSequenceReadSignature =
    "esm_InStream& vcf_Sequence::read( esm_InStream& inA )";

}  // namespace

const ebs_ClassId& vcf_Sequence::staticClassId() { return vcf_classIdArr[0x07]; }

ebs_Object& vcf_Sequence::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcf_Sequence>(
      objectA, "ebs_Object& vcf_Sequence::operator=( const ebs_Object& objectA ) : "));
}

vcf_Sequence& vcf_Sequence::operator=(const vcf_Sequence& sequenceA) {
  if (&sequenceA == this) return *this;
  arrE = sequenceA.arrE;
  activeSizeE = sequenceA.activeSizeE;
  return *this;
}

esm_OutStream& vcf_Sequence::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vcfSequenceVersion);
  evc_writeField(outA, "arr = ", arrE);
  evc_writeField(outA, "active size = ", activeSizeE);
  return outA;
}

esm_InStream& vcf_Sequence::read(esm_InStream& inA) {
  const vlf_NestingGuard guardL(vcfSequenceReadSignature);
  evc_readHeader(inA, *this, vcfSequenceVersion);
  vcf_Sequence readL;
  evc_readField(inA, "arr =", readL.arrE);
  evc_readField(inA, "active size =", readL.activeSizeE);
  for (int32 i = 0; i < readL.arrE.size(); ++i) {
    const ebs_Object* objectL = readL.arrE[i];
    if (objectL == nullptr) throw ert_Error("%s:\nmissing feature", vcfSequenceReadSignature);
    vcf_featureOf(const_cast<ebs_Object*>(objectL), vcfSequenceReadSignature);
  }
  arrE = readL.arrE;
  activeSizeE = readL.activeSizeE;
  return inA;
}

vcf_Feature& vcf_Sequence::member(int32 indexA) const {
  return *dynamic_cast<vcf_Feature*>(const_cast<ebs_ObjectArr&>(arrE)[indexA]);
}

void vcf_Sequence::append(const vcf_Feature& featureA) { arrE.append().assign(featureA); }


int32 vcf_Sequence::step() const { return size() == 0 ? 1 : member(0).step(); }

int32 vcf_Sequence::atoms() const {
  int32 sumL = 0;
  for (int32 i = 0; i < size(); ++i) sumL += member(i).atoms();
  return sumL;
}

int32 vcf_Sequence::stages() const {
  int32 sumL = 0;
  for (int32 i = 0; i < size(); ++i) sumL += member(i).stages();
  return sumL;
}

void vcf_Sequence::activeStages(int32 stagesA) {
  if (stagesA <= 0) {
    throw ert_Error("void vcf_Sequence::activeStages( int32 stagesA ):\nstagesA <= 0");
  }
  activeSizeE = 0;
  int32 baseL = 0;
  for (int32 i = 0; i < size(); ++i) {
    const int32 endL = baseL + member(i).stages();
    ++activeSizeE;
    if (stagesA < endL) {
      member(i).activeStages(stagesA - baseL);
      return;
    }
    member(i).resetActiveStages();
    if (stagesA == endL) return;
    baseL = endL;
  }
}

int32 vcf_Sequence::activeStages() const {
  const int32 countL = activeSizeE == -1 ? size() : std::min(size(), activeSizeE);
  int32 sumL = 0;
  for (int32 i = 0; i < countL; ++i) sumL += member(i).activeStages();
  return sumL;
}

void vcf_Sequence::specs(const vcf_Specs& specsA) {
  if (size() == 0) {
    throw ert_Error("void vcf_Sequence::specs( const vcf_Specs& specsA ):\nsequence is empty");
  }
  for (int32 i = 0; i < size(); ++i) member(i).specs(specsA);
}

const vcf_Specs& vcf_Sequence::specs() const {
  if (size() == 0) throw ert_Error("const vcf_Specs& vcf_Sequence::specs() const:\nsequence is empty");
  return member(size() - 1).specs();
}

int32 vcf_Sequence::patchWidth() const { return size() == 0 ? 0 : member(0).patchWidth(); }
int32 vcf_Sequence::patchHeight() const { return size() == 0 ? 0 : member(0).patchHeight(); }

void vcf_Sequence::resetActiveStages() {
  for (int32 i = 0; i < size(); ++i) member(i).resetActiveStages();
  activeSizeE = size();
}

void vcf_Sequence::checkIntegrity() const {
  for (int32 i = 0; i < size(); ++i) member(i).checkIntegrity();
}

int32 vcf_Sequence::usedMembers() const { return std::clamp(activeSizeE, 0, size()); }

float vcf_Sequence::activity(const vcf_Patch& patchA) const {
  float sumL = 0.0f;
  for (int32 i = 0; i < usedMembers(); ++i) sumL += member(i).activity(patchA);
  return sumL;
}

int32 vcf_Sequence::run(const vcf_Patch& patchA, float invStdA, bool withInvDevA,
                        vcf_Opinion& opinionA) const {
  for (int32 i = 0; i < usedMembers(); ++i) {
    const int32 statusL = withInvDevA ? member(i).evaluate(patchA, invStdA, opinionA)
                                      : member(i).evaluate(patchA, opinionA);
    if (statusL != 0) break;
  }
  return opinionA.statusE;
}

int32 vcf_Sequence::evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const {
  return run(patchA, 0.0f, false, opinionA);
}

int32 vcf_Sequence::evaluate(const vcf_Patch& patchA, float invStdA,
                             vcf_Opinion& opinionA) const {
  return run(patchA, invStdA, true, opinionA);
}

void vcf_Sequence::resetOpinion() const { opinionE.reset(); }

int32 vcf_Sequence::test(const vcf_Patch& patchA) const {
  resetOpinion();
  return run(patchA, 0.0f, false, opinionE);
}

int32 vcf_Sequence::test(const vcf_Patch& patchA, float invStdA) const {
  resetOpinion();
  return run(patchA, invStdA, true, opinionE);
}

void vcf_Sequence::roll(float angleA) {
  for (int32 i = 0; i < size(); ++i) member(i).roll(angleA);
}

void vcf_Sequence::mirror(float angleA) {
  for (int32 i = 0; i < size(); ++i) member(i).mirror(angleA);
}
