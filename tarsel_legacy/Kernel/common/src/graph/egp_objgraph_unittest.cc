/*
 * Tests object graphs together with the similarity, alignment, search and factory functions of the
 * graph library. Small graphs are built by two helpers, one giving each node an integer object and
 * one placing chosen ids at chosen positions. Assignments are told apart by changing a source
 * object afterwards or by comparing node addresses. Stored forms are written, read back and then
 * altered to provoke errors. Each test calls egp_init() first, since nodes and graphs are created
 * through class records.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_objgraph.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_recordinggraphics.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphmerger.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialmap.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_startup.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_stdgraphmetric.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The node must hold an ebs_IntObj; the reference is followed and cast without a check.
int32 objGraphValue(const egp_ObjGraph& graphA, int32 indexA) {
  return static_cast<const ebs_IntObj&>(*graphA.objNode(indexA).objectRefE.ptrE).valueE;
}

// Each value goes into the generic object before addNode, which hands it to the new node. Ids
// count from 0 and positions are (id, 1, 0). The generic object keeps the last value, so {5, 6}
// leaves it at 6.
egp_ObjGraph objGraphOf(std::initializer_list<int32> valuesA) {
  egp_ObjGraph graphL;
  int32 idL = 0;
  for (int32 valueL : valuesA) {
    graphL.genericObjectE.assign(ebs_IntObj(valueL));
    egp_ObjNode& nodeL = static_cast<egp_ObjNode&>(*graphL.addNode());
    nodeL.idE = idL;
    nodeL.positionE = ets_Float3DVec(static_cast<float>(idL), 1, 0);
    ++idL;
  }
  return graphL;
}

TEST(EgpObjGraphTest, GenericObjectsAndAssignments) {
  egp_init();
  egp_ObjGraph graphL = objGraphOf({5, 6});
  EXPECT_EQ(objGraphValue(graphL, 0), 5);
  EXPECT_EQ(objGraphValue(graphL, 1), 6);
  // The new first node receives the generic object, which still holds 6 from the last value of the
  // list, so index 0 changes from 5 to 6.
  graphL.insertNode(0);
  EXPECT_EQ(objGraphValue(graphL, 0), 6);
  // Unlike addNode and insertNode, createNodes leaves the references empty, which also lets the
  // collectivate call below meet a node without an object.
  graphL.createNodes(1);
  EXPECT_TRUE(graphL.objNode(0).objectRefE.empty());
  graphL.collectivate();

  egp_ObjGraph sourceL = objGraphOf({1, 2, 3});
  sourceL.addEdge(0, 1);
  sourceL.objTagE = "obj";
  // Another topology: copied, the references assigned.
  egp_ObjGraph shallowL;
  // The cast selects the virtual assignment from ebs_Object, which finds the class at run time,
  // instead of the typed one.
  shallowL = static_cast<const ebs_Object&>(sourceL);
  EXPECT_TRUE(shallowL == sourceL);
  EXPECT_EQ(objGraphValue(shallowL, 2), 3);
  // Deep copy: new objects of the same value.
  egp_ObjGraph deepL;
  deepL.copy(sourceL);
  EXPECT_TRUE(deepL == sourceL);
  EXPECT_NE(deepL.objNode(1).objectRefE.ptrE.get(), sourceL.objNode(1).objectRefE.ptrE.get());
  // Changing the source's object from 2 to 20 must not reach the deep copy, which still shows 2
  // and so no longer equals the source.
  static_cast<ebs_IntObj&>(*sourceL.objNode(1).objectRefE.ptrE).valueE = 20;
  EXPECT_EQ(objGraphValue(deepL, 1), 2);
  EXPECT_FALSE(deepL == sourceL);
  // Equal topology: the target keeps its nodes and edges and takes tags,
  // positions and objects.
  const egp_NodePtr keptL = deepL.node(0);
  // Both graphs have three nodes and the edge 0 to 1, so the assignment updates in place: node 0
  // keeps its address while the object of node 1 goes from 2 to 20.
  deepL = sourceL;
  EXPECT_EQ(deepL.node(0).get(), keptL.get());
  EXPECT_EQ(objGraphValue(deepL, 1), 20);
  EXPECT_STREQ(deepL.objTagE.cStr(), "obj");

  // A plain spatial graph of equal topology leaves the objects.
  egp_SpatialGraph spatialL = sourceL;
  spatialL.position(2) = ets_Float3DVec(9, 9, 9);
  // Through the virtual assignment only the spatial part arrives: node 2 moves to x = 9 but keeps
  // its object 3.
  deepL = static_cast<const ebs_Object&>(spatialL);
  EXPECT_EQ(objGraphValue(deepL, 2), 3);
  EXPECT_FLOAT_EQ(deepL.position(2).xE, 9);
  EXPECT_TRUE(sameObject(spatialL, deepL));

  // The deep copy has no spatial fallback, so a source that assignment accepts is refused here.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { deepL.copy(spatialL); }),
            "ert_Error ebs_Object& egp_ObjGraph::copy( const ebs_Object& objectA ): cannot "
            "convert class 'egp_SpatialGraph&' into 'egp_ObjGraph&'");
  egr_RecordingGraphics targetL;
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>(
                [&] { deepL.paint(targetL, 0, 0, 10, 10); }),
            "ert_NotImplementedError egp_ObjGraph::paint( const egr_Graphics&, int32, int32, "
            "int32, int32 ): not implemented");
  // The form without width and height comes from the spatial graph through the using declaration;
  // without that, the override would hide it.
  deepL.paint(targetL, 0, 0);
  EXPECT_EQ(targetL.calls().size(), 9u);
}

TEST(EgpObjGraphTest, StoredForms) {
  egp_init();
  egp_ObjGraph graphL = objGraphOf({7});
  // Emptying node 0 while the generic object still holds 7 gives the stored form one node without
  // an object and, after addNode, one with.
  graphL.objNode(0).objectRefE.clear();
  graphL.addNode();
  graphL.addEdge(0, 1);
  graphL.objTagE = "o";
  const std::string textL = tarselValueBytes(graphL, esm_IO_ASCII);
  // A find result of 0 means that the text begins with this header, including the empty raw and
  // spatial tags.
  EXPECT_EQ(textL.find("egp_ObjGraph 1.01 raw tag = \nspatial tag = \nobj tag = o\nprincipal "
                       "matrix = ets_Float3DMat"),
            0u);
  EXPECT_NE(textL.find("number of nodes = 2\n\nnode index 0: egp_ObjNode id = 0\n"),
            std::string::npos);
  EXPECT_NE(textL.find("edge index 0: connection 0, 1\ngeneric object ref = ebs_ObjectRef to "
                       "ebs_IntObj"),
            std::string::npos)
      << textL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const egp_ObjGraph readL = tarselValueRead<egp_ObjGraph>(tarselValueBytes(graphL, typeL), typeL);
    EXPECT_TRUE(readL == graphL) << typeL;
    EXPECT_TRUE(readL.genericObjectE == graphL.genericObjectE);
    // The edge has to point at the node of the graph that was read, not merely at an equal one.
    EXPECT_EQ(readL.edge(0)->node2E.get(), readL.node(1).get());
  }
  // Version 1.00 has no generic object: it stays.
  std::string oldL = textL.substr(0, textL.find("generic object ref"));
  oldL.replace(oldL.find("1.01"), 4, "1.00");
  egp_ObjGraph targetL = objGraphOf({4});
  tarselReadValue(targetL, oldL, esm_IO_ASCII);
  EXPECT_EQ(targetL.size(), 2);
  // The two stored nodes replace the old one, but the generic object 4 survives since the stream
  // brings none.
  EXPECT_EQ(static_cast<const ebs_IntObj&>(*targetL.genericObjectE.ptrE).valueE, 4);
  // Bad index labels, edges, versions.
  const auto replacedL = [&](const char* fromA, const char* toA) {
    // Only the first occurrence is replaced, which for "1.01" is the version in the header. The
    // searched text has to exist, or replace throws.
    std::string bytesL = textL;
    bytesL.replace(bytesL.find(fromA), std::string(fromA).size(), toA);
    return bytesL;
  };
  // Each entry damages one place of the valid text. The graph has two nodes, so 9 lies outside [0,
  // 2), and 1.02 is just above the version that the class writes.
  const struct {
    std::string bytes;
    const char* error;
  } badL[] = {
      {replacedL("node index 1", "node index 2"),
       "egp_ObjGraph::read( esm_InStream& inA ): wrong node index '2' read; '1' expected"},
      {replacedL("edge index 0", "edge index 3"),
       "egp_ObjGraph::read( esm_InStream& inA ): wrong edge index '3' read; '0' expected"},
      {replacedL("connection 0, 1", "connection 0, 9"),
       "egp_ObjGraph::read( esm_InStream& inA ): edge index 9 out of range [0, 2)"},
      {replacedL("1.01", "1.02"), "higher version number '1.02'"},
  };
  for (const auto& c : badL) {
    egp_ObjGraph badGraphL;
    const std::string errorL =
        tarselThrownText<ert_Error>([&] { tarselReadValue(badGraphL, c.bytes, esm_IO_ASCII); });
    EXPECT_NE(errorL.find(c.error), std::string::npos) << errorL;
  }
}

// A graph of the ids at the positions.
egp_SpatialGraph objGraphLayout(std::initializer_list<std::pair<int32, ets_Float2DVec>> nodesA) {
  // Ids may repeat or be -1, as the similarity cases need; the nodes keep the order of the list.
  egp_SpatialGraph graphL;
  for (const auto& nodeL : nodesA) {
    egp_SpatialNode& newL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    newL.idE = nodeL.first;
    newL.positionE = ets_Float3DVec(nodeL.second);
  }
  return graphL;
}

TEST(EgpGraphAltTest, MapsAndSimilarity) {
  egp_init();
  // Ids 1 to 4 form a square of side 2 around (1, 1), so each lies sqrt(2) from the centre. The
  // node with id -1 is far away and would upset the result if it were counted.
  const egp_SpatialGraph graphL =
      objGraphLayout({{1, {0, 0}}, {2, {2, 0}}, {3, {2, 2}}, {4, {0, 2}}, {-1, {50, 50}}});
  // Radius sqrt(2); the ids in another order, one missing, -1 not matched.
  const egp_SpatialGraph shiftedL = objGraphLayout(
      {{-1, {0, 0}}, {4, {1, 3}}, {3, {3, 3}}, {2, {3, 1}}, {1, {1, 1}}, {9, {7, 7}}});
  EXPECT_FLOAT_EQ(egp_spatialSim(graphL, graphL), 1);
  // Each of the ids 1 to 4 is shifted by (1, 1), a distance of sqrt(2) that equals the radius; the
  // expected similarity is 0.5.
  EXPECT_FLOAT_EQ(egp_spatialSim(graphL, shiftedL), 0.5f);
  EXPECT_FLOAT_EQ(egp_spatialSim(graphL, objGraphLayout({{7, {0, 0}}, {8, {1, 1}}})), 0);
  // Even identical graphs give 0 when their only ids are -1, because no node then corresponds to
  // another.
  EXPECT_FLOAT_EQ(egp_spatialSim(objGraphLayout({{-1, {0, 0}}, {-1, {5, 5}}}),
                                 objGraphLayout({{-1, {0, 0}}, {-1, {5, 5}}})),
                  0);
  // Both ids correspond but lie on one point, so the radius is zero; the result must be 0 and not
  // 1.
  EXPECT_FLOAT_EQ(egp_spatialSim(objGraphLayout({{1, {3, 3}}, {2, {3, 3}}}),
                                 objGraphLayout({{1, {3, 3}}, {2, {3, 3}}})),
                  0);
  // Nodes in no group carry no id: neither the first id 1 of the second
  // graph nor the 9 of the first one correspond.
  egp_SpatialGraph hiddenL = objGraphLayout(
      {{1, {50, 50}}, {1, {0, 0}}, {2, {2, 0}}, {3, {2, 2}}, {4, {0, 2}}, {9, {0, 0}}});
  hiddenL.node(0)->groupsE = ebs_Flags32(0);
  egp_SpatialGraph withNineL = objGraphLayout(
      {{1, {0, 0}}, {2, {2, 0}}, {3, {2, 2}}, {4, {0, 2}}, {9, {40, 40}}});
  withNineL.node(4)->groupsE = ebs_Flags32(0);
  // With the hidden nodes left out, ids 1 to 4 lie at the same points in both graphs, hence
  // exactly 1. Had the hidden id 1 at (50, 50) been used, the match would be far off.
  EXPECT_FLOAT_EQ(egp_spatialSim(withNineL, hiddenL), 1);

  // Ids 1 to 3 are those of graphL moved by (3, 4), for example (2, 2) to (5, 6), so a pure
  // translation must recover that vector.
  const egp_SpatialGraph movedL = objGraphLayout({{1, {3, 4}}, {2, {5, 4}}, {3, {5, 6}}});
  const ets_Float2DAlt altL = egp_float2DAlt(graphL, movedL, ets_TRANS);
  EXPECT_NEAR(altL.vecE.xE, 3, 1e-5);
  EXPECT_NEAR(altL.vecE.yE, 4, 1e-5);
  const ets_Float3DAlt alt3L = egp_float3DAlt(graphL, movedL, ets_TRANS);
  EXPECT_NEAR(alt3L.vecE.yE, 4, 1e-5);
  const ege_RBFMap2D rbfL = egp_rbfMap2D(graphL, shiftedL, ets_TRANS, ege_RBFType(1));
  EXPECT_TRUE(rbfL.initialized());
  // Only ids 1 to 4 occur in both graphs, so the map is built from four point pairs.
  EXPECT_EQ(rbfL.srcCluster().size(), 4);
  // The point (2, 2) is node 3 of graphL, and its partner in shiftedL is at (3, 3).
  const ets_Float2DVec atL = rbfL.map(ets_Float2DVec(2, 2));
  EXPECT_NEAR(atL.xE, 3, 1e-4);

  // The metric.
  egp_StdGraphMetric metricL;
  EXPECT_FLOAT_EQ(metricL.sim(graphL, shiftedL), 0.5f);
  EXPECT_FLOAT_EQ(metricL.evaluate(graphL, shiftedL), 0.5f);
  // The metric takes any egp_Graph by type, so the class is checked at run time; one raw graph is
  // enough to be refused.
  const egp_RawGraph rawL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { metricL.sim(rawL, graphL); }),
            "ert_Error float egp_StdGraphMetric::sim( const egp_Graph& graph1A, const egp_Graph& "
            "graph2A ) const:\nboth graphs must be egp_SpatialGraph");
  egp_StdGraphMetric otherL;
  EXPECT_TRUE(metricL == otherL);
  static_cast<ebs_Object&>(otherL) = metricL;
  EXPECT_EQ(tarselValueBytes(metricL, esm_IO_ASCII), "egp_StdGraphMetric 1.00\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    EXPECT_TRUE(tarselValueRead<egp_StdGraphMetric>(tarselValueBytes(metricL, typeL), typeL) ==
                metricL);
  }
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselValueRead<egp_StdGraphMetric>("egp_StdGraphMetric 1.01\n", esm_IO_ASCII);
            }).find("newer than version number '100'"),
            std::string::npos);

  // The spatial map's and merger's bases.
  struct objGraphMap : egp_SpatialMap {
    using egp_SpatialMap::map;
  } mapL;
  egp_SpatialGraph outL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { mapL.map(static_cast<const egp_Graph&>(rawL), outL); }),
            "ert_Error void egp_SpatialMap::map( const egp_Graph& inGraphA, egp_SpatialGraph& "
            "outGraphA ) const:\nMapping egp_RawGraph -> egp_SpatialGraph not implemented in "
            "egp_SpatialMap");
  // A spatial graph passed as egp_Graph is sent on to the typed overload, whose base version
  // throws; the error text names that overload, unlike the raw graph's above.
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { mapL.map(static_cast<const egp_Graph&>(graphL), outL); }),
            "ert_Error void egp_SpatialMap::map( const egp_SpatialGraph& inGraphA, "
            "egp_SpatialGraph& outGraphA ) const:\nFunction is not implemented in egp_SpatialMap");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(metricL) = mapL; })
                .find("ebs_Object& egp_StdGraphMetric::operator=( const ebs_Object& objectA ) : "
                      "cannot convert class 'egp_SpatialMap&' into 'egp_StdGraphMetric&'"),
            std::string::npos);
  struct objGraphUnion : egp_GraphMerger {
    using egp_GraphMerger::merge;
    void merge(const egp_SpatialGraph& aA, const egp_SpatialGraph&, egp_SpatialGraph& outA) override {
      outA = aA;
    }
  } mergerL;
  // The form with two arguments returns the result of the override, here a plain copy of the first
  // graph with its 5 nodes. The using declaration keeps that form visible beside the override.
  EXPECT_EQ(mergerL.merge(graphL, shiftedL).size(), 5);
  EXPECT_TRUE(mergerL == objGraphUnion());
}

TEST(EgpGraphAltTest, BestSimilarGraph) {
  egp_init();
  const egp_SpatialGraph graphL = objGraphLayout({{1, {1, 1}}, {2, {3, 1}}, {3, {3, 3}}});
  const egp_SpatialGraph nearL = objGraphLayout({{1, {1, 1}}, {2, {3, 1}}, {3, {3, 4}}});
  const egp_SpatialGraph farL = objGraphLayout({{1, {9, 9}}, {2, {3, 1}}, {3, {0, 3}}});
  // Each list element an object set whose item 2 is the annotated graph;
  // nullptr stands for an element without one.
  auto listOf = [](std::initializer_list<const egp_SpatialGraph*> graphsA) {
    ebs_ObjectList listL;
    for (const egp_SpatialGraph* graphA : graphsA) {
      ebs_ObjectSet objectL;
      if (graphA != nullptr) objectL.set(2, *graphA);
      listL.append(objectL);
    }
    return listL;
  };
  const float nearSimL = egp_spatialSim(graphL, nearL);
  // These two checks secure the order same, near, far on which the expected indices below rest.
  // nearL moves only node 3, by 1, while farL moves nodes 1 and 3 much further.
  ASSERT_GT(egp_spatialSim(graphL, graphL), nearSimL);
  ASSERT_GT(nearSimL, egp_spatialSim(graphL, farL));
  // The index is the position in the list, or -1 when nothing qualifies. Equal similarities at 0
  // and 2 give 2, and a threshold equal to the similarity is met, while one 0.01 higher is not.
  const struct {
    const char* name;
    ebs_ObjectList list;
    float threshold;
    int32 index;
  } casesL[] = {
      {"empty list", listOf({}), 0.0f, -1},
      {"highest wins", listOf({&farL, &graphL, &nearL}), 0.0f, 1},
      {"the later of equals", listOf({&nearL, &farL, &nearL}), 0.0f, 2},
      {"none reaches the threshold", listOf({&farL, &nearL}), nearSimL + 0.01f, -1},
      {"the threshold itself counts", listOf({&farL, &nearL}), nearSimL, 1},
      {"an element without a graph", listOf({nullptr, &nearL}), 0.0f, 1},
  };
  for (const auto& caseL : casesL) {
    EXPECT_EQ(egp_bestSimilarGraph(graphL, caseL.list, caseL.threshold), caseL.index) << caseL.name;
  }
}

TEST(EgpStartupTest, Factory) {
  egp_init();
  // A second call must do no harm, since every test here makes its own.
  egp_init();
  const struct {
    uint32 id;
    const char* name;
  } madeL[] = {{0x7007, "egp_ObjGraph"},     {0x7008, "egp_ObjNode"},
               {0x700c, "egp_RawGraph"},     {0x700d, "egp_RawNode"},
               {0x700e, "egp_SpatialGraph"}, {0x700f, "egp_SpatialNode"},
               {0x7015, "egp_StdGraphMetric"}};
  for (const auto& c : madeL) {
    ebs_ObjectPtr ptrL;
    // egp_create returns a bare pointer; adoptNew makes ptrL its owner, so the object is released
    // at the end of each pass.
    ptrL.adoptNew(egp_create(c.id));
    ASSERT_TRUE(ptrL) << c.name;
    EXPECT_STREQ(ptrL->classId().nameE, c.name);
  }
  ebs_ObjectPtr graphL;
  graphL.adoptNew(egp_create(0x700e));
  // A spatial graph from the factory starts with the identity matrix as its principal matrix.
  EXPECT_TRUE(static_cast<const egp_SpatialGraph&>(*graphL).principalMatE ==
              ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1));
  ebs_ObjectPtr nodeL;
  nodeL.adoptNew(egp_create(0x700d));
  // A fresh raw node has just the highest group bit set, so it belongs to a group, unlike the
  // nodes hidden with ebs_Flags32(0) above.
  EXPECT_EQ(static_cast<const egp_RawNode&>(*nodeL).groupsE.value(), 0x80000000u);
  // The first three classes are known but cannot be created, while 0x7017 has no registration; its
  // message shows the number in decimal, 28695.
  const struct {
    uint32 id;
    const char* text;
  } refusedL[] = {
      {0x7003, "creation of class 'egp_Edge' is disabled or not implemented"},
      {0x7004, "creation of class 'egp_Graph' is disabled or not implemented"},
      {0x7016, "creation of class 'egp_GraphMerger' is disabled or not implemented"},
      {0x7017, "cannot create class of type number '28695' class is not registred"},
  };
  for (const auto& c : refusedL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { egp_create(c.id); }),
              std::string("ert_Error ebs_Object* egp_create( uint32 classIdA ): ") + c.text);
  }
}

}  // namespace
