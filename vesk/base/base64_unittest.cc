/*
 * Checks the encoder and the option-driven decoder against fixed vectors, against themselves and
 * against the system's base64 command. The encoding tests go through the Encode helper, while
 * decoding is pinned by a table giving, for an input and option sum, the bytes kept, the verdict
 * and the input count used. Outputs are often preloaded with junk such as "stale", so a function
 * that appends to its result or leaves it untouched fails the comparison.
 */
#include "vesk/base/base64.h"
#include "platform/testing/missing.h"
#include "vesk/base/common_testutil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace vesk_base {
namespace {

using testing_util::RunCommand;

// The three groups use separate bits (1 to 3, 4 to 12, 16 to 48), so adding one value of each
// never carries into another group.
constexpr int kSrtpKey = B64_PARSE_STRICT + B64_PAD_REQUIRED +
                         B64_END_AT_BUFFER;                               // 21
constexpr int kDataUri = B64_PARSE_ANY + B64_PAD_OPTIONAL + B64_END_AT_CHAR;  // 43

// The result starts as "stale", so an encoder that appended instead of replacing would fail every
// caller's comparison.
std::string Encode(const std::string& s) {
  std::string out = "stale";
  Base64::EncodeFromArray(s.data(), s.size(), &out);
  return out;
}

TEST(Base64Test, EncodeRfc4648Vectors) {
  const char* cases[][2] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Encode(c[0]), c[1]);
    EXPECT_EQ(Base64Encode(c[0]), c[1]);
  }
  // Every byte value, and both characters beyond the letters and digits.
  EXPECT_EQ(Encode(std::string("\xFB\xFF\xBF", 3)), "+/+/");
  // The length is passed because a string built from the bare literal would end at the first NUL.
  // 24 zero bits split into four 6-bit zeros, each of them 'A'.
  EXPECT_EQ(Encode(std::string("\0\0\0", 3)), "AAAA");
  // No line breaks, however long.
  EXPECT_EQ(Encode(std::string(300, 'x')).find('\n'), std::string::npos);
}

TEST(Base64Test, RoundTripOfAllBytes) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<char>(i));
  // The lengths run 0, 37, 74 and so on up to 222. Appending the last len % 3 bytes makes the
  // sizes 0, 38, 76, 111..., so inputs with no "=", one "=" and two are all covered.
  for (size_t len = 0; len <= all.size(); len += 37) {
    const std::string part = all.substr(0, len) + all.substr(256 - len % 3);
    const std::string enc = Encode(part);
    EXPECT_EQ(enc.size() % 4, 0u);
    // The encoder's output is padded and free of white space, so the strictest and the most
    // lenient options must agree on it, and the used count must include the padding.
    for (int options : {kSrtpKey, kDataUri, B64_PARSE_WHITESPACE +
                                                B64_PAD_OPTIONAL +
                                                B64_END_AT_BUFFER}) {
      std::string dec;
      size_t used = 0;
      EXPECT_TRUE(Base64::DecodeFromArray(enc.data(), enc.size(), options,
                                          &dec, &used));
      EXPECT_EQ(dec, part);
      EXPECT_EQ(used, enc.size());
    }
  }
}

// One decoding with its full outcome. |output| and |used| are checked even when |ok| is false,
// since a failed decode still reports what it got through.
struct DecodeCase {
  const char* input;
  int options;
  const char* output;
  bool ok;
  size_t used;
};

TEST(Base64Test, DecodeOptionTable) {
  const int kWsOptAtBuffer =
      B64_PARSE_WHITESPACE + B64_PAD_OPTIONAL + B64_END_AT_BUFFER;
  const int kStrictOptAtChar =
      B64_PARSE_STRICT + B64_PAD_OPTIONAL + B64_END_AT_CHAR;
  const int kStrictOptAny = B64_PARSE_STRICT + B64_PAD_OPTIONAL + B64_END_ANY;
  const int kStrictForbidden =
      B64_PARSE_STRICT + B64_PAD_FORBIDDEN + B64_END_AT_CHAR;
  const int kAnyForbidden = B64_PARSE_ANY + B64_PAD_FORBIDDEN + B64_END_ANY;
  // Leftover bits, traced: "TWF" is 010011 010110 000101. The first 16 bits give "Ma" and the last
  // two are 01, so it fails unless END_ANY is set, while "TWE" leaves 00 and passes. A lone "A"
  // leaves six zero bits and passes with no output, but "T" does not. Optional padding may be
  // absent, yet once begun it must be complete: "TW=" fails and reports 2, the position before the
  // "=".
  const DecodeCase cases[] = {
      // Padding required, optional.
      {"TWE=", kSrtpKey, "Ma", true, 4},
      {"TWE", kSrtpKey, "Ma", false, 3},
      {"TWE", kDataUri, "Ma", true, 3},
      {"TQ==", kSrtpKey, "M", true, 4},
      {"TQ", kSrtpKey, "M", false, 2},
      {"TWFu", kSrtpKey, "Man", true, 4},
      // White space: strict ends the group there; the others skip it.
      {"TW E=", kSrtpKey, "M", false, 2},
      {"TW E=", kDataUri, "Ma", true, 5},
      {"TW\tE=\r\n", kWsOptAtBuffer, "Ma", true, 7},
      {" TWFu\v\f", kWsOptAtBuffer, "Man", true, 7},
      {"TWFu TWFu", kSrtpKey, "Man", false, 4},
      // Leftover low bits of a partial group.
      {"TWF", kStrictOptAtChar, "Ma", false, 3},
      {"TWF", kStrictOptAny, "Ma", true, 3},
      {"TR==", kStrictOptAtChar, "M", false, 4},
      {"T", kStrictOptAtChar, "", false, 1},
      {"A", kStrictOptAtChar, "", true, 1},
      {"A", kSrtpKey, "", false, 1},
      // Invalid bytes: everything but ANY stops at them.
      {"TW!FU", kWsOptAtBuffer, "M", false, 2},
      {"TWFu!", kSrtpKey, "Man", false, 4},
      {"TWFu!", kStrictOptAtChar, "Man", true, 4},
      {"T!W?F*u", kDataUri, "Man", true, 7},
      {"TWFu\x80\xff", kDataUri, "Man", true, 6},
      // Padding in the wrong place.
      {"=TWFu", kStrictOptAtChar, "", true, 0},
      {"=TWFu", kDataUri, "Man", true, 5},
      {"T=WFu", kDataUri, "Man", true, 5},
      {"TW=Fu", kDataUri, "Man", true, 5},  // data after padding forgets it
      {"TW=Fu", kStrictOptAtChar, "M", false, 2},  // back to the first "="
      {"TW=", kStrictOptAtChar, "M", false, 2},
      {"TW=", kDataUri, "M", false, 2},
      {"TQ===", kDataUri, "M", true, 5},  // surplus "=" skipped
      {"TQ===", kSrtpKey, "M", false, 4},
      {"TQ==TQ==", kSrtpKey, "M", false, 4},  // decoding ends after padding
      // Padding forbidden: "=" is an invalid byte.
      {"TQ==", kStrictForbidden, "M", true, 2},
      {"TWE=", kAnyForbidden, "Ma", true, 4},
      {"TQ==", B64_PARSE_STRICT + B64_PAD_FORBIDDEN + B64_END_AT_BUFFER, "M",
       false, 2},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.input << "' options "
                                    << c.options);
    std::string out = "stale";
    size_t used = 999;
    // This conversion ends at the first NUL, so no table input can contain one;
    // DecodeStopsAtLengthNotAtNul covers that byte.
    const std::string in = c.input;
    EXPECT_EQ(Base64::DecodeFromArray(in.data(), in.size(), c.options, &out,
                                      &used),
              c.ok);
    EXPECT_EQ(out, c.output);
    EXPECT_EQ(used, c.used);
    // The wrapper gives the same answer, and the count is optional.
    std::string out2;
    EXPECT_EQ(Base64Decode(in, c.options, &out2), c.ok);
    EXPECT_EQ(out2, c.output);
  }
}

// All 27 combinations accept empty input: even B64_PAD_REQUIRED has no partial group to ask
// padding for. The output must still be cleared and the count set to 0.
TEST(Base64Test, EmptyInputSucceedsUnderEveryOptionSet) {
  for (int parse : {B64_PARSE_STRICT, B64_PARSE_WHITESPACE, B64_PARSE_ANY}) {
    for (int pad : {B64_PAD_REQUIRED, B64_PAD_OPTIONAL, B64_PAD_FORBIDDEN}) {
      for (int end : {B64_END_AT_BUFFER, B64_END_AT_CHAR, B64_END_ANY}) {
        std::string out = "stale";
        size_t used = 9;
        EXPECT_TRUE(
            Base64::DecodeFromArray("", 0, parse + pad + end, &out, &used));
        EXPECT_EQ(out, "");
        EXPECT_EQ(used, 0u);
      }
    }
  }
}

TEST(Base64Test, DecodeStopsAtLengthNotAtNul) {
  // Nine bytes: a group, a NUL, and a second group. A length of 4 hides the NUL from the decoder.
  const std::string in("TWFu\0TWFu", 9);
  std::string out;
  EXPECT_TRUE(Base64::DecodeFromArray(in.data(), 4, kSrtpKey, &out, nullptr));
  EXPECT_EQ(out, "Man");
  // With the whole length the NUL is an invalid byte: strict parsing stops there and fails, while
  // B64_PARSE_ANY skips it and joins both groups.
  EXPECT_FALSE(
      Base64::DecodeFromArray(in.data(), in.size(), kSrtpKey, &out, nullptr));
  EXPECT_TRUE(
      Base64::DecodeFromArray(in.data(), in.size(), kDataUri, &out, nullptr));
  EXPECT_EQ(out, "ManMan");
}

TEST(Base64Test, GetNextBase64Char) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) {
    char next = 0;
    EXPECT_TRUE(Base64::GetNextBase64Char(alphabet[i], &next));
    // The modulo covers the last character: '/' at index 63 leads back to index 0, 'A'.
    EXPECT_EQ(next, alphabet[(i + 1) % 64]);
  }
  char next = '?';
  // '-' and '_' belong to the URL-safe alphabet, not this one. '\x80' is negative where char is
  // signed, which a table lookup has to allow for. A refused character must leave |next| alone,
  // hence the '?' checked afterwards.
  for (char c : {'=', '\0', ' ', '-', '_', '\x80'})
    EXPECT_FALSE(Base64::GetNextBase64Char(c, &next)) << int(c);
  EXPECT_EQ(next, '?');
  EXPECT_FALSE(Base64::GetNextBase64Char('A', nullptr));
}

TEST(Base64Test, AgreesWithCoreutils) {
  bool ok;
  RunCommand("command -v base64 >/dev/null 2>&1", &ok);
  if (!ok)
    VESK_TEST_MISSING() << "the base64 command is not installed";

  char path[] = "/tmp/vesk_b64_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the unique name is needed; the stream below opens the file again by path.
  close(fd);
  std::string data;
  uint32_t x = 12345;
  for (int i = 0; i < 100001; ++i) {
    // Unsigned arithmetic wraps, and the fixed seed gives the same bytes on every run. The length
    // 100001 leaves a remainder of 2 modulo 3, so the text ends in one "=".
    x = x * 1103515245 + 12345;
    data.push_back(static_cast<char>(x >> 23));
  }
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command reads it.
  std::ofstream(path, std::ios::binary) << data;

  std::string theirs = RunCommand(std::string("base64 -w0 ") + path, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Encode(data), theirs);

  // Their wrapped output (76 columns) decodes when white space is allowed.
  std::string wrapped = RunCommand(std::string("base64 ") + path, &ok);
  ASSERT_TRUE(ok);
  std::string decoded;
  EXPECT_TRUE(Base64Decode(wrapped,
                           B64_PARSE_WHITESPACE + B64_PAD_REQUIRED +
                               B64_END_AT_BUFFER,
                           &decoded));
  EXPECT_EQ(decoded, data);
  // The first line break stops the strict parser with input left over. This call comes after the
  // comparison because it overwrites |decoded|.
  EXPECT_FALSE(Base64Decode(wrapped, kSrtpKey, &decoded));
  std::remove(path);
}

}  // namespace
}  // namespace vesk_base
