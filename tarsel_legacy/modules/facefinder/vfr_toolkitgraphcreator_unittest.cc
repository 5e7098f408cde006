/*
 * Runs the creator on a small carrier with five known nodes and looks at the toolkit graph and
 * bounding box it leaves behind. The cases cover the choice and order of nodes, the reuse of a
 * graph already in the carrier, the fitting of a template, and the stored form including its
 * oldest version. Each run hands the carrier in with in() and takes the result from out(), also
 * after an error.
 */
#include "tarsel_legacy/modules/facefinder/vfr_toolkitgraphcreator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

// Five nodes with ids 10 … 14 at x = 0, 10, …, 40; node 12 lacks group
// bit 1.
epi_CommonDCR graphCreatorCarrier() {
  // Each row is id, x, y, z; y rises from 5 to 9, which the bounding box checks use.
  egp_SpatialGraph graphL =
      vdeTestGraph({{10, 0, 5, 0}, {11, 10, 6, 0}, {12, 20, 7, 0}, {13, 30, 8, 0}, {14, 40, 9, 0}});
  for (int32 i = 0; i < graphL.size(); ++i) graphL.spatialNode(i).groupsE = i == 2 ? 0x1u : 0x3u;
  epi_CommonDCR dcrL;
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, graphL);
  dcrL.approved(true);
  return dcrL;
}

// Lists the ids in node order, so comparing two lists also compares the order.
std::vector<int32> graphCreatorIds(const egp_SpatialGraph& graphA) {
  std::vector<int32> idsL;
  for (int32 i = 0; i < graphA.size(); ++i) idsL.push_back(graphA.spatialNode(i).idE);
  return idsL;
}

}  // namespace

TEST(VfrToolkitGraphCreatorTest, ExtractsRequestedNodesInRequestOrder) {
  struct Case {
    std::vector<int32> request;
    uint32 mask;
    int32 maxNodes;
    std::vector<int32> ids;
    const char* error;  // part of the message, or null
  };
  // With 14 named twice the node is copied once, and 10, the first node left, fills the second
  // place. Mask 0x2 hides node 12, whose groups are 0x1, so the id counts as not found although
  // the node exists. Node 13 passes the same mask, and the fillers 10 and 11 follow it.
  const Case casesL[] = {
      {{}, 0, 3, {10, 11, 12}, nullptr},
      {{13, 10}, 0, 3, {13, 10, 11}, nullptr},
      // Orders that swapping entries would garble: 12, 10, 11 and a
      // repeated id.
      {{12, 10, 11}, 0, 5, {12, 10, 11, 13, 14}, nullptr},
      {{14, 14}, 0, 2, {14, 10}, nullptr},
      {{10, 11, 13, 14}, 0, 3, {10, 11, 13}, "extracted 3 of 4 requested nodes"},
      {{12}, 0x2, 3, {}, "id '12' not found in graph"},
      {{13}, 0x2, 3, {13, 10, 11}, nullptr},
      {{99}, 0, 3, {}, "id '99' not found in graph"},
      // A negative maximum copies nothing and reports that count as it is.
      {{}, 0, -1, {}, "extracted -1 of 0 requested nodes"},
  };
  for (const Case& c : casesL) {
    vfr_ToolkitGraphCreator creatorL;
    for (int32 idL : c.request) {
      // The ids set in earlier rounds have to survive each growth of the array.
      creatorL.idArrE.size(creatorL.idArrE.size() + 1, true);
      creatorL.idArrE[creatorL.idArrE.size() - 1] = idL;
    }
    creatorL.groupMaskE = c.mask;
    creatorL.maxNodesE = c.maxNodes;
    epi_CommonDCR dcrL = graphCreatorCarrier();
    const std::string errorL = tarselThrownText<ert_Error>([&] { creatorL.in(dcrL); });
    if (c.error != nullptr) {
      EXPECT_NE(errorL.find(c.error), std::string::npos) << errorL;
      EXPECT_NE(errorL.find("void vfr_ToolkitGraphCreator::inProcess() const: "), std::string::npos);
    } else {
      // This is the text the helper returns when the call throws nothing.
      EXPECT_EQ("(nothing thrown)", errorL);
    }
    // The result is examined for failing cases too, since the bounding box is written before nodes
    // are looked up.
    const epi_CommonDCR outL = creatorL.out();
    const auto& boxL = static_cast<const ets_FloatRect&>(outL.get(epi_TOOLKIT_BOUNDING_BOX));
    EXPECT_FLOAT_EQ(40.0f, boxL.xMax());
    EXPECT_FLOAT_EQ(5.0f, boxL.vecMinE.yE);
    // An empty list means the graph is not examined. The case that extracts 3 of 4 does list ids:
    // its three nodes remain despite the error.
    if (!c.ids.empty()) {
      EXPECT_EQ(c.ids, graphCreatorIds(outL.spatialGraph(epi_TOOLKIT_GRAPH)));
    }
    EXPECT_TRUE(outL.approved() || c.error != nullptr);
  }
}

TEST(VfrToolkitGraphCreatorTest, ExtractionRefillsTheCarriersToolkitGraph) {
  // The toolkit graph a finder wrote keeps its principal matrix; only its
  // nodes are replaced.
  epi_CommonDCR dcrL = graphCreatorCarrier();
  egp_SpatialGraph finderL = vdeTestGraph({{1, 0, 0, 0}, {2, 5, 5, 0}});
  // A quarter turn about z, chosen to differ from the identity so that a reset matrix would show.
  finderL.principalMatE = ets_Float3DMat(0, -1, 0, 1, 0, 0, 0, 0, 1);
  dcrL.set(epi_TOOLKIT_GRAPH, finderL);
  vfr_ToolkitGraphCreator creatorL;
  creatorL.in(dcrL);
  const egp_SpatialGraph& outL = creatorL.out().spatialGraph(epi_TOOLKIT_GRAPH);
  // With nothing requested and the default maximum of 3, the first three main nodes replace the
  // finder's nodes 1 and 2.
  EXPECT_EQ((std::vector<int32>{10, 11, 12}), graphCreatorIds(outL));
  EXPECT_FLOAT_EQ(-1.0f, outL.principalMatE.a12E);
  EXPECT_FLOAT_EQ(1.0f, outL.principalMatE.a21E);
  EXPECT_FLOAT_EQ(0.0f, outL.principalMatE.a11E);
}

TEST(VfrToolkitGraphCreatorTest, TemplateIsFittedAndExtractionFieldsIgnored) {
  vfr_ToolkitGraphCreator creatorL;
  creatorL.idArrE.size(1);
  creatorL.idArrE[0] = 99;  // would fail without the template
  creatorL.maxNodesE = 1;
  // The template at half the size, with one extra node 20 between 10 and 14.
  creatorL.outGraphE.assign(
      vdeTestGraph({{10, 0, 2.5f, 1}, {12, 10, 3.5f, 1}, {14, 20, 4.5f, 1}, {20, 5, 3, 1}}));
  epi_CommonDCR dcrL = graphCreatorCarrier();
  creatorL.in(dcrL);
  const egp_SpatialGraph& outL = creatorL.out().spatialGraph(epi_TOOLKIT_GRAPH);
  // All four template nodes arrive although maxNodesE is 1.
  ASSERT_EQ(4, outL.size());
  // The common nodes lie at exactly twice the template's coordinates, so node 14 goes from x = 20
  // to 40. The extra node 20 has no partner and is carried along by the map, from x = 5 to about
  // 10. Its z of 1 becomes 0.
  EXPECT_NEAR(40.0f, outL.position(2).xE, 1e-3f);
  EXPECT_NEAR(10.0f, outL.position(3).xE, 0.5f);
  EXPECT_FLOAT_EQ(0.0f, outL.position(3).zE);

  vfr_ToolkitGraphCreator emptyL;
  epi_CommonDCR noGraphL;
  noGraphL.approved(true);
  // The message names the module ahead of the error text, so the error has passed through the
  // module's in() call.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.in(noGraphL); })
                .find("In module 'vfr_ToolkitGraphCreator':\n-> ert_Error void "
                      "vfr_ToolkitGraphCreator::inProcess() const: epi_MAIN_SPATIAL_GRAPH missing"),
            std::string::npos);
}

TEST(VfrToolkitGraphCreatorTest, StoredFormRoundTripsAndReadsOldVersions) {
  vfr_ToolkitGraphCreator creatorL;
  creatorL.idArrE.size(2);
  creatorL.idArrE[0] = 3;
  creatorL.idArrE[1] = 1;
  creatorL.groupMaskE = 0x8u;
  creatorL.maxNodesE = 2;
  evcTestRoundTrip(creatorL);
  creatorL.outGraphE.assign(vdeTestGraph({{1, 1, 2, 3}}));
  evcTestRoundTrip(creatorL);
  const std::string textL = tarselObjectBytes(creatorL, esm_IO_ASCII);
  EXPECT_NE(textL.find("vfr_ToolkitGraphCreator version = 1.02"), std::string::npos);
  // 1.00: no max nodes, no template.
  std::string oldL = textL.substr(0, textL.find("1.02")) + "1.00\n";
  const size_t idL = textL.find("id arr =");
  // Keeps the id and mask fields and stops before the first field that 1.00 does not have.
  oldL += textL.substr(idL, textL.find("max nodes =") - idL);
  vfr_ToolkitGraphCreator readL;
  tarselReadValue(readL, oldL, esm_IO_ASCII);
  // The creator that wrote the text had a maximum of 2, so 3 can only be the default.
  EXPECT_EQ(3, readL.maxNodesE);
  EXPECT_EQ(2, readL.idArrE.size());
  EXPECT_EQ(0x8u, readL.groupMaskE.value());
}
