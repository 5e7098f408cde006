// Invariants of the designed tables: sizes, totals, bounds, rising CDFs and
// the values that are given rather than trained.
#include "morva/audio_codecs/isac/isactables.h"

#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_codecs/isac/lpccoding.h"

namespace {

// Checks one CDF of entries values, one more than its symbols: it must run from 0 to 65535 and
// rise strictly, so that no symbol has zero width. Where padded is larger, the tail must repeat
// 65535; with padded equal to entries the last loop does nothing.
void ExpectCdf(const uint16_t* cdf, int entries, int padded, const char* name) {
  EXPECT_EQ(cdf[0], 0) << name;
  EXPECT_EQ(cdf[entries - 1], 65535) << name;
  for (int i = 1; i < entries; ++i) EXPECT_LT(cdf[i - 1], cdf[i]) << name << " " << i;
  for (int i = entries; i < padded; ++i) EXPECT_EQ(cdf[i], 65535) << name << " pad " << i;
}

TEST(IsacTables, PitchCdfs) {
  // 144 symbols need 145 boundaries; the padding then brings the table to 255 entries, the
  // bisection size of 256 less 1.
  ExpectCdf(kIsacPitchGainCdf, 145, 255, "gain");
  ExpectCdf(kIsacPitchLagCdfLo0, 122, 127, "lo0");
  ExpectCdf(kIsacPitchLagCdfLo1, 20, 20, "lo1");
  ExpectCdf(kIsacPitchLagCdfLo2, 2, 2, "lo2");
  ExpectCdf(kIsacPitchLagCdfLo3, 10, 10, "lo3");
  ExpectCdf(kIsacPitchLagCdfMid0, 242, 255, "mid0");
  ExpectCdf(kIsacPitchLagCdfMid1, 36, 36, "mid1");
  ExpectCdf(kIsacPitchLagCdfMid2, 2, 2, "mid2");
  ExpectCdf(kIsacPitchLagCdfMid3, 20, 20, "mid3");
  ExpectCdf(kIsacPitchLagCdfHi0, 474, 511, "hi0");
  ExpectCdf(kIsacPitchLagCdfHi1, 68, 68, "hi1");
  ExpectCdf(kIsacPitchLagCdfHi2, 2, 2, "hi2");
  ExpectCdf(kIsacPitchLagCdfHi3, 35, 35, "hi3");
  // Compared exactly, not within a tolerance: these levels are given, so even a change in the last
  // digit must fail.
  EXPECT_EQ(kIsacPitchLagLevelsLo1[0], -17.2138507);
  EXPECT_EQ(kIsacPitchLagLevelsLo1[1], -15.82678944);
  EXPECT_EQ(kIsacPitchLagLevelsLo2[0], 0.0);
  EXPECT_EQ(kIsacPitchLagLevelsMid2[0], 0.0);
  EXPECT_EQ(kIsacPitchLagLevelsHi2[0], 0.0);
  const struct {
    const double* levels;
    int n;
    double bound;
  } ranges[] = {{kIsacPitchLagLevelsLo1, 19, 18},  {kIsacPitchLagLevelsMid1, 35, 17.5},
                {kIsacPitchLagLevelsHi1, 67, 17.5}, {kIsacPitchLagLevelsLo3, 9, 9},
                {kIsacPitchLagLevelsMid3, 19, 9.5}, {kIsacPitchLagLevelsHi3, 34, 9}};
  // The strict order also rules out duplicate levels, and the bound holds for both signs.
  for (const auto& r : ranges) {
    for (int i = 0; i < r.n; ++i) EXPECT_LE(std::abs(r.levels[i]), r.bound);
    for (int i = 1; i < r.n; ++i) EXPECT_LT(r.levels[i - 1], r.levels[i]);
  }
}

TEST(IsacTables, LowerBandShapes) {
  // Both counters are sums over the coefficients before i, so the start tables are compared before
  // the counters advance. A coefficient has MaxIndex + 1 levels but MaxIndex + 2 CDF entries,
  // which is why the totals differ by 108: 578 + 108 = 686.
  int levels = 0, cdf_values = 0;
  for (int i = 0; i < 108; ++i) {
    EXPECT_GE(kIsacLpcShapeOffsets[i], 0);
    EXPECT_LE(kIsacLpcShapeOffsets[i], 26);
    EXPECT_GE(kIsacLpcShapeMaxIndex[i], 0);
    EXPECT_LE(kIsacLpcShapeMaxIndex[i], 49);
    EXPECT_LE(kIsacLpcShapeOffsets[i], kIsacLpcShapeMaxIndex[i]);
    EXPECT_EQ(kIsacLpcShapeLevelStart[i], levels);
    // A coefficient has at most 50 levels, and 528 + 50 = 578 still ends within the level table.
    EXPECT_LE(kIsacLpcShapeLevelStart[i], 528);
    EXPECT_EQ(kIsacLpcShapeCdfStart[i], cdf_values);
    const int entries = kIsacLpcShapeMaxIndex[i] + 2;
    EXPECT_GE(entries, 2);
    EXPECT_LE(entries, 51);
    ExpectCdf(kIsacLpcShapeCdfs + cdf_values, entries, entries, "shape");
    levels += kIsacLpcShapeMaxIndex[i] + 1;
    cdf_values += entries;
    EXPECT_LE(kIsacLpcShapeInitialIndex[i], i < 9 ? 0 : 1);
    // levels is already past this coefficient, so q counts back from its end: with MaxIndex 2, q =
    // 1 compares its levels 1 and 2, and q = 2 its levels 0 and 1.
    for (int q = 1; q <= kIsacLpcShapeMaxIndex[i]; ++q) {
      EXPECT_LT(kIsacLpcShapeLevels[levels - q - 1], kIsacLpcShapeLevels[levels - q]);
    }
  }
  EXPECT_EQ(levels, 578);
  EXPECT_EQ(cdf_values, 686);
}

TEST(IsacTables, LowerBandGains) {
  const int sizes[12] = {8, 14, 10, 16, 12, 21, 14, 33, 24, 58, 54, 140};
  int start = 0, level = 0;
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(kIsacLpcGainMaxIndex[i] + 2, sizes[i]);
    EXPECT_EQ(kIsacLpcGainLevelStart[i], level);
    ExpectCdf(kIsacLpcGainCdfs + start, sizes[i], sizes[i], "gain");
    // With an offset of 3, level 0 must lie between -3.5 and -2.5.
    for (int q = 0; q <= kIsacLpcGainMaxIndex[i]; ++q) {
      // Centroids stay within their unit cells.
      EXPECT_NEAR(kIsacLpcGainLevels[level + q], q - kIsacLpcGainOffsets[i], 0.5 + 1e-9);
    }
    start += sizes[i];
    level += kIsacLpcGainMaxIndex[i] + 1;
  }
  // Each of the 12 CDFs has one entry more than its coefficient has levels, hence 404 - 12 = 392.
  EXPECT_EQ(start, 404);
  EXPECT_EQ(level, 392);
}

TEST(IsacTables, UpperBand) {
  int start = 0;
  // The tables lie end to end without a start table, so a wrong level count shifts every later CDF
  // and fails its check for 0 at the start.
  for (int i = 0; i < 8; ++i) {
    ExpectCdf(kIsacUbShapeCdfs12 + start, kIsacUbShapeLevelCount12[i] + 1,
              kIsacUbShapeLevelCount12[i] + 1, "ub12");
    start += kIsacUbShapeLevelCount12[i] + 1;
  }
  EXPECT_EQ(start, 205);
  start = 0;
  for (int i = 0; i < 16; ++i) {
    ExpectCdf(kIsacUbShapeCdfs16 + start, kIsacUbShapeLevelCount16[i] + 1,
              kIsacUbShapeLevelCount16[i] + 1, "ub16");
    start += kIsacUbShapeLevelCount16[i] + 1;
  }
  EXPECT_EQ(start, 452);
  ExpectCdf(kIsacUbGainCdf1, 18, 18, "g1");
  ExpectCdf(kIsacUbGainCdf2, 21, 21, "g2");
  ExpectCdf(kIsacUbGainCdf3, 26, 26, "g3");
  ExpectCdf(kIsacUbGainCdf4, 46, 46, "g4");
  ExpectCdf(kIsacUbGainCdf5, 78, 78, "g5");
  ExpectCdf(kIsacUbGainCdf6, 171, 171, "g6");
}

}  // namespace
