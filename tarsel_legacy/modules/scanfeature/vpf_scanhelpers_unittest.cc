/*
 * Checks the smoothing filter, its two-pass image form and the array appends against values worked
 * out by hand. The filter results depend on integer shifts, so they are rounded down and compared
 * exactly.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_scanhelpers.h"

#include <gtest/gtest.h>

#include <vector>

TEST(VpfScanHelpersTest, SmoothLines) {
  struct Case {
    std::vector<uint8> in;
    std::vector<uint8> out;
  };
  const Case casesL[] = {
      {{0, 0, 0, 0, 255, 0, 0, 0, 0}, {0, 0, 0, 63, 191, 63, 0, 0, 0}},
      {{90, 90, 90, 90, 90, 90, 90}, {90, 90, 90, 90, 90, 90, 90}},
      // Five samples: only sample 2 is filtered, (2·(10 + 3·200 + 10) − 0 − 0) / 8.
      {{0, 10, 200, 10, 0}, {155, 155, 155, 155, 155}},
      // Clamping at both ends.
      {{255, 0, 0, 0, 255}, {0, 0, 0, 0, 0}},
      {{0, 255, 255, 255, 0, 0, 0}, {255, 255, 255, 223, 31, 31, 31}},
  };
  for (const Case& caseL : casesL) {
    // The output is filled with 7, which no expected line contains, so a sample the filter fails
    // to write shows up. The line stride can be 0 because there is one line.
    std::vector<uint8> outL(caseL.in.size(), 7);
    smoothLines(caseL.in.data(), static_cast<int32>(caseL.in.size()), 1, 0, 1, outL.data());
    EXPECT_EQ(outL, caseL.out);
  }
}

TEST(VpfScanHelpersTest, SmoothImageFiltersRowsThenColumns) {
  // A single bright pixel: the row pass gives 63 191 63, each column then
  // spreads its value the same way (255 → 63 191 63, 63 → 15 47 15, ...).
  const int32 sizeL = 9;
  std::vector<uint8> imageL(sizeL * sizeL, 0);
  imageL[4 * sizeL + 4] = 255;
  std::vector<uint8> outL(imageL.size());
  smoothImage(imageL.data(), sizeL, sizeL, sizeL, outL.data());
  // The row pass leaves 191 in the centre, and the column pass gives (6 · 191) >> 3 = 143. Its
  // neighbour above gets (2 · 191) >> 3 = 47.
  EXPECT_EQ(outL[4 * sizeL + 4], 143);  // 191 through 191 / 255
  EXPECT_EQ(outL[3 * sizeL + 4], 47);
  EXPECT_EQ(outL[4 * sizeL + 3], 47);
  EXPECT_EQ(outL[3 * sizeL + 3], 15);
  EXPECT_EQ(outL[0], 0);
}

TEST(VpfScanHelpersTest, AppendsDoubleTheCapacity) {
  ebs_FloatArr floatsL;
  ebs_IntArr intsL;
  ets_Float3DVecArr vecsL;
  // Capacity after each append: it doubles when the array is full, so the fourth element still
  // fits into 4 and the fifth brings 8.
  const int32 capacitiesL[] = {1, 2, 4, 4, 8};
  for (int32 i = 0; i < 5; ++i) {
    appendFloat(floatsL, 0.5f * i);
    appendInt(intsL, i);
    appendFloat3DVec(vecsL, ets_Float3DVec(1, 2, static_cast<float>(i)));
    EXPECT_EQ(floatsL.allocatedSizeE, capacitiesL[i]);
    EXPECT_EQ(intsL.allocatedSizeE, capacitiesL[i]);
    EXPECT_EQ(vecsL.allocatedSizeE, capacitiesL[i]);
  }
  for (int32 i = 0; i < 5; ++i) {
    EXPECT_EQ(floatsL[i], 0.5f * i);
    EXPECT_EQ(intsL[i], i);
    EXPECT_EQ(vecsL[i].zE, static_cast<float>(i));
  }
}
