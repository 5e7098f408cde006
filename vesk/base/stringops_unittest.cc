/*
 * Covers wildcard matching, prefix and suffix tests, and trimming. Matching gets a table of short
 * cases and a separate stress case whose failure would be a very long run rather than a wrong
 * answer. The functions are pure, so each check stands alone and needs no setup.
 */
#include "vesk/base/stringops.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk_base {
namespace {

TEST(StringOpsTest, Match) {
  // "*abc" against "abcabc" makes the star give up its first match: "abc" fits at once, but text
  // is left over, so the star takes more until the second "abc" ends the text. Against "abcab" the
  // text runs out with "c" unmatched.
  const struct {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"ABC.Def.GHI", "*.def.ghi", true},
      {"abc", "a*c*", true},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"abc", "ABC", true},
      {"", "", true},
      {"", "*", true},
      {"", "**", true},
      {"a", "", false},
      {"abc", "*", true},
      {"abc", "a*b*c", true},
      {"ac", "a*b*c", false},
      {"aXbYc", "a*b*c", true},
      {"abcabc", "*abc", true},
      {"abcab", "*abc", false},
      {"mississippi", "m*iss*ppi", true},
      {"mississippi", "m*iss*ppx", false},
      {"a?c", "a?c", true},  // "?" is an ordinary character
      {"abc", "a?c", false},
      {"www.example.com", "*.example.com", true},
      {"example.com", "*.example.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(string_match(c.text, c.pattern), c.match)
        << "'" << c.text << "' against '" << c.pattern << "'";
  }
}

TEST(StringOpsTest, MatchWithManyStars) {
  // Patterns like this one make a matcher that recurses at every "*" take
  // exponential time (a hang, in effect), most of all when they fail.
  const std::string text(5000, 'a');
  std::string pattern;
  for (int i = 0; i < 40; ++i)
    pattern += "*a";
  EXPECT_TRUE(string_match(text, pattern));
  // No 'b' exists in the text, so the match can fail only after the last star has tried the
  // remaining positions.
  EXPECT_FALSE(string_match(text, pattern + "b"));
}

TEST(StringOpsTest, PrefixAndSuffix) {
  EXPECT_TRUE(string_match_prefix("Sec-WebSocket-Key: x", "Sec-WebSocket-Key:"));
  // Unlike string_match(), the affix tests compare case exactly.
  EXPECT_FALSE(string_match_prefix("sec-websocket-key: x", "Sec-WebSocket-Key:"));
  EXPECT_TRUE(string_match_prefix("abc", ""));
  EXPECT_TRUE(string_match_prefix("abc", "abc"));
  EXPECT_FALSE(string_match_prefix("ab", "abc"));

  EXPECT_TRUE(string_ends_with("host.example.com", ".example.com"));
  EXPECT_FALSE(string_ends_with("host.example.com", ".Example.com"));
  EXPECT_TRUE(string_ends_with("abc", ""));
  EXPECT_TRUE(string_ends_with("abc", "abc"));
  EXPECT_FALSE(string_ends_with("bc", "abc"));
  EXPECT_FALSE(string_ends_with("", "a"));
}

TEST(StringOpsTest, Trim) {
  // The all-whitespace row has no first character to keep and must give an empty string.
  const char* cases[][2] = {
      {"  value \r\n", "value"},
      {"\t a b \t", "a b"},
      {"value", "value"},
      {" \r\n\t", ""},
      {"", ""},
      {"\vx\f", "\vx\f"},  // only blank, tab, CR and LF are trimmed
  };
  for (auto& c : cases)
    EXPECT_EQ(string_trim(c[0]), c[1]) << "'" << c[0] << "'";
}

}  // namespace
}  // namespace vesk_base
