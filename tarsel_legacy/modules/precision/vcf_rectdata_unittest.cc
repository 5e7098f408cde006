// The colour atoms on an interleaved Y, U, V, 0 table against the grey
// atoms on each channel's own table.
#include "tarsel_legacy/modules/precision/vcf_rectdata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactquaddata.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectdata.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactwavedata.h"
#include "tarsel_legacy/modules/facefinder/vlf_testsupport.h"
#include "tarsel_legacy/modules/precision/vcf_quaddata.h"
#include "tarsel_legacy/modules/precision/vcf_wavedata.h"

namespace {

// Four channel images and the interleaved tables of their sums and
// squares.
struct VcfAtomTables {
  // Interleaves four separately built images, so that each colour result can be compared with a
  // grey atom run on the matching single table.
  VcfAtomTables() {
    for (int32 c = 0; c < 4; ++c) channels.emplace_back(28, 26, 100 + c);
    // A summed table has one column and one row more than its image: 28 × 26 pixels need 29 × 27
    // entries.
    const int32 entriesL = 29 * 27;
    sum.resize(4 * entriesL);
    sq.resize(4 * entriesL);
    for (int32 c = 0; c < 4; ++c) {
      for (int32 i = 0; i < entriesL; ++i) {
        // Entry 30 of channel 2 lands at 4 · 30 + 2 = 122, the layout the colour atoms step
        // through.
        sum[4 * i + c] = channels[c].sum[i];
        sq[4 * i + c] = channels[c].sq[i];
      }
    }
  }
  std::vector<VlfTestImage> channels;
  std::vector<int32> sum;
  std::vector<int32> sq;
};

}  // namespace

// Sets up a colour atom and its grey counterpart alike and expects equal results, first for all 19
// shapes on all four channels, then for one quad and one wave atom. The range checks follow at the
// end.
TEST(VcfAtomTest, ChannelsOfTheColourTable) {
  const VcfAtomTables tablesL;
  for (int32 shapeL = 0; shapeL < 19; ++shapeL) {
    for (int32 colorL = 0; colorL < 4; ++colorL) {
      vcf_RectData rectL;
      rectL.x = 1;
      rectL.y = 2;
      rectL.w = 2;
      rectL.h = 3;
      rectL.argWeight = 5;
      rectL.type = static_cast<uint8>(shapeL * 4 + colorL);
      vlf_CompactRectData greyL;
      greyL.x = 1;
      greyL.y = 2;
      greyL.w = 2;
      greyL.h = 3;
      greyL.argWeight = 5;
      greyL.type = static_cast<uint8>(shapeL);
      // Rows are 4 · 29 = 116 entries apart in the interleaved table but 29 in the grey one; both
      // calls get the start of their table, and the colour atom adds its channel itself.
      EXPECT_EQ(rectL.response(tablesL.sum.data(), 4 * 29),
                greyL.response(tablesL.channels[colorL].sum.dataE, 29))
          << shapeL << " " << colorL;
      // Transforms keep the channel and follow the grey atom.
      rectL.rotateRight(26);
      // After the quarter turn the 28 × 26 patch is 26 wide, which is why mirrorX() below is given
      // 26 as well.
      greyL.rotateRight(26);
      rectL.mirrorX(26);
      greyL.mirrorX(26);
      EXPECT_EQ(rectL.shape(), greyL.type);
      EXPECT_EQ(rectL.color(), colorL);
      // The offset shows whether both atoms were inverted equally often, which shape and channel
      // alone would not reveal.
      EXPECT_EQ(rectL.argOffset, greyL.argOffset);
    }
  }
  vcf_QuadData quadL;
  vlf_CompactQuadData greyQuadL;
  quadL.x = greyQuadL.x = 3;
  quadL.w = greyQuadL.w = 2;
  quadL.h = greyQuadL.h = 1;
  // 0x3C96 sets 8 of the 16 weight bits, so cells of both kinds take part. The factors depend on
  // sig alone, so one call serves all four channels of the loop.
  quadL.setSig(0x3C96);
  greyQuadL.setSig(0x3C96);
  vcf_WaveData waveL;
  vlf_CompactWaveData greyWaveL;
  waveL.x = greyWaveL.x = 2;
  waveL.w = greyWaveL.w = waveL.h = greyWaveL.h = 3;
  waveL.kx = greyWaveL.kx = 40;
  waveL.ky = greyWaveL.ky = -70;
  waveL.gaussStart = greyWaveL.gaussStart = 60;
  waveL.gaussStep = greyWaveL.gaussStep = 30;
  for (uint8 colorL = 0; colorL < 4; ++colorL) {
    quadL.color = colorL;
    waveL.color = colorL;
    const VlfTestImage& cL = tablesL.channels[colorL];
    // Floats are compared exactly, on the ground that both atoms do the same arithmetic on the
    // same numbers and differ only in table stride.
    EXPECT_EQ(quadL.response(tablesL.sum.data(), tablesL.sq.data(), 4 * 29, 1.0f),
              greyQuadL.response(cL.sum.dataE, cL.sq.dataE, 29, 1.0f));
    EXPECT_EQ(waveL.response(tablesL.sum.data(), tablesL.sq.data(), 4 * 29, 5, 1.0f, 0.04f),
              greyWaveL.response(cL.sum.dataE, cL.sq.dataE, 29, 5, 1.0f, 0.04f));
  }
  vcf_RectData badL;
  // 76 is the first value past shape 18 on channel 3. The 255 × 255 patch leaves plenty of room,
  // so the type is what must be refused.
  badL.type = 76;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { badL.inside(255, 255); }).find("invalid type"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { badL.mirrorY(255); }).find("unhandled type '76'"),
            std::string::npos);
  // The largest valid type has to pass, even in a patch of a single cell; a throw here would fail
  // the test without any EXPECT.
  badL.type = 75;
  badL.w = badL.h = 1;
  badL.checkIntegrity(1, 1);
  // The quad atom ends at column 3 + 4 · 2 = 11, well inside 255, so only its channel can trigger
  // the error.
  quadL.color = 4;
  waveL.color = 9;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { quadL.checkIntegrity(255, 255); })
                .find("Integrity test failed"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { waveL.checkIntegrity(255, 255, 5); })
                .find("Integrity test failed"),
            std::string::npos);
}

// Pins the text labels and binary sizes, then checks that writing, reading and writing again
// reproduces the same bytes.
TEST(VcfAtomTest, StreamForms) {
  vcf_RectData rectL;
  // Packs to 50, which the text form must split again into shape 12 and colour 2.
  rectL.type = 4 * 12 + 2;
  rectL.w = 3;
  rectL.argOffset = 99;
  const std::string textL = tarselValueBytes(rectL, esm_IO_ASCII);
  EXPECT_EQ(textL.substr(0, textL.find('\n')), "x = 0 y = 0 w = 3 h = 0 shape = 12 color = 2");
  // Four placement bytes, the type byte, 4 for the offset, 2 for the weight, 16 activations and
  // the shift make 28.
  EXPECT_EQ(tarselValueBytes(rectL, esm_IO_BINARY).size(), 28u);
  vcf_QuadData quadL;
  quadL.color = 1;
  // Sets the highest and lowest weight bits, so the text must show 32769; a signed 16-bit reading
  // would print a negative number.
  quadL.setSig(0x8001);
  const std::string quadTextL = tarselValueBytes(quadL, esm_IO_ASCII);
  EXPECT_NE(quadTextL.find("sig = 32769\ncolor = 1\narg weight = "), std::string::npos);
  vcf_WaveData waveL;
  waveL.color = 3;
  waveL.ky = -2;
  EXPECT_NE(tarselValueBytes(waveL, esm_IO_ASCII).find("act shift = 0\ncolor = 3\n"),
            std::string::npos);
  EXPECT_EQ(tarselValueBytes(waveL, esm_IO_BINARY).size(), 8u + 8 + 15 + 16 + 1 + 4);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string rL = tarselValueBytes(rectL, typeL);
    // Comparing the rewritten bytes covers each stored field without needing an equality operator
    // on the atoms.
    EXPECT_EQ(tarselValueBytes(tarselValueRead<vcf_RectData>(rL, typeL), typeL), rL);
    const std::string qL = tarselValueBytes(quadL, typeL);
    const vcf_QuadData quadBackL = tarselValueRead<vcf_QuadData>(qL, typeL);
    EXPECT_EQ(tarselValueBytes(quadBackL, typeL), qL);
    // coef is missing from the stream, so this equality depends on read() rebuilding it.
    EXPECT_EQ(quadBackL.coef[0], quadL.coef[0]);
    const std::string wL = tarselValueBytes(waveL, typeL);
    EXPECT_EQ(tarselValueBytes(tarselValueRead<vcf_WaveData>(wL, typeL), typeL), wL);
  }
  // A stored shape or channel out of range cannot be packed.
  for (const char* badL : {"shape = 19 color = 0", "shape = 3 color = 4", "shape = -1 color = 0"}) {
    // Packed without a check, the three pairs would give 76, 16 (shape 4, channel 0) and, from −4,
    // the byte 252. The text has no activations because reading must stop at the colour.
    const std::string stringL = "x = 0 y = 0 w = 3 h = 0 " + std::string(badL) +
                                "\narg offset = 0 arg weight = 0\n";
    EXPECT_NE(tarselThrownText<ert_Error>(
                  [&] { tarselValueRead<vcf_RectData>(stringL, esm_IO_ASCII); })
                  .find("invalid type"),
              std::string::npos)
        << badL;
  }
}
