/*
 * Evaluates a decision tree whose nodes and leaves are features. evaluate walks from node to node
 * and gathers the result in the caller's vlf_Opinion, while activity runs the same walk and
 * returns just the sum. evalE also answers for the pose and patch size of the whole node, and roll
 * and mirror are passed down to all three references. The accessors give null for an empty
 * reference, which each caller tests.
 */
#include "tarsel_legacy/modules/facefinder/vlf_branch.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 vlfBranchVersion = 100;
constexpr const char* vlfBranchReadSignature = "esm_InStream& vlf_Branch::read( esm_InStream& inA )";

}  // namespace

const ebs_ClassId& vlf_Branch::staticClassId() { return vlf_classIdArr[0x18]; }

ebs_Object& vlf_Branch::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_Branch>(
      objectA, "ebs_Object& vlf_Branch::operator=( const ebs_Object& objectA ) : "));
}

vlf_Branch& vlf_Branch::operator=(const vlf_Branch& branchA) {
  if (&branchA == this) return *this;
  evalE = branchA.evalE;
  thrE = branchA.thrE;
  posE = branchA.posE;
  negE = branchA.negE;
  return *this;
}

esm_OutStream& vlf_Branch::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vlfBranchVersion);
  evc_writeField(outA, "eval = ", evalE);
  evc_writeField(outA, "thr =  ", thrE);
  evc_writeField(outA, "pos =  ", posE);
  evc_writeField(outA, "neg =  ", negE);
  return outA;
}

esm_InStream& vlf_Branch::read(esm_InStream& inA) {
  // A stored continuation may itself be a branch, so reading a field can come back into this
  // method; the guard lives through those nested calls.
  const vlf_NestingGuard guardL(vlfBranchReadSignature);
  evc_readHeader(inA, *this, vlfBranchVersion);
  // Reading into a separate branch keeps the current fields intact when a field or one of the
  // class checks fails.
  vlf_Branch readL;
  evc_readField(inA, "eval =", readL.evalE);
  evc_readField(inA, "thr =", readL.thrE);
  evc_readField(inA, "pos =", readL.posE);
  evc_readField(inA, "neg =", readL.negE);
  // The stored features are otherwise taken as they come and evaluated as
  // features: another class would be cast to one.
  vlf_featureOf(readL.evalE, vlfBranchReadSignature, "eval");
  vlf_featureOf(readL.posE, vlfBranchReadSignature, "pos");
  vlf_featureOf(readL.negE, vlfBranchReadSignature, "neg");
  // The pointers are taken over directly, so the features just read are not cloned again as
  // operator= would do.
  evalE.ptrE = readL.evalE.ptrE;
  thrE = readL.thrE;
  posE.ptrE = readL.posE.ptrE;
  negE.ptrE = readL.negE.ptrE;
  return inA;
}

vlf_Feature* vlf_Branch::evalFeature() const {
  return vlf_featureOf(evalE, "vlf_Feature* vlf_Branch::evalFeature() const", "eval");
}
vlf_Feature* vlf_Branch::posFeature() const {
  return vlf_featureOf(posE, "vlf_Feature* vlf_Branch::posFeature() const", "pos");
}
vlf_Feature* vlf_Branch::negFeature() const {
  return vlf_featureOf(negE, "vlf_Feature* vlf_Branch::negFeature() const", "neg");
}

// Without an evaluation feature there are no specs or patch size to ask:
// the base's "not available".
const vlf_Specs& vlf_Branch::specs() const {
  const vlf_Feature* evalL = evalFeature();
  // The qualified call goes straight to the base version; a plain specs() would be virtual and end
  // up here again.
  return evalL != nullptr ? evalL->specs() : vlf_Feature::specs();
}

int32 vlf_Branch::patchWidth() const {
  const vlf_Feature* evalL = evalFeature();
  return evalL != nullptr ? evalL->patchWidth() : vlf_Feature::patchWidth();
}

int32 vlf_Branch::patchHeight() const {
  const vlf_Feature* evalL = evalFeature();
  return evalL != nullptr ? evalL->patchHeight() : vlf_Feature::patchHeight();
}

float vlf_Branch::activity(const vlf_Patch& patchA) const {
  vlf_Opinion opinionL;
  evaluate(patchA, opinionL);
  // The status is dropped, so a path that ends below its threshold still returns its sum.
  return opinionL.activityE;
}

int32 vlf_Branch::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const {
  const vlf_Branch* branchL = this;
  // Branch continuations are walked in a loop; other features end the walk.
  for (;;) {
    const vlf_Feature* evalL = branchL->evalFeature();
    if (evalL == nullptr) return opinionA.statusE;
    // The sum runs over the whole path: if the root gives 2 and the next node -0.5, that node
    // compares 1.5 with its own thrE.
    const float sumL = opinionA.activityE + evalL->activity(patchA);
    opinionA.activityE = sumL;
    opinionA.confidenceE = sumL;
    // A sum equal to thrE counts as not below: with thrE 1, a sum of 0.9 gives status -1 and negE,
    // while 1.0 gives 0 and posE.
    const bool belowL = sumL < branchL->thrE;
    opinionA.statusE = belowL ? -1 : 0;
    const vlf_Feature* nextL = belowL ? branchL->negFeature() : branchL->posFeature();
    if (nextL == nullptr) return opinionA.statusE;
    // The equal class id is what makes the static_cast below valid. Looping instead of recursing
    // keeps the stack flat for long chains of branches.
    if (nextL->classId().idE != staticClassId().idE) return nextL->evaluate(patchA, opinionA);
    branchL = static_cast<const vlf_Branch*>(nextL);
  }
}

void vlf_Branch::roll(float angleA) {
  // Looping over pointers reaches the stored references themselves, and a continuation that is a
  // branch passes the roll on to its own features.
  for (const ebs_ObjectRef* refL : {&evalE, &posE, &negE}) {
    vlf_Feature* featureL = vlf_featureOf(*refL, "void vlf_Branch::roll( float angleA )", "feature");
    if (featureL != nullptr) featureL->roll(angleA);
  }
}

void vlf_Branch::mirror(float angleA) {
  for (const ebs_ObjectRef* refL : {&evalE, &posE, &negE}) {
    vlf_Feature* featureL =
        vlf_featureOf(*refL, "void vlf_Branch::mirror( float angleA )", "feature");
    if (featureL != nullptr) featureL->mirror(angleA);
  }
}
