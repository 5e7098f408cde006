/*
 * Checks that JSON arrays edit the set one string at a time, a leading "-" removing a name and any
 * other string adding it, and that a refused value leaves the set untouched.
 */
#include "vesk/vernostin/experimentset.h"

#include <gtest/gtest.h>

namespace ostin {
namespace {

Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value, false);
  return value;
}

TEST(ExperimentSetTest, UpdateAddsAndRemovesInOrder) {
  ExperimentSet set;
  // The entries apply in turn: "a" and "b" go in, then "-a" takes "a" out again, leaving "b".
  EXPECT_TRUE(set.Update(Parse("[\"a\", \"b\", \"-a\"]")));
  EXPECT_EQ("b", set.ToString());
  EXPECT_FALSE(set.Contains("a"));
  EXPECT_TRUE(set.Contains("b"));

  // Removing an absent name or adding a present one changes nothing.
  EXPECT_TRUE(set.Update(Parse("[\"-zz\", \"b\", \"c\", \"a\"]")));
  EXPECT_EQ("a b c", set.ToString());

  // "-" alone removes the empty name; "" adds it.
  EXPECT_TRUE(set.Update(Parse("[\"\"]")));
  EXPECT_TRUE(set.Contains(""));
  EXPECT_TRUE(set.Update(Parse("[\"-\"]")));
  EXPECT_FALSE(set.Contains(""));
  EXPECT_TRUE(set.Update(Parse("[]")));
  EXPECT_EQ("a b c", set.ToString());
}

TEST(ExperimentSetTest, RefusesAnythingButAnArrayOfStrings) {
  for (const char* text : {"[\"x\", 3]", "[\"-a\", null]", "{\"a\": 1}",
                           "\"a\"", "null", "[[\"a\"]]"}) {
    ExperimentSet set;
    set.Update(Parse("[\"a\"]"));
    EXPECT_FALSE(set.Update(Parse(text))) << text;
    // In the first case "x" comes before the bad element, so applying entries while still checking
    // them would leave "x" in the set.
    EXPECT_EQ("a", set.ToString()) << text;
    EXPECT_FALSE(set.Contains("x")) << text;
  }
}

TEST(ExperimentSetTest, ToStringInByteOrder) {
  ExperimentSet set;
  EXPECT_EQ("", set.ToString());
  set.Update(Parse("[\"b\", \"a\", \"c\", \"B\"]"));
  EXPECT_EQ("B a b c", set.ToString());
}

}  // namespace
}  // namespace ostin
