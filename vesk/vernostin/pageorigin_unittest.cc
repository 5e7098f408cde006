/*
 * Checks what is concluded from a page's URL (secure or not, internal host or not, kind of front
 * end) and the jid read from the connection's arguments. A fake listener turns a description text
 * into a connection record, which the functions under test then read. The URL answers also depend
 * on a process-wide configuration, so the fixture installs its own domains and prefixes before a
 * test and puts the built-in ones back afterwards.
 */
#include "vesk/vernostin/pageorigin.h"

#include <gtest/gtest.h>

#include <string>

#include "vesk/base/url.h"
#include "vesk/vernostin/browserlistener_testutil.h"

namespace ostin {
namespace {

class PageOriginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PageOriginConfig config;
    config.internal_host_suffixes = {".inside.test", ".corp.test"};
    // Two entries end in a slash and two do not: "/call" also takes "/call/room", whereas "/conf/"
    // matches only with its slash, as in "/conf/x".
    config.call_path_prefixes = {"/call", "/meet", "/conf/", "/app/"};
    config.notification_path_prefixes = {"/notify"};
    config.mail_path_prefixes = {"/mail"};
    SetPageOriginConfig(config);
  }
  // The configuration outlives the fixture; without this, later tests in the same process would
  // see the test domains.
  void TearDown() override { SetPageOriginConfig(DefaultPageOriginConfig()); }

  BrowserConnection* Page(const std::string& description) {
    return listener_.RecordOf(listener_.AddPage(false, description));
  }
  // The URL is pasted in without escaping, so a case must carry its own JSON escapes: four
  // backslashes in a C++ literal are two in the JSON text and one in the parsed URL.
  static std::string Described(const std::string& url) {
    return "{\"url\":\"" + url + "\",\"other\":1}";
  }

  FakeBrowserListener listener_;
};

TEST_F(PageOriginTest, AnswersFromThePageUrl) {
  const struct {
    const char* url;
    bool secure;
    bool internal;
    int kind;
  } kCases[] = {
      {"https://www.inside.test/call/room?x=1", true, true, PAGE_KIND_CALL},
      {"HTTPS://www.inside.test:8443/meet", true, true, PAGE_KIND_CALL},
      {"http://a.corp.test/conf/x", false, true, PAGE_KIND_CALL},
      {"https://a.corp.test/app/", true, true, PAGE_KIND_CALL},
      {"https://www.inside.test/notify/x", true, true, PAGE_KIND_NOTIFICATION},
      {"https://www.inside.test/mail/u/0", true, true, PAGE_KIND_MAIL},
      {"https://www.inside.test/", true, true, PAGE_KIND_OTHER},
      // Prefixes are compared exactly, from the start of the path.
      {"https://www.inside.test/CALL", true, true, PAGE_KIND_OTHER},
      {"https://www.inside.test/x/call", true, true, PAGE_KIND_OTHER},
      {"https://www.inside.test?/call", true, true, PAGE_KIND_OTHER},
      // A host equal to a suffix without its full stop is not internal.
      {"https://inside.test/call", true, false, PAGE_KIND_CALL},
      {"https://evilinside.test/", true, false, PAGE_KIND_OTHER},
      // Neither user information nor a query nor a fragment reaches the host.
      {"https://www.inside.test:x@evil.test/call", true, false, PAGE_KIND_CALL},
      {"https://evil.test?.inside.test", true, false, PAGE_KIND_OTHER},
      {"https://evil.test#.inside.test", true, false, PAGE_KIND_OTHER},
      {"https://evil.test\\\\.inside.test/", true, false, PAGE_KIND_OTHER},
      {"http://www.inside.test.evil.test/", false, false, PAGE_KIND_OTHER},
      // Another scheme clears the URL: no host, kind 0.
      {"ftp://www.inside.test/call", false, false, PAGE_KIND_NONE},
      {"https:///call", true, false, PAGE_KIND_NONE},
  };
  for (const auto& c : kCases) {
    BrowserConnection* page = Page(Described(c.url));
    EXPECT_EQ(c.secure, IsSecurePage(page)) << c.url;
    EXPECT_EQ(c.internal, IsInternalHost(page)) << c.url;
    EXPECT_EQ(c.kind, PageKind(page)) << c.url;
  }
}

// The descriptions fail at different points: a missing member, text that is not JSON, an array in
// place of an object, and a member that is null rather than a string.
TEST_F(PageOriginTest, WithoutAPageUrl) {
  // No "url", no JSON (a WebSocket page's Origin), nothing at all.
  for (const char* description :
       {"{\"href\":\"https://www.inside.test/call\"}",
        "https://www.inside.test", "", "[\"url\"]", "{\"url\":null}"}) {
    BrowserConnection* page = Page(description);
    vesk_base::Url url;
    EXPECT_FALSE(PageUrl(page, &url)) << description;
    EXPECT_FALSE(IsSecurePage(page)) << description;
    EXPECT_FALSE(IsInternalHost(page)) << description;
    EXPECT_EQ(PAGE_KIND_NONE, PageKind(page)) << description;
  }
  EXPECT_FALSE(IsSecurePage(nullptr));
  EXPECT_EQ(PAGE_KIND_NONE, PageKind(nullptr));

  // The counterpart with a URL shows how it is split: the port leaves the host, the path stops
  // before the query, and the query keeps its question mark.
  BrowserConnection* page = Page(Described("https://www.inside.test:8443/a/b?q=1"));
  vesk_base::Url url;
  ASSERT_TRUE(PageUrl(page, &url));
  EXPECT_EQ("www.inside.test", url.host());
  EXPECT_EQ(8443, url.port());
  EXPECT_EQ("/a/b", url.path());
  EXPECT_EQ("?q=1", url.query());
}

TEST_F(PageOriginTest, ConnectionJid) {
  BrowserConnection* page = Page("");
  std::string jid = "unchanged";
  EXPECT_FALSE(ConnectionJid(page, &jid));
  page->vn_args["jid"] = "u@example.test";
  EXPECT_TRUE(ConnectionJid(page, &jid));
  EXPECT_EQ("u@example.test", jid);
  // An array has no named members, so the lookup has to give false here rather than index it by
  // name.
  page->vn_args = Json::Value(Json::arrayValue);
  EXPECT_FALSE(ConnectionJid(page, &jid));
  EXPECT_FALSE(ConnectionJid(nullptr, &jid));
}

}  // namespace
}  // namespace ostin
