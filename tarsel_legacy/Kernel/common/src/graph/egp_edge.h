// An undirected edge of a graph: the indices of its two nodes in the node
// list, which are the truth, and pointers to those nodes for direct access
// (set from the indices when edges are read or copied).
#ifndef TARSEL_GRAPH_EGP_EDGE_H_
#define TARSEL_GRAPH_EGP_EDGE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ert_refcounted.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplrefptr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_nodeptr.h"

class egp_Edge : public virtual ert_RefCounted {
 public:
  egp_Edge() = default;
  egp_Edge(const egp_Edge& edgeA)
      : ert_RefCounted(),
        node1E(edgeA.node1E),
        node2E(edgeA.node2E),
        index1E(edgeA.index1E),
        index2E(edgeA.index2E) {}
  ~egp_Edge() override = default;
  egp_Edge& operator=(const egp_Edge&) = default;

  virtual const ebs_ClassId& classId() const { return staticClassId(); }
  // Text "connection <index1>, <index2>"; binary the two int32.
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  // Both indices equal, in the same order.
  bool operator==(const egp_Edge& edgeA) const {
    return index1E == edgeA.index1E && index2E == edgeA.index2E;
  }

  // The record "egp_Edge" (0x7003).
  static const ebs_ClassId& staticClassId();

  egp_NodePtr node1E;
  egp_NodePtr node2E;
  int32 index1E = 0;
  int32 index2E = 0;
};

using egp_EdgePtr = ert_TmplRefPtr<egp_Edge>;

#endif  // TARSEL_GRAPH_EGP_EDGE_H_
