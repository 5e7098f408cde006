/*
 * Checks how Jid splits, normalises and refuses address texts. Two tests feed tables of JidCase
 * rows to ExpectJid, one with address examples and one with letter case and length limits. A third
 * calls the static Prep functions directly and compares the result for every ASCII byte with the
 * same rule written out again in the test. A refused address must leave all three parts empty.
 */
#include "vesk/vernostin/jid.h"

#include <gtest/gtest.h>

#include <string>

namespace ostin {
namespace {

// A node that no valid address has: the case expects the empty JID.
const char kBad[] = "<empty jid>";

// One input text with the parts it should give. When |node| is kBad, |domain| and |resource| are
// not read.
struct JidCase {
  std::string text;
  std::string node;
  std::string domain;
  std::string resource;
};

// kBad contains "<", ">" and a space, which a node may not hold, so no parsed node can equal it by
// accident. The input text is added to each check because the rows share these lines.
void ExpectJid(const JidCase& c) {
  Jid jid(c.text);
  if (c.node == kBad) {
    EXPECT_EQ("", jid.node()) << c.text;
    EXPECT_EQ("", jid.domain()) << c.text;
    EXPECT_EQ("", jid.resource()) << c.text;
    return;
  }
  EXPECT_EQ(c.node, jid.node()) << c.text;
  EXPECT_EQ(c.domain, jid.domain()) << c.text;
  EXPECT_EQ(c.resource, jid.resource()) << c.text;
}

// The address examples of RFC 7622 (section 3.5), as far as the simplified
// byte rules take them: non-ASCII bytes pass unchanged, empty nodes and
// resources are allowed, and bracketed IP literals are refused.
TEST(JidTest, AddressExamples) {
  // The literal with the bytes C3 9F is split before "ball": "b" and "a" are hex digits, and the
  // escape would otherwise swallow them.
  const JidCase kCases[] = {
      {"juliet@example.com", "juliet", "example.com", ""},
      {"juliet@example.com/foo", "juliet", "example.com", "foo"},
      {"juliet@example.com/foo bar", "juliet", "example.com", "foo bar"},
      {"juliet@example.com/foo@bar", "juliet", "example.com", "foo@bar"},
      {"foo\\20bar@example.com", "foo\\20bar", "example.com", ""},
      {"fussball@example.com", "fussball", "example.com", ""},
      {"fu\xC3\x9F"
       "ball@example.com",
       "fu\xC3\x9F"
       "ball",
       "example.com", ""},
      {"\xCF\x80@example.com", "\xCF\x80", "example.com", ""},
      {"\xCE\xA3@example.com/foo", "\xCE\xA3", "example.com", "foo"},
      {"king@example.com/\xE2\x99\x9A", "king", "example.com", "\xE2\x99\x9A"},
      {"example.com", "", "example.com", ""},
      {"example.com/foobar", "", "example.com", "foobar"},
      {"a.example.com/b@example.net", "", "a.example.com", "b@example.net"},
      {"192.0.2.1/r", "", "192.0.2.1", "r"},
      // Refused by the RFC, accepted by the simplified rules.
      {"juliet@example.com/", "juliet", "example.com", ""},
      {"@example.com/", "", "example.com", ""},
      {"\xE2\x99\x9A@example.com", "\xE2\x99\x9A", "example.com", ""},
      // Refused by both.
      {"juliet@@example.com", kBad, "", ""},
      {"juliet@", kBad, "", ""},
      {"/foobar", kBad, "", ""},
      {"", kBad, "", ""},
      // A bracketed IPv6 literal is not a label.
      {"[::1]", kBad, "", ""},
  };
  for (const JidCase& c : kCases) ExpectJid(c);
}

TEST(JidTest, NormalisationAndLimits) {
  const std::string label63(63, 'a');
  const std::string label64(64, 'a');
  // 63 + 15 * (1 + 63) = 1023 bytes, exactly the longest domain. The row that adds one "a" makes
  // the domain 1024 bytes and its last label 64.
  std::string domain1023 = label63;
  for (int i = 0; i < 15; ++i) domain1023 += "." + label63;
  ASSERT_EQ(1023u, domain1023.size());
  const JidCase kCases[] = {
      {"Juliet@Example.COM/Balcony", "juliet", "example.com", "Balcony"},
      {"a-b@x-1.Y/R", "a-b", "x-1.y", "R"},
      {std::string("x\x18\x1f@d/r\x18"), "x\x18\x1f", "d", "r\x18"},
      {"-ab.com", kBad, "", ""},
      {"ab-.com", kBad, "", ""},
      {"a..b", kBad, "", ""},
      {"a.b.", kBad, "", ""},
      {".a", kBad, "", ""},
      {"a_b.com", kBad, "", ""},
      {"ex\xC3\xA4mple.com", "", "ex\xC3\xA4mple.com", ""},
      {label63 + ".com", "", (label63 + ".com"), ""},
      {label64 + ".com", kBad, "", ""},
      {domain1023, "", domain1023, ""},
      {domain1023 + "a", kBad, "", ""},
      {"a b@example.com", kBad, "", ""},
      {"a:b@example.com", kBad, "", ""},
      {"a@b@example.com", kBad, "", ""},
      {std::string("a\x7f@example.com"), kBad, "", ""},
      {std::string("n@example.com/a\x01"), kBad, "", ""},
      {std::string("n@example.com/a\x7f"), kBad, "", ""},
      {std::string(1023, 'n') + "@d", std::string(1023, 'n'), "d", ""},
      {std::string(1024, 'n') + "@d", kBad, "", ""},
      {"d/" + std::string(1023, 'r'), "", "d", std::string(1023, 'r')},
      {"d/" + std::string(1024, 'r'), kBad, "", ""},
  };
  for (const JidCase& c : kCases) ExpectJid(c);
}

TEST(JidTest, CharacterClasses) {
  for (int b = 0; b < 0x80; ++b) {
    const char ch = static_cast<char>(b);
    const bool upper = ch >= 'A' && ch <= 'Z';
    // For "Q" the node and the label expect "q" while the resource keeps "Q"; for "@" only the
    // resource accepts the byte.
    const char lower = upper ? static_cast<char>(ch - 'A' + 'a') : ch;
    bool valid = false;

    // Control bytes 0x18 to 0x1F are accepted and those below are refused, which agrees with the
    // "x\x18\x1f" row above.
    const bool node_ok =
        b >= 0x18 && b != 0x7F &&
        std::string(" \"&'/:<>@").find(ch) == std::string::npos;
    char out = Jid::PrepNodeAscii(ch, &valid);
    EXPECT_EQ(node_ok, valid) << b;
    EXPECT_EQ(node_ok ? lower : 0, out) << b;

    const bool resource_ok = b >= 0x18 && b != 0x7F;
    out = Jid::PrepResourceAscii(ch, &valid);
    EXPECT_EQ(resource_ok, valid) << b;
    EXPECT_EQ(resource_ok ? ch : 0, out) << b;

    // A hyphen passes as a single byte. Its place at the edge of a label is refused only for a
    // whole domain, as the "-ab.com" row shows.
    const bool label_ok =
        (lower >= 'a' && lower <= 'z') || (ch >= '0' && ch <= '9') || ch == '-';
    out = Jid::PrepDomainLabelAscii(ch, &valid);
    EXPECT_EQ(label_ok, valid) << b;
    EXPECT_EQ(label_ok ? lower : 0, out) << b;
  }
  // Starting from true, and then from the false left by PrepDomain, shows that each call writes
  // the flag itself. An empty domain is refused, an empty node is allowed.
  bool valid = true;
  EXPECT_EQ("", Jid::PrepDomain("", &valid));
  EXPECT_FALSE(valid);
  EXPECT_EQ("", Jid::PrepNode("", &valid));
  EXPECT_TRUE(valid);
}

}  // namespace
}  // namespace ostin
