/*
 * Exercises the address conversions, the character search, the file-time conversion, the system
 * queries and the file name conversion. The address tests are mostly tables: text is parsed and
 * compared byte by byte, malformed text must leave the output buffer alone, and formatted
 * addresses are parsed back to confirm that both directions agree. The last tests depend on the
 * running system, so they check ranges or build the expected value from the current folder instead
 * of fixed results.
 */
#include "vesk/base/win32.h"

#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <string>

#include "gtest/gtest.h"
#include "vesk/base/ipaddress.h"

namespace vesk_base {
namespace {

using Groups = std::array<uint16_t, 8>;

// Lays the groups out high byte first, so 0x2001 becomes 0x20, 0x01. This is the network order the
// conversions read and write, whatever the byte order of the machine, and it lets the tables be
// written as groups.
std::array<uint8_t, 16> ToBytes(const Groups& groups) {
  std::array<uint8_t, 16> bytes;
  for (int i = 0; i < 8; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(groups[i]);
  }
  return bytes;
}

// The limit of 255 is tested after every digit, so the twenty-digit row fails at its third digit,
// long before the value could overflow. In "1.2.3.4.." the first trailing dot is consumed and the
// second is refused because a number must start there.
TEST(InetPtonV4Test, ParsesStrictDottedQuads) {
  struct Case {
    const char* text;
    bool ok;
    std::array<uint8_t, 4> bytes;
  } cases[] = {
      {"1.2.3.4", true, {1, 2, 3, 4}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"1.2.3.4.", true, {1, 2, 3, 4}},  // one trailing dot is accepted
      {"010.1.1.1", true, {10, 1, 1, 1}},  // decimal, not octal
      {"", false, {}},
      {"1.2.3", false, {}},
      {"1.2.3.4.5", false, {}},
      {"256.1.1.1", false, {}},
      {"1.2.3.4..", false, {}},
      {"1..2.3", false, {}},
      {" 1.2.3.4", false, {}},
      {"1.2.3.4 ", false, {}},
      {"1. 2.3.4", false, {}},
      {"+1.2.3.4", false, {}},
      {"-1.2.3.4", false, {}},
      {"1.2.3.0x4", false, {}},
      {"99999999999999999999.1.1.1", false, {}},
      {".1.2.3.4", false, {}},
      {"a.b.c.d", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The filler differs from the first byte of every address in the table, so it survives only if
    // nothing was copied out. The parser collects its bytes locally and copies them after the
    // whole text has been accepted.
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(c.ok ? 1 : 0, inet_pton_v4(c.text, out));
    if (c.ok) {
      EXPECT_EQ(0, memcmp(out, c.bytes.data(), 4));
    } else {
      // A failed parse leaves the output alone.
      EXPECT_EQ(0xEE, out[0]);
    }
  }
}

// The rows place "::" at the start, middle and end, since the fill position after it is computed
// from the colons that remain. In "fe80::1:2" one colon remains, so filling resumes at 8 - 2 = 6
// and the last two groups become 1 and 2.
TEST(InetPtonV6Test, ParsesValidForms) {
  struct Case {
    const char* text;
    std::array<uint8_t, 16> bytes;
  } cases[] = {
      {"::", ToBytes({0, 0, 0, 0, 0, 0, 0, 0})},
      {"::1", ToBytes({0, 0, 0, 0, 0, 0, 0, 1})},
      {"1::", ToBytes({1, 0, 0, 0, 0, 0, 0, 0})},
      {"1:2:3:4:5:6:7:8", ToBytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"2001:db8::8:800:200c:417a",
       ToBytes({0x2001, 0xdb8, 0, 0, 8, 0x800, 0x200c, 0x417a})},
      {"2001:DB8::FFFF", ToBytes({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0xffff})},
      {"fe80::1:2", ToBytes({0xfe80, 0, 0, 0, 0, 0, 1, 2})},
      {"1:2:3:4:5:6:7::", ToBytes({1, 2, 3, 4, 5, 6, 7, 0})},
      {"0001:0002::000f", ToBytes({1, 2, 0, 0, 0, 0, 0, 0xf})},
      // Dotted tails: mapped and compatible forms.
      {"::ffff:1.2.3.4", ToBytes({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304})},
      {"::FFFF:1.2.3.4", ToBytes({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304})},
      {"::1.2.3.4", ToBytes({0, 0, 0, 0, 0, 0, 0x0102, 0x0304})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t out[16];
    ASSERT_EQ(1, inet_pton_v6(c.text, out));
    EXPECT_EQ(0, memcmp(out, c.bytes.data(), 16));
  }
}

TEST(InetPtonV6Test, RejectsMalformedText) {
  const char* cases[] = {
      "",
      ":",
      ":::",
      "1::2::3",              // two compressions
      "::1::",
      "0x1::",                // hexadecimal prefixes
      "::fffe:1.2.3.4",       // only ffff may precede a dotted tail
      "::0ffff:1.2.3.4",
      "::ffff:1.2.3",         // bad dotted tail
      "::ffff:1.2.3.256",
      "::ffff: 1.2.3.4",
      "1::1.2.3.4",           // dotted tails only in the two forms above
      "1:2:3:4:5:6:7",        // too few groups
      "1:2:3:4:5:6:7:8:9",    // too many groups
      "1:2:3:4:5::6:7:8:9",   // too many groups around a compression
      "1:2:3:4::5:6:7:8",     // "::" standing for no group
      "::1:2:3:4:5:6:7:8",
      "1:2:3:4:5:6:7:8::",
      "1:2:3:4:5:6:7:8:",
      "12345::",              // five digits in a group
      "1:2:3:4:5:6:7:10000",
      "00001::",
      "1: 2::",               // blanks
      " ::1",
      "::1 ",
      "1 ::",
      ":1:2:3:4:5:6:7:8",     // a lone leading colon
      "g::",
      "1:-2::",
      "1:+2::",
      "::1%eth0",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    uint8_t out[16];
    memset(out, 0xEE, sizeof(out));
    EXPECT_EQ(0, inet_pton_v6(text, out));
    EXPECT_EQ(0xEE, out[0]);
  }
}

// The dotted tail depends on where the leading zero run ends: at group 5, or at group 4 with ffff
// after it. That is why "::1" stays hexadecimal (its run reaches group 6), as do the rows with
// fffe and with a 1 in group 4.
TEST(InetNtopV6Test, WritesCanonicalText) {
  struct Case {
    Groups groups;
    const char* text;
  } cases[] = {
      {{0x2001, 0xdb8, 0, 0, 8, 0x800, 0x200c, 0x417a},
       "2001:db8::8:800:200c:417a"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
      {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
      // Single zero groups are never compressed.
      {{0x2001, 0xdb8, 0, 1, 0, 1, 0, 1}, "2001:db8:0:1:0:1:0:1"},
      {{1, 2, 3, 4, 5, 6, 7, 0}, "1:2:3:4:5:6:7:0"},
      // The longest run wins; on a tie the first.
      {{1, 0, 0, 2, 0, 0, 0, 3}, "1:0:0:2::3"},
      {{1, 0, 0, 2, 3, 0, 0, 4}, "1::2:3:0:0:4"},
      {{0xabcd, 0xef01, 0x2345, 0x6789, 0xabcd, 0xef01, 0x2345, 0x6789},
       "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
      // Mapped and compatible addresses keep a dotted tail.
      {{0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}, "::ffff:1.2.3.4"},
      {{0, 0, 0, 0, 0, 0, 0x0102, 0x0304}, "::1.2.3.4"},
      {{0, 0, 0, 0, 0, 0xffff, 0, 1}, "::ffff:0.0.0.1"},
      {{0, 0, 0, 0, 0, 0xfffe, 0x0102, 0x0304}, "::fffe:102:304"},
      {{0, 0, 0, 0, 1, 0xffff, 0x0102, 0x0304}, "::1:ffff:102:304"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<uint8_t, 16> bytes = ToBytes(c.groups);
    char buf[65];
    // Success is reported by returning the caller's own buffer, so the pointer itself is compared.
    ASSERT_EQ(buf, inet_ntop_v6(bytes.data(), buf, sizeof(buf)));
    EXPECT_STREQ(c.text, buf);
    // What is written reads back as the same address.
    uint8_t back[16];
    // Parsing must undo every form the formatter can choose, including the dotted tails, which
    // take a separate path in the parser.
    ASSERT_EQ(1, inet_pton_v6(buf, back));
    EXPECT_EQ(0, memcmp(back, bytes.data(), 16));
  }
}

TEST(InetNtopTest, NeedsRoomForTheLongestText) {
  const uint8_t v4[4] = {255, 255, 255, 255};
  const uint8_t v6[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  char buf[65];
  EXPECT_EQ(nullptr, inet_ntop_v4(v4, buf, 21));
  ASSERT_EQ(buf, inet_ntop_v4(v4, buf, 22));
  EXPECT_STREQ("255.255.255.255", buf);
  EXPECT_EQ(nullptr, inet_ntop_v6(v6, buf, 64));
  ASSERT_EQ(buf, inet_ntop_v6(v6, buf, 65));
  EXPECT_STREQ("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", buf);
}

TEST(Win32InetTest, DispatchesOnTheSystemFamilies) {
  uint8_t out[16];
  EXPECT_EQ(1, win32_inet_pton(kAfInet, "10.0.0.1", out));
  EXPECT_EQ(1, win32_inet_pton(kAfInet6, "::1", out));
  // Text that does not fit a known family gives 0, while an unknown family gives -1 whatever the
  // text, so callers can tell the two apart.
  EXPECT_EQ(0, win32_inet_pton(kAfInet, "::1", out));
  EXPECT_EQ(-1, win32_inet_pton(kAfUnspec, "10.0.0.1", out));
  EXPECT_EQ(-1, win32_inet_pton(99, "10.0.0.1", out));
  EXPECT_EQ(0, win32_inet_pton(kAfInet, nullptr, out));
  EXPECT_EQ(0, win32_inet_pton(kAfInet, "10.0.0.1", nullptr));

  // The twelve bytes left out are zero, so one array serves both families. Read as IPv6 the groups
  // are 0x0a00, 1 and six zeros, hence "a00:1::" without leading zeros.
  const uint8_t bytes[16] = {10, 0, 0, 1};
  char buf[65];
  EXPECT_STREQ("10.0.0.1", win32_inet_ntop(kAfInet, bytes, buf, sizeof(buf)));
  EXPECT_STREQ("a00:1::", win32_inet_ntop(kAfInet6, bytes, buf, sizeof(buf)));
  EXPECT_EQ(nullptr, win32_inet_ntop(kAfUnspec, bytes, buf, sizeof(buf)));
  EXPECT_EQ(nullptr, win32_inet_ntop(kAfInet, nullptr, buf, sizeof(buf)));
  EXPECT_EQ(nullptr, win32_inet_ntop(kAfInet, bytes, nullptr, sizeof(buf)));
}

TEST(FindFirstOfTest, FindsTheFirstCharacterOfTheSet) {
  const char text[] = "host:80.5";
  EXPECT_EQ(text + 4, FindFirstOf(text, ".:"));
  EXPECT_EQ(text + 7, FindFirstOf(text, "."));
  EXPECT_EQ(nullptr, FindFirstOf(text, "/"));
  EXPECT_EQ(nullptr, FindFirstOf("", ":"));
  // The scan stops before the terminator is looked up; strchr would find that character even in an
  // empty set.
  EXPECT_EQ(nullptr, FindFirstOf(text, ""));
}

// The 1601 row covers the branch for times before 1970, where the unsigned subtraction is turned
// round and then negated: 116444736000000000 / 10000000 gives 11644473600 seconds. The second row
// is one tick short of a full second.
TEST(FileTimeToUnixTimeTest, CountsSecondsFrom1970) {
  struct Case {
    uint64_t file_time;
    time_t seconds;
  } cases[] = {
      {116444736000000000ULL, 0},
      {116444736000000000ULL + 9999999, 0},  // whole seconds only
      {125911584000000000ULL, 946684800},    // 2000-01-01
      {0, -11644473600LL},                   // 1601-01-01
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_time);
    time_t out = 12345;
    FileTimeToUnixTime(c.file_time, &out);
    EXPECT_EQ(c.seconds, out);
  }
}

TEST(OsQueriesTest, ReportTheRunningSystem) {
  // Starting at -1 makes the lower bounds below fail for a value that was never written.
  int major = -1, minor = -1, build = -1;
  ASSERT_TRUE(GetOsVersion(&major, &minor, &build));
  EXPECT_GE(major, 2);
  EXPECT_GE(minor, 0);
  EXPECT_GE(build, 0);
  EXPECT_TRUE(GetOsVersion(nullptr, nullptr, nullptr));
  EXPECT_TRUE(IsWindowsVistaOrLater());
  EXPECT_TRUE(IsWindowsXpOrLater());

  int level = 0;
  ASSERT_TRUE(GetCurrentProcessIntegrityLevel(&level));
  EXPECT_EQ(kIntegrityLevelMedium, level);
  EXPECT_FALSE(GetCurrentProcessIntegrityLevel(nullptr));
}

TEST(Utf8ToWindowsFilenameTest, MakesNamesAbsolute) {
  std::string out;
  ASSERT_TRUE(Utf8ToWindowsFilename("/var/log/../tmp/./x.log", &out));
  EXPECT_EQ("/var/tmp/x.log", out);

  // A relative name is resolved against the current folder, which differs between runs, so the
  // expected path is built from getcwd.
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  ASSERT_TRUE(Utf8ToWindowsFilename("logs/\xC3\xA9t\xC3\xA9.log", &out));
  // When the current folder is "/" it is replaced by nothing, as the joined path would otherwise
  // begin with "//". The two-byte sequences must come through unchanged.
  EXPECT_EQ(std::string(cwd == std::string("/") ? "" : cwd) +
                "/logs/\xC3\xA9t\xC3\xA9.log",
            out);
}

TEST(Utf8ToWindowsFilenameTest, RejectsNamesThatNameNoFile) {
  std::string out = "kept";
  EXPECT_FALSE(Utf8ToWindowsFilename("", &out));
  // The length of 8 is passed explicitly; without it the string would end at the NUL and become
  // the valid name "/tmp/a".
  EXPECT_FALSE(Utf8ToWindowsFilename(std::string("/tmp/a\0b", 8), &out));
  EXPECT_EQ("kept", out);
  EXPECT_FALSE(Utf8ToWindowsFilename("/tmp/a", nullptr));
}

}  // namespace
}  // namespace vesk_base
