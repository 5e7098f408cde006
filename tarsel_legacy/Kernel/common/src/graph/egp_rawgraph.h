// A graph of numbered nodes joined by undirected edges, without positions:
// the owning node and edge lists in their order, index caches rebuilt
// lazily after every change, a free text tag, subgraphs, comparisons and
// the stored form. Derived graphs create their own node classes.
#ifndef TARSEL_GRAPH_EGP_RAWGRAPH_H_
#define TARSEL_GRAPH_EGP_RAWGRAPH_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmpllist.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_edge.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graph.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphtypes.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_nodeptr.h"

class egp_RawGraph : public egp_Graph {
 public:
  egp_RawGraph() = default;
  egp_RawGraph(const egp_RawGraph& graphA) : ert_RefCounted(), egp_Graph() { assign(graphA); }
  ~egp_RawGraph() override;

  // Accepts raw graphs and the graphs derived from them (assign).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // A raw graph class and the structural comparison: tags, counts, node
  // ids and groups, edge index pairs.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "<header>1.00 raw tag = <tag>\nnumber of nodes = <n>\nnode index
  // <i>: <node>\n...number of edges = <m>\nedge index <i>: <edge>\n...";
  // binary the header, the version, the tag up to a byte 10, the nodes and
  // the edges. Edge indices outside the node list are refused.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  // Forwards to the assignment from an ebs_Object.
  egp_Graph& operator=(const egp_Graph& graphA) override;
  const ebs_ClassId& nodeClassId() const override;
  int32 size() const override { return nodeListE.countE; }
  int32 edgeSize() const override { return edgeListE.countE; }

  // The raw graph's own operations, in slot order.
  // Empties the node cache; the next access by index rebuilds it.
  virtual void resetNodeIndex();
  // Replaces all nodes by |countA| new nodes of the node class and removes
  // every edge.
  virtual void createNodes(int32 countA);
  // A new node at |indexA| (the count appends); edge indices from |indexA|
  // on move up by one.
  virtual egp_NodePtr insertNode(int32 indexA);
  virtual egp_NodePtr addNode();

  // The node or edge at an index; an index outside the list throws
  // ert_RangeError.
  egp_NodePtr& node(int32 indexA) const {
    if (static_cast<uint32>(indexA) >= static_cast<uint32>(nodeListE.countE)) {
      throwIndexError("egp_NodePtr& egp_RawGraph::node( int32 indexA )", indexA,
                      nodeListE.countE);
    }
    if (nodeArrE.sizeE != nodeListE.countE) updateNodeIndex();
    return nodeArrE.dataE[indexA];
  }
  egp_EdgePtr& edge(int32 indexA) const {
    if (static_cast<uint32>(indexA) >= static_cast<uint32>(edgeListE.countE)) {
      throwIndexError("egp_EdgePtr& egp_RawGraph::edge( int32 indexA )", indexA,
                      edgeListE.countE);
    }
    if (edgeArrE.sizeE != edgeListE.countE) updateEdgeIndex();
    return edgeArrE.dataE[indexA];
  }
  void updateNodeIndex() const;
  void updateEdgeIndex() const;
  // The index of the first node with |idA|; -1 when there is none.
  int32 nodeIndex(int32 idA) const;
  // The indices, respectively ids, of the nodes sharing a bit with
  // |maskA|, in node order.
  ebs_IntArr indexArr(ebs_Flags32 maskA) const;
  ebs_IntArr idArr(ebs_Flags32 maskA) const;
  // For each of |idArrA|, the index of a node with that id among the
  // nodes of idArr(-1), or -1.
  void indexArrOfIds(const ebs_IntArr& idArrA, ebs_IntArr& indexArrA) const;
  // The index of the edge joining the two nodes (in either order), added
  // when there is none; indices outside the node list throw.
  int32 addEdge(int32 index1A, int32 index2A);
  // Replaces all edges by |countA| edges (0, 0).
  void createEdges(int32 countA);
  // EqualTopology: the same counts and edge index pairs in order; another
  // type throws.
  bool equal(const egp_Graph& graphA, egp_EqualType equalTypeA) const;
  // This graph becomes the subgraph of |graphA| spanned by the referenced
  // nodes (indices or ids, sorted and made unique), with the edges between
  // them; |indexArrA| (when given) receives the source indices used.
  void subGraph(const egp_RawGraph& graphA, const ebs_IntArr& refArrA,
                egp_NodeRefType nodeRefA, ebs_IntArr* indexArrA = nullptr);
  // Copies tag, nodes and edges unless the graphs are structurally equal.
  void assign(const egp_RawGraph& graphA);

  // The record "egp_RawGraph" (0x700c).
  static const ebs_ClassId& staticClassId();

  ebs_String rawTagE;

 protected:
  // Throws ert_RangeError "<signatureA>: index %i outside [0, %i)".
  [[noreturn]] static void throwIndexError(const char* signatureA, int32 indexA, int32 countA);
  // The structural comparison with |graphA|.
  bool sameStructure(const egp_RawGraph& graphA) const;
  // Appends an edge between two node indices, its pointers set.
  void appendEdge(int32 index1A, int32 index2A);
  // Points every edge at the nodes of its indices.
  void relinkEdges();
  // Text "number of nodes = <n>\n", "<nodeLabelA><i>: <node>\n" per node,
  // "number of edges = <m>\n", "edge index <i>: <edge>\n" per edge; binary
  // the counts and elements.
  void writeLabelledLists(esm_OutStream& outA, const char* nodeLabelA) const;
  // The labelled node and edge lists of the stored form: text "number of
  // nodes = <n>", "node index <i>: <node>"... and the same for edges;
  // binary the counts and elements. Index labels and counts are checked,
  // then checkEdgeIndices.
  void readLabelledLists(esm_InStream& inA, const char* signatureA);
  // Relinks the edges; an index outside the node list frees the graph and
  // throws "<signatureA>: edge index %i out of range [0, %i)".
  void checkEdgeIndices(const char* signatureA);

  mutable ert_TmplArr<egp_NodePtr> nodeArrE;
  mutable ert_TmplArr<egp_EdgePtr> edgeArrE;
  mutable ert_TmplList<egp_NodePtr> nodeListE;
  mutable ert_TmplList<egp_EdgePtr> edgeListE;
};

#endif  // TARSEL_GRAPH_EGP_RAWGRAPH_H_
