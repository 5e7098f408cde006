#include "tarsel_legacy/modules/facefinder/vlf_sequence.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 vlfSequenceVersion = 100;
constexpr const char* vlfSequenceReadSignature =
    "esm_InStream& vlf_Sequence::read( esm_InStream& inA )";

}  // namespace

const ebs_ClassId& vlf_Sequence::staticClassId() { return vlf_classIdArr[0x04]; }

ebs_Object& vlf_Sequence::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_Sequence>(
      objectA, "ebs_Object& vlf_Sequence::operator=( const ebs_Object& objectA ) : "));
}

vlf_Sequence& vlf_Sequence::operator=(const vlf_Sequence& sequenceA) {
  if (&sequenceA == this) return *this;
  arrE = sequenceA.arrE;
  activeSizeE = sequenceA.activeSizeE;
  return *this;
}

esm_OutStream& vlf_Sequence::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vlfSequenceVersion);
  evc_writeField(outA, "arr = ", arrE);
  evc_writeField(outA, "active size = ", activeSizeE);
  return outA;
}

esm_InStream& vlf_Sequence::read(esm_InStream& inA) {
  const vlf_NestingGuard guardL(vlfSequenceReadSignature);
  evc_readHeader(inA, *this, vlfSequenceVersion);
  vlf_Sequence readL;
  evc_readField(inA, "arr =", readL.arrE);
  evc_readField(inA, "active size =", readL.activeSizeE);
  for (int32 i = 0; i < readL.arrE.size(); ++i) {
    const ebs_Object* objectL = readL.arrE[i];
    if (objectL == nullptr || !objectL->classId().isDerivedFrom(vlf_Feature::staticClassId())) {
      throw ert_Error("%s:\nmember %i is no vlf_Feature (%s)", vlfSequenceReadSignature, i,
                      objectL == nullptr ? "empty" : objectL->classId().nameE);
    }
  }
  arrE = readL.arrE;
  activeSizeE = readL.activeSizeE;
  return inA;
}

vlf_Feature& vlf_Sequence::member(int32 indexA) const {
  return *dynamic_cast<vlf_Feature*>(const_cast<ebs_ObjectArr&>(arrE)[indexA]);
}

void vlf_Sequence::append(const vlf_Feature& featureA) { arrE.append().assign(featureA); }


int32 vlf_Sequence::transRange() const { return size() == 0 ? 1 : member(0).transRange(); }

int32 vlf_Sequence::atoms() const {
  int32 sumL = 0;
  for (int32 i = 0; i < size(); ++i) sumL += member(i).atoms();
  return sumL;
}

int32 vlf_Sequence::stages() const {
  int32 sumL = 0;
  for (int32 i = 0; i < size(); ++i) sumL += member(i).stages();
  return sumL;
}

void vlf_Sequence::activeStages(int32 stagesA) {
  if (stagesA <= 0) {
    throw ert_Error("void vlf_Sequence::activeStages( int32 stagesA ):\nstagesA <= 0");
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

int32 vlf_Sequence::activeStages() const {
  const int32 countL = activeSizeE == -1 ? size() : std::min(size(), activeSizeE);
  int32 sumL = 0;
  for (int32 i = 0; i < countL; ++i) sumL += member(i).activeStages();
  return sumL;
}

void vlf_Sequence::specs(const vlf_Specs& specsA) {
  if (size() == 0) {
    throw ert_Error("void vlf_Sequence::specs( const vlf_Specs& specsA ):\nsequence is empty");
  }
  for (int32 i = 0; i < size(); ++i) member(i).specs(specsA);
}

const vlf_Specs& vlf_Sequence::specs() const {
  if (size() == 0) throw ert_Error("const vlf_Specs& vlf_Sequence::specs() const:\nsequence is empty");
  return member(size() - 1).specs();
}

int32 vlf_Sequence::patchWidth() const { return size() == 0 ? 0 : member(0).patchWidth(); }
int32 vlf_Sequence::patchHeight() const { return size() == 0 ? 0 : member(0).patchHeight(); }

void vlf_Sequence::resetActiveStages() {
  for (int32 i = 0; i < size(); ++i) member(i).resetActiveStages();
  activeSizeE = size();
}

void vlf_Sequence::checkIntegrity() const {
  for (int32 i = 0; i < size(); ++i) member(i).checkIntegrity();
}

int32 vlf_Sequence::usedMembers() const { return std::clamp(activeSizeE, 0, size()); }

float vlf_Sequence::activity(const vlf_Patch& patchA) const {
  float sumL = 0.0f;
  for (int32 i = 0; i < usedMembers(); ++i) sumL += member(i).activity(patchA);
  return sumL;
}

int32 vlf_Sequence::run(const vlf_Patch& patchA, float invDevA, bool withInvDevA,
                        vlf_Opinion& opinionA) const {
  for (int32 i = 0; i < usedMembers(); ++i) {
    const int32 statusL = withInvDevA ? member(i).evaluate(patchA, invDevA, opinionA)
                                      : member(i).evaluate(patchA, opinionA);
    if (statusL != 0) break;
  }
  return opinionA.statusE;
}

int32 vlf_Sequence::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const {
  return run(patchA, 0.0f, false, opinionA);
}

int32 vlf_Sequence::evaluate(const vlf_Patch& patchA, float invDevA,
                             vlf_Opinion& opinionA) const {
  return run(patchA, invDevA, true, opinionA);
}

void vlf_Sequence::resetOpinion() const {
  opinionE.activityE = 0.0f;
  opinionE.stageE = 0;
  opinionE.stagesE = 0;
  opinionE.confidenceE = 0.0f;
  opinionE.statusE = -1;
}

int32 vlf_Sequence::test(const vlf_Patch& patchA) const {
  resetOpinion();
  return run(patchA, 0.0f, false, opinionE);
}

int32 vlf_Sequence::test(const vlf_Patch& patchA, float invDevA) const {
  resetOpinion();
  return run(patchA, invDevA, true, opinionE);
}

void vlf_Sequence::roll(float angleA) {
  for (int32 i = 0; i < size(); ++i) member(i).roll(angleA);
}

void vlf_Sequence::mirror(float angleA) {
  for (int32 i = 0; i < size(); ++i) member(i).mirror(angleA);
}
