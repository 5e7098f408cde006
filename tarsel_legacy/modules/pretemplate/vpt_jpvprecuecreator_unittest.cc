/*
 * Checks the creator and its pre-templates end to end on synthetic faces: crop geometry, decoded
 * pixels and landmarks, chroma, contrast scaling, error texts and stored forms. The tests build a
 * creator with a reference graph, make a pre-template through the helper and look at its fields or
 * at what its getters decode. Storage is checked by comparing bytes after a write, read and second
 * write, and by editing stored bytes before reading them.
 */
#include "tarsel_legacy/modules/pretemplate/vpt_jpvprecuecreator.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpvprecue.h"
#include "tarsel_legacy/modules/pretemplate/vpt_sclprecue.h"
#include "tarsel_legacy/modules/pretemplate/vpt_testsupport.h"

namespace {

const char kJpvCreateError[] =
    "ert_Error void vpt_JpvPreCueCreator::createPreCue( const eim_Image& imageA, const egp_SpatialGraph& "
    "graphA, int32 idA, evc_PreCue& preCueA ) const:\n";

// Only the reference graph is set; the defaults give the crop of 200 by 240 with the eyes 60 apart
// that the tests expect.
vpt_JpvPreCueCreator jpvTestCreator() {
  vpt_JpvPreCueCreator creatorL;
  creatorL.refGraphE.assign(vptTestReference());
  return creatorL;
}

// Each call fills a fresh pre-template, so no chroma or graph of an earlier case can carry over.
// The id 7 is checked in the first test.
vpt_JpvPreCue jpvTestMake(const vpt_JpvPreCueCreator& creatorA, const eim_Image& imageA,
                          const egp_SpatialGraph& graphA) {
  vpt_JpvPreCue preCueL;
  creatorA.createPreCue(imageA, graphA, 7, preCueL);
  return preCueL;
}

}  // namespace

TEST(VptJpvPreCueCreatorTest, CropSizesByRoll) {
  const eim_ByteImage imageL = vptTestImage(400, 400, 200, 170, 30);
  vpt_JpvPreCueCreator creatorL = jpvTestCreator();
  const vpt_JpvPreCue plainL = jpvTestMake(creatorL, imageL, vptTestFace(30, 0, 200, 170));
  EXPECT_EQ(plainL.width(), 200);
  EXPECT_EQ(plainL.height(), 240);
  EXPECT_EQ(plainL.uvDataE.sizeE, 0);
  EXPECT_FALSE(plainL.hasUVByteImage());
  EXPECT_EQ(plainL.id(), 7);
  // The binary form holds the grey data and also the header, the graph and the parameters, so it
  // must be larger.
  EXPECT_GT(plainL.binarySize(), plainL.yDataE.sizeE);
  // Through the pre-cue interface too.
  const evc_PreCue& asPreCueL = plainL;
  // Compares the recorded size with a real binary write, which shows that filling in the size
  // field afterwards did not change the length.
  EXPECT_EQ(asPreCueL.binarySize(),
            static_cast<int32>(tarselObjectBytes(plainL, esm_IO_BINARY).size()));

  const egp_SpatialGraph rolledL = vptTestFace(30, 30, 200, 170);
  const vpt_JpvPreCue rollL = jpvTestMake(creatorL, imageL, rolledL);
  // The expected sizes equal 200 and 240 blended by the squared cosine and sine of 30 degrees:
  // 0.75 * 200 + 0.25 * 240 = 210 and 0.75 * 240 + 0.25 * 200 = 230.
  EXPECT_EQ(rollL.width(), 210);
  EXPECT_EQ(rollL.height(), 230);
  creatorL.uprightE = true;
  const vpt_JpvPreCue uprightL = jpvTestMake(creatorL, imageL, rolledL);
  // Upright crops take the reference size whatever the roll, because the roll is turned out of the
  // pixels instead.
  EXPECT_EQ(uprightL.width(), 200);
  EXPECT_EQ(uprightL.height(), 240);
  // Upright, the eyes lie level in the crop, 60 apart.
  egp_SpatialGraph cropGraphL;
  uprightL.getGraph(cropGraphL);
  EXPECT_NEAR(cropGraphL.position(0).yE, cropGraphL.position(1).yE, 0.05);
  EXPECT_NEAR(cropGraphL.position(1).xE - cropGraphL.position(0).xE, 60.0, 0.05);
}

TEST(VptJpvPreCueCreatorTest, RestoresImageAndGraph) {
  const eim_ByteImage imageL = vptTestImage(400, 400, 200, 170, 30);
  const vpt_JpvPreCueCreator creatorL = jpvTestCreator();
  const egp_SpatialGraph faceL = vptTestFace(30, 0, 200, 170);
  const vpt_JpvPreCue preCueL = jpvTestMake(creatorL, imageL, faceL);
  eim_ByteImage cropL;
  preCueL.getByteImage(cropL);
  ASSERT_EQ(cropL.widthE, 200);
  ASSERT_EQ(cropL.heightE, 240);
  egp_SpatialGraph graphL;
  preCueL.getGraph(graphL);
  ASSERT_EQ(graphL.size(), 5);
  // The eyes' middle lies at the crop centre shifted by the reference
  // centre's offset from the graph's mean: the crop pixel at an eye is the
  // image's pixel there.
  for (int32 i = 0; i < 2; ++i) {
    const int32 cxL = static_cast<int32>(std::lround(graphL.position(i).xE));
    const int32 cyL = static_cast<int32>(std::lround(graphL.position(i).yE));
    const int32 ixL = static_cast<int32>(std::lround(faceL.position(i).xE));
    const int32 iyL = static_cast<int32>(std::lround(faceL.position(i).yE));
    // The factors 200 and 400 are the row lengths of crop and image. The tolerance of 12 grey
    // levels leaves room for resampling, rounding to whole pixels and coding loss.
    EXPECT_NEAR(cropL.dataE[cyL * 200 + cxL], imageL.dataE[iyL * 400 + ixL], 12) << i;
  }
  EXPECT_NEAR(graphL.position(1).xE - graphL.position(0).xE, 60.0, 0.02);

  // Stored forms: text and binary round trip; a changed block byte fails.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(preCueL, typeL);
    const vpt_JpvPreCue readL = tarselValueRead<vpt_JpvPreCue>(bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL);
  }
  std::string binaryL = tarselObjectBytes(preCueL, esm_IO_BINARY);
  // Flips a single bit in the middle of the form, which lies inside the block and not in the
  // header, so the checksum has to catch it.
  binaryL[binaryL.size() / 2] = static_cast<char>(binaryL[binaryL.size() / 2] ^ 0x10);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselValueRead<vpt_JpvPreCue>(binaryL, esm_IO_BINARY); }),
            "ert_Error esm_InStream& vpt_JpvPreCue::read( esm_InStream& inA ):\nchecksum test failed");
  // A block that holds more than its fields: the fields are read from it,
  // the rest is left.
  std::string longL = tarselObjectBytes(preCueL, esm_IO_BINARY);
  // Finds the block's length field by its arithmetic: a 4-byte length n at p, n bytes of content
  // and 4 closing bytes must end exactly at the end of the form. The header comes first, so a
  // match at 0 would be wrong.
  size_t lengthAtL = 0;
  for (size_t p = 0; p + 4 <= longL.size(); ++p) {
    int32 nL = 0;
    std::memcpy(&nL, longL.data() + p, 4);
    if (nL >= 0 && static_cast<size_t>(nL) + p + 8 == longL.size()) {
      lengthAtL = p;
      break;
    }
  }
  ASSERT_GT(lengthAtL, 0u);
  int32 lengthL = 0;
  std::memcpy(&lengthL, longL.data() + lengthAtL, 4);
  ++lengthL;
  std::memcpy(&longL[lengthAtL], &lengthL, 4);
  // The extra byte goes in front of the 4 closing bytes, inside the lengthened block. It is zero,
  // and the stored checksum is expected to match still.
  longL.insert(longL.size() - 4, 1, '\0');
  const vpt_JpvPreCue longReadL = tarselValueRead<vpt_JpvPreCue>(longL, esm_IO_BINARY);
  EXPECT_EQ(tarselObjectBytes(longReadL, esm_IO_BINARY), tarselObjectBytes(preCueL, esm_IO_BINARY));
  std::string shortL = tarselObjectBytes(preCueL, esm_IO_BINARY);
  // Cuts into the block's end; the test asks only for some ert_Error, not for a particular text.
  shortL.resize(shortL.size() - 10);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselValueRead<vpt_JpvPreCue>(shortL, esm_IO_BINARY); }),
            "(nothing thrown)");
}

TEST(VptJpvPreCueCreatorTest, ColourAndContrast) {
  const eim_ByteImage greyL = vptTestImage(400, 400, 200, 170, 30);
  const egp_SpatialGraph faceL = vptTestFace(30, 0, 200, 170);
  vpt_JpvPreCueCreator creatorL = jpvTestCreator();
  eim_SegmLCByteImage colourL(greyL);
  for (int32 i = 0; i < colourL.uvImage().sizeE; ++i) {
    // The u values rise by 1 every 8 columns and the v values fall by 1 every 8 rows, so a decoded
    // chroma value tells which image column or row it came from. Over 400 pixels they stay within
    // 100 ... 149 and 101 ... 150.
    colourL.uvImage().dataE[i].uE = static_cast<uint8>(100 + (i % 400) / 8);
    colourL.uvImage().dataE[i].vE = static_cast<uint8>(150 - (i / 400) / 8);
  }
  const vpt_JpvPreCue withL = jpvTestMake(creatorL, colourL, faceL);
  ASSERT_TRUE(withL.hasUVByteImage());
  eim_UVByteImage uvL;
  withL.getUVByteImage(uvL);
  EXPECT_EQ(uvL.widthE, 200);
  EXPECT_EQ(uvL.heightE, 240);
  // The crop's middle, column 100 of row 120, shows the image near column 200, so u should be
  // about 100 + 25 = 125.
  EXPECT_NEAR(uvL.dataE[120 * 200 + 100].uE, 100 + 200 / 8, 3);

  creatorL.uvScaleE = 0.5f;
  const vpt_JpvPreCue halfL = jpvTestMake(creatorL, colourL, faceL);
  // Leaves a full-scale image in uvL, so the next call also shows that the getter replaces what
  // its argument held.
  withL.getUVByteImage(uvL);
  halfL.getUVByteImage(uvL);
  EXPECT_EQ(uvL.widthE, 200);
  // Row 170 of the image gives 150 - 21 = 129; the wider tolerance allows for chroma coded at half
  // size and enlarged again.
  EXPECT_NEAR(uvL.dataE[120 * 200 + 100].vE, 150 - 170 / 8, 4);
  creatorL.uvScaleE = 1.0f;

  colourL.log2SizeRatio(1, eim_YUV_BLOCK_CENTRE);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { jpvTestMake(creatorL, colourL, faceL); }),
            std::string(kJpvCreateError) + "Luminance and crominance images differ in size.");
  // The same mismatched colour image passes once colour is disallowed, as its chroma is then never
  // looked at.
  creatorL.allowColorE = false;
  EXPECT_FALSE(jpvTestMake(creatorL, colourL, faceL).hasUVByteImage());
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { jpvTestMake(creatorL, eim_UVByteImage(4, 4), faceL); }),
            std::string(kJpvCreateError) +
                "unsupported imageA (eim_UVByteImage); must be eim_ByteImage or eim_SegmLCByteImage");
  vpt_SclPreCue otherL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.createPreCue(greyL, faceL, 1, otherL); }),
            std::string(kJpvCreateError) + "incorrect preCueA (vpt_SclPreCue)");
  vpt_JpvPreCueCreator noRefL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { jpvTestMake(noRefL, greyL, faceL); }),
            std::string(kJpvCreateError) + "reference graph has no reference nodes");

  // Contrast: a crop of standard deviation 20 against 40 halves factor and
  // base.
  eim_ByteImage checkerL;
  checkerL.size(200, 240);
  for (int32 i = 0; i < checkerL.sizeE; ++i) checkerL.dataE[i] = ((i % 200) + (i / 200)) % 2 ? 120 : 80;
  // Every pixel is 20 away from the mean of 100, so the deviation is 20 and the factor 20 / 40 =
  // 0.5.
  EXPECT_FLOAT_EQ(vpt_cropContrastFactor(checkerL, 100, 40.0f), 0.5f);
  // At radius 0 no pixel lies inside the ellipse, and the factor is 0 instead of a division by a
  // count of 0.
  EXPECT_EQ(vpt_cropContrastFactor(checkerL, 0, 40.0f), 0.0f);
  eim_ByteImage halvesL;
  halvesL.size(400, 400);
  // The edge at column 200 runs through the middle of the face, so about half of the crop is 80
  // and half 120. The factor is then near 0.5, giving 7 * 0.5 = 3.5 and 40 * 0.5 = 20, while the
  // floor keeps its 10.
  for (int32 i = 0; i < halvesL.sizeE; ++i) halvesL.dataE[i] = (i % 400) < 200 ? 80 : 120;
  creatorL.yRefContrastE = 40.0f;
  const vpt_JpvPreCue contrastL = jpvTestMake(creatorL, halvesL, faceL);
  EXPECT_NEAR(contrastL.yParamE.factorE, 3.5f, 0.05f);
  EXPECT_NEAR(contrastL.yParamE.baseE, 20.0f, 0.15f);
  EXPECT_EQ(contrastL.yParamE.floorE, 10.0f);
}

TEST(VptJpvPreCueCreatorTest, StoredForms) {
  vpt_JpvPreCueCreator creatorL = jpvTestCreator();
  // These values differ from the defaults, so a field lost in storage would come back as its
  // default and change the bytes.
  creatorL.uprightE = true;
  creatorL.yRefContrastE = 33.0f;
  creatorL.uvParamE.radiusE = 80;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(creatorL, typeL);
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vpt_JpvPreCueCreator>(bytesL, typeL), typeL), bytesL);
  }
  // Labels 15 wide, the codec parameters' 11; the labels one blank wider
  // of earlier files still read.
  std::string widerL;
  EXPECT_EQ(vptMisplacedLabels(tarselObjectBytes(creatorL, esm_IO_ASCII),
                               {{"ref graph =", 15}, {"upright =", 15}, {"allow color =", 15},
                                {"ref distance =", 15}, {"ref center =", 15}, {"ref width =", 15},
                                {"ref height =", 15}, {"uv scale =", 11}, {"y param =", 11},
                                {"uv param =", 11}, {"y ref contrast =", 17}},
                               &widerL),
            "");
  EXPECT_EQ(tarselObjectBytes(tarselValueRead<vpt_JpvPreCueCreator>(widerL, esm_IO_ASCII), esm_IO_ASCII),
            tarselObjectBytes(creatorL, esm_IO_ASCII));
  // Version 1.00 held the reference distance as one number.
  std::string textL = tarselObjectBytes(creatorL, esm_IO_ASCII);
  const size_t versionL = textL.find(" 1.01\n");
  ASSERT_NE(versionL, std::string::npos);
  // Both version strings have 6 characters, and the first match is the creator's own header at the
  // start of the text.
  textL.replace(versionL, 6, " 1.00\n");
  const size_t fromL = textL.find("ref distance = ");
  const size_t toL = textL.find("ref center =");
  ASSERT_TRUE(fromL != std::string::npos && toL != std::string::npos);
  // Replaces everything up to the next label, since the newer form stores node ids along with the
  // distance. The value 58 differs from the default 60, so it must come from the text.
  textL.replace(fromL, toL - fromL, "ref distance = 58\n");
  const vpt_JpvPreCueCreator oldL = tarselValueRead<vpt_JpvPreCueCreator>(textL, esm_IO_ASCII);
  EXPECT_EQ(oldL.refDistanceE.id1E, 0);
  EXPECT_EQ(oldL.refDistanceE.id2E, 1);
  EXPECT_EQ(oldL.refDistanceE.valueE, 58.0f);
  // Fields after the distance still arrive, so the older branch consumes exactly its one number.
  EXPECT_EQ(oldL.yRefContrastE, 33.0f);
  EXPECT_TRUE(oldL.uprightE);
}
