#include "tarsel_legacy/modules/classifier/vcl_getimagegraph.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/classifier/vcl_testsupport.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

TEST(VclGetImageGraphTest, LandmarkerOutputPreTemplateOrNeither) {
  epi_CommonDCR dcrL;
  ebs_ObjectPtr imageL;
  ebs_ObjectPtr graphL;
  dcrL.set(epi_MAIN_BYTE_IMAGE, eim_ByteImage(4, 2));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vcl_getImageGraph(dcrL, imageL, graphL, false); }),
            "ert_Error void vcl_getImageGraph( epi_CommonDCR& dcrA, ebs_ObjectPtr& imagePtrA, "
            "ebs_ObjectPtr& graphPtrA, bool colorImagePreferredA ):\nData carrier does not contain "
            "the required input data for this module.\nExpected is either an Image+Graph from "
            "preceding Landmarker Module or a Pretemplate.\n");
  // A pre-template without chroma: a grey image although colour is
  // preferred, and its graph.
  // Pre-cues have no factory: stored as clones.
  dcrL.items().element(epi_PRE_CUE).assign(VclTestPreCue(false));
  vcl_getImageGraph(dcrL, imageL, graphL, true);
  ASSERT_TRUE(imageL->isA(eim_ByteImage::staticClassId()));
  EXPECT_EQ(static_cast<eim_ByteImage&>(*imageL).row(1)[3], 40);
  EXPECT_EQ(static_cast<egp_SpatialGraph&>(*graphL).size(), 1);
  dcrL.items().element(epi_PRE_CUE).assign(VclTestPreCue(true));
  vcl_getImageGraph(dcrL, imageL, graphL, true);
  EXPECT_TRUE(imageL->isA(eim_SegmLCByteImage::staticClassId()));
  // The landmarker's output wins and is shared, not copied; colour only
  // with a UV image.
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, egp_SpatialGraph());
  vcl_getImageGraph(dcrL, imageL, graphL, true);
  EXPECT_EQ(imageL.get(), &dcrL.get(epi_MAIN_BYTE_IMAGE));
  EXPECT_EQ(graphL.get(), &dcrL.get(epi_MAIN_SPATIAL_GRAPH));
  dcrL.set(epi_MAIN_UV_IMAGE, eim_UVByteImage(2, 1));
  vcl_getImageGraph(dcrL, imageL, graphL, false);
  EXPECT_EQ(imageL.get(), &dcrL.get(epi_MAIN_BYTE_IMAGE));
  vcl_getImageGraph(dcrL, imageL, graphL, true);
  EXPECT_TRUE(imageL->isA(eim_SegmLCByteImage::staticClassId()));
  // A graph item of another class is refused by the carrier.
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, eim_ByteImage(1, 1));
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vcl_getImageGraph(dcrL, imageL, graphL, false); })
                .find("inproper object pid"),
            std::string::npos);
}
