/*
 * Runs the affine-fitting converter on a small carrier whose graph, image and information box are
 * known, then compares the transform it keeps with one computed directly. One helper builds the
 * carrier and another a converter with a rectangle as destination; the tests change single fields
 * of these before calling epi_runModule. They cover the fit, the pre and post transforms, the
 * kinds of source and destination, the error texts and the stored forms. The result is read either
 * from the carrier under epi_TEMP_ALT or from effectiveAlt().
 */
#include "tarsel_legacy/modules/processing/epi_altcnv.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {

// A 160 × 120 image, a graph of three nodes and its information box.
epi_CommonDCR altCnvCarrier() {
  // The nodes span (60, 40)-(100, 80), while the information box is 10 wider on each side. The two
  // boxes differ on purpose of the checks: a converted information box equal to the graph's box
  // can't be the old box merely moved.
  epi_CommonDCR dcrL;
  eim_ByteImage imageL;
  imageL.size(160, 120);
  for (int32 i = 0; i < 160 * 120; ++i) imageL.dataE[i] = static_cast<uint8>(i % 251);
  dcrL.set(epi_MAIN_BYTE_IMAGE, imageL);
  egp_SpatialGraph graphL;
  vde_appendNode(graphL, 0, ets_Float3DVec(60, 40, 2));
  vde_appendNode(graphL, 1, ets_Float3DVec(100, 40, 2));
  vde_appendNode(graphL, 2, ets_Float3DVec(80, 80, 2));
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, graphL);
  eim_ImageInfo infoL;
  infoL.boundingBoxE = ets_FloatRect(50, 30, 110, 90);
  dcrL.set(epi_MAIN_IMAGE_INFO, infoL);
  return dcrL;
}

// The source reference stays at its default, epi_MAIN_SPATIAL_GRAPH. srcIdsE and dstIdsE are
// paired by index, so a test that appends to one must append to the other; equal ids convert an
// item in place.
epi_AltCnv altCnvOntoSquare() {
  epi_AltCnv cnvL;
  cnvL.dstRefObjRefE = ets_FloatRect(0, 0, 128, 128);
  for (epi_DCRID idL : {epi_MAIN_BYTE_IMAGE, epi_MAIN_SPATIAL_GRAPH, epi_MAIN_IMAGE_INFO}) {
    cnvL.srcIdsE.push_back(idL);
    cnvL.dstIdsE.push_back(idL);
  }
  return cnvL;
}

}  // namespace

TEST(EpiAltCnvTest, FitsTheGraphBoxOntoTheSquareAndConvertsTheItems) {
  epi_AltCnv cnvL = altCnvOntoSquare();
  cnvL.srcIdsE.push_back(epi_USER1);  // absent: skipped
  cnvL.dstIdsE.push_back(epi_USER2);
  epi_CommonDCR dcrL = altCnvCarrier();
  // The expected fit starts from the box around the three nodes, x 60 to 100 and y 40 to 80, and
  // not from the information box.
  const ets_Float2DAlt wantL =
      ets_FloatRect(60, 40, 100, 80).alt(ets_FloatRect(0, 0, 128, 128), ets_RIGID);
  epi_runModule(cnvL, dcrL);
  const ets_Float3DAlt& altL = static_cast<const ets_Float3DAlt&>(dcrL.get(epi_TEMP_ALT));
  EXPECT_TRUE(altL == ets_Float3DAlt(wantL));
  EXPECT_EQ(dcrL.image(epi_MAIN_BYTE_IMAGE).width(), 128);
  EXPECT_EQ(dcrL.image(epi_MAIN_BYTE_IMAGE).height(), 128);
  const egp_SpatialGraph& graphL = dcrL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  const ets_Float2DVec p0L = wantL * ets_Float2DVec(60, 40);
  EXPECT_NEAR(graphL.position(0).xE, p0L.xE, 1e-3f);
  EXPECT_NEAR(graphL.position(0).yE, p0L.yE, 1e-3f);
  // The information takes the converted graph's box.
  EXPECT_TRUE(dcrL.imageInfo(epi_MAIN_IMAGE_INFO).boundingBoxE == graphL.boundingBox());
  // The carrier's information had no polygon set; after the run it has three points, as many as
  // the graph has nodes.
  EXPECT_EQ(dcrL.imageInfo(epi_MAIN_IMAGE_INFO).boundingPolygonE.sizeE, 3);
  EXPECT_FALSE(dcrL.isId(epi_USER2));
}

TEST(EpiAltCnvTest, PreAndPostTransformsWithoutASource) {
  const ets_Float3DAlt preL(ets_Float3DVec(5, -3, 0), ets_Float3DMat(2, 0, 0, 0, 2, 0, 0, 0, 1));
  const ets_Float3DAlt postL(ets_Float3DVec(1, 1, 0), ets_Float3DMat(0, -1, 0, 1, 0, 0, 0, 0, 1));
  // The pre flag also decides whether the destination stays: cases with it keep the rectangle but
  // lack the source, the case without it lacks both. In each of them no fit takes part, so the
  // result is the pre transform, the identity, or post after pre.
  struct Case {
    bool pre, post, source;
    ets_Float3DAlt want;
  };
  ets_Float3DAlt identityL;
  identityL.setIdentity();
  for (const Case& c : {Case{true, false, false, preL}, Case{false, false, false, identityL},
                        Case{true, true, false, epi_compose(postL, preL)}}) {
    epi_AltCnv cnvL = altCnvOntoSquare();
    cnvL.srcRefObjIdE = epi_AUX1_SPATIAL_GRAPH;  // not in the carrier
    // With the destination emptied and no pre transform assigned, nothing is left to contribute,
    // and the identity is expected.
    if (!c.pre) cnvL.dstRefObjRefE.ptrE.clear();
    if (c.pre) cnvL.preAltRefE.assign(preL);
    if (c.post) cnvL.postAltRefE.assign(postL);
    epi_CommonDCR dcrL = altCnvCarrier();
    epi_runModule(cnvL, dcrL);
    EXPECT_TRUE(cnvL.effectiveAlt() == c.want) << c.pre << c.post;
    // The listed items are converted all the same.
    EXPECT_EQ(dcrL.image(epi_MAIN_BYTE_IMAGE).width(), 128);
    const ets_Float3DVec gotL = dcrL.spatialGraph(epi_MAIN_SPATIAL_GRAPH).position(0);
    const ets_Float3DVec wantL = c.want * ets_Float3DVec(60, 40, 2);
    EXPECT_NEAR(gotL.xE, wantL.xE, 1e-4f);
    EXPECT_NEAR(gotL.yE, wantL.yE, 1e-4f);
  }
  // b first: (post ∘ pre)(p) = post(pre(p)).
  const ets_Float3DVec pL(3, 4, 0);
  // The scaling and the quarter turn have different fixed points, so they don't commute, and a
  // swapped order in epi_compose would move this point elsewhere.
  const ets_Float3DVec composedL = epi_compose(postL, preL) * pL;
  const ets_Float3DVec stepwiseL = postL * (preL * pL);
  EXPECT_FLOAT_EQ(composedL.xE, stepwiseL.xE);
  EXPECT_FLOAT_EQ(composedL.yE, stepwiseL.yE);
}

TEST(EpiAltCnvTest, SourcesAgainstEveryDestinationKind) {
  // The three points form a triangle of the same shape as the carrier's nodes: the 40 wide and 40
  // high node box grows by 64 / 40 = 1.6. Node (80, 80) lies 20 and 40 from the first node, which
  // gives (32, 64). A shift and one uniform scale therefore meet the points exactly, which the
  // tight tolerance below relies on.
  ege_Cluster2D squareL;
  for (const auto& p : {ets_Float2DVec(0, 0), ets_Float2DVec(64, 0), ets_Float2DVec(32, 64)}) {
    squareL.append(p);
  }
  egp_SpatialGraph refGraphL;
  vde_appendNode(refGraphL, 0, ets_Float3DVec(0, 0, 0));
  vde_appendNode(refGraphL, 1, ets_Float3DVec(64, 0, 0));
  vde_appendNode(refGraphL, 2, ets_Float3DVec(32, 64, 0));
  for (epi_DCRID srcL : {epi_MAIN_SPATIAL_GRAPH, epi_MAIN_IMAGE_INFO, epi_MAIN_BYTE_IMAGE}) {
    for (int32 kindL = 0; kindL < 2; ++kindL) {
      // The id lists stay empty here, so the run exercises the fit alone and converts no items.
      epi_AltCnv cnvL;
      cnvL.srcRefObjIdE = srcL;
      if (kindL == 0) {
        cnvL.dstRefObjRefE = squareL;
      } else {
        cnvL.dstRefObjRefE = refGraphL;
      }
      epi_CommonDCR dcrL = altCnvCarrier();
      epi_runModule(cnvL, dcrL);
      // The graph's nodes go exactly onto the reference points.
      if (srcL == epi_MAIN_SPATIAL_GRAPH) {
        // The second node, (100, 40), must land on the second reference point, (64, 0). Cluster
        // and graph hold the same points in the same order, so one expectation serves both. For
        // the image and information sources the test asks just that the run doesn't throw.
        const ets_Float2DVec gotL = cnvL.effectiveAlt().alt2D() * ets_Float2DVec(100, 40);
        EXPECT_NEAR(gotL.xE, 64.0f, 1e-3f) << kindL;
        EXPECT_NEAR(gotL.yE, 0.0f, 1e-3f) << kindL;
      }
    }
  }
  // Gives the text of the ert_Error thrown by a run, so that the checks can look for a fragment of
  // it.
  auto errorOf = [](epi_AltCnv& cnvA, epi_CommonDCR& dcrA) {
    return tarselThrownText<ert_Error>([&] { epi_runModule(cnvA, dcrA); });
  };
  epi_AltCnv badDstL;
  badDstL.dstRefObjRefE = ebs_IntArr();
  epi_CommonDCR dcrL = altCnvCarrier();
  EXPECT_NE(errorOf(badDstL, dcrL).find("dstRefObjRefE references unhandled object 'ebs_IntArr'"),
            std::string::npos);
  epi_AltCnv badSrcL = altCnvOntoSquare();
  badSrcL.srcRefObjIdE = epi_USER1;
  // This entry is used twice: as the source reference here and as a listed item in the next case.
  // It must stay in dcrL until then.
  dcrL.set(epi_USER1, ebs_IntArr());
  EXPECT_NE(errorOf(badSrcL, dcrL)
                .find("srcRefObjIdE 'epi_USER1' refers to object 'ebs_IntArr' which is not "
                      "comparable to object of dstRefObjRefE 'ets_FloatRect'"),
            std::string::npos);
  // The source and destination are valid again, so the failure comes from converting the fourth
  // listed pair and not from the fit.
  epi_AltCnv badItemL = altCnvOntoSquare();
  badItemL.srcIdsE.push_back(epi_USER1);
  badItemL.dstIdsE.push_back(epi_USER2);
  EXPECT_NE(errorOf(badItemL, dcrL)
                .find("object of id 'epi_USER1' is 'ebs_IntArr' and cannot be converted"),
            std::string::npos);
}

TEST(EpiAltCnvTest, StoredForms) {
  epi_AltCnv cnvL = altCnvOntoSquare();
  // Alt type, group bits, pre transform and width differ from the defaults, so a read that skipped
  // one of them would show up in the comparison of the bytes.
  cnvL.altTypeE = ets_LINEAR;
  cnvL.groupBfE = 0x3u;
  cnvL.preAltRefE.assign(ets_Float3DAlt(ets_Float3DVec(1, 2, 3), ets_Float3DMat().setIdentity()));
  cnvL.widthE = 64;
  const std::string textL = tarselObjectBytes(cnvL, esm_IO_ASCII);
  for (const char* partL :
       {"epi_AltCnv version = 1.00\nsrc ref obj id =  epi_MAIN_SPATIAL_GRAPH\n",
        "alt type =        ets_LINEAR\n",
        "transform following objects:\nepi_MAIN_BYTE_IMAGE to "
        "epi_MAIN_BYTE_IMAGE\n",
        "end_of_list\nwidth =           64\n", "#### END OF epi_AltCnv ####\n"}) {
    EXPECT_NE(textL.find(partL), std::string::npos) << partL << "\n" << textL;
  }
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_AltCnv readL;
    tarselReadValue(readL, tarselObjectBytes(cnvL, typeL), typeL);
    // Writing the read object again and comparing the bytes covers every stored field at once,
    // including those not checked singly below.
    EXPECT_EQ(tarselObjectBytes(readL, typeL), tarselObjectBytes(cnvL, typeL)) << typeL;
    EXPECT_EQ(readL.altTypeE, ets_LINEAR);
    EXPECT_EQ(readL.srcIdsE.size(), 3u);
  }
}
