/*
 * Checks the encoders and tokenizers mainly with tables: a test lists inputs beside expected
 * results, and its loop runs the function on each row under a SCOPED_TRACE that identifies a
 * failing row. Where buffer limits are tested, the buffer is first filled with 'X', so a changed
 * byte at index buflen reveals an overrun. The tokenizer tables start from a vector holding
 * "stale", so output that was not cleared shows up as an extra field. The tests share no mutable
 * state, so their order does not matter.
 */
#include "vesk/base/stringencode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace vesk_base {
namespace {

using Fields = std::vector<std::string>;

// ---- UTF-8 / UTF-16 ---------------------------------------------------------

TEST(Utf8Utf16Test, RoundTripsAgainstCompilerLiterals) {
  // Both members are counted strings, not pointers, because the last row has a NUL in the middle
  // and a pointer would lose the text after it.
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case kCases[] = {
      {"", u""},
      {"plain ascii", u"plain ascii"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},          // 2-byte forms
      {"\xE2\x82\xAC \xEF\xBF\xBF", u"\u20AC \uFFFF"},  // 3-byte, top of BMP
      {"\xF0\x9F\x98\x80", u"\U0001F600"},              // surrogate pair
      {"a\xF4\x8F\xBF\xBFz", u"a\U0010FFFFz"},          // highest code point
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // NUL kept
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(ToUtf16(c.utf8), c.utf16);
    // The way back passes an explicit length, so the row with the NUL is compared in full in this
    // direction too.
    EXPECT_EQ(ToUtf8(c.utf16.data(), c.utf16.size()), c.utf8);
  }
}

// A stretch that could still begin a valid sequence gives one U+FFFD as a whole, and the byte that
// breaks it is then examined afresh.
TEST(Utf8Utf16Test, IllFormedUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string out;
  };
  // After E0 a second byte must be A0 to BF, after ED 80 to 9F, after F4 80 to 8F. So in E0 80 AF
  // the lead fails alone, and 80 and AF then count as lone continuations: three replacements. E2
  // 82 is a proper beginning, so in E2 82 z both bytes share one replacement and z survives.
  const Case kCases[] = {
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"invalid lead", "\xFF\xFE", u"\uFFFD\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong 3-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut short at end", "ab\xE2\x82", u"ab\uFFFD"},
      {"cut short mid-text", "\xE2\x82z", u"\uFFFDz"},
      {"4-byte cut by ascii", "\xF0\x9F\x98!", u"\uFFFD!"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUtf16(c.in), c.out);
  }
  // The counted form stops at the count, not at a NUL or the string's end.
  EXPECT_EQ(ToUtf16("\xF0\x9F\x98\x80", 2), u"\uFFFD");
}

TEST(Utf8Utf16Test, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::string kFffd = "\xEF\xBF\xBD";
  // The unit after a lone high surrogate must not be swallowed as its partner: 'b' has to come out
  // unchanged.
  const char16_t lone_high[] = {u'a', 0xD83D, u'b'};
  EXPECT_EQ(ToUtf8(lone_high, 3), "a" + kFffd + "b");
  const char16_t lone_low[] = {0xDE00, u'b'};
  EXPECT_EQ(ToUtf8(lone_low, 2), kFffd + "b");
  const char16_t high_at_end[] = {u'a', 0xD83D};
  EXPECT_EQ(ToUtf8(high_at_end, 2), "a" + kFffd);
  // Both halves are present but low comes first, so they form no pair and each is replaced by
  // itself.
  const char16_t reversed_pair[] = {0xDE00, 0xD83D};
  EXPECT_EQ(ToUtf8(reversed_pair, 2), kFffd + kFffd);
}

// ---- hexadecimal -----------------------------------------------------------

TEST(HexEncodeTest, Digits) {
  EXPECT_EQ(hex_encode(0), '0');
  EXPECT_EQ(hex_encode(10), 'a');
  EXPECT_EQ(hex_encode(15), 'f');
  // 16 is the first value without a digit; the '!' makes a bad value visible instead of reading
  // past the digit table.
  EXPECT_EQ(hex_encode(16), '!');
  EXPECT_EQ(hex_encode(255), '!');
}

TEST(HexEncodeTest, BufferSizes) {
  // The first byte is NUL, so the length has to come from sizeof, which is 3 here because a
  // brace-initialized char array gets no terminator.
  const char src[] = {'\x00', '\xAB', '\xFF'};
  struct Case {
    size_t buflen;
    size_t written;
    const char* text;
  };
  // Only whole digit pairs are written. A buflen of 6 leaves 5 bytes beside the NUL, room for 5 /
  // 2 = 2 source bytes and so 4 digits; 7 is the first size that holds all three. At 63 the source
  // length is the limit.
  const Case kCases[] = {
      {1, 0, ""}, {2, 0, ""}, {3, 2, "00"}, {4, 2, "00"},
      {6, 4, "00ab"}, {7, 6, "00abff"}, {63, 6, "00abff"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.buflen);
    // One byte larger than the biggest buflen in the table, so that buf[buflen] below is always a
    // valid element to inspect.
    char buf[64];
    std::memset(buf, 'X', sizeof(buf));
    EXPECT_EQ(hex_encode(buf, c.buflen, src, sizeof(src)), c.written);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(buf[c.buflen], 'X') << "wrote past the buffer";
  }
  // With a buflen of 0 there is no room even for the terminator, so nothing at all may be stored.
  char untouched = 'X';
  EXPECT_EQ(hex_encode(&untouched, 0, src, sizeof(src)), 0u);
  EXPECT_EQ(untouched, 'X');
  EXPECT_EQ(hex_encode(src, sizeof(src)), "00abff");
  EXPECT_EQ(hex_encode(src, 0), "");
}

// ---- escape and url_encode --------------------------------------------------

constexpr char kIllegalFileChars[] = "\\/:*?\"<>|";

TEST(EscapeTest, FileNameCharacters) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case kCases[] = {
      {"a:b", "a%3ab"},
      {"100%", "100%25"},  // the escape character escapes itself
      {"d/e\\f*?\"<>|", "d%2fe%5cf%2a%3f%22%3c%3e%7c"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},  // UTF-8 names pass through
      {std::string("a\0b", 3), "a%00b"},  // a NUL would cut the name short
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    char buf[64];
    size_t n = escape(buf, sizeof(buf), c.in.data(), c.in.size(),
                      kIllegalFileChars, '%');
    EXPECT_STREQ(buf, c.out);
    // Comparing the count with strlen also proves that no raw NUL was written inside the result.
    EXPECT_EQ(n, std::strlen(c.out));
  }
}

TEST(EscapeTest, StopsBeforeWhatDoesNotFit) {
  struct Case {
    size_t buflen;
    const char* out;
  };
  // "ab:c": the escaped ':' needs three bytes plus the NUL.
  const Case kCases[] = {{1, ""},      {2, "a"},      {3, "ab"}, {5, "ab"},
                         {6, "ab%3a"}, {7, "ab%3ac"}, {8, "ab%3ac"}};
  // Output ends at the first character that does not fit; later ones are not tried. With a buflen
  // of 5, "ab" leaves three bytes where "%3a" and the NUL need four, and the 'c' is dropped
  // although it would fit alone.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.buflen);
    char buf[16];
    std::memset(buf, 'X', sizeof(buf));
    size_t n = escape(buf, c.buflen, "ab:c", 4, kIllegalFileChars, '%');
    EXPECT_STREQ(buf, c.out);
    EXPECT_EQ(n, std::strlen(c.out));
    EXPECT_EQ(buf[c.buflen], 'X');
  }
  char untouched = 'X';
  EXPECT_EQ(escape(&untouched, 0, "a", 1, kIllegalFileChars, '%'), 0u);
  EXPECT_EQ(untouched, 'X');
}

TEST(UrlEncodeTest, EncodesUnsafeAndNonAsciiBytes) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case kCases[] = {
      {"a b&c", "a%20b%26c"},
      {"AZaz09!'()*-._~", "AZaz09!'()*-._~"},  // left alone
      {" \"#$%&+,/:;<=>?@[\\]^`{|}",
       "%20%22%23%24%25%26%2b%2c%2f%3a%3b%3c%3d%3e%3f%40%5b%5c%5d%5e%60%7b%7c"
       "%7d"},
      {"\t\r\n\x1f\x7f", "%09%0d%0a%1f%7f"},
      {"caf\xC3\xA9", "caf%c3%a9"},  // bytes of 0x80 and above
      {std::string("\0", 1), "%00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    // The longest row has 24 characters that all become three bytes, so it needs 73 bytes with the
    // NUL.
    char buf[128];
    size_t n = url_encode(buf, sizeof(buf), c.in.data(), c.in.size());
    EXPECT_STREQ(buf, c.out);
    EXPECT_EQ(n, std::strlen(c.out));
    // The size asked for is the worst case, so this also checks that the string is cut to the
    // bytes really written.
    EXPECT_EQ(s_transform(c.in, url_encode), c.out);
  }
}

TEST(UrlEncodeTest, SizeQueryAndFitting) {
  // The size query depends only on the length: 3 * 5 + 1 = 16, although "a b&c" encodes to 9 bytes
  // and a NUL. Empty input still needs 1 for the NUL.
  EXPECT_EQ(url_encode(nullptr, 0, "a b&c", 5), 16u);
  EXPECT_EQ(url_encode(nullptr, 0, "", 0), 1u);
  char buf[8];
  std::memset(buf, 'X', sizeof(buf));
  EXPECT_EQ(url_encode(buf, 5, "ab c", 4), 2u);  // "%20" would not fit
  EXPECT_STREQ(buf, "ab");
  // A buffer that is not null makes this an ordinary call without room, not a size query, so the
  // result is 0 and not 7.
  EXPECT_EQ(url_encode(buf, 0, "ab", 2), 0u);
  EXPECT_EQ(buf[5], 'X');
}

TEST(UrlEncodeTest, TransformOfLongTextUsesTheHeap) {
  // A buffer of this size on the stack would overflow it.
  std::string in(4 << 20, ' ');
  std::string out = s_transform(in, url_encode);
  // Every blank becomes "%20", so here the worst-case size is met exactly: 4194304 blanks give
  // 12582912 characters.
  ASSERT_EQ(out.size(), in.size() * 3);
  EXPECT_EQ(out.compare(0, 6, "%20%20"), 0);
}

// ---- tokenizing -------------------------------------------------------------

TEST(TokenizeTest, DropsEmptyPieces) {
  struct Case {
    std::string in;
    Fields out;
  };
  const Case kCases[] = {
      {",a,,b,", {"a", "b"}},
      {"a", {"a"}},
      {"", {}},
      {",,,", {}},
      {"one two,three", {"one two", "three"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    // Must be gone afterwards, since tokenize() replaces the contents while tokenize_append()
    // keeps them.
    Fields fields = {"stale"};
    EXPECT_EQ(tokenize(c.in, ',', &fields), c.out.size());
    EXPECT_EQ(fields, c.out);
  }
  EXPECT_EQ(tokenize("a,b", ',', nullptr), 0u);
}

TEST(TokenizeTest, AppendKeepsExistingFields) {
  Fields fields = {"x"};
  // The result is the size of the whole vector, 3, not the 2 pieces added by this call.
  EXPECT_EQ(tokenize_append("a,,b", ',', &fields), 3u);
  EXPECT_EQ(fields, (Fields{"x", "a", "b"}));
  EXPECT_EQ(tokenize_append("a", ',', nullptr), 0u);
}

TEST(TokenizeTest, MarkedStretchesAreOneField) {
  struct Case {
    std::string in;
    Fields out;
  };
  // A start mark ends the field before it, so a delimiter is not needed there. Empty pieces
  // between delimiters are dropped, but an empty marked stretch is kept. Without an end mark the
  // start mark stays in the text as an ordinary character.
  const Case kCases[] = {
      {"x \"y z\" w", {"x", "y z", "w"}},
      {"\"y z\" w", {"y z", "w"}},           // mark at offset 0
      {"x\"y z\"w", {"x", "y z", "w"}},      // no delimiter before the mark
      {"ab\"c\"", {"ab", "c"}},              // last character kept
      {"a \"\" b", {"a", "", "b"}},          // empty marked field
      {"\"a\"\"b\"", {"a", "b"}},
      {"a \"b c", {"a", "\"b", "c"}},        // no end mark: plain tokenize
      {"", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    Fields fields = {"stale"};
    EXPECT_EQ(tokenize_with_marks(c.in, ' ', '"', '"', &fields),
              c.out.size());
    EXPECT_EQ(fields, c.out);
  }
  // Different start and end marks: the comma inside the parentheses stays in the field, and the
  // one right after ')' adds no empty field.
  Fields fields;
  EXPECT_EQ(tokenize_with_marks("k=(a,b),c", ',', '(', ')', &fields), 3u);
  EXPECT_EQ(fields, (Fields{"k=", "a,b", "c"}));
  EXPECT_EQ(tokenize_with_marks("a", ' ', '"', '"', nullptr), 0u);
}

TEST(TokenizeWithEmptyTokensTest, KeepsEmptyFieldsAndMarkedBlanks) {
  struct Case {
    const char* in;
    Fields out;
  };
  // Marks do not split a field here: x"y z"w yields the single field "xy zw", where
  // tokenize_with_marks() yields three. The three blanks of "a  b " give four fields, the last one
  // empty.
  const Case kCases[] = {
      {"a b", {"a", "b"}},
      {"a  b ", {"a", "", "b", ""}},                      // empties kept
      {"tracefile \"x y.txt\"", {"tracefile", "x y.txt"}},  // blanks kept
      {"x\"y z\"w v", {"xy zw", "v"}},                   // mark inside a field
      {"a \"\" b", {"a", "", "b"}},
      {"a \"b c", {"a", "\"b", "c"}},                     // no end mark
      {"", {""}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    Fields fields = {"stale"};
    EXPECT_EQ(tokenize_with_empty_tokens(c.in, ' ', '"', '"', &fields),
              c.out.size());
    EXPECT_EQ(fields, c.out);
  }
  EXPECT_EQ(tokenize_with_empty_tokens("a", ' ', '"', '"', nullptr), 0u);
}

TEST(SplitTest, KeepsEmptyPieces) {
  struct Case {
    std::string in;
    Fields out;
  };
  // The four commas of ",a,,b," make five fields, and an empty source still makes one empty field,
  // unlike tokenize(), which returns none.
  const Case kCases[] = {
      {",a,,b,", {"", "a", "", "b", ""}},
      {"", {""}},
      {",", {"", ""}},
      {"abc", {"abc"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    Fields fields = {"stale"};
    EXPECT_EQ(split(c.in, ',', &fields), c.out.size());
    EXPECT_EQ(fields, c.out);
  }
}

TEST(ToStringTest, DefaultStreamFormat) {
  std::string s;
  EXPECT_TRUE(ToString(-42, &s));
  EXPECT_EQ(s, "-42");
  // The largest 32-bit unsigned value must keep its unsigned type on the way to the stream; as a
  // signed int it would print as -1.
  EXPECT_TRUE(ToString(4294967295u, &s));
  EXPECT_EQ(s, "4294967295");
  EXPECT_TRUE(ToString(1.5, &s));
  EXPECT_EQ(s, "1.5");
  EXPECT_FALSE(ToString(1, nullptr));
}

}  // namespace
}  // namespace vesk_base
