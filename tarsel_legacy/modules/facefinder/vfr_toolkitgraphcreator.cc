/*
 * Fills the carrier's toolkit bounding box and toolkit graph from its main spatial graph. The box
 * is set first; then a stored template, if there is one, is fitted onto the main graph and the
 * selection fields are ignored. Without a template, nodes are picked by id and group mask, topped
 * up with the remaining ones and cut at the maximum. Errors are thrown at the point where they are
 * found, so what was written to the carrier before stays there.
 */
#include "tarsel_legacy/modules/facefinder/vfr_toolkitgraphcreator.h"

#include <algorithm>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

constexpr int32 graphCreatorVersion = 102;
constexpr const char* graphCreatorInSignature = "void vfr_ToolkitGraphCreator::inProcess() const";

}  // namespace

void vfr_fitTemplate(const egp_SpatialGraph& graphA, egp_SpatialGraph& templateA,
                     ege_RBFMap2D& mapA) {
  // The map is built from the template's own positions, so it has to be complete before the loop
  // below overwrites them.
  egp_setRBFMap2D(templateA, graphA, mapA, ets_RIGID_MIRROR, ege_RBF_LINEAR);
  for (int32 i = 0; i < templateA.size(); ++i) {
    // A reference into the graph: the assignment at the end of the loop body moves the node
    // itself.
    ets_Float3DVec& pL = templateA.position(i);
    ets_Float2DVec outL;
    mapA.map(ets_Float2DVec(pL.xE, pL.yE), outL);
    pL = ets_Float3DVec(outL.xE, outL.yE, 0.0f);
  }
}

const ebs_ClassId& vfr_ToolkitGraphCreator::staticClassId() { return vfr_classIdArr[0x0B]; }

ebs_Object& vfr_ToolkitGraphCreator::operator=(const ebs_Object& objectA) {
  const vfr_ToolkitGraphCreator& sourceL = ebs_assignable<vfr_ToolkitGraphCreator>(
      objectA, "ebs_Object& vfr_ToolkitGraphCreator::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  idArrE = sourceL.idArrE;
  groupMaskE = sourceL.groupMaskE;
  maxNodesE = sourceL.maxNodesE;
  outGraphE = sourceL.outGraphE;
  return *this;
}

bool vfr_ToolkitGraphCreator::operator==(const ebs_Object& objectA) const {
  // Only the class counts: two creators with different settings compare equal.
  return objectA.classId().idE == staticClassId().idE;
}

esm_OutStream& vfr_ToolkitGraphCreator::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), graphCreatorVersion, false);
  evc_writeField(outA, "id arr = ", idArrE);
  evc_writeField(outA, "group bf mask = ", groupMaskE);
  evc_writeField(outA, "max nodes = ", maxNodesE);
  evc_writeField(outA, "out graph ref = ", outGraphE);
  return outA;
}

esm_InStream& vfr_ToolkitGraphCreator::read(esm_InStream& inA) {
  // A temporary keeps this object unchanged if reading throws, and supplies the defaults for
  // fields an older version lacks: 1.00 leaves the maximum at 3 and the template empty.
  vfr_ToolkitGraphCreator readL;
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), graphCreatorVersion, false);
  evc_readField(inA, "id arr =", readL.idArrE);
  evc_readField(inA, "group bf mask =", readL.groupMaskE);
  if (versionL > 100) evc_readField(inA, "max nodes =", readL.maxNodesE);
  if (versionL >= 102) evc_readField(inA, "out graph ref =", readL.outGraphE);
  // The template is otherwise taken as a spatial graph unchecked when it is
  // fitted; an object of another class would be read as a graph.
  if (!readL.outGraphE.empty() &&
      dynamic_cast<const egp_SpatialGraph*>(readL.outGraphE.ptrE.get()) == nullptr) {
    throw ert_Error("%s:\nout graph ref (%s) must be egp_SpatialGraph",
                    "esm_InStream& vfr_ToolkitGraphCreator::read( esm_InStream& inA )",
                    readL.outGraphE.ptrE->classId().name());
  }
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}

void vfr_ToolkitGraphCreator::inProcess() const {
  if (!dcrE.isId(epi_MAIN_SPATIAL_GRAPH)) {
    throw ert_Error("%s: epi_MAIN_SPATIAL_GRAPH missing", graphCreatorInSignature);
  }
  // A copy and not a reference, as the carrier is written to while this graph is still being read.
  const egp_SpatialGraph graphL = dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // Set ahead of the checks below, so the box is present even when a requested node turns out to
  // be missing.
  dcrE.set(epi_TOOLKIT_BOUNDING_BOX, graphL.boundingBox());
  if (!outGraphE.empty()) {
    // The cast relies on the template being a spatial graph. The read method checks that; code
    // that sets outGraphE directly has to ensure it. Fitting works on a copy, so the stored
    // template serves the next image unchanged.
    egp_SpatialGraph templateL = static_cast<const egp_SpatialGraph&>(*outGraphE.ptrE);
    ege_RBFMap2D mapL;
    vfr_fitTemplate(graphL, templateL, mapL);
    dcrE.set(epi_TOOLKIT_GRAPH, templateL);
    return;
  }
  auto& outL = static_cast<egp_SpatialGraph&>(
      dcrE.set(epi_TOOLKIT_GRAPH, egp_SpatialGraph::staticClassId()));
  outL.free();  // the nodes go; the pose matrix a finder put there stays
  const int32 countL = graphL.size();
  // The requested nodes in request order, then the others in the graph's
  // order; a node named twice is copied once.
  std::vector<int32> orderL;
  std::vector<bool> takenL(static_cast<size_t>(countL), false);
  const uint32 maskL = groupMaskE.value();
  for (int32 k = 0; k < idArrE.size(); ++k) {
    int32 foundL = -1;
    for (int32 j = 0; j < countL && foundL < 0; ++j) {
      const egp_SpatialNode& nodeL = graphL.spatialNode(j);
      // Every bit of the mask must be set in the node: with mask 0x2, groups 0x3 pass and groups
      // 0x1 do not, while mask 0 admits any node. If several nodes share an id, the first one that
      // passes is taken.
      if (nodeL.idE == idArrE[k] && (nodeL.groupsE.value() & maskL) == maskL) foundL = j;
    }
    if (foundL < 0) {
      // The output graph has already been emptied and no node added yet, so it stays empty after
      // this error.
      throw ert_Error("%s: id '%i' not found in graph", graphCreatorInSignature, idArrE[k]);
    }
    if (!takenL[static_cast<size_t>(foundL)]) orderL.push_back(foundL);
    takenL[static_cast<size_t>(foundL)] = true;
  }
  // The mask does not apply to these fillers. Afterwards orderL names each node of the graph
  // exactly once: a request of 13, 10 on nodes 10 to 14 gives 13, 10, 11, 12, 14.
  for (int32 j = 0; j < countL; ++j) {
    if (!takenL[static_cast<size_t>(j)]) orderL.push_back(j);
  }
  // The smaller of the two keeps the index within orderL. A negative maximum gives a negative
  // count, and the loop does not run.
  const int32 nL = std::min(countL, maxNodesE);
  for (int32 k = 0; k < nL; ++k) {
    const egp_SpatialNode& srcL = graphL.spatialNode(orderL[static_cast<size_t>(k)]);
    auto& nodeL = static_cast<egp_SpatialNode&>(*outL.addNode());
    nodeL.idE = srcL.idE;
    nodeL.groupsE = srcL.groupsE;
    nodeL.positionE = srcL.positionE;
  }
  // Repeated ids count in the request size: 14, 14 with a maximum of 2 passes, because a filler
  // node makes up the second. The nodes copied so far stay in the carrier when this throws.
  if (nL < idArrE.size()) {
    throw ert_Error("%s: extracted %i of %i requested nodes", graphCreatorInSignature, nL,
                    idArrE.size());
  }
}
