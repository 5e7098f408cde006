/*
 * Scores an image window by walking a binary tree of threshold nodes, and builds, searches and
 * stores such trees. The activity overloads only wrap their arguments in a callable; evaluate
 * holds the rules, first following nodes on a path of 1 or −1 and then walking the rest by
 * margins. Successors are reached through accessors that check the class and give null for an
 * empty reference. add needs the path values to find the open end, so clearPaths belongs after the
 * last add.
 */
#include "tarsel_legacy/modules/cascadefeature/erf_nodefeature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/cascadefeature/erf_form.h"

namespace {

constexpr int32 erfNodeVersion = 101;
// Nodes nest in the stored form, which sets no depth: a deeper tree is
// refused before its reading exhausts the stack.
constexpr int32 erfNodeMaxDepth = 1024;
// One count per thread, so that trees read at the same time on different threads do not add to
// each other's depth.
thread_local int32 erfNodeReadDepth = 0;

class erfNodeDepthGuard {
 public:
  erfNodeDepthGuard() {
    // The test comes before the increment because a constructor that throws gets no destructor
    // call; the count thus stays balanced. The 1024th nested node still passes, the next one is
    // refused.
    if (erfNodeReadDepth >= erfNodeMaxDepth) {
      throw ert_Error(
          "esm_InStream& erf_NodeFeature::read( esm_InStream& inA ): nodes nested deeper than %i",
          erfNodeMaxDepth);
    }
    ++erfNodeReadDepth;
  }
  ~erfNodeDepthGuard() { --erfNodeReadDepth; }
  erfNodeDepthGuard(const erfNodeDepthGuard&) = delete;
  erfNodeDepthGuard& operator=(const erfNodeDepthGuard&) = delete;
};
constexpr const char* erfNodeAddSignature = "void erf_NodeFeature::add( const erf_NodeFeature& nodeA )";

// The object of |refA| as |Type| when it is one (by the class registry).
template <class Type>
Type* erfNodeObjectAs(const ebs_ObjectRef& refA) {
  ebs_Object* objectL = refA.ptrE.get();
  // A null object has no class to ask, so it is tested first. The registry and the C++ type must
  // both agree before a pointer is given out.
  if (objectL == nullptr || !objectL->classId().isDerivedFrom(Type::staticClassId())) {
    return nullptr;
  }
  return dynamic_cast<Type*>(objectL);
}

}  // namespace

const ebs_ClassId& erf_NodeFeature::staticClassId() { return erf_classIdArr[0x0B]; }

ebs_Object& erf_NodeFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<erf_NodeFeature>(
      objectA, "ebs_Object& erf_NodeFeature::operator=( const ebs_Object& objectA ) : "));
}

erf_NodeFeature& erf_NodeFeature::operator=(const erf_NodeFeature& nodeA) {
  if (&nodeA == this) return *this;
  featureRefE = nodeA.featureRefE;
  thresholdE = nodeA.thresholdE;
  upperNodeRefE = nodeA.upperNodeRefE;
  lowerNodeRefE = nodeA.lowerNodeRefE;
  idE = nodeA.idE;
  pathE = nodeA.pathE;
  fprE = nodeA.fprE;
  fnrE = nodeA.fnrE;
  return *this;
}

void erf_NodeFeature::free() {
  // Only the references are dropped; threshold, id, path, fprE and fnrE keep their values.
  featureRefE.clear();
  upperNodeRefE.clear();
  lowerNodeRefE.clear();
}

const erf_Feature* erf_NodeFeature::feature() const {
  return erfNodeObjectAs<erf_Feature>(featureRefE);
}
erf_NodeFeature* erf_NodeFeature::upperNode() const {
  return erfNodeObjectAs<erf_NodeFeature>(upperNodeRefE);
}
erf_NodeFeature* erf_NodeFeature::lowerNode() const {
  return erfNodeObjectAs<erf_NodeFeature>(lowerNodeRefE);
}

esm_OutStream& erf_NodeFeature::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, erfNodeVersion, true);
  if (outA.ascii()) outA.write("feature ref =       ");
  featureRefE.write(outA);
  erf_writeField(outA, "threshold =         ", thresholdE);
  if (outA.ascii()) outA.write("upper node ref = ");
  upperNodeRefE.write(outA);
  if (outA.ascii()) outA.write("lower node ref = ");
  lowerNodeRefE.write(outA);
  erf_writeField(outA, "id =   ", idE);
  erf_writeField(outA, "path = ", pathE);
  erf_writeField(outA, "fpr = ", fprE);
  erf_writeField(outA, "fnr = ", fnrE);
  return outA;
}

esm_InStream& erf_NodeFeature::read(esm_InStream& inA) {
  // Must stand before any reference is read and live until the return, so that nodes read from
  // within the references count as deeper.
  const erfNodeDepthGuard guardL;
  const int32 versionL = erf_readHeader(inA, *this, erfNodeVersion, true);
  erf_readField(inA, "feature ref =", featureRefE);
  erf_readField(inA, "threshold =", thresholdE);
  erf_readField(inA, "upper node ref =", upperNodeRefE);
  erf_readField(inA, "lower node ref =", lowerNodeRefE);
  erf_readField(inA, "id =", idE);
  erf_readField(inA, "path =", pathE);
  // Data older than 101 lacks these two fields, and the members keep what they held, 0 in a new
  // node.
  if (versionL >= 101) {
    erf_readField(inA, "fpr =", fprE);
    erf_readField(inA, "fnr =", fnrE);
  }
  // The references are otherwise called as a feature and as nodes
  // unchecked: another class would be used as one.
  const char* signatureL = "esm_InStream& erf_NodeFeature::read( esm_InStream& inA )";
  // An empty reference is valid, as at a leaf. One that is set but whose accessor gives null holds
  // an object of the wrong class.
  if ((!featureRefE.empty() && feature() == nullptr) ||
      (!upperNodeRefE.empty() && upperNode() == nullptr) ||
      (!lowerNodeRefE.empty() && lowerNode() == nullptr)) {
    erf_inconsistent(signatureL, "node references");
  }
  return inA;
}

template <class Activity>
float erf_NodeFeature::evaluate(Activity activityA) const {
  const erf_NodeFeature* nodeL = this;
  // Nodes on a path: each one either leaves the path (−1) or hands on.
  while (nodeL->pathE == 1 || nodeL->pathE == -1) {
    const erf_Feature* featureL = nodeL->feature();
    if (featureL == nullptr) return 1;
    const float aL = activityA(*featureL);
    const erf_NodeFeature* nextL;
    if (aL >= nodeL->thresholdE) {
      if (nodeL->pathE == -1) return -1;
      nextL = nodeL->upperNode();
    } else {
      if (nodeL->pathE == 1) return -1;
      nextL = nodeL->lowerNode();
    }
    if (nextL == nullptr) return 1;
    nodeL = nextL;
  }
  // Only the node where the margin walk starts may lack a feature, which scores 1; one met further
  // down throws.
  if (nodeL->feature() == nullptr) return 1;
  // The margin walk.
  float sumL = 0;
  // Counts the nodes visited, those left on the lower side included, though these add nothing to
  // the sum. Margins 0.6, −0.2 and 0.3 with no further upper node give (0.6 + 0.3) / 3 = 0.3.
  float countL = 1;
  for (;;) {
    // Every node the walk reaches must have a feature; one without would
    // be called through a null reference.
    const erf_Feature* featureL = nodeL->feature();
    if (featureL == nullptr) {
      throw ert_Error("float erf_NodeFeature::activity(): node %i has no feature", nodeL->idE);
    }
    const float dL = activityA(*featureL) - nodeL->thresholdE;
    if (dL >= 0) {
      sumL += dL;
      const erf_NodeFeature* upperL = nodeL->upperNode();
      if (upperL == nullptr) return sumL / countL < -1 ? -1 : sumL / countL;
      countL += 1;
      nodeL = upperL;
    } else {
      // A walk that ends below a threshold returns that last margin alone and drops the sum:
      // margins 0.6 and then −0.2 give −0.2.
      const erf_NodeFeature* lowerL = nodeL->lowerNode();
      // Clamped at -1; a margin that is not a number (not less than -1)
      // would be returned as it is and give the caller a confidence that
      // is not a number, so it scores -1 too.
      if (lowerL == nullptr) return dL < -1 || dL != dL ? -1 : dL;
      countL += 1;
      nodeL = lowerL;
    }
  }
}

float erf_NodeFeature::activity(const eim_IntImage& patchA, float scaleA) const {
  return evaluate([&](const erf_Feature& fA) { return fA.activity(patchA, scaleA); });
}

float erf_NodeFeature::activity(const eim_IntImage& imageA, int32 xA, int32 yA,
                                float scaleA) const {
  return evaluate([&](const erf_Feature& fA) { return fA.activity(imageA, xA, yA, scaleA); });
}

float erf_NodeFeature::activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA,
                                uint32 mirrorA) const {
  return evaluate(
      [&](const erf_Feature& fA) { return fA.activity(imageA, xA, yA, scaleA, mirrorA); });
}

// The node must have a feature; without one these give the base's "not
// available" error (naming the node's class) rather than calling a null
// one.
const ege_Cluster2D& erf_NodeFeature::refCluster() const {
  const erf_Feature* featureL = feature();
  // The qualified name bypasses virtual dispatch and reaches the base's version; a plain call
  // would enter this method again.
  if (featureL == nullptr) erf_Feature::refCluster();
  return featureL->refCluster();
}

const ebs_IntArr& erf_NodeFeature::refIdArr() const {
  const erf_Feature* featureL = feature();
  if (featureL == nullptr) erf_Feature::refIdArr();
  return featureL->refIdArr();
}

int32 erf_NodeFeature::patchWidth() const {
  const erf_Feature* featureL = feature();
  if (featureL == nullptr) erf_Feature::patchWidth();
  return featureL->patchWidth();
}

int32 erf_NodeFeature::patchHeight() const {
  const erf_Feature* featureL = feature();
  if (featureL == nullptr) erf_Feature::patchHeight();
  return featureL->patchHeight();
}

const erf_NodeFeature* erf_NodeFeature::findNode(int32 idA) const {
  if (idE == idA) return this;
  if (const erf_NodeFeature* upperL = upperNode()) {
    if (const erf_NodeFeature* foundL = upperL->findNode(idA)) return foundL;
  }
  if (const erf_NodeFeature* lowerL = lowerNode()) return lowerL->findNode(idA);
  return nullptr;
}

erf_NodeFeature* erf_NodeFeature::findNode(int32 idA) {
  // The search is written once, in the const form; the cast takes off only the const added here
  // for the call.
  return const_cast<erf_NodeFeature*>(static_cast<const erf_NodeFeature*>(this)->findNode(idA));
}

void erf_NodeFeature::clearPaths() {
  pathE = 0;
  if (erf_NodeFeature* upperL = upperNode()) upperL->clearPaths();
  if (erf_NodeFeature* lowerL = lowerNode()) lowerL->clearPaths();
}

void erf_NodeFeature::add(const erf_NodeFeature& nodeA) {
  // Looks through the whole tree below this node, not just the path, for nodeA's own id.
  if (findNode(nodeA.idE) != nullptr) {
    throw ert_Error("%s:\nID %i already exists\n", erfNodeAddSignature, nodeA.idE);
  }
  erf_NodeFeature* budL = this;
  for (;;) {
    // Each node's own path chooses the side to descend, so a path may change direction: after a
    // root with path 1 and an upper node with path −1, the new node becomes that upper node's
    // lower successor.
    erf_NodeFeature* nextL = budL->pathE == 1    ? budL->upperNode()
                             : budL->pathE == -1 ? budL->lowerNode()
                                                 : nullptr;
    if (nextL == nullptr) break;
    budL = nextL;
  }
  if (budL->pathE == 1) {
    budL->upperNodeRefE.assign(nodeA);
  } else if (budL->pathE == -1) {
    budL->lowerNodeRefE.assign(nodeA);
  } else {
    throw ert_Error("%s:\npath of bud not set\n", erfNodeAddSignature);
  }
}
