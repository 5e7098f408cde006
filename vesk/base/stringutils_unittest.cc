/*
 * Checks that the bounded string helpers stop at the size they are given and still terminate.
 * Buffers are filled with 'X' beforehand, so an 'X' that survives just past the limit shows that
 * nothing was written there.
 */
#include "vesk/base/stringutils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vesk_base {
namespace {

// Equal to the default of |srclen|, so strcpyn takes its measuring branch.
constexpr size_t kMeasure = static_cast<size_t>(-1);

TEST(StringUtilsTest, Strlenn) {
  EXPECT_EQ(strlenn("abcdef", 100), 6u);
  EXPECT_EQ(strlenn("abcdef", 3), 3u);
  EXPECT_EQ(strlenn("", 3), 0u);
  // No NUL here: only the bound ends the scan, and strlenn tests it before reading, so text[4] is
  // never touched.
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(strlenn(unterminated, sizeof(unterminated)), 4u);
}

TEST(StringUtilsTest, StrcpynCutsAndTerminates) {
  struct Case {
    size_t buflen;
    size_t srclen;
    size_t copied;
    const char* text;
  };
  const Case kCases[] = {
      {4, kMeasure, 3, "abc"},     // measured, cut to buflen - 1
      {16, kMeasure, 6, "abcdef"},
      {1, kMeasure, 0, ""},
      {16, 2, 2, "ab"},            // known length
      {4, 6, 3, "abc"},            // known length cut
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.buflen << "/" << c.srclen);
    char buf[32];
    std::memset(buf, 'X', sizeof(buf));
    EXPECT_EQ(strcpyn(buf, c.buflen, "abcdef", c.srclen), c.copied);
    EXPECT_STREQ(buf, c.text);
    // First byte past the stated size; every |buflen| in the table must stay below sizeof(buf).
    EXPECT_EQ(buf[c.buflen], 'X');
  }
  char untouched = 'X';
  EXPECT_EQ(strcpyn(&untouched, 0, "abc"), 0u);
  EXPECT_EQ(untouched, 'X');
}

TEST(StringUtilsTest, SprintfnTruncates) {
  char buf[16];
  std::memset(buf, 'X', sizeof(buf));
  EXPECT_EQ(sprintfn(buf, 8, "%s-%d", "ab", 12), 5);
  EXPECT_STREQ(buf, "ab-12");

  std::memset(buf, 'X', sizeof(buf));
  EXPECT_EQ(sprintfn(buf, 8, "%s", "0123456789"), 7);
  EXPECT_STREQ(buf, "0123456");
  EXPECT_EQ(buf[8], 'X');

  EXPECT_EQ(sprintfn(buf, 8, "%s", "1234567"), 7);  // exactly fills
  EXPECT_STREQ(buf, "1234567");

  buf[0] = 'X';
  // Size 0 returns before vsnprintf, leaving the buffer as it was.
  EXPECT_EQ(sprintfn(buf, 0, "%d", 1), 0);
  EXPECT_EQ(buf[0], 'X');
}

}  // namespace
}  // namespace vesk_base
