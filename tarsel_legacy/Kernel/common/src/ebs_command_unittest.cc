/*
 * Checks the tokenizer on whole lines with their expected tokens, on the position and look-ahead
 * of a single command, and on text that holds no token. The helper takes the current token and
 * then advances, until advance() reports the end or a '#'.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every token of |textA| from the start, as next() hands them out.
std::vector<std::string> commandTokens(const char* textA) {
  ebs_Command commandL{ebs_String(textA)};
  std::vector<std::string> tokensL;
  // The bound ends the loop should the position ever stop moving; the longest case below has six
  // tokens.
  for (int32 guardL = 0; guardL < 100; ++guardL) {
    const ebs_String tokenL = commandL.token();
    tokensL.push_back(tokenL.length() > 0 ? tokenL.cStr() : "");
    if (!commandL.advance()) break;
  }
  return tokensL;
}

TEST(EbsCommandTest, SplitsWordsNumbersOperatorsAndStrings) {
  struct Case {
    const char* textE;
    std::vector<std::string> tokensE;
  };
  const Case casesL[] = {
      {"copy a.b to c", {"copy", "a", ".", "b", "to", "c"}},
      {"3.5e2x", {"3.5e2x"}},
      {"x>=y", {"x", ">=", "y"}},
      {"remove \"two words\" ; # a comment", {"remove", "\"two words\"", ";"}},
      {"\t f(1,2)", {"f", "(", "1", ",", "2", ")"}},
      {"say \"open", {"say", "\"open"}},
      {"a<#b", {"a", "<"}},
      {"x-1", {"x", "-", "1"}},
  };
  for (const Case& caseL : casesL) {
    EXPECT_EQ(commandTokens(caseL.textE), caseL.tokensE) << caseL.textE;
  }
}

TEST(EbsCommandTest, PositionLookAheadAndKeywords) {
  ebs_Command commandL{ebs_String("  copy a to b")};
  EXPECT_EQ(commandL.position(), 2);
  EXPECT_TRUE(commandL.is("copy"));
  EXPECT_FALSE(commandL.is("Copy"));
  // Counting starts with the current token as 1: "copy", "a", "to".
  EXPECT_STREQ(commandL.token(3).cStr(), "to");
  EXPECT_EQ(commandL.position(), 2);
  EXPECT_STREQ(commandL.next().cStr(), "copy");
  EXPECT_TRUE(commandL.is("a"));
  // The two leading blanks put "a" at index 7, so its token ends at 8.
  EXPECT_EQ(commandL.tokenEnd(commandL.position()), 8);
  EXPECT_STREQ(commandL.classId().nameE, "ebs_Command");
  EXPECT_EQ(commandL.classId().idE, 4u);
}

TEST(EbsCommandTest, BlanksOnlyAndEmptyText) {
  for (const char* textL : {"   \t ", ""}) {
    ebs_Command commandL{ebs_String(textL)};
    // Without a token the position equals the length: 5 for the first text and 0 for the second.
    EXPECT_EQ(commandL.position(), commandL.text().length());
    EXPECT_EQ(commandL.token().length(), 0);
    EXPECT_FALSE(commandL.advance());
    EXPECT_FALSE(commandL.is("x"));
  }
}

}  // namespace
