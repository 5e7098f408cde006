// A landmark graph whose nodes each hold a reference to any library
// object, with a generic object that every added node receives. Its
// assignment is shallow (the node objects' references are assigned), its
// copy deep (each node gets a new object copied from the source's).
#ifndef TARSEL_GRAPH_EGP_OBJGRAPH_H_
#define TARSEL_GRAPH_EGP_OBJGRAPH_H_

#include "tarsel_legacy/Kernel/common/src/graph/egp_objnode.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

class egp_ObjGraph : public egp_SpatialGraph {
 public:
  egp_ObjGraph() = default;
  egp_ObjGraph(const egp_ObjGraph& graphA) : ert_RefCounted(), egp_SpatialGraph() {
    assignObj(graphA, false);
  }
  ~egp_ObjGraph() override = default;
  egp_ObjGraph& operator=(const egp_ObjGraph& graphA) {
    assignObj(graphA, false);
    return *this;
  }

  // An object graph: the shallow assignment; a spatial graph: its spatial
  // part (node objects and the generic object stay); another raw graph:
  // the raw assignment.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Against an object graph: the spatial comparison, the object tag and
  // the object nodes; against a spatial graph (or base) the spatial one.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.01: text "<header>1.01 raw tag = <tag>\nspatial tag = ..\n
  // obj tag = ..\nprincipal matrix = <matrix>\nnumber of nodes = <n>\n"
  // with "\nnode index <i>: <node>\n" per node, "number of edges = ..",
  // "edge index <i>: <edge>\n" per edge and "generic object ref = <ref>\n";
  // binary the same without labels, the tags ended by a byte 10. Version
  // 1.00 has no generic object.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The deep assignment from an object graph; another class throws.
  ebs_Object& copy(const ebs_Object& objectA) override;
  // Each node's object, in node order.
  void collectivate() override;
  // The spatial graph's free and an empty object tag; the generic object
  // stays.
  void free() override;

  const ebs_ClassId& nodeClassId() const override;
  // Not implemented for object graphs.
  void paint(egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  using egp_SpatialGraph::paint;
  // The raw operation; the new node holds the generic object.
  egp_NodePtr insertNode(int32 indexA) override;
  egp_NodePtr addNode() override;

  egp_ObjNode& objNode(int32 indexA) const { return static_cast<egp_ObjNode&>(*node(indexA)); }
  // The typed assignment, deep or shallow.
  void assignObj(const egp_ObjGraph& graphA, bool deepA);
  // The spatial part of a spatial graph.
  void assignSpatialGraph(const egp_SpatialGraph& graphA);

  // The record "egp_ObjGraph" (0x7007).
  static const ebs_ClassId& staticClassId();

  ebs_String objTagE;
  ebs_ObjectRef genericObjectE;
};

#endif  // TARSEL_GRAPH_EGP_OBJGRAPH_H_
