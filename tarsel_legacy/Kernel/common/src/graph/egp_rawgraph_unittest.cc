/*
 * Exercises raw graphs through small hand-made examples: lookups and edits, subgraphs, comparison
 * and assignment, and the text and binary stored forms. The helpers build a graph from ids and
 * index pairs and turn its state back into plain vectors, so that expectations read as literal
 * lists. rawGraphEdges also checks each edge's node pointers against its indices, which covers
 * linking wherever edges are compared. Each test calls egp_init before it makes a graph.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_rawgraph.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_recordinggraphics.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphptr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Nodes with the given ids and the given edges.
egp_RawGraph rawGraphOf(std::initializer_list<int32> idsA,
                        std::initializer_list<std::pair<int32, int32>> edgesA) {
  egp_RawGraph graphL;
  // Nodes come first, because addEdge refuses indices that have no node yet.
  for (int32 idL : idsA) graphL.addNode()->idE = idL;
  // addEdge merges repeated pairs, so listing an edge twice, in either order, yields one edge.
  for (const auto& edgeL : edgesA) graphL.addEdge(edgeL.first, edgeL.second);
  return graphL;
}

// Suits linked edges only: those fresh from createEdges have null pointers and would fail the
// checks inside.
std::vector<std::pair<int32, int32>> rawGraphEdges(const egp_RawGraph& graphA) {
  std::vector<std::pair<int32, int32>> edgesL;
  for (int32 i = 0; i < graphA.edgeSize(); ++i) {
    edgesL.emplace_back(graphA.edge(i)->index1E, graphA.edge(i)->index2E);
    // The pointers are those of the nodes at the indices.
    EXPECT_EQ(graphA.edge(i)->node1E.get(), graphA.node(graphA.edge(i)->index1E).get());
    EXPECT_EQ(graphA.edge(i)->node2E.get(), graphA.node(graphA.edge(i)->index2E).get());
  }
  return edgesL;
}

std::vector<int32> rawGraphIds(const egp_RawGraph& graphA) {
  std::vector<int32> idsL;
  for (int32 i = 0; i < graphA.size(); ++i) idsL.push_back(graphA.node(i)->idE);
  return idsL;
}

std::vector<int32> rawGraphValues(const ebs_IntArr& arrA) {
  return std::vector<int32>(arrA.dataE, arrA.dataE + arrA.sizeE);
}

using rawGraphEdgeList = std::vector<std::pair<int32, int32>>;

TEST(EgpRawGraphTest, NodesEdgesAndLookups) {
  egp_init();
  egp_RawGraph graphL;
  const egp_NodePtr firstL = graphL.addNode();
  EXPECT_EQ(firstL->idE, 0);
  // A new node has just the top bit set, so the full mask selects it without any group being
  // assigned.
  EXPECT_EQ(firstL->groupsE.value(), 0x80000000u);
  EXPECT_EQ(graphL.nodeIndex(0), 0);
  EXPECT_EQ(egp_RawGraph().nodeIndex(0), -1);
  EXPECT_EQ(graphL.typeNumber(), 102);
  EXPECT_STREQ(graphL.nodeClassId().nameE, "egp_RawNode");

  egp_RawGraph idsL = rawGraphOf({7, 9, 7, 4}, {{0, 1}, {1, 2}});
  EXPECT_EQ(idsL.nodeIndex(7), 0);
  EXPECT_EQ(idsL.nodeIndex(5), -1);
  // Node 1 gets bits 0 and 1, node 3 gets bits 1 and 31. Mask 0x2 therefore finds both, and mask
  // 0x1 only node 1, whose id is 9.
  idsL.node(1)->groupsE = ebs_Flags32(0x3);
  idsL.node(3)->groupsE = ebs_Flags32(0x80000002);
  EXPECT_EQ(rawGraphValues(idsL.indexArr(0x2)), (std::vector<int32>{1, 3}));
  EXPECT_EQ(rawGraphValues(idsL.idArr(0x1)), (std::vector<int32>{9}));
  // Nodes 0 and 2 still carry their initial top bit, so the full mask finds all four.
  EXPECT_EQ(rawGraphValues(idsL.indexArr(0xffffffffu)), (std::vector<int32>{0, 1, 2, 3}));
  ebs_IntArr foundL;
  idsL.indexArrOfIds(tarselArrayOf<ebs_IntArr>({4, 5, 9}), foundL);
  EXPECT_EQ(rawGraphValues(foundL), (std::vector<int32>{3, -1, 1}));
  idsL.indexArrOfIds(tarselArrayOf<ebs_IntArr>({7}), foundL);
  // Nodes 0 and 2 both have id 7. The declaration promises just some node with that id, so either
  // index passes.
  EXPECT_TRUE(foundL[0] == 0 || foundL[0] == 2);
  // A node in no group is not among the nodes that the ids are looked up in.
  idsL.node(3)->groupsE = ebs_Flags32(0);
  idsL.indexArrOfIds(tarselArrayOf<ebs_IntArr>({4, 9}), foundL);
  EXPECT_EQ(rawGraphValues(foundL), (std::vector<int32>{-1, 1}));

  // Insertion moves the edge indices from the new node on.
  egp_RawGraph insertedL = rawGraphOf({1, 2}, {{0, 1}});
  insertedL.insertNode(0)->idE = 5;
  EXPECT_EQ(rawGraphEdges(insertedL), (rawGraphEdgeList{{1, 2}}));
  EXPECT_EQ(rawGraphIds(insertedL), (std::vector<int32>{5, 1, 2}));
  // Index 3 equals the count, so this appends; no edge end is 3 or more and the edge stays (1, 2).
  insertedL.insertNode(3);
  EXPECT_EQ(rawGraphEdges(insertedL), (rawGraphEdgeList{{1, 2}}));
  EXPECT_EQ(insertedL.size(), 4);
  // An existing edge in either order is found, not added.
  EXPECT_EQ(insertedL.addEdge(2, 1), 0);
  // No edge joins 3 and 0 yet, so one is added and gets the next index, 1.
  EXPECT_EQ(insertedL.addEdge(3, 0), 1);
  EXPECT_EQ(insertedL.edgeSize(), 2);
  // Indices run from 0 to 3 here, which makes 4 the first one refused.
  EXPECT_NE(tarselThrownText<ert_RangeError>([&] { insertedL.addEdge(0, 4); })
                .find("index 4 outside [0, 4)"),
            std::string::npos);
  // node() compares as unsigned, where -1 becomes 4294967295 and fails the single upper bound
  // test; the message still prints the signed value.
  EXPECT_NE(tarselThrownText<ert_RangeError>([&] { insertedL.node(-1); }).find("index -1"),
            std::string::npos);
  insertedL.createNodes(3);
  // createNodes drops the edges along with the old nodes.
  EXPECT_EQ(insertedL.edgeSize(), 0);
  EXPECT_EQ(rawGraphIds(insertedL), (std::vector<int32>{0, 0, 0}));
  insertedL.createEdges(2);
  ASSERT_EQ(insertedL.edgeSize(), 2);
  EXPECT_EQ(insertedL.edge(1)->index1E, 0);
  EXPECT_EQ(insertedL.edge(1)->index2E, 0);
  // createEdges sets no pointers, although both indices are 0 and node 0 exists.
  EXPECT_FALSE(insertedL.edge(1)->node1E);
}

TEST(EgpRawGraphTest, SubGraphs) {
  egp_init();
  const egp_RawGraph sourceL = rawGraphOf({10, 11, 12, 13}, {{0, 1}, {3, 1}, {3, 2}});
  egp_RawGraph subL;
  ebs_IntArr usedL;
  // References 3, 1, 3 shrink to 1, 3, so source node 1 becomes node 0 and source node 3 becomes
  // node 1. Of the three edges only (3, 1) has both ends chosen, and it turns into (1, 0) with its
  // direction kept.
  subL.subGraph(sourceL, tarselArrayOf<ebs_IntArr>({3, 1, 3}), egp_NODE_INDEX, &usedL);
  EXPECT_EQ(rawGraphIds(subL), (std::vector<int32>{11, 13}));
  EXPECT_EQ(rawGraphEdges(subL), (rawGraphEdgeList{{1, 0}}));
  EXPECT_EQ(rawGraphValues(usedL), (std::vector<int32>{1, 3}));
  // No node has id 99, so it is dropped without an error; ids 13 and 11 lead to the same indices 1
  // and 3 as before.
  subL.subGraph(sourceL, tarselArrayOf<ebs_IntArr>({13, 11, 99}), egp_NODE_ID, &usedL);
  EXPECT_EQ(rawGraphIds(subL), (std::vector<int32>{11, 13}));
  EXPECT_EQ(rawGraphValues(usedL), (std::vector<int32>{1, 3}));
  // Of itself.
  subL.subGraph(subL, tarselArrayOf<ebs_IntArr>({1}), egp_NODE_INDEX);
  // Index 1 was the node with id 13. This works only because subGraph copies the chosen parts
  // before it clears its target.
  EXPECT_EQ(rawGraphIds(subL), (std::vector<int32>{13}));

  // Has to exist before the call below, whose complaint is printed rather than thrown.
  TarselMessageSink sinkL;
  // The value 3 is neither reference type, so the call returns early and the graph keeps its one
  // node.
  subL.subGraph(sourceL, tarselArrayOf<ebs_IntArr>({0}), static_cast<egp_NodeRefType>(3));
  EXPECT_EQ(rawGraphIds(subL), (std::vector<int32>{13}));
  ASSERT_EQ(sinkL.texts().size(), 1u);
  EXPECT_NE(sinkL.texts()[0].find("nodeRefA must be egp_NODE_INDEX or egp_NODE_ID"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_RangeError>([&] {
              subL.subGraph(sourceL, tarselArrayOf<ebs_IntArr>({4}), egp_NODE_INDEX);
            }).find("index 4 outside [0, 4)"),
            std::string::npos);
  // The index check throws before createNodes runs, so the failed call changed nothing.
  EXPECT_EQ(rawGraphIds(subL), (std::vector<int32>{13}));
}

TEST(EgpRawGraphTest, ComparisonsAndAssignment) {
  egp_init();
  egp_RawGraph aL = rawGraphOf({1, 2}, {{0, 1}});
  egp_RawGraph bL = rawGraphOf({5, 6}, {{0, 1}});
  bL.rawTagE = "other";
  // Topology ignores ids and tag, which are the only differences between these two graphs;
  // operator== does look at them.
  EXPECT_TRUE(aL.equal(bL, EqualTopology));
  EXPECT_FALSE(aL == bL);
  // Stored edges are compared end by end, so (0, 1) and (1, 0) differ here even though addEdge
  // treats them as one edge.
  EXPECT_FALSE(aL.equal(rawGraphOf({1, 2}, {{1, 0}}), EqualTopology));
  // The text is that of operator<<, which throws while equal is still putting the type's name
  // together.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { aL.equal(bL, static_cast<egp_EqualType>(2)); }),
            "ert_Error ebs_String& operator<<( ebs_String& stringA, egp_EqualType equalTypeA ): "
            "undefined equality type");
  ebs_String nameL("type ");
  nameL << EqualTopology;
  EXPECT_STREQ(nameL.cStr(), "type EqualTopology");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { nameL << static_cast<egp_EqualType>(0); }),
            "(nothing thrown)");
  // The refused type added nothing, since the check comes before the append.
  EXPECT_STREQ(nameL.cStr(), "type EqualTopology");

  egp_RawGraph copyL;
  // The cast leads through the virtual operator= to assign, the path taken by code that knows only
  // the base class.
  static_cast<ebs_Object&>(copyL) = bL;
  EXPECT_TRUE(copyL == bL);
  EXPECT_EQ(rawGraphEdges(copyL), (rawGraphEdgeList{{0, 1}}));
  // Assignment creates new nodes instead of sharing those of the source.
  EXPECT_NE(copyL.node(0).get(), bL.node(0).get());
  // Assigning an equal graph or the graph itself keeps the nodes.
  const ebs_Object* keptL = copyL.node(0).get();
  static_cast<ebs_Object&>(copyL) = bL;
  // Self-assignment returns at once in assign; the line before it stops at the structural
  // comparison instead.
  copyL = static_cast<const egp_Graph&>(copyL);
  EXPECT_EQ(copyL.node(0).get(), keptL);
  EXPECT_TRUE(egp_RawGraph(bL) == bL);
  ebs_IntObj otherL;
  // An integer object is no graph, so the conversion fails before assign is entered, and the
  // message names both classes.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(copyL) = otherL; }),
            "ert_Error ebs_Object& egp_RawGraph::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ebs_IntObj&' into 'egp_RawGraph&'");
  egp_RawNode nodeL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(nodeL) = otherL; }),
            "ert_Error ebs_Object& egp_RawNode::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ebs_IntObj&' into 'egp_RawNode&'");
  egp_NodePtr ptrL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { ptrL.create(ebs_IntObj::staticClassId()); }),
            "ert_Error egp_NodePtr::create( const ebs_ClassId& classIdA ): request to create a "
            "class 'ebs_IntObj' that is not derived from egp_RawNode");
  ptrL.create(egp_RawNode::staticClassId());
  // The pointer that created the node holds the only reference to it.
  EXPECT_EQ(ptrL->refCountE, 1);

  egr_RecordingGraphics targetL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { aL.paint(targetL, ets_IntRect(0, 0, 4, 4)); }),
            "ert_Error egp_Graph::paint( const egr_Graphics&, int32, int32, int32, int32 ): "
            "'egp_RawGraph' cannot be displayed");
  // The qualified name bypasses the override and reaches the base version, which does nothing but
  // report itself as not implemented.
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { aL.egp_Graph::free(); }),
            "ert_NotImplementedError void egp_Graph::free(): not implemented");
  ert_TmplListElement<int32> elementL;
  ert_TmplListElement<int32> headL;
  headL.linkFront(elementL);
  // The first linkFront put the element into the list, so a second one must be refused.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { headL.linkFront(elementL); })
                .find("listElementA is already part of a list"),
            std::string::npos);
}

TEST(EgpRawGraphTest, StoredForms) {
  egp_init();
  egp_RawGraph graphL = rawGraphOf({7, 9}, {{0, 1}});
  graphL.rawTagE = "eyes";
  graphL.node(1)->groupsE = ebs_Flags32(0x80000001u);
  // The group fields are decimal: 2147483648 is the initial 0x80000000 of node 0, and 2147483649
  // is the 0x80000001 set on node 1. Each node's text ends with its own line feed and the list
  // adds another, hence the blank lines.
  const std::string textL =
      "egp_RawGraph 1.00 raw tag = eyes\n"
      "number of nodes = 2\n"
      "node index 0: egp_RawNode id = 7\n"
      "group bit field = 2147483648\n"
      "\n"
      "node index 1: egp_RawNode id = 9\n"
      "group bit field = 2147483649\n"
      "\n"
      "number of edges = 1\n"
      "edge index 0: connection 0, 1\n";
  EXPECT_EQ(tarselValueBytes(graphL, esm_IO_ASCII), textL);
  // operator== covers tag, ids, groups and index pairs; rawGraphEdges adds the check that reading
  // relinked the pointers.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const egp_RawGraph readL = tarselValueRead<egp_RawGraph>(tarselValueBytes(graphL, typeL), typeL);
    EXPECT_TRUE(readL == graphL);
    EXPECT_EQ(rawGraphEdges(readL), (rawGraphEdgeList{{0, 1}}));
  }
  // Through the registry and a graph pointer.
  egp_GraphPtr ptrL;
  const std::string storedL = tarselValueBytes(graphL, esm_IO_ASCII);
  esm_InMemStream inL(storedL.data(), static_cast<int64>(storedL.size()), esm_IO_ASCII);
  ptrL.read(inL);
  ASSERT_TRUE(ptrL);
  EXPECT_TRUE(*ptrL == graphL);

  // A node without groups and without its header.
  egp_RawNode nodeL;
  tarselReadValue(nodeL, "id = 3 group bit field = no groups", esm_IO_ASCII);
  EXPECT_EQ(nodeL.idE, 3);
  // "no groups" reads back as the initial top bit, not as zero, so the node can still be found
  // through the full mask.
  EXPECT_EQ(nodeL.groupsE.value(), 0x80000000u);

  // Swaps the first occurrence of |fromA|, which must be present in the text: otherwise find
  // returns npos and replace throws.
  const auto replacedL = [&](const char* fromA, const char* toA) {
    std::string bytesL = textL;
    bytesL.replace(bytesL.find(fromA), std::string(fromA).size(), toA);
    return bytesL;
  };
  const struct {
    std::string bytes;
    const char* error;
    // Nodes in the target after the failure. A wrong label stops the reading after both nodes were
    // created, leaving 2. A bad edge index frees the graph, giving 0. A refused count or version
    // stops before any node is made, so the empty target stays at 0.
    int32 nodesLeft;
  } badL[] = {
      {replacedL("node index 1", "node index 2"),
       "ert_Error egp_RawGraph::read( esm_InStream& inA ): wrong node index '2' read; '1' "
       "expected",
       2},
      {replacedL("edge index 0", "edge index 1"),
       "ert_Error egp_RawGraph::read( esm_InStream& inA ): wrong edge index '1' read; '0' "
       "expected",
       2},
      {replacedL("connection 0, 1", "connection 0, 2"),
       "ert_Error egp_RawGraph::read( esm_InStream& inA ): edge index 2 out of range [0, 2)", 0},
      {replacedL("connection 0, 1", "connection -1, 1"),
       "ert_Error egp_RawGraph::read( esm_InStream& inA ): edge index -1 out of range [0, 2)", 0},
      {replacedL("number of nodes = 2", "number of nodes = 900"),
       "ert_Error egp_RawGraph::read( esm_InStream& inA ): stored count 900 is out of range", 0},
      {replacedL("1.00", "1.01"), "higher version number '1.01'", 0},
  };
  for (const auto& c : badL) {
    // A new target for each case, so no node count carries over from the one before.
    egp_RawGraph targetL;
    std::string errorL =
        tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, c.bytes, esm_IO_ASCII); });
    EXPECT_NE(errorL.find(c.error), std::string::npos) << errorL;
    EXPECT_EQ(targetL.size(), c.nodesLeft) << c.error;
  }
  // The binary edge pair outside the nodes as well.
  std::string binaryL = tarselValueBytes(graphL, esm_IO_BINARY);
  // The last four bytes are the second end of the only edge, replaced by 5 with the low byte
  // first. The explicit length 4 is needed, as the string would otherwise end at its first zero
  // byte.
  binaryL.replace(binaryL.size() - 4, 4, std::string("\x05\x00\x00\x00", 4));
  egp_RawGraph targetL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, binaryL, esm_IO_BINARY); })
                .find("edge index 5 out of range [0, 2)"),
            std::string::npos);
  // The bad index emptied the graph, just as in the text cases.
  EXPECT_EQ(targetL.size(), 0);
}

}  // namespace
