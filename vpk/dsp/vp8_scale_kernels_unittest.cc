/*
 * Feeds short rows and narrow bands to the scaling kernels and compares every output with values
 * worked out from their weights. Destinations are filled with a marker byte first, so the tests
 * also show how far each kernel writes. The cases include zero and negative widths and a partial
 * group.
 */
#include "vpk/dsp/vp8_scale_kernels.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Differs from every expected output here, so a marker that survives proves the byte was not
// written.
constexpr uint8_t kUntouched = 0xee;

TEST(Vp8ScaleKernelsTest, HorizontalGroups) {
  const uint8_t ramp[5] = {0, 40, 80, 120, 160};
  uint8_t out[8];
  memset(out, kUntouched, sizeof(out));
  vp8_scale_horizontal_5_to_4(ramp, 5, out, 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0, 50, 100, 150, kUntouched}));
  memset(out, kUntouched, sizeof(out));
  vp8_scale_horizontal_5_to_3(ramp, 5, out, 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 67, 133, kUntouched}));
  memset(out, kUntouched, sizeof(out));
  vp8_scale_horizontal_2_to_1(ramp, 5, out, 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 80, 160, kUntouched}));
  memset(out, kUntouched, sizeof(out));
  // With a width of 0 neither kernel may run a group, although the source pointer is valid.
  vp8_scale_horizontal_5_to_4(ramp, 0, out, 0);
  vp8_scale_horizontal_2_to_1(ramp, 0, out, 0);
  EXPECT_EQ(out[0], kUntouched);
}

// A width of 7 codes two whole groups: ten pixels read, eight written.
TEST(Vp8ScaleKernelsTest, PartialGroupReadsAndWritesWholeGroups) {
  std::vector<uint8_t> row(10);
  for (int i = 0; i < 10; ++i) row[i] = static_cast<uint8_t>(10 * i);
  std::vector<uint8_t> out(12, kUntouched);
  vp8_scale_horizontal_5_to_4(row.data(), 7, out.data(), 6);
  // The second group starts at pixel 5: 50, (180 + 70 + 2) >> 2 = 63, (70 + 80 + 1) >> 1 = 75 and
  // (270 + 80 + 2) >> 2 = 88.
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 13, 25, 38, 50, 63, 75, 88, kUntouched, kUntouched,
                                       kUntouched, kUntouched}));
}

TEST(Vp8ScaleKernelsTest, VerticalBands) {
  constexpr int kPitch = 3;
  // Five rows of two columns (the third is never read): 0..160 and 160..0.
  uint8_t rows[5 * kPitch];
  for (int r = 0; r < 5; ++r) {
    rows[r * kPitch] = static_cast<uint8_t>(40 * r);
    rows[r * kPitch + 1] = static_cast<uint8_t>(160 - 40 * r);
    rows[r * kPitch + 2] = kUntouched;
  }
  uint8_t out[4 * kPitch];
  memset(out, kUntouched, sizeof(out));
  vp8_scale_vertical_5_to_4(rows, kPitch, out, kPitch, 2);
  const uint8_t four[4 * kPitch] = {0,   160, kUntouched, 50,  110, kUntouched,
                                    100, 60,  kUntouched, 150, 10,  kUntouched};
  EXPECT_EQ(memcmp(out, four, sizeof(out)), 0);
  memset(out, kUntouched, sizeof(out));
  vp8_scale_vertical_5_to_3(rows, kPitch, out, kPitch, 2);
  // The falling column gives (85 * 120 + 171 * 80 + 128) >> 8 = 93 in its second row.
  const uint8_t three[3 * kPitch] = {0, 160, kUntouched, 67, 93, kUntouched, 133, 27, kUntouched};
  EXPECT_EQ(memcmp(out, three, sizeof(three)), 0);
  EXPECT_EQ(out[3 * kPitch], kUntouched);
  memset(out, kUntouched, sizeof(out));
  // Starts at the second row, so the result must be 40 and 120 and not the values of the row
  // below.
  vp8_scale_vertical_2_to_1_copy(rows + kPitch, kPitch, out, kPitch, 2);
  EXPECT_EQ(out[0], 40);
  EXPECT_EQ(out[1], 120);
  EXPECT_EQ(out[2], kUntouched);
}

TEST(Vp8ScaleKernelsTest, FilteredHalfUsesTheRowAbove) {
  const uint8_t rows[3] = {100, 120, 140};  // above, first, second (pitch 1)
  uint8_t out = 0;
  vp8_scale_vertical_2_to_1_filtered(rows + 1, 1, &out, 1, 1);
  EXPECT_EQ(out, 120);  // (3 * 240 + 1200 + 8) >> 4
  const uint8_t edge[3] = {0, 200, 40};
  vp8_scale_vertical_2_to_1_filtered(edge + 1, 1, &out, 1, 1);
  EXPECT_EQ(out, (3 * 40 + 2000 + 8) >> 4);
  out = kUntouched;
  vp8_scale_vertical_2_to_1_filtered(rows + 1, 1, &out, 1, 0);
  // The width is signed and the loop tests x < width, so a negative width writes nothing.
  vp8_scale_vertical_2_to_1_filtered(rows + 1, 1, &out, 1, -3);
  EXPECT_EQ(out, kUntouched);
}

}  // namespace
