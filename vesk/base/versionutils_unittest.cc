/*
 * Table-driven checks of the two version helpers, one turning dotted text into ints and the other
 * comparing two int arrays. Each row is self-contained, and a trace in the parsing loop names the
 * text that failed.
 */
#include "vesk/base/versionutils.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace vesk_base {
namespace {

TEST(VersionUtilsTest, Parse) {
  const struct {
    const char* text;
    int count;
    bool ok;
    std::vector<int> stored;  // the leading values written
  } cases[] = {
      {"1.2.3.4", 3, true, {1, 2, 3}},
      {"1.2", 3, false, {1, 2}},
      {"1.2.3", 3, true, {1, 2, 3}},
      {"10.20", 2, true, {10, 20}},
      {"", 1, true, {0}},
      {"", 2, false, {0}},
      {"1..3", 3, true, {1, 0, 3}},
      {"1.x.3", 3, true, {1, 0, 3}},
      {"2b.7rc1", 2, true, {2, 7}},
      {"-1.2", 2, true, {0, 2}},
      {"1.2.", 3, true, {1, 2, 0}},
      {"99999999999.1", 2, true, {INT_MAX, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Four slots, more than any row asks for, start at -99, which no row stores, so a write past
    // the expected values shows up.
    std::vector<int> values(4, -99);
    EXPECT_EQ(ParseVersionString(c.text, c.count, values.data()), c.ok);
    for (size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(values[i], i < c.stored.size() ? c.stored[i] : -99) << i;
  }
  // A count of 0 succeeds at once and must not write through the pointer.
  int untouched = -99;
  EXPECT_TRUE(ParseVersionString("1.2", 0, &untouched));
  EXPECT_EQ(untouched, -99);
}

TEST(VersionUtilsTest, Compare) {
  const struct {
    std::vector<int> a, b;
    int count;
    int result;
  } cases[] = {
      {{1, 2, 3}, {1, 3, 0}, 3, -1},
      {{1, 2, 3}, {1, 2, 3}, 3, 0},
      {{2, 0, 0}, {1, 9, 9}, 3, 1},
      {{1, 2, 9}, {1, 2, 3}, 2, 0},  // only |count| values are compared
      {{1, 5, 0}, {1, 2, 7}, 3, 3},
      {{INT_MAX}, {-2}, 1, INT_MAX},
      {{INT_MIN}, {1}, 1, INT_MIN},
  };
  // The exact difference is checked, not just its sign: 5 - 2 gives 3.
  for (const auto& c : cases)
    EXPECT_EQ(CompareVersions(c.a.data(), c.b.data(), c.count), c.result);
}

}  // namespace
}  // namespace vesk_base
