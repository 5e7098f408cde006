/*
 * Checks the FEC rate lookup against a second copy of the given rows and losses, first at the
 * given points and then over the whole table. The expected values are worked out in floating
 * point, so they do not share the integer rounding of the table's own construction. Indices
 * outside the table must answer like its edge.
 */
#include "morva/video_modules/video_coding/fecratetable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morva {
namespace {

constexpr int kFecTestLosses[14] = {0,  1,  2,  5,  10, 13,  20,
                                    26, 38, 51, 64, 77, 102, 128};
constexpr int kFecTestRows[5] = {0, 5, 10, 20, 49};
constexpr int kFecTestGiven[5][14] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 11, 39, 39, 39, 51, 51},
    {0, 0, 0, 0, 27, 27, 69, 69, 69, 106, 125, 127, 127, 127},
    {0, 0, 0, 43, 53, 53, 87, 97, 125, 127, 127, 127, 127, 127},
    {0, 29, 29, 29, 70, 89, 116, 127, 127, 127, 127, 127, 127, 127},
    {0, 13, 27, 54, 85, 85, 112, 121, 127, 127, 127, 127, 127, 127}};

// The value a given row has at |column|: that of the nearest given loss at
// or below it.
int FecTestGivenAt(int given, int column) {
  int value = 0;
  for (int i = 0; i < 14; ++i) {
    if (kFecTestLosses[i] <= column) value = kFecTestGiven[given][i];
  }
  return value;
}

TEST(FecRateTableTest, GivenValuesStepsAndInterpolatedRows) {
  for (int g = 0; g < 5; ++g) {
    for (int i = 0; i < 14; ++i) {
      EXPECT_EQ(kFecTestGiven[g][i],
                FecRateTable(kFecTestRows[g], kFecTestLosses[i]))
          << "row " << kFecTestRows[g] << " loss " << kFecTestLosses[i];
    }
  }
  for (int row = 0; row < kFecRateTableRows; ++row) {
    // Finds the two given rows around this one; the limit of 3 keeps g + 1 inside the five rows. A
    // given row such as 10 stays the upper end of its span (g = 1).
    int g = 0;
    while (g < 3 && kFecTestRows[g + 1] < row) ++g;
    const int r0 = kFecTestRows[g];
    const int r1 = kFecTestRows[g + 1];
    for (int column = 0; column < kFecRateTableColumns; ++column) {
      const double v0 = FecTestGivenAt(g, column);
      const double v1 = FecTestGivenAt(g + 1, column);
      // Row 7 at loss 10 lies between 27 and 53: 27 + 26 * 2 / 5 = 37.4, and adding 0.5 before the
      // floor gives 37.
      const int expected = static_cast<int>(
          std::floor(v0 + (v1 - v0) * (row - r0) / (r1 - r0) + 0.5));
      const int value = FecRateTable(row, column);
      EXPECT_EQ(column == 0 ? 0 : expected, value)
          << "row " << row << " column " << column;
      EXPECT_LE(value, 127);
    }
  }
  // Beyond the table the edge answers.
  EXPECT_EQ(FecRateTable(49, 128), FecRateTable(80, 300));
  EXPECT_EQ(FecRateTable(0, 0), FecRateTable(-3, -1));
}

}  // namespace
}  // namespace morva
