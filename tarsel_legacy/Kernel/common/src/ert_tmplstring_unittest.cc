/*
 * Pins down the string template through its char instance: how text is copied, how the buffer
 * grows, and how searching and editing treat their end positions. The cases read sizeE and lengthE
 * directly because capacity and length follow separate rules.
 */
#include "tarsel_legacy/Kernel/common/src/ert_tmplstring.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(ErtTmplStringTest, ConstructionAndAssignment) {
  EXPECT_STREQ(ert_String().cStr(), "");
  EXPECT_EQ(ert_String().sizeE, 1);
  EXPECT_STREQ(ert_String(static_cast<const char*>(nullptr)).cStr(), "");
  EXPECT_STREQ(ert_String('c').cStr(), "c");
  ert_TmplArr<char> chars;
  chars.size(3);
  chars[0] = 'x';
  chars[1] = 'y';
  chars[2] = 'z';  // no terminator: the array's size ends it
  EXPECT_STREQ(ert_String(chars).cStr(), "xyz");
  chars[1] = 0;
  EXPECT_STREQ(ert_String(chars).cStr(), "x");
  ert_String s("abc");
  // The source points into the string's own buffer, so the characters must be copied before that
  // buffer is released or overwritten.
  s = s.cStr() + 1;  // a part of itself
  EXPECT_STREQ(s.cStr(), "bc");
  EXPECT_EQ(s.lengthE, 2);
  EXPECT_TRUE(s == "bc");
  EXPECT_FALSE(s == "b");
}

TEST(ErtTmplStringTest, GrowthRule) {
  ert_String s(std::string(40, 'a').c_str());
  EXPECT_EQ(s.sizeE, 41);
  // The capacity becomes the largest of 32, 40 + 1 + 1 = 42 and 2 * 41 = 82.
  s += "b";
  EXPECT_EQ(s.sizeE, 82);
  EXPECT_EQ(s.lengthE, 41);
  ert_String small("x");
  small.reserve(1);
  EXPECT_EQ(small.sizeE, 32);
  // Appending null adds nothing.
  small += nullptr;
  EXPECT_STREQ((small + 'y' + ert_String("z") + "!").cStr(), "xyz!");
}

TEST(ErtTmplStringTest, FormatGrowsPastTheFirstBuffer) {
  ert_String s;
  std::string longText(3000, 'w');
  s.format("%s-%i", longText.c_str(), 5);
  EXPECT_EQ(std::string(s.cStr()), longText + "-5");
}

TEST(ErtTmplStringTest, FindAndSubString) {
  int32 position = -1;
  ert_String s("xabab");
  EXPECT_TRUE(s.find("ab", position, 2));
  EXPECT_EQ(position, 3);
  // Only the final 'b' remains from position 4.
  EXPECT_FALSE(s.find("ab", position, 4));
  EXPECT_TRUE(s.find("", position, 4));
  EXPECT_EQ(position, 4);
  ert_String letters("abcde");
  EXPECT_STREQ(letters.subString(3, 10).cStr(), "de");
  EXPECT_STREQ(letters.subString(6, 1).cStr(), "");
  EXPECT_STREQ(letters.subString(1).cStr(), "bcde");
}

TEST(ErtTmplStringTest, InsertReplaceAllAndClear) {
  ert_String s("abcd");
  // Position 4 equals the length, so this insert appends; the later positions count in the already
  // changed text.
  s.insert(4, "!").insert(0, "<").insert(2, "-");
  EXPECT_STREQ(s.cStr(), "<a-bcd!");
  ert_String four("abcd");
  EXPECT_EQ(
      tarselThrownText<ert_RangeError>([&] { four.insert(5, "x"); }),
      std::string("ert_RangeError ert_TmplString< T >& ert_TmplString< T "
                  ">::insert( int32 positionA, const T* subCStringA ): "
                  "insertion past end of string at position 5;*this: 'abcd', "
                  "subString: 'x', length = 4"));
  ert_String aba("aba");
  // Scanning resumes behind the inserted "aa"; otherwise the replacement would match itself
  // without end.
  EXPECT_STREQ(aba.replaceAll("a", "aa").cStr(), "aabaa");
  aba.clear();
  EXPECT_STREQ(aba.cStr(), "");
  EXPECT_EQ(aba.sizeE, 1);
}

}  // namespace
