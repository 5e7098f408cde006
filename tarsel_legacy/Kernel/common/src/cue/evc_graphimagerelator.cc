/*
 * Scores a cue graph against a cue image by pairing each node's cue with the image's cue at that
 * node's point. The overloads form a chain: those using the assigned graph and image fetch them,
 * or throw, and pass them to the overloads with explicit arguments, which check the cluster and
 * let the image fill whole arrays. Single-node overloads skip the cluster and ask the node's cue
 * directly. The const sim path writes its node similarities to the shared member workArrE, so
 * calls on one relator must not overlap.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_graphimagerelator.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// The stream form of version 1.00, held as the number times 100.
constexpr int32 graphImageRelatorVersion = 100;

}  // namespace

const ebs_ClassId& evc_GraphImageRelator::staticClassId() { return evc_classIdArr[0x08]; }

ebs_Object& evc_GraphImageRelator::operator=(const ebs_Object& objectA) {
  // The checked result has the relator's own type and so selects the typed overload below. Passing
  // objectA on instead would call this method again without end.
  operator=(ebs_assignable<evc_GraphImageRelator>(
      objectA, "ebs_Object& evc_GraphImageRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& evc_GraphImageRelator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

// The target keeps its own assigned graph and image, so assigning a relator does not transfer
// them.
evc_GraphImageRelator& evc_GraphImageRelator::operator=(const evc_GraphImageRelator&) {
  return *this;
}

esm_OutStream& evc_GraphImageRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  // Only the class and version are stored. The assigned graph and image are left out, and reading
  // leaves those of the target in place.
  ebs_version(outA, staticClassId(), graphImageRelatorVersion, false);
  return outA;
}

esm_InStream& evc_GraphImageRelator::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), graphImageRelatorVersion, false);
  return inA;
}

bool evc_GraphImageRelator::isCue1Class(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(evc_CueGraph::staticClassId());
}

bool evc_GraphImageRelator::isCue2Class(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(evc_CueImage::staticClassId());
}

// The signature comes from the calling method, so the error names the operation the user asked for
// and not this helper.
const evc_CueGraph& evc_GraphImageRelator::assignedGraph(const char* signatureA) const {
  if (graphE.cueGraph() == nullptr) throw ert_Error("%s: no cue graph is assigned", signatureA);
  return *graphE.cueGraph();
}

const evc_CueImage& evc_GraphImageRelator::assignedImage(const char* signatureA) const {
  if (imageE.cueImage() == nullptr) throw ert_Error("%s: no cue image is assigned", signatureA);
  return *imageE.cueImage();
}

const evc_Cue& evc_GraphImageRelator::nodeCue(const evc_CueGraph& graphA, int32 nodeA,
                                              const char* signatureA) {
  const evc_CueCollection& cuesL = graphA.cues();
  // With 5 cues the valid nodes are 0 to 4; -1 and 5 both throw.
  if (nodeA < 0 || nodeA >= cuesL.size()) {
    throw ert_RangeError("%s: node %i is not in the graph of %i cues", signatureA, nodeA,
                         cuesL.size());
  }
  return cuesL.cue(nodeA);
}

void evc_GraphImageRelator::checkNodes(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                                       const char* signatureA) {
  // A cluster with fewer points than cues passes: 5 cues accept 4 points but reject 6.
  if (graphA.cues().size() < clusterA.size()) {
    throw ert_Error("%s: the cluster has %i points for %i node cues", signatureA, clusterA.size(),
                    graphA.cues().size());
  }
}

float evc_GraphImageRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  constexpr const char* signatureL =
      "float evc_GraphImageRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
  // The class record is asked before the cast, and a failure of either gives null. A graph and an
  // image passed in swapped order therefore end in the error below.
  const evc_CueGraph* graphL = cue1A.isA(evc_CueGraph::staticClassId())
                                   ? dynamic_cast<const evc_CueGraph*>(&cue1A)
                                   : nullptr;
  const evc_CueImage* imageL = cue2A.isA(evc_CueImage::staticClassId())
                                   ? dynamic_cast<const evc_CueImage*>(&cue2A)
                                   : nullptr;
  if (graphL == nullptr || imageL == nullptr) {
    throw ert_Error("%s: cannot relate '%s' with '%s'", signatureL, cue1A.classId().nameE,
                    cue2A.classId().nameE);
  }
  const ege_Cluster2D clusterL(graphL->cluster());
  return sim(*graphL, clusterL, *imageL);
}

float evc_GraphImageRelator::sim(const ege_Cluster2D& clusterA) const {
  constexpr const char* signatureL =
      "float evc_GraphImageRelator::sim( const ege_Cluster2D& clusterA ) const";
  const evc_CueGraph& graphL = assignedGraph(signatureL);
  // The graph was fetched in a statement of its own, so when both are missing the error is the one
  // about the graph.
  return sim(graphL, clusterA, assignedImage(signatureL));
}

float evc_GraphImageRelator::sim(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                                 const evc_CueImage& imageA) const {
  checkNodes(graphA, clusterA,
             "float evc_GraphImageRelator::sim( const evc_CueGraph& graphA, const "
             "ege_Cluster2D& clusterA, const evc_CueImage& imageA ) const");
  imageA.simArr(graphA.cues(), clusterA, workArrE);
  // The integrator sees the separate node similarities and decides how they combine. Without one,
  // similarities of 0.2 and 0.6 give 0.4.
  if (const evc_Integrator* integratorL = graphA.integrator()) {
    return integratorL->integrate(workArrE);
  }
  return workArrE.mean();
}

float evc_GraphImageRelator::disp(ets_Float2DVecArr& dispArrA, ebs_FloatArr& simArrA) {
  // Only the graph is checked here. A missing image is found in the next overload, whose signature
  // then appears in the error.
  const evc_CueGraph& graphL = assignedGraph(
      "float evc_GraphImageRelator::disp( ets_Float2DVecArr& dispArrA, ebs_FloatArr& simArrA )");
  const ege_Cluster2D clusterL(graphL.cluster());
  return disp(clusterL, dispArrA, simArrA);
}

float evc_GraphImageRelator::disp(const ege_Cluster2D& clusterA, ets_Float2DVecArr& dispArrA,
                                  ebs_FloatArr& simArrA) {
  constexpr const char* signatureL =
      "float evc_GraphImageRelator::disp( const ege_Cluster2D& clusterA, ets_Float2DVecArr& "
      "dispArrA, ebs_FloatArr& simArrA )";
  const evc_CueGraph& graphL = assignedGraph(signatureL);
  return disp(graphL, clusterA, assignedImage(signatureL), dispArrA, simArrA);
}

float evc_GraphImageRelator::disp(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                                  const evc_CueImage& imageA, ets_Float2DVecArr& dispArrA,
                                  ebs_FloatArr& simArrA) {
  checkNodes(graphA, clusterA,
             "float evc_GraphImageRelator::disp( const evc_CueGraph& graphA, const "
             "ege_Cluster2D& clusterA, const evc_CueImage& imageA, ets_Float2DVecArr& dispArrA, "
             "ebs_FloatArr& simArrA )");
  // The image takes the similarities before the displacements, the reverse of this method's own
  // parameter order.
  imageA.dispArr(graphA.cues(), clusterA, simArrA, dispArrA);
  // The graph's integrator is not used here, so disp can return a different value than sim for the
  // same similarities. The size test avoids the mean of an empty array, which would throw.
  return simArrA.sizeE > 0 ? simArrA.mean() : 0.0f;
}

// Replaces the earlier image. Assigning an empty pointer makes the overloads that need an assigned
// image throw again.
void evc_GraphImageRelator::assign(const evc_CueImagePtr& cueImagePtrA) { imageE = cueImagePtrA; }

void evc_GraphImageRelator::assign(const evc_CueGraphPtr& cueGraphPtrA) { graphE = cueGraphPtrA; }

float evc_GraphImageRelator::sim(int32 nodeA, const ets_Float2DVec& posA) const {
  constexpr const char* signatureL =
      "float evc_GraphImageRelator::sim( int32 nodeA, const ets_Float2DVec& posA ) const";
  // The graph and the node range are checked before the image, so a bad node is reported even when
  // no image is assigned.
  const evc_Cue& cueL = nodeCue(assignedGraph(signatureL), nodeA, signatureL);
  return cueL.sim(assignedImage(signatureL).cue(posA.xE, posA.yE));
}

float evc_GraphImageRelator::disp(int32 nodeA, const ets_Float2DVec& posA,
                                  ets_Float2DVec& vecA) const {
  constexpr const char* signatureL =
      "float evc_GraphImageRelator::disp( int32 nodeA, const ets_Float2DVec& posA, "
      "ets_Float2DVec& vecA ) const";
  const evc_Cue& cueL = nodeCue(assignedGraph(signatureL), nodeA, signatureL);
  // The position is used as given, without the graph's cluster. The node cue writes the
  // displacement to vecA and returns the similarity.
  return cueL.disp(assignedImage(signatureL).cue(posA.xE, posA.yE), vecA);
}
