/*
 * Implements assignment, comparison and storage for graphs whose nodes carry objects. The virtual
 * assignment looks at the source's class and passes on to assignObj or assignSpatialGraph; both
 * first ask whether the topologies are equal, and if so update the existing nodes in place. New
 * nodes take their object from genericObjectE, which free() leaves alone. Reading depends on that,
 * because the oldest stored form has no generic object.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_objgraph.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// Stands for 1.01 in the stored form; read compares the stored number with 100 to see whether a
// generic object follows.
constexpr int32 objGraphVersion = 101;

}  // namespace

const ebs_ClassId& egp_ObjGraph::staticClassId() { return egp_classIdArr[0x07]; }

const ebs_ClassId& egp_ObjGraph::nodeClassId() const { return egp_ObjNode::staticClassId(); }

ebs_Object& egp_ObjGraph::operator=(const ebs_Object& objectA) {
  // An object graph is a spatial graph too, so this test must come first or its objects and object
  // tag would not be assigned.
  if (objectA.classId().isDerivedFrom(staticClassId())) {
    if (const auto* graphL = dynamic_cast<const egp_ObjGraph*>(&objectA)) {
      assignObj(*graphL, false);
      return *this;
    }
  }
  if (objectA.classId().isDerivedFrom(egp_SpatialGraph::staticClassId())) {
    if (const auto* graphL = dynamic_cast<const egp_SpatialGraph*>(&objectA)) {
      assignSpatialGraph(*graphL);
      return *this;
    }
  }
  return egp_RawGraph::operator=(objectA);
}

ebs_Object& egp_ObjGraph::copy(const ebs_Object& objectA) {
  assignObj(ebs_assignable<egp_ObjGraph>(
                objectA, "ebs_Object& egp_ObjGraph::copy( const ebs_Object& objectA ): "),
            true);
  return *this;
}

void egp_ObjGraph::assignObj(const egp_ObjGraph& graphA, bool deepA) {
  if (&graphA == this) return;
  objTagE = graphA.objTagE;
  // With equal topology the nodes stay the same objects and only their contents change, so node
  // pointers held elsewhere remain valid.
  if (equal(graphA, EqualTopology)) {
    rawTagE = graphA.rawTagE;
    principalMatE = graphA.principalMatE;
    spatialTagE = graphA.spatialTagE;
    for (int32 i = 0; i < size(); ++i) {
      if (deepA) {
        objNode(i).assignDeep(graphA.objNode(i));
      } else {
        objNode(i) = graphA.objNode(i);
      }
    }
  } else {
    // The spatial assignment has no knowledge of objectRefE, so the loop after it supplies the
    // objects node by node.
    egp_SpatialGraph::assign(graphA);
    for (int32 i = 0; i < size(); ++i) {
      const egp_ObjNode& sourceL = graphA.objNode(i);
      if (deepA) {
        objNode(i).assignDeep(sourceL);
      } else {
        objNode(i).objectRefE = sourceL.objectRefE;
      }
    }
  }
  genericObjectE = graphA.genericObjectE;
}

void egp_ObjGraph::assignSpatialGraph(const egp_SpatialGraph& graphA) {
  if (&graphA == this) return;
  if (!equal(graphA, EqualTopology)) {
    egp_SpatialGraph::assign(graphA);
    return;
  }
  rawTagE = graphA.rawTagE;
  principalMatE = graphA.principalMatE;
  spatialTagE = graphA.spatialTagE;
  for (int32 i = 0; i < size(); ++i) objNode(i).assignSpatial(graphA.spatialNode(i));
}

bool egp_ObjGraph::operator==(const ebs_Object& objectA) const {
  if (objectA.classId().isDerivedFrom(staticClassId())) {
    const auto* graphL = dynamic_cast<const egp_ObjGraph*>(&objectA);
    if (graphL == nullptr || !egp_SpatialGraph::operator==(objectA) ||
        !(objTagE == graphL->objTagE)) {
      return false;
    }
    for (int32 i = 0; i < size(); ++i) {
      if (!objNode(i).operator==(graphL->objNode(i))) return false;
    }
    return true;
  }
  // The test runs from the spatial class to the other object's class, so it accepts
  // egp_SpatialGraph and its bases but no unrelated subclass.
  if (egp_SpatialGraph::staticClassId().isDerivedFrom(objectA.classId())) {
    return egp_SpatialGraph::operator==(objectA);
  }
  return false;
}

void egp_ObjGraph::collectivate() {
  for (int32 i = 0; i < size(); ++i) {
    // A node may have no object, as after createNodes, and is then passed over.
    if (objNode(i).objectRefE.ptrE) objNode(i).objectRefE.ptrE->collectivate();
  }
}

void egp_ObjGraph::free() {
  egp_SpatialGraph::free();
  objTagE = "";
}

void egp_ObjGraph::paint(egr_Graphics&, int32, int32, int32, int32) const {
  throw ert_NotImplementedError(
      "egp_ObjGraph::paint( const egr_Graphics&, int32, int32, int32, int32 ): not implemented");
}

egp_NodePtr egp_ObjGraph::insertNode(int32 indexA) {
  egp_NodePtr nodeL = egp_SpatialGraph::insertNode(indexA);
  // The cast relies on nodeClassId(), which names egp_ObjNode as the node class of this graph.
  static_cast<egp_ObjNode&>(*nodeL).objectRefE = genericObjectE;
  return nodeL;
}

egp_NodePtr egp_ObjGraph::addNode() {
  egp_NodePtr nodeL = egp_SpatialGraph::addNode();
  static_cast<egp_ObjNode&>(*nodeL).objectRefE = genericObjectE;
  return nodeL;
}

esm_OutStream& egp_ObjGraph::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(objGraphVersion).write(outA);
  // The line feed is needed in binary too, because read takes each tag with readLine; a tag
  // containing a line feed would therefore not come back whole.
  const bool asciiL = outA.ascii();
  // A tag's characters ended by a line feed, in both forms.
  auto tagL = [&](const char* labelA, const ebs_String& tagA) {
    if (asciiL) outA.write(labelA);
    tagA.print(outA);
    outA.write("\n");
  };
  tagL("raw tag = ", rawTagE);
  tagL("spatial tag = ", spatialTagE);
  tagL("obj tag = ", objTagE);
  if (asciiL) outA.write("principal matrix = ");
  principalMatE.write(outA);
  if (asciiL) outA.write("\n");
  writeLabelledLists(outA, "\nnode index ");
  if (asciiL) outA.write("generic object ref = ");
  genericObjectE.write(outA);
  if (asciiL) outA.write("\n");
  return outA;
}

esm_InStream& egp_ObjGraph::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_Version storedL;
  storedL.read(inA);
  // A newer version throws here, before free() discards the present content.
  ebs_Version(objGraphVersion).checkNewer(storedL, classId());
  free();
  const bool asciiL = inA.ascii();
  auto tagL = [&](const char* labelA, ebs_String& tagA) {
    if (asciiL) {
      inA.check(labelA);
      // Only blanks and tabs are skipped, so for "raw tag = " with an empty tag the line feed is
      // left for readLine, which then yields an empty string.
      inA.skip(" \t", "");
    }
    tagA.readLine(inA);
  };
  tagL("raw tag =", rawTagE);
  tagL("spatial tag =", spatialTagE);
  tagL("obj tag =", objTagE);
  if (asciiL) inA.check("principal matrix =");
  principalMatE.read(inA);
  readLabelledLists(inA, "egp_ObjGraph::read( esm_InStream& inA )");
  // A stored 1.00 gives 100 and skips this block, so the generic object from before the read
  // stays; 1.01 gives 101 and replaces it.
  if (storedL.versionE > 100) {
    if (asciiL) inA.check("generic object ref =");
    genericObjectE.read(inA);
  }
  return inA;
}
