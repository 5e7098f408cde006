/*
 * Presents one root feature and the pose specs beside it as a single feature, passing evaluation,
 * patch size, roll and mirror on to the root. activity() and test() run the root on the tree's own
 * work opinion, which they reset first, while evaluate() adds to the opinion of the caller. That
 * work opinion changes even in const calls, so one tree must not run activity() or test() in two
 * threads at once.
 */
#include "tarsel_legacy/modules/facefinder/vlf_tree.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 vlfTreeVersion = 100;
constexpr const char* vlfTreeReadSignature = "esm_InStream& vlf_Tree::read( esm_InStream& inA )";

}  // namespace

const ebs_ClassId& vlf_Tree::staticClassId() { return vlf_classIdArr[0x19]; }

ebs_Object& vlf_Tree::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_Tree>(
      objectA, "ebs_Object& vlf_Tree::operator=( const ebs_Object& objectA ) : "));
}

vlf_Tree& vlf_Tree::operator=(const vlf_Tree& treeA) {
  if (&treeA == this) return *this;
  rootE = treeA.rootE;
  specsE = treeA.specsE;
  return *this;
}

esm_OutStream& vlf_Tree::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vlfTreeVersion);
  evc_writeField(outA, "root =  ", rootE);
  evc_writeField(outA, "specs = ", specsE);
  return outA;
}

esm_InStream& vlf_Tree::read(esm_InStream& inA) {
  // Held until the read returns, so it also spans the reading of the root, which may contain
  // further features.
  const vlf_NestingGuard guardL(vlfTreeReadSignature);
  evc_readHeader(inA, *this, vlfTreeVersion);
  // Both fields go into locals first: a stream that fails part way, or a root of the wrong class,
  // leaves the tree as it was.
  ebs_ObjectRef rootL;
  vlf_Specs specsL;
  evc_readField(inA, "root =", rootL);
  evc_readField(inA, "specs =", specsL);
  // The stored root is otherwise taken as it comes and evaluated as a
  // feature: another class would be cast to one.
  vlf_featureOf(rootL, vlfTreeReadSignature, "root");
  // Takes the object just read by its pointer, without the clone that an assignment of the
  // reference makes.
  rootE.ptrE = rootL.ptrE;
  specsE = specsL;
  return inA;
}

vlf_Feature* vlf_Tree::root() const {
  return vlf_featureOf(rootE, "vlf_Feature* vlf_Tree::root() const", "root");
}

// Without a root there is no patch size to ask: the base's "not available".
int32 vlf_Tree::patchWidth() const {
  const vlf_Feature* rootL = root();
  return rootL != nullptr ? rootL->patchWidth() : vlf_Feature::patchWidth();
}

int32 vlf_Tree::patchHeight() const {
  const vlf_Feature* rootL = root();
  return rootL != nullptr ? rootL->patchHeight() : vlf_Feature::patchHeight();
}

void vlf_Tree::resetOpinion() const {
  opinionE.reset();
}

float vlf_Tree::activity(const vlf_Patch& patchA) const {
  const vlf_Feature* rootL = root();
  if (rootL == nullptr) return 0.0f;
  resetOpinion();
  rootL->evaluate(patchA, opinionE);
  return opinionE.activityE;
}

int32 vlf_Tree::test(const vlf_Patch& patchA) const {
  const vlf_Feature* rootL = root();
  if (rootL == nullptr) return 0;
  resetOpinion();
  return rootL->evaluate(patchA, opinionE);
}

// The incoming opinion is not reset, so activity gathered before this tree counts in the root's
// decisions.
int32 vlf_Tree::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const {
  const vlf_Feature* rootL = root();
  return rootL != nullptr ? rootL->evaluate(patchA, opinionA) : 0;
}

void vlf_Tree::roll(float angleA) {
  vlf_Feature* rootL = root();
  if (rootL == nullptr) return;
  // The root goes first: if it throws, the specs keep their old angles.
  rootL->roll(angleA);
  specsE.rotateRoll(angleA);
}

void vlf_Tree::mirror(float angleA) {
  vlf_Feature* rootL = root();
  if (rootL == nullptr) return;
  rootL->mirror(angleA);
  specsE.mirror(angleA);
}
