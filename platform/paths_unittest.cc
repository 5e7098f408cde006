/*
 * Checks AbsolutePath on text alone: the paths in the table need not exist, since nothing is
 * looked up on disk.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <string>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(AbsolutePathTest, NormalisesLexically) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/", "/"},
      {"/a/b/c", "/a/b/c"},
      {"/a//b///c", "/a/b/c"},
      {"/a/./b/.", "/a/b"},
      {"/a/b/../c", "/a/c"},
      {"/a/b/../../..", "/"},  // ".." at the root stays there
      {"/../x", "/x"},
      {"/a/b/", "/a/b/"},      // a trailing "/" is kept
      {"/a/b/../", "/a/"},
      {"/a/..b/c..", "/a/..b/c.."},  // only whole "." and ".." parts count
      {"/a/.../b", "/a/.../b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string out;
    ASSERT_TRUE(AbsolutePath(c.path, &out));
    EXPECT_EQ(c.expected, out);
  }
}

TEST(AbsolutePathTest, StartsRelativePathsAtTheCurrentFolder) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  // At the root the base must be empty, or the expected text would be "//x/y.log" instead of
  // "/x/y.log".
  const std::string base = cwd == std::string("/") ? "" : cwd;
  std::string out;
  ASSERT_TRUE(AbsolutePath("x/./y.log", &out));
  EXPECT_EQ(base + "/x/y.log", out);
  ASSERT_TRUE(AbsolutePath(".", &out));
  // With an empty base the result has no parts left, and AbsolutePath gives "/".
  EXPECT_EQ(base.empty() ? "/" : base, out);
}

TEST(AbsolutePathTest, RejectsEmptyInput) {
  std::string out = "kept";
  EXPECT_FALSE(AbsolutePath("", &out));
  // A rejected path must leave the caller's string as it was.
  EXPECT_EQ("kept", out);
  EXPECT_FALSE(AbsolutePath("/a", nullptr));
}

}  // namespace
}  // namespace platform
