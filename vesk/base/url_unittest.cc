/*
 * Checks Url from both sides: text parsed into its parts, and parts composed back into text.
 * Tables hold the cases, and each row gets a new Url, so rows do not affect one another. Parsing
 * and composing are not exact inverses: a default port, a fragment and user information vanish,
 * and an empty path turns into "/".
 */
#include "vesk/base/url.h"

#include <gtest/gtest.h>

namespace vesk_base {
namespace {

TEST(UrlTest, ParseAndCompose) {
  const struct {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
    bool secure;
    const char* path;
    const char* query;
    const char* composed;
  } kCases[] = {
      {"HTTPS://www.example.com:8443/a/b.html?x=1&y=2", true,
       "www.example.com", 8443, true, "/a/b.html", "?x=1&y=2",
       "https://www.example.com:8443/a/b.html?x=1&y=2"},
      {"http://example.com", true, "example.com", 80, false, "/", "",
       "http://example.com/"},
      {"https://example.com/", true, "example.com", 443, true, "/", "",
       "https://example.com/"},
      {"http://example.com:80/p", true, "example.com", 80, false, "/p", "",
       "http://example.com/p"},
      {"https://example.com:80/p", true, "example.com", 80, true, "/p", "",
       "https://example.com:80/p"},
      {"http://example.com?q", true, "example.com", 80, false, "/", "?q",
       "http://example.com/?q"},
      {"http://example.com/a?b?c", true, "example.com", 80, false, "/a", "?b?c",
       "http://example.com/a?b?c"},
      // Trailing text after the port's digits is ignored.
      {"http://example.com:81x/", true, "example.com", 81, false, "/", "",
       "http://example.com:81/"},
      {"http://[2001:db8::1]:8080/v", true, "[2001:db8::1]", 8080, false,
       "/v", "", "http://[2001:db8::1]:8080/v"},
      {"https://[::1]/", true, "[::1]", 443, true, "/", "", "https://[::1]/"},
      // The authority ends at "/", "?", "#" or a backslash and loses any
      // user information, so neither can smuggle a name into the host.
      {"https://allowed.test:x@evil.test/", true, "evil.test", 443, true, "/",
       "", "https://evil.test/"},
      {"https://a@b@evil.test:8443/p", true, "evil.test", 8443, true, "/p", "",
       "https://evil.test:8443/p"},
      {"https://evil.test?.internal.test", true, "evil.test", 443, true, "/",
       "?.internal.test", "https://evil.test/?.internal.test"},
      {"https://evil.test#.internal.test", true, "evil.test", 443, true, "/",
       "", "https://evil.test/"},
      {"https://evil.test\\.internal.test/", true, "evil.test", 443, true,
       "\\.internal.test/", "", "https://evil.test\\.internal.test/"},
      {"http://h.test/a?b#c?d", true, "h.test", 80, false, "/a", "?b",
       "http://h.test/a?b"},
      {"http://h.test/a#@evil.test", true, "h.test", 80, false, "/a", "",
       "http://h.test/a"},
      // Anything else clears the record.
      {"ftp://example.com/", false, "", 80, false, "/", "", "http:///"},
      {"example.com/a", false, "", 80, false, "/", "", "http:///"},
      {"http:/example.com", false, "", 80, false, "/", "", "http:///"},
      {"http://example.com:65536/", false, "", 80, false, "/", "",
       "http:///"},
      {"http://[::1/", false, "", 80, false, "/", "", "http:///"},
      {"http://[::1]x/", false, "", 80, false, "/", "", "http:///"},
      {"", false, "", 80, false, "/", "", "http:///"},
      // A URL without a host is parsed but names nothing.
      {"http:///path", false, "", 80, false, "/path", "", "http:///path"},
  };
  for (const auto& c : kCases) {
    Url url;
    // Old values go in first, so that a failed parse shows whether it cleared the record; a
    // leftover host would also make valid() true.
    url.set_host("stale");
    url.set_query("?stale");
    EXPECT_EQ(c.ok, url.Parse(c.text)) << c.text;
    EXPECT_EQ(c.ok, url.valid()) << c.text;
    EXPECT_EQ(c.host, url.host()) << c.text;
    EXPECT_EQ(c.port, url.port()) << c.text;
    EXPECT_EQ(c.secure, url.secure()) << c.text;
    EXPECT_EQ(c.path, url.path()) << c.text;
    EXPECT_EQ(c.query, url.query()) << c.text;
    EXPECT_EQ(c.composed, url.url()) << c.text;
    // The constructor discards Parse's result, so a rejected text has to yield the same cleared
    // record.
    EXPECT_EQ(c.composed, Url(c.text).url()) << c.text;
  }
}

TEST(UrlTest, BuiltFromParts) {
  const struct {
    const char* path_with_query;
    const char* host;
    uint16_t port;
    const char* expected;
  } kCases[] = {
      {"/relay?id=7", "relay.example", 443, "https://relay.example/relay?id=7"},
      {"/a", "relay.example", 80, "http://relay.example/a"},
      {"", "relay.example", 8080, "http://relay.example:8080/"},
      {"?q", "h", 8443, "http://h:8443/?q"},
  };
  for (const auto& c : kCases) {
    Url url(c.path_with_query, c.host, c.port);
    EXPECT_EQ(c.port == 443, url.secure());
    EXPECT_EQ(c.expected, url.url()) << c.path_with_query;
  }
  Url url("/p?x", "h", 443);
  EXPECT_EQ("/p", url.path());
  EXPECT_EQ("?x", url.query());
  // The "?" stays with the query, so joining the two parts restores the text without adding a
  // separator.
  EXPECT_EQ("/p?x", url.full_path());
}

}  // namespace
}  // namespace vesk_base
