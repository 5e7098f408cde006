/*
 * Checks the landmark graph against small hand-built constellations whose results can be worked
 * out on paper. The builder turns coordinate triples and index pairs into a graph, and each test
 * then maps, stores, compares, warps or draws copies of it and compares positions, the principal
 * matrix, bytes or recorded drawing calls. Copies own their nodes, so one source graph can serve
 * several operations within a test. Throwing calls are caught as text, and reported messages are
 * collected by a sink that must exist before the call that reports.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_recordinggraphics.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphptr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_startup.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_transformmat.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A plain aggregate, so that a test can write its positions as nested braces such as {{2, 3, 4},
// {0, 0, 0}}.
struct spatialGraphPoint {
  float x, y, z;
};

// Nodes with ids 0, 1, ... at the positions, joined by the edges.
egp_SpatialGraph spatialGraphOf(std::initializer_list<spatialGraphPoint> pointsA,
                                std::initializer_list<std::pair<int32, int32>> edgesA = {}) {
  egp_SpatialGraph graphL;
  int32 idL = 0;
  for (const spatialGraphPoint& pL : pointsA) {
    // The downcast relies on a spatial graph creating egp_SpatialNode objects for its own nodes,
    // which the nodeClassId() check in the first test confirms.
    egp_SpatialNode& nodeL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    // Ids start out equal to the node index. Tests that must tell the two apart change an id
    // afterwards, as StoredForms does with 12.
    nodeL.idE = idL++;
    nodeL.positionE = ets_Float3DVec(pL.x, pL.y, pL.z);
  }
  // Edges name nodes by index, so they can only be added once the nodes exist.
  for (const auto& edgeL : edgesA) graphL.addEdge(edgeL.first, edgeL.second);
  return graphL;
}

// The default tolerance suits single transforms. Results that come from a fit or a mean are
// compared with 1e-4 instead.
void spatialGraphExpectNear(const ets_Float3DVec& aA, float xA, float yA, float zA,
                            float toleranceA = 1e-5f) {
  EXPECT_NEAR(aA.xE, xA, toleranceA);
  EXPECT_NEAR(aA.yE, yA, toleranceA);
  EXPECT_NEAR(aA.zE, zA, toleranceA);
}

TEST(EgpSpatialGraphTest, GeometryAndThePrincipalMatrix) {
  egp_init();
  egp_SpatialGraph graphL = spatialGraphOf({{2, 3, 4}, {0, 0, 0}});
  const ets_Float3DMat identityL(1, 0, 0, 0, 1, 0, 0, 0, 1);
  EXPECT_TRUE(graphL.principalMatE == identityL);
  EXPECT_STREQ(graphL.nodeClassId().nameE, "egp_SpatialNode");

  // Every node selected: the matrix follows; one node left out: it stays.
  egp_SpatialGraph scaledL = graphL;
  // Node 0 goes from (2, 3, 4) to c + 2 (p - c) = (1 + 2, 1 + 4, 0 + 8) = (3, 5, 8). The z of the
  // centre is 0, so z is simply doubled.
  scaledL.scale(2, ets_Float3DVec(1, 1, 0));
  spatialGraphExpectNear(scaledL.position(0), 3, 5, 8);
  spatialGraphExpectNear(scaledL.position(1), -1, -1, 0);
  EXPECT_TRUE(scaledL.principalMatE == ets_Float3DMat(2, 0, 0, 0, 2, 0, 0, 0, 2));
  egp_SpatialGraph partL = graphL;
  // A new node carries only the top group bit 0x80000000. Adding bit 0 here lets mask 1 select
  // node 1 and leave node 0 out, while the default mask still selects both.
  partL.node(1)->groupsE = ebs_Flags32(0x80000001u);
  partL.scale(2, ets_Float3DVec(1, 1, 0), ebs_Flags32(1u));
  spatialGraphExpectNear(partL.position(0), 2, 3, 4);
  spatialGraphExpectNear(partL.position(1), -1, -1, 0);
  EXPECT_TRUE(partL.principalMatE == identityL);
  // free keeps the matrix.
  scaledL.spatialTagE = "tag";
  scaledL.free();
  EXPECT_EQ(scaledL.size(), 0);
  EXPECT_STREQ(scaledL.spatialTagE.cStr(), "");
  EXPECT_TRUE(scaledL.principalMatE == ets_Float3DMat(2, 0, 0, 0, 2, 0, 0, 0, 2));

  // A mask selecting nothing.
  spatialGraphExpectNear(partL.center(ebs_Flags32(4u)), 0, 0, 0);
  EXPECT_TRUE(partL.boundingBox(ebs_Flags32(4u)) == ets_FloatRect(0, 0, 0, 0));
  spatialGraphExpectNear(graphL.center(), 1, 1.5f, 2);
  EXPECT_TRUE(graphL.boundingBox() == ets_FloatRect(0, 0, 2, 3));

  egp_SpatialGraph rotatedL = spatialGraphOf({{1, 0, 5}});
  // The graph is both source and target, so each position has to be read before it is replaced. A
  // quarter turn takes (1, 0, 5) to (0, 1, 5), and since the one node is selected, the x axis
  // turns with it.
  rotatedL.rotate(M_PI / 2, ets_Float3DVec(0, 0, 0), rotatedL);
  spatialGraphExpectNear(rotatedL.position(0), 0, 1, 5);
  spatialGraphExpectNear(rotatedL.principalAxisX(), 0, 1, 0);

  // A 2D map sets z to 0 and moves the axes as points.
  ets_Float2DAlt shiftL;
  shiftL.setIdentity();
  shiftL.vecE = ets_Float2DVec(10, 20);
  egp_SpatialGraph mappedL = graphL;
  mappedL.map(shiftL);
  spatialGraphExpectNear(mappedL.position(0), 12, 23, 0);
  // The y axis (0, 1, 0) is treated as a point, so it picks up the shift as well: (0 + 10, 1 + 20,
  // 0). A linear map of the axes would have left it unchanged.
  spatialGraphExpectNear(mappedL.principalAxisY(), 10, 21, 0);

  // The 3D map copies a source of another topology first.
  ets_Float3DAlt altL;
  altL.setScale(3, ets_Float3DVec(0, 0, 0));
  egp_SpatialGraph targetL;
  // The target starts empty, so this also shows that map() takes over the source's nodes rather
  // than demanding an equal count, unlike scale(), rotate() and mapNodes() with a source graph.
  targetL.map(altL, graphL);
  ASSERT_EQ(targetL.size(), 2);
  spatialGraphExpectNear(targetL.position(0), 6, 9, 12);
  EXPECT_TRUE(targetL.principalMatE == ets_Float3DMat(3, 0, 0, 0, 3, 0, 0, 0, 3));

  egp_SpatialGraph rescaledL;
  // The rectangle is given by its corners (0, 1) and (4, 3). The factors are 8 / 4 = 2 in x and 8
  // / 2 = 4 in y, so (2, 3, 4) becomes (2 * 2, (3 - 1) * 4, 4 * 3), where 3 is the mean of both
  // factors.
  rescaledL.rescale(graphL, ets_IntRect(0, 1, 4, 3), 8, 8);
  spatialGraphExpectNear(rescaledL.position(0), 4, 8, 12);

  egp_SpatialGraph movedL = graphL;
  // A 2D vector leaves z alone: (2, 3, 4) becomes (3, 4, 4). The quarter turn that follows maps
  // (x, y) to (-y, x) and gives (-4, 3, 4), which later checks use as the reference value.
  EXPECT_EQ(movedL.translate(ets_Float2DVec(1, 1)), 2);
  spatialGraphExpectNear(movedL.position(0), 3, 4, 4);
  movedL.mapNodes(ets_Float3DMat(0, -1, 0, 1, 0, 0, 0, 0, 1), ets_Float3DVec(0, 0, 0));
  spatialGraphExpectNear(movedL.position(0), -4, 3, 4);
  const ege_Cluster2D clusterL = movedL.cluster2D();
  ASSERT_EQ(clusterL.size(), 2);
  EXPECT_FLOAT_EQ(clusterL.dataE[0].xE, -4);

  // Operations with a source graph of another node count throw.
  const egp_SpatialGraph oneL = spatialGraphOf({{0, 0, 0}});
  // The offset of the message is compared with the length of the expected prefix, so the text must
  // start right after a signature of that length.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              movedL.scale(2, ets_Float3DVec(0, 0, 0), oneL);
            }).find("source graph has 1 nodes, this graph 2"),
            std::string("ert_Error egp_SpatialGraph& egp_SpatialGraph::scale( float factorA, const "
                        "ets_Float3DVec& centerA, const egp_SpatialGraph& srcGraphA, ebs_Flags32 "
                        "maskA ): ")
                .size());
  for (auto callL : std::vector<std::function<void()>>{
           [&] { movedL.rotate(1, ets_Float3DVec(0, 0, 0), oneL); },
           [&] { movedL.mapNodes(ets_Float3DMat(), ets_Float3DVec(), oneL); },
           [&] { movedL.warpSimilarXY(oneL, graphL, graphL); }}) {
    EXPECT_NE(tarselThrownText<ert_Error>(callL).find("source graph has"), std::string::npos);
  }
  // The size checks come before any change: after four refused calls node 0 is still where the
  // matrix left it.
  spatialGraphExpectNear(movedL.position(0), -4, 3, 4);

  // Subgraphs keep the source positions, also from the graph itself.
  egp_SpatialGraph subL = graphL;
  ebs_IntArr refsL;
  refsL.size(1);
  refsL.dataE[0] = 0;
  // Source and target are the same object, so the kept position must be fetched before the old
  // nodes are dropped.
  subL.subGraph(subL, refsL, egp_NODE_INDEX);
  ASSERT_EQ(subL.size(), 1);
  spatialGraphExpectNear(subL.position(0), 2, 3, 4);
}

// A map that is neither a matrix nor a rigid transform: (x, y, z) → (y, x, 2z).
class spatialGraphSwapMap : public ets_VectorMap3D {
 public:
  using ets_VectorMap3D::map;
  // The result is built as a temporary before outA is written, so input and output may be the same
  // vector. The map happens to be linear, yet mapNodes() must still leave the principal matrix
  // alone, because it goes by the type of the map.
  const ets_VectorMap3D& map(const ets_Float3DVec& inA, ets_Float3DVec& outA) const override {
    outA = ets_Float3DVec(inA.yE, inA.xE, 2 * inA.zE);
    return *this;
  }
};

TEST(EgpSpatialGraphTest, MapNodesThroughAVectorMap) {
  const ets_Float3DMat turnL(0, -1, 0, 1, 0, 0, 0, 0, 1);
  // A rigid transform and a matrix also turn the principal axes.
  egp_SpatialGraph graphL = spatialGraphOf({{1, 2, 3}, {4, 5, 6}});
  // A rigid transform turns first and then shifts: (1, 2, 3) becomes (-2, 1, 3) and, with (10, 0,
  // 1) added, (8, 1, 4). The shift does not enter the principal matrix, which is the turn alone.
  graphL.mapNodes(ets_Float3DAlt(ets_Float3DVec(10, 0, 1), turnL));
  spatialGraphExpectNear(graphL.position(0), 8, 1, 4);
  spatialGraphExpectNear(graphL.position(1), 5, 4, 7);
  EXPECT_TRUE(graphL.principalMatE == turnL);
  // The matrix arrives as a reference to its base class, so mapNodes() has to recognise the actual
  // type at run time for the axes to follow. The new matrix is multiplied from the left onto the
  // old one.
  graphL.mapNodes(static_cast<const ets_VectorMap3D&>(turnL));
  spatialGraphExpectNear(graphL.position(0), -1, 8, 4);
  EXPECT_TRUE(graphL.principalMatE == turnL * turnL);
  // Only the selected group moves; the principal matrix then stays.
  graphL.node(1)->groupsE = ebs_Flags32(0x80000002u);
  graphL.mapNodes(ets_Float3DAlt(ets_Float3DVec(1, 1, 1), ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1)),
                  ebs_Flags32(2u));
  spatialGraphExpectNear(graphL.position(0), -1, 8, 4);
  // Node 1 was at (5, 4, 7) after the first map and (-4, 5, 7) after the second. Only this node
  // has bit 1, so it alone moves by (1, 1, 1).
  spatialGraphExpectNear(graphL.position(1), -3, 6, 8);
  EXPECT_TRUE(graphL.principalMatE == turnL * turnL);
  // Any other map moves the positions alone.
  graphL.mapNodes(spatialGraphSwapMap());
  spatialGraphExpectNear(graphL.position(0), 8, -1, 8);
  spatialGraphExpectNear(graphL.position(1), 6, -3, 16);
  EXPECT_TRUE(graphL.principalMatE == turnL * turnL);
}

TEST(EgpSpatialGraphTest, StoredForms) {
  egp_init();
  egp_SpatialGraph graphL = spatialGraphOf({{1, 2, 3}, {4.5f, 5, 6}}, {{0, 1}});
  graphL.rawTagE = "raw";
  graphL.spatialTagE = "face";
  // An id that differs from the index shows that the edge list stores indices: the edge is written
  // as 0, 1 although its second node has id 12.
  graphL.node(1)->idE = 12;
  graphL.node(1)->groupsE = ebs_Flags32(0x80000002u);
  const std::string textL =
      "egp_SpatialGraph 1.01\n"
      "raw tag = \"raw\" spatial tag = \"face\"\n"
      "principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )\n"
      "nodes: \n"
      "  id =    0 bf = 2147483648 pos = ( 1, 2, 3 )\n"
      "  id =   12 bf = 2147483650 pos = ( 4.5, 5, 6 )\n"
      "end_of_nodes\n"
      "edges: \n"
      "  connection 0, 1\n"
      "end_of_edges\n";
  EXPECT_EQ(tarselValueBytes(graphL, esm_IO_ASCII), textL);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const egp_SpatialGraph readL =
        tarselValueRead<egp_SpatialGraph>(tarselValueBytes(graphL, typeL), typeL);
    EXPECT_TRUE(readL == graphL) << typeL;
    // Edges must point at the nodes of the graph that holds them, so the pointers themselves are
    // compared, after the graph has been returned by value.
    EXPECT_EQ(readL.edge(0)->node2E.get(), readL.node(1).get());
  }
  // Through the registry.
  egp_GraphPtr ptrL;
  esm_InMemStream inL(textL.data(), static_cast<int64>(textL.size()), esm_IO_ASCII);
  // No graph class is named here, so the object to create has to come from the class name that
  // opens the text.
  ptrL.read(inL);
  ASSERT_TRUE(ptrL);
  EXPECT_TRUE(*ptrL == graphL);
  // An empty graph writes neither list.
  EXPECT_EQ(tarselValueBytes(egp_SpatialGraph(), esm_IO_ASCII),
            "egp_SpatialGraph 1.01\nraw tag = \"\" spatial tag = \"\"\nprincipal mat = "
            "ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )\n");

  // Hexadecimal groups; a repeated edge is added once.
  const egp_SpatialGraph hexL = tarselValueRead<egp_SpatialGraph>(
      "egp_SpatialGraph 1.01 raw tag = \"\" spatial tag = \"\" principal mat = ets_Float3DMat ( ( "
      "1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) ) nodes: id = 1 bf = 0X80000000 pos = ( 0, 0, 0 ) id = "
      "2 bf = 0x1 pos = ( 1, 1, 1 ) end_of_nodes edges: connection 0, 1 connection 1, 0 "
      "end_of_edges",
      esm_IO_ASCII);
  ASSERT_EQ(hexL.size(), 2);
  EXPECT_EQ(hexL.node(0)->groupsE.value(), 0x80000000u);
  // The text gives only 0x1, yet the node ends up with 0x80000001: reading keeps the top group bit
  // set, so a mask of that bit still finds the node.
  EXPECT_EQ(hexL.node(1)->groupsE.value(), 0x80000001u);
  // Connections 0, 1 and 1, 0 count as the same edge, since edges have no direction here.
  EXPECT_EQ(hexL.edgeSize(), 1);

  // The labelled form of version 1.00, a node without z.
  const egp_SpatialGraph oldL = tarselValueRead<egp_SpatialGraph>(
      "egp_SpatialGraph 1.00 raw tag = raw\nspatial tag = face\nprincipal matrix = "
      "ets_Float3DMat ( ( 2, 0, 0 ), ( 0, 2, 0 ), ( 0, 0, 2 ) )\nnumber of nodes = 2\n"
      "node index 0: egp_SpatialNode id = 0\ngroup bit field = 0\nposition ( 1, 2, 3 )\n"
      "node index 1: egp_SpatialNode id = 12\ngroup bit field = 2\nposition ( 4.5, 5 )\n"
      "number of edges = 1\nedge index 0: connection 0, 1\n",
      esm_IO_ASCII);
  ASSERT_EQ(oldL.size(), 2);
  EXPECT_STREQ(oldL.spatialTagE.cStr(), "face");
  EXPECT_TRUE(oldL.principalMatE == ets_Float3DMat(2, 0, 0, 0, 2, 0, 0, 0, 2));
  spatialGraphExpectNear(oldL.position(1), 4.5f, 5, 0);
  EXPECT_EQ(oldL.edge(0)->node1E.get(), oldL.node(0).get());

  // Replaces the first occurrence only, so "1.01" hits the version in the header. The searched
  // text must occur in textL, otherwise std::string::replace throws because of the npos offset.
  const auto replacedL = [&](const char* fromA, const char* toA) {
    std::string bytesL = textL;
    bytesL.replace(bytesL.find(fromA), std::string(fromA).size(), toA);
    return bytesL;
  };
  // Each entry breaks one thing in otherwise readable text and names a part of the message
  // expected for it. The first five vary the 1.01 form; the last two use the labelled 1.00 form,
  // which has node counts and node indices to get wrong.
  const struct {
    std::string bytes;
    const char* error;
  } badL[] = {
      {replacedL("pos = ( 1, 2, 3 )", "pos = ( 1, 2, 3"), "string ')' does not match"},
      {replacedL("bf = 2147483648", "bits = 1"), "bf ="},
      {replacedL("spatial tag", "spatial tags"), "spatial tag ="},
      {replacedL("1.01", "1.02"), "newer than version number '101'"},
      {replacedL("connection 0, 1", "connection 0, 2"),
       "egp_SpatialGraph::read( esm_InStream& inA ): edge index 2 out of range [0, 2)"},
      {"egp_SpatialGraph 1.00 raw tag = \nspatial tag = \nprincipal matrix = ets_Float3DMat ( ( 1, "
       "0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) ) number of nodes = 700\n",
       "egp_SpatialGraph::read( esm_InStream& inA ): stored count 700 is out of range"},
      {"egp_SpatialGraph 1.00 raw tag = \nspatial tag = \nprincipal matrix = ets_Float3DMat ( ( 1, "
       "0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) ) number of nodes = 2\nnode index 0: id = 0 group bit "
       "field = 0 position ( 1, 2 ) node index 2: ",
       "egp_SpatialGraph::read( esm_InStream& inA ): wrong node index '2' read; '1' expected"},
  };
  for (const auto& c : badL) {
    // A fresh, filled copy for each case, so that what one failed read leaves behind cannot
    // influence the next.
    egp_SpatialGraph targetL = graphL;
    const std::string errorL =
        tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, c.bytes, esm_IO_ASCII); });
    EXPECT_NE(errorL.find(c.error), std::string::npos) << errorL;
  }
  // Binary: a count beyond the bytes, an edge outside the nodes.
  const std::string binaryL = tarselValueBytes(graphL, esm_IO_BINARY);
  std::string edgeL = binaryL;
  // The stream ends with a node index of the only edge, in little-endian order, so these bytes
  // read as 7 where only 0 and 1 are valid. The explicit length 4 is needed because the string
  // constructor would otherwise stop at the first zero byte.
  edgeL.replace(edgeL.size() - 4, 4, std::string("\x07\x00\x00\x00", 4));
  egp_SpatialGraph targetL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, edgeL, esm_IO_BINARY); })
                .find("edge index 7 out of range [0, 2)"),
            std::string::npos);
  // The nodes precede the edges in the stream, but a failure at the edge must not leave them in
  // the target.
  EXPECT_EQ(targetL.size(), 0);

  // The spatial node: its text form, and the old binary format refused.
  egp_SpatialNode nodeL;
  nodeL.idE = 3;
  nodeL.positionE = ets_Float3DVec(1, 2, 3);
  EXPECT_EQ(tarselValueBytes(nodeL, esm_IO_ASCII),
            "egp_SpatialNode id = 3\ngroup bit field = 2147483648\nposition ( 1, 2, 3 )\n");
  std::string nodeBytesL = tarselValueBytes(nodeL, esm_IO_BINARY);
  EXPECT_TRUE(tarselValueRead<egp_SpatialNode>(nodeBytesL, esm_IO_BINARY) == nodeL);
  // Only the last byte of the stored node is changed; the value 1 there makes the reader refuse
  // the node.
  nodeBytesL.back() = 1;
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { tarselValueRead<egp_SpatialNode>(nodeBytesL, esm_IO_BINARY); }),
            "ert_Error egp_SpatialNode::read( esm_InStream&, esm_IOType ): old file format");
}

TEST(EgpSpatialGraphTest, ComparisonsAndAssignment) {
  egp_init();
  const egp_SpatialGraph graphL = spatialGraphOf({{1, 2, 3}, {4, 5, 6}}, {{0, 1}});
  egp_SpatialGraph otherL = graphL;
  EXPECT_TRUE(otherL == graphL);
  // A change of 0.1 on 6 is about 1.7 percent and counts as different, while the 0.0001 tried next
  // is about 0.0017 percent and does not.
  otherL.position(1).zE = 6.1f;
  EXPECT_FALSE(otherL == graphL);
  // Within the relative tolerance.
  otherL.position(1).zE = 6.0001f;
  EXPECT_TRUE(otherL == graphL);
  // The nodes still match within the tolerance at this point, so the inequality comes from the
  // principal matrix alone.
  otherL.principalMatE.a11E = 2;
  EXPECT_FALSE(otherL == graphL);

  // A raw graph compares through its structure and assigns its topology.
  egp_RawGraph rawL;
  // The cast selects the assignment from ebs_Object. Without it, overload resolution would prefer
  // the raw graph's own assignment, as a spatial graph is a raw graph.
  rawL = static_cast<const ebs_Object&>(graphL);
  EXPECT_TRUE(sameObject(graphL, rawL));
  egp_SpatialGraph fromRawL;
  fromRawL = static_cast<const ebs_Object&>(rawL);
  ASSERT_EQ(fromRawL.size(), 2);
  // A raw graph has no positions to give, so the nodes keep the origin they were created with.
  spatialGraphExpectNear(fromRawL.position(1), 0, 0, 0);
  EXPECT_EQ(fromRawL.edgeSize(), 1);
  // Nodes.
  egp_SpatialNode nodeL;
  nodeL = static_cast<const ebs_Object&>(graphL.spatialNode(1));
  EXPECT_TRUE(nodeL == graphL.spatialNode(1));
  egp_RawNode rawNodeL;
  rawNodeL.idE = 1;
  // Against a raw node the position plays no part: the spatial node sits at (4, 5, 6), and the
  // same id and default groups are enough.
  EXPECT_TRUE(sameObject(nodeL, rawNodeL));
  EXPECT_FALSE(sameObject(nodeL, graphL));
}

TEST(EgpSpatialGraphTest, TransformMat) {
  egp_init();
  // Not in one plane; rotated by 90 degrees about z.
  const spatialGraphPoint pointsL[] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 1, 1}};
  ets_Float3DVecArr aL, bL, flatL;
  for (ets_Float3DVecArr* arrL : {&aL, &bL, &flatL}) arrL->size(5);
  for (int32 i = 0; i < 5; ++i) {
    const spatialGraphPoint& pL = pointsL[i];
    aL[i] = ets_Float3DVec(pL.x, pL.y, pL.z);
    // The second set is the first turned by 90 degrees, (x, y, z) to (-y, x, z), so the fitted
    // matrix is known exactly. The flat set drops z, which leaves nothing to determine the third
    // row.
    bL[i] = ets_Float3DVec(-pL.y, pL.x, pL.z);
    flatL[i] = ets_Float3DVec(-pL.y, pL.x, 0);
  }
  const auto expectMatL = [](const ets_Float3DMat& mA, std::array<float, 9> expectedA) {
    const std::array<float, 9> elementsL = mA.elements();
    for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(elementsL[i], expectedA[i], 1e-5f) << i;
  };
  ets_Float3DMat mL;
  expectMatL(egp_transformMat(mL, aL, bL, false), {0, -1, 0, 1, 0, 0, 0, 0, 1});
  expectMatL(egp_transformMat(mL, aL, flatL, false), {0, -1, 0, 1, 0, 0, 0, 0, 0});
  // With the last argument true, the zero third row is replaced by the direction perpendicular to
  // the first two: (0, -1, 0) x (1, 0, 0) = (0, 0, 1).
  expectMatL(egp_transformMat(mL, aL, flatL, true), {0, -1, 0, 1, 0, 0, 0, 0, 1});
  // A planar first set: S is singular.
  expectMatL(egp_transformMat(mL, flatL, bL, false), {0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Completing a zero map has no solution: the row stays zero.
  expectMatL(egp_transformMat(mL, flatL, bL, true), {0, 0, 0, 0, 0, 0, 0, 0, 0});
  ets_Float3DVecArr shortL;
  shortL.size(1);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { egp_transformMat(mL, aL, shortL, false); }),
            "ert_Error egp_transformMat(): position arrays have different size");
}

TEST(EgpSpatialGraphTest, WarpSimilarXY) {
  egp_init();
  const egp_SpatialGraph refL = spatialGraphOf({{0, 0, 1}, {2, 0, 1}, {0, 2, 1}, {1, 1, 1}});
  // Rotated by 90 degrees, doubled and moved by (10, 20).
  egp_SpatialGraph warpedL = refL;
  for (int32 i = 0; i < warpedL.size(); ++i) {
    const ets_Float3DVec pL = refL.position(i);
    // The motion is (x, y) to (10 - 2y, 20 + 2x). It is exactly linear plus a shift, so a correct
    // fit leaves no residuals and source nodes away from the control points can be predicted too:
    // (4, 0) goes to (10, 28) and (3, 3) to (4, 26).
    warpedL.position(i) = ets_Float3DVec(10 - 2 * pL.yE, 20 + 2 * pL.xE, 0);
  }
  egp_SpatialGraph srcL = spatialGraphOf({{0, 0, 5}, {4, 0, 5}, {0, 4, 5}, {3, 3, 5}});
  // All four control points.
  egp_SpatialGraph outL;
  // The target starts empty and takes its nodes from the source, so no size has to be prepared.
  outL.warpSimilarXY(srcL, refL, warpedL);
  spatialGraphExpectNear(outL.position(1), 10, 28, 0, 1e-4f);
  spatialGraphExpectNear(outL.position(3), 4, 26, 0, 1e-4f);
  // Two control points: the similarity.
  refL.node(0)->groupsE.set(1u, true);
  // A const graph still hands out modifiable nodes. The warped graph was copied before these bits
  // were set, so the control points must be chosen by the groups of the reference graph alone.
  refL.node(1)->groupsE.set(1u, true);
  outL.warpSimilarXY(srcL, refL, warpedL, ebs_Flags32(1u));
  spatialGraphExpectNear(outL.position(2), 2, 20, 0, 1e-4f);
  // One control point: a translation, z kept.
  refL.node(1)->groupsE.set(1u, false);
  // Only node 0 is left, which moves from (0, 0) to (10, 20). The source node (3, 3, 5) is
  // therefore shifted to (13, 23), without the turn or the doubling.
  outL.warpSimilarXY(srcL, refL, warpedL, ebs_Flags32(1u));
  spatialGraphExpectNear(outL.position(3), 13, 23, 5);
  // No control point: a copy.
  outL.warpSimilarXY(srcL, refL, warpedL, ebs_Flags32(4u));
  EXPECT_TRUE(outL == srcL);
  // Coinciding control points: reported, the identity plus the residuals;
  // a node on a control point lands on its warped position.
  egp_SpatialGraph sameL = spatialGraphOf({{1, 1, 0}, {1, 1, 0}, {1, 1, 0}});
  egp_SpatialGraph movedL = spatialGraphOf({{2, 3, 0}, {2, 3, 0}, {2, 3, 0}});
  TarselMessageSink sinkL;
  outL.warpSimilarXY(sameL, sameL, movedL);
  ASSERT_EQ(sinkL.texts().size(), 1u);
  EXPECT_EQ(sinkL.texts()[0], "egp_SpatialGraph::warpSimilar(): refGraph is degenerate");
  // The residual at each control point is (2, 3) - (1, 1) = (1, 2). The distance to the control
  // point is 0 here, so inverse square weights cannot be formed and the warped position has to be
  // taken directly.
  spatialGraphExpectNear(outL.position(0), 2, 3, 0);
  // In place.
  sameL.warpSimilarXY(sameL, sameL, movedL);
  spatialGraphExpectNear(sameL.position(2), 2, 3, 0);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { outL.warpSimilarXY(srcL, refL, movedL); }),
            "ert_Error egp_SpatialGraph::warpSimilarXY(): refGraph and warpedRefGraph have "
            "different topologies");
}

TEST(EgpSpatialGraphTest, ConvexHull) {
  egp_init();
  // The first point lies inside the square and must be dropped. (1, 0) and (0, 0) share the lowest
  // y; the hull starts at (0, 0) although (1, 0) comes earlier in the list.
  const egp_SpatialGraph squareL = spatialGraphOf({{0.5f, 0.5f, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}});
  const ets_FloatPolygon hullL = squareL.convexHull();
  ASSERT_EQ(hullL.sizeE, 4);
  const float expectedL[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int32 i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(hullL.dataE[i].xE, expectedL[i][0]) << i;
    EXPECT_FLOAT_EQ(hullL.dataE[i].yE, expectedL[i][1]) << i;
  }
  EXPECT_EQ(egp_SpatialGraph().convexHull().sizeE, 0);
  // The two nodes differ only in z, so they coincide in the plane and the hull shrinks to a single
  // point.
  const ets_FloatPolygon pointL = spatialGraphOf({{3, 4, 0}, {3, 4, 1}}).convexHull();
  ASSERT_EQ(pointL.sizeE, 1);
  EXPECT_FLOAT_EQ(pointL.dataE[0].xE, 3);
}

TEST(EgpSpatialGraphTest, Painting) {
  egp_init();
  egp_SpatialGraph graphL = spatialGraphOf({{0, 0, 0}, {10, 0, 0}, {10, 20, 0}, {0, 20, 0}},
                                           {{0, 1}, {1, 2}});
  graphL.node(0)->groupsE = ebs_Flags32(0x80000001u);
  graphL.node(1)->groupsE = ebs_Flags32(0x80000002u);
  // Bit 30 together with the top bit gives magenta. Bits 0 and 1 on the nodes before give red and
  // yellow, and node 3 keeps its default groups and is drawn green.
  graphL.node(2)->groupsE = ebs_Flags32(0xc0000000u);
  {
    egr_RecordingGraphics targetL;
    // Scales (19 - 1) / (10 - 1) and (39 - 1) / (20 - 1).
    graphL.paint(targetL, 100, 200, 19, 39);
    // Both scales are 2, so node (10, 20) lands at (100 + 20, 200 + 40). Lines are drawn before
    // dots so that the dots stay on top. Colours are set on the clone g1, while the drawing calls
    // go to g0.
    const std::vector<std::string> expectedL = {
        "g0 clone -> g1",         "g1 setColor 0 64 192",   "g0 drawLine 100 200 120 200",
        "g0 drawLine 120 200 120 240", "g1 setColor 255 0 0", "g0 drawDot 100 200 1",
        "g1 setColor 255 255 0",  "g0 drawDot 120 200 1",   "g1 setColor 255 0 255",
        "g0 drawDot 120 240 1",   "g1 setColor 0 255 0",    "g0 drawDot 100 240 1"};
    EXPECT_EQ(targetL.calls(), expectedL);
    // The cloned graphics object must be released by the time paint() returns.
    EXPECT_EQ(targetL.liveCopies(), 0);
  }
  {
    egr_RecordingGraphics targetL;
    // Wider than 64: radius 2.
    graphL.paint(targetL, 0, 0, 73, 77);
    // The scales are 72 / 9 = 8 and 76 / 19 = 4, which puts node (10, 0) at (80, 0) and node (10,
    // 20) at (80, 80).
    EXPECT_EQ(targetL.calls()[7], "g0 drawDot 80 0 2");
    EXPECT_EQ(targetL.calls()[9], "g0 drawDot 80 80 2");
  }
  {
    // Unscaled: sqrt(200 / 4) / 4 gives radius 1.
    egr_RecordingGraphics targetL;
    graphL.paint(targetL);
    EXPECT_EQ(targetL.calls()[2], "g0 drawLine 0 0 10 0");
    // The box of 10 by 20 shared by four nodes gives sqrt(50) / 4, about 1.77, which is cut to 1.
    EXPECT_EQ(targetL.calls()[5], "g0 drawDot 0 0 1");
  }
  {
    // A box narrower than 2 pixels: reported, nothing drawn.
    egr_RecordingGraphics targetL;
    TarselMessageSink sinkL;
    // The width of 1.5 is cut to 1 before it is tested, which is also the value in the message.
    // The clone is made before the test, so it appears in the recorded calls.
    spatialGraphOf({{0, 0, 0}, {1.5f, 30, 0}}).paint(targetL, 0, 0, 10, 10);
    ASSERT_EQ(sinkL.texts().size(), 1u);
    EXPECT_EQ(sinkL.texts()[0],
              "egp_SpatialGraph::paint( const egr_Graphics&, int32, int32, int32, bool ): width (1) "
              "or height (30) of bounding box illegal, unable to expand");
    EXPECT_EQ(targetL.calls(), (std::vector<std::string>{"g0 clone -> g1"}));
  }
  {
    egr_RecordingGraphics targetL;
    graphL.paintAxes(1, 2, targetL);
    // The mean position (5, 10) plus the offset (1, 2) gives the start (6, 12). The x and y axes
    // reach 32 further in their own direction; the z axis has no (x, y) part, so its line ends
    // where it starts.
    const std::vector<std::string> expectedL = {
        "g0 clone -> g1",         "g1 setColor 255 0 0",     "g0 drawLine 6 12 38 12",
        "g1 setColor 0 255 0",    "g0 drawLine 6 12 6 44",   "g1 setColor 0 255 255",
        "g0 drawLine 6 12 6 12"};
    EXPECT_EQ(targetL.calls(), expectedL);
  }
}

TEST(EgpSpatialGraphTest, DepthImport) {
  egp_init();
  eim_init();
  // Radius 1 visits row 2 between columns 1 and 3 and only the corners of
  // rows 1 and 3; radius 2 the rows 1 to 3 whole (counted again) and the
  // corners of rows 0 and 4.
  const eim_ByteImage ringL = eimTestBytes(5, 5, {0, 0, 0, 0, 0,
                                                  0, 0, 100, 8, 0,
                                                  0, 4, 0, 0, 0,
                                                  0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0});
  // Two non-zero pixels: once the square covers the image every further
  // radius adds both again.
  const eim_ByteImage sparseL = eimTestBytes(3, 3, {9, 3, 0, 0, 0, 0, 0, 0, 0});
  eim_ByteImage zerosL(40, 30);
  std::fill(zerosL.dataE, zerosL.dataE + zerosL.sizeE, uint8{0});
  // Expected values follow from the search order. In the sparse case with minimum 6, radius 1
  // finds only the 9, then each radius adds 9 + 3 again: 21 over 3 pixels, 33 over 5 and 45 over
  // 7, the first count to reach 6. With the largest int32 as minimum the mean approaches 12 / 2 =
  // 6.
  struct {
    const eim_Image* image;
    float x, y, factor;
    int32 minPixels;
    float z;
  } const casesL[] = {
      {&ringL, 2.9f, 1.2f, 1, 1, 100},             // (2, 1) itself
      {&ringL, 2, 2, 0.5f, 1, 0.5f * 6},          // 4 and the corner 8
      {&ringL, 2, 2, 1, 2, 6},                    // enough at radius 1
      {&ringL, 2, 2, 1, 3, 124.0f / 5},           // radius 2: 4 + 8 + 100 + 4 + 8
      {&ringL, -0.7f, 1.9f, 1, 1, 4},             // truncated toward zero: (0, 1)
      {&ringL, -1.5f, 2, 1, 1, 0},                // outside: radius 0 misses
      {&sparseL, 1, 1, 1, 1, 9},                  // the corner (0, 0)
      {&sparseL, 1, 1, 1, 6, 45.0f / 7},          // 9, then 12 per radius
      {&sparseL, 1, 1, 1, 2147483647, 6},       // ends at once, mean near 6
      {&zerosL, 20, 15, 1, 5, 0},                 // all zero: ends, z = 0
  };
  for (const auto& caseL : casesL) {
    // The starting z of 7 differs from the expected results, so a node that was not written cannot
    // pass, not even where 0 is expected.
    egp_SpatialGraph graphL = spatialGraphOf({{caseL.x, caseL.y, 7}});
    graphL.import(*caseL.image, caseL.factor, caseL.minPixels);
    spatialGraphExpectNear(graphL.position(0), caseL.x, caseL.y, caseL.z, 1e-4f);
  }

  // Float images by their values, several nodes at once.
  eim_FloatImage floatL(2, 1);
  floatL.row(0)[0] = -1.5f;
  floatL.row(0)[1] = 0;
  egp_SpatialGraph graphL = spatialGraphOf({{0, 0, 1}, {1, 0, 1}, {5, 5, 1}});
  // The negative pixel counts because the test is for non-zero, not positive. Node 0 gets 2 * -1.5
  // = -3; node 1 sits on a zero and finds the same pixel at radius 1; node 2 lies outside the
  // image and gets 0.
  graphL.import(floatL, 2, 1);
  spatialGraphExpectNear(graphL.position(0), 0, 0, -3);
  spatialGraphExpectNear(graphL.position(1), 1, 0, -3);
  spatialGraphExpectNear(graphL.position(2), 5, 5, 0);

  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { graphL.import(ringL, 1, 0); }),
            "ert_RangeError egp_SpatialGraph::import( const eim_Image&, float, int32 ): "
            "minAveragePixelsA < 1");
  const eim_RGBByteImage rgbL(2, 2);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { graphL.import(rgbL, 1, 1); }),
            "ert_Error egp_SpatialGraph::import( const eim_Image&, float, int32 ): unhandled "
            "image type: RGBByteImage");
  // Both refused imports leave the earlier depth in place, so the argument and the image type are
  // checked before a node is changed.
  spatialGraphExpectNear(graphL.position(0), 0, 0, -3);
}

}  // namespace
