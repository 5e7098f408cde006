/*
 * Checks the crop and resize converter on a synthetic carrier whose regions can be worked out by
 * hand. Some tests call region directly on a carrier placed in dcrE; others run the whole module
 * and look at the image, region, information and graph it leaves behind. Tables of cases cover the
 * choice of the source, the fallback order and the refused setups. The last test writes the
 * fields, reads them back and cuts the text down to an older version.
 */
#include "tarsel_legacy/modules/processing/epi_crprszcnv.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrectobj.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_objgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {

// A 200 × 160 gradient image with its information box and, on request, a
// graph (nodes (50, 30) and (110, 90), z 4).
epi_CommonDCR crpRszCarrier(const ets_FloatRect& boxA, bool graphA) {
  epi_CommonDCR dcrL;
  eim_ByteImage imageL;
  imageL.size(200, 160);
  for (int32 y = 0; y < 160; ++y) {
    // The values change along both axes, so a shifted cut shows. The cast wraps the largest sum,
    // 199 + 79 = 278, to 22.
    for (int32 x = 0; x < 200; ++x) imageL.dataE[y * 200 + x] = static_cast<uint8>(x + y / 2);
  }
  dcrL.set(epi_MAIN_BYTE_IMAGE, imageL);
  eim_ImageInfo infoL;
  infoL.boundingBoxE = boxA;
  dcrL.set(epi_MAIN_IMAGE_INFO, infoL);
  if (graphA) {
    egp_SpatialGraph graphL;
    vde_appendNode(graphL, 0, ets_Float3DVec(50, 30, 4));
    vde_appendNode(graphL, 1, ets_Float3DVec(110, 90, 4));
    dcrL.set(epi_MAIN_SPATIAL_GRAPH, graphL);
  }
  return dcrL;
}

// The tolerance absorbs float rounding, for instance from dividing by 0.7.
void crpRszExpectRect(const ets_FloatRect& gotA, float x1A, float y1A, float x2A, float y2A) {
  EXPECT_NEAR(gotA.xMin(), x1A, 1e-3f);
  EXPECT_NEAR(gotA.yMin(), y1A, 1e-3f);
  EXPECT_NEAR(gotA.xMax(), x2A, 1e-3f);
  EXPECT_NEAR(gotA.yMax(), y2A, 1e-3f);
}

}  // namespace

// Follows one box through all steps: 70 / 0.7 = 100 and 40 / 0.7 = 57.14, then the height grows to
// 100 around y = 60. That gives (45, 10)-(145, 110), and 128 / 100 yields the factor 1.28 for the
// items.
TEST(EpiCrpRszCnvTest, DefaultsCutTheEnlargedSquareBoxAndMapTheItems) {
  epi_CrpRszCnv cnvL;
  // 70 × 40 box centred at (95, 60): enlarged to 100 × 57.14, then square.
  epi_CommonDCR dcrL = crpRszCarrier(ets_FloatRect(60, 40, 130, 80), true);
  epi_runModule(cnvL, dcrL);
  // The stored region is in input pixels, unlike the information and the graph.
  const ets_FloatRect roiL = static_cast<const ets_FloatRectObj&>(dcrL.get(epi_MAIN_ROI)).rectE;
  crpRszExpectRect(roiL, 45, 10, 145, 110);
  const eim_Image& outL = dcrL.image(epi_MAIN_BYTE_IMAGE);
  EXPECT_EQ(outL.width(), 128);
  EXPECT_EQ(outL.height(), 128);
  // Box and graph in output pixels: (x − 45) · 1.28, (y − 10) · 1.28.
  crpRszExpectRect(dcrL.imageInfo(epi_MAIN_IMAGE_INFO).boundingBoxE, 19.2f, 38.4f, 108.8f, 89.6f);
  const egp_SpatialGraph& graphL = dcrL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // Node 0: (50 - 45) · 1.28 = 6.4. Node 1: (90 - 10) · 1.28 = 102.4. The depth has no offset and
  // is only scaled, 4 · 1.28 = 5.12.
  EXPECT_NEAR(graphL.position(0).xE, 6.4f, 1e-3f);
  EXPECT_NEAR(graphL.position(1).yE, 102.4f, 1e-3f);
  EXPECT_NEAR(graphL.position(1).zE, 5.12f, 1e-3f);
}

// Four cases start at the graph and take away one source after another, so each is decided by the
// next link of the fallback chain. The two crop cases check the truncation of the window corners.
TEST(EpiCrpRszCnvTest, RegionsBySourceFallbackAndCropOnly) {
  struct Case {
    const char* name;
    epi_ImageSectionType section;
    epi_ActionType action;
    bool graph, cluster;
    ets_FloatRect box;
    bool crop;
    ets_FloatRect want;
  };
  // A box without extent, which makes the image information fail as a source and hands over to the
  // whole image.
  const ets_FloatRect emptyBoxL(5, 5, 5, 5);
  // Cluster: 28 / 0.7 = 40 around (34, 34). Whole image: 200 × 160 grows to 200 × 200 around y =
  // 80, so it starts at -20. Crop: 100.7 - 32 = 68.7 becomes 68. Negative crop: 20.5 - 32 = -11.5
  // becomes -11, where rounding down would give -12.
  for (const Case& c : {
           // The graph's box (50, 30)-(110, 90) enlarged by 1/0.7.
           Case{"graph",
                epi_GRAPH_BOUNDING_BOX,
                epi_FALLBACK,
                true,
                false,
                emptyBoxL,
                false,
                {80 - 300 / 7.0f, 60 - 300 / 7.0f, 80 + 300 / 7.0f, 60 + 300 / 7.0f}},
           // The cluster (20, 20)-(48, 48).
           Case{"cluster",
                epi_GRAPH_BOUNDING_BOX,
                epi_FALLBACK,
                false,
                true,
                emptyBoxL,
                false,
                {14, 14, 54, 54}},
           Case{"info",
                epi_GRAPH_BOUNDING_BOX,
                epi_FALLBACK,
                false,
                false,
                {60, 40, 130, 110},
                false,
                {45, 25, 145, 125}},
           // The whole image is not enlarged, only made square.
           Case{"whole",
                epi_GRAPH_BOUNDING_BOX,
                epi_FALLBACK,
                false,
                false,
                emptyBoxL,
                false,
                {0, -20, 200, 180}},
           Case{"crop",
                epi_BOUNDING_BOX,
                epi_FALLBACK,
                false,
                false,
                {90.7f, 40.2f, 110.7f, 60.2f},
                true,
                {68, 18, 132, 82}},
           Case{"crop negative",
                epi_BOUNDING_BOX,
                epi_FALLBACK,
                false,
                false,
                {10.5f, 0.0f, 30.5f, 20.0f},
                true,
                {-11, -22, 53, 42}},
       }) {
    SCOPED_TRACE(c.name);
    epi_CrpRszCnv cnvL;
    cnvL.imageSectionTypeE = c.section;
    cnvL.actionTypeE = c.action;
    cnvL.cropOnlyE = c.crop;
    // A crop window has the output size, so 64 gives the 64-pixel regions of the table.
    if (c.crop) cnvL.widthE = cnvL.heightE = 64;
    // Set in each case, as the default is epi_UNUSED. Without a cluster in the carrier the search
    // finds nothing under this id and goes on to the information.
    cnvL.inPoiClusterIdE = epi_MAIN_POI_CLUSTER;
    epi_CommonDCR dcrL = crpRszCarrier(c.box, c.graph);
    if (c.cluster) {
      ege_Cluster2D clusterL;
      // Neither point is the box's minimum or maximum corner; the box (20, 20)-(48, 48) arises
      // only if the limits are taken per axis.
      clusterL.append(ets_Float2DVec(20, 48));
      clusterL.append(ets_Float2DVec(48, 20));
      dcrL.set(epi_MAIN_POI_CLUSTER, clusterL);
    }
    cnvL.dcrE = dcrL;  // the region before inProcess replaces the items
    crpRszExpectRect(cnvL.region(), c.want.xMin(), c.want.yMin(), c.want.xMax(), c.want.yMax());
  }
}

TEST(EpiCrpRszCnvTest, SourceWindowSitsAtTheCentreOfTheWholeGraph) {
  // The group mask picks the nodes of the box; the window of the source
  // size is placed at the centre of all nodes, (80, 60), not of node 0.
  epi_CrpRszCnv cnvL;
  cnvL.imageSectionTypeE = epi_GRAPH_BOUNDING_BOX;
  cnvL.groupIdMaskE = 0x1u;
  // Makes a window of 20 × 16 pixels on the 200 × 160 image. Because of the crop only its centre
  // counts: 80 - 32 = 48 and 60 - 32 = 28. A window at node 0 would start at (18, -2) instead.
  cnvL.srcWidthE = cnvL.srcHeightE = 0.1f;
  cnvL.cropOnlyE = true;
  cnvL.widthE = cnvL.heightE = 64;
  epi_CommonDCR dcrL = crpRszCarrier(ets_FloatRect(60, 40, 130, 80), true);
  egp_SpatialGraph& graphL =
      static_cast<egp_SpatialGraph&>(dcrL.get(epi_MAIN_SPATIAL_GRAPH));
  // The mask 0x1 selects node 0 alone, whose box has no extent. The nodes are changed in the
  // carrier before it is handed to the converter.
  graphL.node(0)->groupsE = 0x1u;
  graphL.node(1)->groupsE = 0x2u;
  cnvL.dcrE = dcrL;
  crpRszExpectRect(cnvL.region(), 48, 28, 112, 92);
}

TEST(EpiCrpRszCnvTest, UncoveredMarginIsTonedDown) {
  epi_CrpRszCnv cnvL;
  cnvL.cropOnlyE = true;
  cnvL.widthE = cnvL.heightE = 64;
  epi_CommonDCR dcrL = crpRszCarrier(ets_FloatRect(10.5f, 0, 30.5f, 20), false);
  eim_ByteImage plainL;
  // The same section resampled without the converter, so a difference in the output can only come
  // from the toning. The rectangle is that of the negative crop: centre (20.5, 10) and size 64.
  plainL.rescale(dcrL.image(epi_MAIN_BYTE_IMAGE), ets_IntRect(-11, -22, 53, 42), 64, 64);
  epi_runModule(cnvL, dcrL);
  // At a scale of 1, output pixel (40, 40) is input pixel (29, 18), and (2, 2) is (-9, -20),
  // outside the image.
  const auto& outL = static_cast<const eim_ByteImage&>(dcrL.image(epi_MAIN_BYTE_IMAGE));
  // (40, 40) lies in the image, (2, 2) in the margin above and left of it.
  EXPECT_EQ(outL.dataE[40 * 64 + 40], plainL.dataE[40 * 64 + 40]);
  EXPECT_NE(outL.dataE[2 * 64 + 2], plainL.dataE[2 * 64 + 2]);
  // Inside the image nothing is toned.
  epi_CrpRszCnv insideL;
  // The centre (100, 80) gives (68, 48)-(132, 112), which lies fully within 200 × 160.
  insideL.cropOnlyE = true;
  insideL.widthE = insideL.heightE = 64;
  epi_CommonDCR innerL = crpRszCarrier(ets_FloatRect(90, 70, 110, 90), false);
  eim_ByteImage innerPlainL;
  innerPlainL.rescale(innerL.image(epi_MAIN_BYTE_IMAGE), ets_IntRect(68, 48, 132, 112), 64, 64);
  epi_runModule(insideL, innerL);
  const auto& innerOutL = static_cast<const eim_ByteImage&>(innerL.image(epi_MAIN_BYTE_IMAGE));
  // The step of 97 moves 33 columns on with each row, so the 43 samples spread over the whole
  // image, not over a few columns.
  for (int32 i = 0; i < 64 * 64; i += 97) EXPECT_EQ(innerOutL.dataE[i], innerPlainL.dataE[i]) << i;
}

// Each case changes one converter or carrier that would otherwise run, and names a part of the
// expected error. The setups are lambdas without captures, as the table stores plain function
// pointers.
TEST(EpiCrpRszCnvTest, RefusesBadSetups) {
  struct Case {
    const char* want;
    void (*setup)(epi_CrpRszCnv&, epi_CommonDCR&);
  };
  for (const Case& c : std::initializer_list<Case>{
           {"input graph 'epi_MAIN_SPATIAL_GRAPH' not found in data carrier",
            [](epi_CrpRszCnv&cA, epi_CommonDCR&) {
              // The carrier is built without a graph, and epi_WAIVE turns the fallback off, so the
              // absence must throw instead of moving on.
              cA.imageSectionTypeE = epi_GRAPH_BOUNDING_BOX;
              cA.actionTypeE = epi_WAIVE;
            }},
           {"bounding box of image info is zero",
            [](epi_CrpRszCnv&cA, epi_CommonDCR&dA) {
              cA.actionTypeE = epi_WAIVE;
              // Zero width with a height of 6: one missing extent is enough to count as
              // degenerate.
              dA.imageInfo(epi_MAIN_IMAGE_INFO).boundingBoxE = ets_FloatRect(3, 3, 3, 9);
            }},
           {"sub bounding box is zero",
            [](epi_CrpRszCnv&cA, epi_CommonDCR&) {
              cA.subBoundingBoxE = ets_FloatRect(0.5f, 0, 0.5f, 1);
            }},
           {"widthE = 0 is smaller or equal zero",
            [](epi_CrpRszCnv&cA, epi_CommonDCR&) { cA.widthE = 0; }},
           {"heightE = -3 is smaller or equal zero",
            [](epi_CrpRszCnv&cA, epi_CommonDCR&) { cA.heightE = -3; }},
           {"unhandled image section type 'epi_SMOOTH_GRAPH_BOUNDING_BOX'",
            [](epi_CrpRszCnv&cA, epi_CommonDCR&) {
              cA.imageSectionTypeE = epi_SMOOTH_GRAPH_BOUNDING_BOX;
            }},
           {"input image info 'epi_MAIN_IMAGE_INFO' not found in data carrier",
            [](epi_CrpRszCnv&, epi_CommonDCR&dA) { dA.remove(epi_MAIN_IMAGE_INFO); }},
           {"region of interest exceeds the integer range",
            [](epi_CrpRszCnv&cA, epi_CommonDCR&) { cA.objectSizeRatioE = 1e-9f; }},
           {"larger than 67108864 pixels",
            [](epi_CrpRszCnv&cA, epi_CommonDCR&) { cA.objectSizeRatioE = 1e-3f; }},
           {"larger than 67108864 pixels",
            [](epi_CrpRszCnv&cA, epi_CommonDCR&) { cA.widthE = cA.heightE = 1 << 14; }},
           {"input graph 'epi_MAIN_SPATIAL_GRAPH' of type 'egp_ObjGraph' is not a spatial graph",
            [](epi_CrpRszCnv&, epi_CommonDCR&dA) {
              // The region comes from the image information by default, so the wrong type is first
              // noticed when the graph is to be mapped.
              dA.set(epi_MAIN_SPATIAL_GRAPH, egp_ObjGraph());
            }},
       }) {
    epi_CrpRszCnv cnvL;
    epi_CommonDCR dcrL = crpRszCarrier(ets_FloatRect(60, 40, 130, 110), false);
    c.setup(cnvL, dcrL);
    // The run after the message text is evaluated only if the check fails, to show the error that
    // was really thrown.
    EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_runModule(cnvL, dcrL); }).find(c.want),
              std::string::npos)
        << c.want << "\n"
        << tarselThrownText<ert_Error>([&] { epi_runModule(cnvL, dcrL); });
  }
}

TEST(EpiCrpRszCnvTest, StoredFormsAndVersion201) {
  epi_CrpRszCnv cnvL;
  // These values differ from the defaults, so a field that is skipped or swapped on reading shows
  // up in the comparison.
  cnvL.widthE = 96;
  cnvL.groupIdMaskE = 0x5u;
  cnvL.inPoiClusterIdE = epi_MAIN_POI_CLUSTER;
  cnvL.srcWidthE = 0.5f;
  cnvL.cropOnlyE = true;
  cnvL.lockAspectRatioE = false;
  const std::string textL = tarselObjectBytes(cnvL, esm_IO_ASCII);
  for (const char* partL : {"epi_CrpRszCnv version = 2.03\naction type =           epi_FALLBACK\n",
                            "group id mask =         5\nsub bounding box:\n",
                            "in poi cluster id =  epi_MAIN_POI_CLUSTER\n", "src width =  0.5\n",
                            "crop only =          true\n#### END OF epi_CrpRszCnv ####\n"}) {
    EXPECT_NE(textL.find(partL), std::string::npos) << partL << "\n" << textL;
  }
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_CrpRszCnv readL;
    tarselReadValue(readL, tarselObjectBytes(cnvL, typeL), typeL);
    // Comparing the written bytes covers the stored fields at once, without a check for each.
    EXPECT_EQ(tarselObjectBytes(readL, typeL), tarselObjectBytes(cnvL, typeL)) << typeL;
  }
  // Version 2.01: no cluster ids, no src size, no crop only.
  std::string oldL = textL;
  // Turns the current text into the older form: the version number is changed and the lines that
  // 2.01 lacks are removed up to and including their line end. The lock line stays, as 2.01 stores
  // it.
  oldL.replace(oldL.find("2.03"), 4, "2.01");
  for (const char* labelL : {"in poi cluster id =", "out poi cluster id =", "src width =",
                             "src height =", "crop only ="}) {
    const size_t atL = oldL.find(labelL);
    oldL.erase(atL, oldL.find('\n', atL) + 1 - atL);
  }
  epi_CrpRszCnv readL;
  tarselReadValue(readL, oldL, esm_IO_ASCII);
  // The width and the lock come from the text. The cluster id, crop only and the source width keep
  // the defaults of the fresh converter, although the writing one had other values.
  EXPECT_EQ(readL.widthE, 96);
  EXPECT_FALSE(readL.lockAspectRatioE);
  EXPECT_EQ(readL.inPoiClusterIdE, epi_UNUSED);
  EXPECT_FALSE(readL.cropOnlyE);
  EXPECT_EQ(readL.srcWidthE, 0.0f);
}
