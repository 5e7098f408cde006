/*
 * Checks what the pre-cue and searcher bases do on their own, using small stubs that supply only
 * what the bases leave open. The pre-cue test asks one stub for several image classes, with and
 * without chroma, and compares pixels or exact error texts. The searcher test goes through the
 * defaults, the class-checked assignment, equality and the stored form. Both tests call evc_init()
 * before they build any object.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_precue.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_clusterer.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_precuecreator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_searcher.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A 4 x 2 pre-cue whose grey values are 10 · (x + 1), with a UV image of
// (100, 200) everywhere when |withUvA|.
class preCueTestPreCue : public evc_PreCue {
 public:
  explicit preCueTestPreCue(bool withUvA) : withUvE(withUvA) {}
  int32 id() const override { return 0; }
  int32 binarySize() const override { return 0; }
  int32 width() const override { return 4; }
  int32 height() const override { return 2; }
  bool hasByteImage() const override { return true; }
  // Both rows hold 10, 20, 30, 40, so an expected grey value identifies its column.
  void getByteImage(eim_ByteImage& imageA) const override {
    imageA.size(4, 2);
    for (int32 y = 0; y < 2; ++y) {
      for (int32 x = 0; x < 4; ++x) imageA.row(y)[x] = static_cast<uint8>(10 * (x + 1));
    }
  }
  bool hasUVByteImage() const override { return withUvE; }
  void getUVByteImage(eim_UVByteImage& imageA) const override {
    // Without chroma the call goes to the base getter, which throws, so the fill below is reached
    // only with a UV image.
    if (!withUvE) evc_PreCue::getUVByteImage(imageA);
    imageA.size(4, 2);
    for (int32 i = 0; i < 8; ++i) imageA.dataE[i] = eim_UVByte{100, 200};
  }
  bool withUvE;
};

// Overrides nothing, not even the class id, so the error texts and the stored header below name
// evc_Searcher.
class preCueTestSearcher : public evc_Searcher {};

}  // namespace

TEST(EvcPreCueTest, ImagesOfAPreCue) {
  evc_init();
  const preCueTestPreCue greyL(false);
  eim_FloatImage floatL;
  // A float image is none of the classes getImage() serves; the message ends with the class of the
  // target, not of the pre-cue.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { greyL.getImage(floatL); }),
            "ert_Error void evc_PreCue::getImage( eim_Image& imageA ) const:\ncannot convert to "
            "image eim_FloatImage");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              egp_SpatialGraph graphL;
              greyL.getGraph(graphL);
            }),
            "ert_Error virtual void evc_PreCue::getGraph( egp_SpatialGraph& graphA ) "
            "const:\nFunction is not available in evc_PreCue");
  eim_UVByteImage uvL;
  // getImage() hands a UV target to the UV getter, so the error carries that getter's signature.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              greyL.getImage(uvL);
            }).find("void evc_PreCue::getUVByteImage( eim_UVByteImage& imageA ) const"),
            std::string::npos);
  // Without UV: grey segmented and grey RGB images.
  eim_SegmLCByteImage segmL;
  greyL.getImage(segmL);
  ASSERT_EQ(segmL.width(), 4);
  EXPECT_EQ(segmL.yImage().row(1)[2], 30);
  eim_RGBByteImage rgbL;
  greyL.getImage(rgbL);
  ASSERT_EQ(rgbL.width(), 4);
  // Pixel 3 ends the first row: 10 · (3 + 1) = 40, and equal channels mean grey.
  EXPECT_EQ(rgbL.dataE[3].rE, 40);
  EXPECT_EQ(rgbL.dataE[3].gE, 40);
  EXPECT_EQ(rgbL.dataE[3].bE, 40);
  eim_ByteImage byteL;
  greyL.getImage(byteL);
  EXPECT_EQ(byteL.row(0)[0], 10);

  // With UV: the segmented image holds the chroma; RGB is coloured.
  const preCueTestPreCue colourL(true);
  // segmL still holds the grey result, so this also shows that a reused target takes on the
  // chroma.
  colourL.getImage(segmL);
  EXPECT_EQ(segmL.uvImage().dataE[5].vE, 200);
  // Both planes are 4 x 2, hence a size ratio of 1 and a logarithm of 0.
  EXPECT_EQ(segmL.log2SizeRatio(), 0);
  colourL.getImage(rgbL);
  // Only inequality is asked for, which keeps the test independent of the exact colour conversion.
  EXPECT_NE(rgbL.dataE[0].rE, rgbL.dataE[0].bE);

  // getByteImage() would still deliver pixels here; the error therefore shows that the conversion
  // asks hasByteImage() first.
  struct noBytesPreCue : preCueTestPreCue {
    noBytesPreCue() : preCueTestPreCue(false) {}
    bool hasByteImage() const override { return false; }
  } const noneL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { noneL.getRGBByteImage(rgbL); }),
            "ert_Error virtual void evc_PreCue::getRGBByteImage( eim_RGBByteImage& imageA ) "
            "const:\npre cue has no byte image");
}

TEST(EvcPreCueTest, SearcherAndAssignments) {
  evc_init();
  preCueTestSearcher searcherL;
  EXPECT_FALSE(searcherL.approximation(nullptr));
  float valueL = 0.0f;
  EXPECT_FALSE(searcherL.approximation(&valueL));
  EXPECT_EQ(valueL, 1.0f);
  ebs_IntArr idxL;
  ebs_FloatArr simL;
  EXPECT_EQ(
      tarselThrownText<ert_Error>([&] { searcherL.search(evc_FloatCue(), 3, idxL, simL); }),
      "ert_Error int32 evc_Searcher::search( const evc_Cue& probeA, int32 sizeA,\tebs_IntArr& "
      "idxArrA, ebs_FloatArr& simArrA ) const:\nfunction is not implemented in evc_Searcher");
  // The cast selects the generic assignment, which the stub's implicit assignment operator would
  // otherwise hide.
  EXPECT_EQ(
      tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(searcherL) = evc_FloatCue(); }),
      "ert_Error ebs_Object& evc_Searcher::operator=( const ebs_Object& objectA ) : cannot "
      "convert class 'evc_FloatCue&' into 'evc_Searcher&'");
  EXPECT_TRUE(searcherL == preCueTestSearcher());
  EXPECT_FALSE(searcherL == evc_FloatCue());
  // Stored as the class header alone.
  EXPECT_EQ(tarselObjectBytes(searcherL, esm_IO_ASCII), "evc_Searcher ");
}
