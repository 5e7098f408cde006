// What feature sequences share whatever their feature interface (the grey
// local features and the colour patch features): members chained into one
// longer cascade on the same opinion, so that stage counts, activity and
// confidence run on across them; a member that rejects or accepts ends the
// sequence. |Base| is the feature interface, with its patch, opinion and
// specs types; |StepOf| gives a member's scan step.
#ifndef TARSEL_FACEFINDER_VLF_SEQUENCEOF_H_
#define TARSEL_FACEFINDER_VLF_SEQUENCEOF_H_

#include <algorithm>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

template <class Base, class Patch, class Opinion, class Specs>
class vlf_SequenceOf : public Base {
 public:
  vlf_SequenceOf() = default;
  vlf_SequenceOf(const vlf_SequenceOf&) : ert_RefCounted(), Base() {}
  ~vlf_SequenceOf() override = default;

  int32 atoms() const override {
    int32 sumL = 0;
    for (int32 i = 0; i < size(); ++i) sumL += member(i).atoms();
    return sumL;
  }
  int32 stages() const override {
    int32 sumL = 0;
    for (int32 i = 0; i < size(); ++i) sumL += member(i).stages();
    return sumL;
  }
  // The leading members that cover |stagesA| stages are made active, the
  // last one partly; "stagesA <= 0" below 1.
  void activeStages(int32 stagesA) override {
    if (stagesA <= 0) {
      throw ert_Error("void %s::activeStages( int32 stagesA ):\nstagesA <= 0", this->classId().nameE);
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
  // Over the active members (all when the active size is −1).
  int32 activeStages() const override {
    const int32 countL = activeSizeE == -1 ? size() : std::min(size(), activeSizeE);
    int32 sumL = 0;
    for (int32 i = 0; i < countL; ++i) sumL += member(i).activeStages();
    return sumL;
  }
  // Set on every member; the last member's. Empty: "sequence is empty".
  void specs(const Specs& specsA) override {
    if (size() == 0) throw ert_Error("void %s::specs( const %s& specsA ):\nsequence is empty", this->classId().nameE,
                      Specs::staticClassId().nameE);
    for (int32 i = 0; i < size(); ++i) member(i).specs(specsA);
  }
  const Specs& specs() const override {
    if (size() == 0) throw ert_Error("const %s& %s::specs() const:\nsequence is empty", Specs::staticClassId().nameE,
                      this->classId().nameE);
    return member(size() - 1).specs();
  }
  // The first member's (0 when empty).
  int32 patchWidth() const override { return size() == 0 ? 0 : member(0).patchWidth(); }
  int32 patchHeight() const override { return size() == 0 ? 0 : member(0).patchHeight(); }
  void resetActiveStages() override {
    for (int32 i = 0; i < size(); ++i) member(i).resetActiveStages();
    activeSizeE = size();
  }
  void checkIntegrity() const override {
    for (int32 i = 0; i < size(); ++i) member(i).checkIntegrity();
  }
  // Every member evaluates the patch the sequence is given, which is sized
  // for the first member; the members' sizes are otherwise taken as they
  // come: a member larger than the first would read outside the patch's
  // tables, so a stored sequence with one is refused.
  void checkMemberPatches(const char* signatureA) const {
    for (int32 i = 1; i < size(); ++i) {
      if (member(i).patchWidth() > patchWidth() || member(i).patchHeight() > patchHeight()) {
        throw ert_Error("%s:\nmember %i has patch size %ix%i, the sequence %ix%i", signatureA, i,
                        member(i).patchWidth(), member(i).patchHeight(), patchWidth(), patchHeight());
      }
    }
  }
  // Evaluation runs over the active members present (a stored active size
  // beyond the members stops at the last one).
  float activity(const Patch& patchA) const override {
    float sumL = 0.0f;
    for (int32 i = 0; i < usedMembers(); ++i) sumL += member(i).activity(patchA);
    return sumL;
  }
  int32 evaluate(const Patch& patchA, float invDevA, Opinion& opinionA) const override {
    return run(patchA, invDevA, true, opinionA);
  }
  int32 test(const Patch& patchA, float invDevA) const override {
    resetOpinion();
    return run(patchA, invDevA, true, opinionE);
  }
  int32 test(const Patch& patchA) const override {
    resetOpinion();
    return run(patchA, 0.0f, false, opinionE);
  }
  int32 evaluate(const Patch& patchA, Opinion& opinionA) const override {
    return run(patchA, 0.0f, false, opinionA);
  }
  void roll(float angleA) override {
    for (int32 i = 0; i < size(); ++i) member(i).roll(angleA);
  }
  void mirror(float angleA) override {
    for (int32 i = 0; i < size(); ++i) member(i).mirror(angleA);
  }

  int32 size() const { return arrE.size(); }
  Base& member(int32 indexA) const {
    return *dynamic_cast<Base*>(const_cast<ebs_ObjectArr&>(arrE)[indexA]);
  }
  // Appends a copy of |featureA|.
  void append(const Base& featureA) { arrE.append().assign(featureA); }

  ebs_ObjectArr arrE;
  int32 activeSizeE = 0;

 protected:
  void copySequence(const vlf_SequenceOf& sequenceA) {
    arrE = sequenceA.arrE;
    activeSizeE = sequenceA.activeSizeE;
  }

 private:
  int32 usedMembers() const { return std::clamp(activeSizeE, 0, size()); }
  // The members' evaluations on |opinionA|.
  int32 run(const Patch& patchA, float invDevA, bool withInvDevA, Opinion& opinionA) const {
    for (int32 i = 0; i < usedMembers(); ++i) {
      const int32 statusL = withInvDevA ? member(i).evaluate(patchA, invDevA, opinionA)
                                        : member(i).evaluate(patchA, opinionA);
      if (statusL != 0) break;
    }
    return opinionA.statusE;
  }
  void resetOpinion() const {
    opinionE.reset();
  }
  mutable Opinion opinionE;
};

#endif  // TARSEL_FACEFINDER_VLF_SEQUENCEOF_H_
