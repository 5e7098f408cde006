/*
 * Checks the HTTP helpers by their results: the name tables, the header map and its merge rules,
 * request and status lines, request targets, dates, and the answers to login challenges. Many
 * tests walk a table of cases and stream the input into the failure text, so a failing row names
 * itself. The login tests share a fixture whose exchange state lives from one Authenticate call to
 * the next, so the order of calls within a test matters. The NTLM and Negotiate tests talk to a
 * server side in a child process and bring the outcome back as a line of words, which the parent
 * compares.
 */
#include "vesk/base/httpcommon.h"

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/securityacceptor_testutil.h"
#include "platform/testing/missing.h"
#include "platform/testsupport.h"

#include "vesk/base/base64.h"
#include "vesk/base/fakeasyncsocket_testutil.h"
#include "vesk/base/md5hash.h"
#include "vesk/base/memorystream.h"
#include "vesk/base/messagehash.h"
#include "vesk/base/nullstream.h"
#include "vesk/base/socketadapters_testutil.h"

namespace vesk_base {
namespace {

using testing_util::LogCapture;
using testing_util::TestPassword;

// Every line of |data| as "Name: value", in the map's order.
std::vector<std::string> Lines(const HttpData& data) {
  // Two values under one name come out as two lines, and each keeps the spelling it was stored
  // with, so the tests can compare merging, order and spelling in one go.
  std::vector<std::string> lines;
  for (const auto& header : data.headers()) {
    lines.push_back(header.first + ": " + header.second);
  }
  return lines;
}

// Each text is looked up again in the opposite case, verbs in lower and headers in upper, so a
// lookup that compares case would fail here. The loops include the LAST constants, which are
// themselves valid values, and need the enums to run from 0 without gaps.
TEST(HttpCommonTest, TextsRoundTripThroughTheTables) {
  for (int v = 0; v <= HTTP_VERB_LAST; ++v) {
    HttpVerb verb = HTTP_HEAD;
    std::string text = ToString(static_cast<HttpVerb>(v));
    std::string lower;
    for (char c : text) lower += static_cast<char>(tolower(c));
    ASSERT_TRUE(FromString(verb, lower)) << text;
    EXPECT_EQ(v, verb);
  }
  for (int h = 0; h <= HH_LAST; ++h) {
    HttpHeader header = HH_AGE;
    std::string text = ToString(static_cast<HttpHeader>(h));
    std::string upper;
    for (char c : text) upper += static_cast<char>(toupper(c));
    ASSERT_TRUE(FromString(header, upper)) << text;
    EXPECT_EQ(h, header);
  }
  EXPECT_STREQ("1.0", ToString(HTTP_VERSION_1_0));
  EXPECT_STREQ("1.1", ToString(HTTP_VERSION_1_1));
  EXPECT_STREQ("Unknown", ToString(HTTP_VERSION_UNKNOWN));
  EXPECT_STREQ("CONNECT", ToString(HTTP_CONNECT));
  EXPECT_STREQ("WWW-Authenticate", ToString(HH_WWW_AUTHENTICATE));
  EXPECT_STREQ("ETag", ToString(HH_ETAG));

  HttpHeader header = HH_AGE;
  EXPECT_TRUE(FromString(header, "content-length"));
  EXPECT_EQ(HH_CONTENT_LENGTH, header);
  EXPECT_FALSE(FromString(header, "X-Custom"));
  EXPECT_FALSE(FromString(header, ""));
  // A name cut short by one letter must not match, and neither must a verb with a letter too many
  // such as GETS below, so the lookup compares whole words and not prefixes.
  EXPECT_FALSE(FromString(header, "Content-Lengt"));
  HttpVerb verb = HTTP_GET;
  EXPECT_FALSE(FromString(verb, "FETCH"));
  EXPECT_FALSE(FromString(verb, "GETS"));
}

// The two sets hold the exceptions, and the loop expects the opposite answer for each header left
// out. A header added to the enum is therefore expected to be combinable and end-to-end until it
// is listed here.
TEST(HttpCommonTest, HeaderAndCodeClassification) {
  const std::set<HttpHeader> not_combinable = {
      HH_PROXY_AUTHENTICATE, HH_SET_COOKIE, HH_WWW_AUTHENTICATE};
  const std::set<HttpHeader> hop_by_hop = {
      HH_CONNECTION,       HH_KEEP_ALIVE,         HH_PROXY_AUTHENTICATE,
      HH_PROXY_AUTHORIZATION, HH_PROXY_CONNECTION, HH_TE,
      HH_TRAILERS,         HH_TRANSFER_ENCODING,  HH_UPGRADE};
  for (int h = 0; h <= HH_LAST; ++h) {
    HttpHeader header = static_cast<HttpHeader>(h);
    EXPECT_EQ(!not_combinable.count(header), HttpHeaderIsCombinable(header))
        << ToString(header);
    EXPECT_EQ(!hop_by_hop.count(header), HttpHeaderIsEndToEnd(header))
        << ToString(header);
  }

  // The rows sit on the edges of the rules: 99 has a body while 100 and 199 have none, and 204 and
  // 304 are the bodiless codes above that range. Having a body does not imply being cacheable:
  // 201, 302, 404 and 500 have one and are still not cacheable.
  const struct {
    uint32_t code;
    bool has_body;
    bool cacheable;
  } kCodes[] = {
      {99, true, false},   {100, false, false}, {101, false, false},
      {199, false, false}, {200, true, true},   {201, true, false},
      {203, true, true},   {204, false, false}, {206, true, true},
      {300, true, true},   {301, true, true},   {302, true, false},
      {304, false, false}, {404, true, false},  {410, true, true},
      {500, true, false},
  };
  for (const auto& c : kCodes) {
    EXPECT_EQ(c.has_body, HttpCodeHasBody(c.code)) << c.code;
    EXPECT_EQ(c.cacheable, HttpCodeIsCacheable(c.code)) << c.code;
  }
}

// Which port is the default depends on the secure flag: 443 is dropped when it is set and written
// out when it is not, and 80 the other way round. An IPv6 host gets brackets so that its own
// colons cannot be taken for the one before the port.
TEST(HttpCommonTest, HttpAddressOmitsOnlyTheDefaultPort) {
  const struct {
    const char* host;
    int port;
    bool secure;
    const char* expected;
  } kCases[] = {
      {"example", 80, false, "example"},
      {"example", 8080, false, "example:8080"},
      {"example", 443, true, "example"},
      {"example", 443, false, "example:443"},
      {"example", 80, true, "example:80"},
      {"10.1.2.3", 80, false, "10.1.2.3"},
      {"::1", 8443, true, "[::1]:8443"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected,
              HttpAddress(SocketAddress(c.host, c.port), c.secure))
        << c.host << " " << c.port;
  }
}

// The steps build on one record, so each expected list also holds what the earlier calls left
// behind. Names are matched without regard to case, but a line added on its own keeps the spelling
// of its call, as set-cookie shows.
TEST(HttpDataTest, ChangeHeaderCombines) {
  HttpRequestData data;
  // Unmergeable headers get a line per value under COMBINE_AUTO.
  data.changeHeader("Set-Cookie", "a=1", COMBINE_AUTO);
  data.changeHeader("set-cookie", "b=2", COMBINE_AUTO);
  // Names outside the table are merged.
  data.changeHeader("Accept", "a", COMBINE_AUTO);
  data.changeHeader("ACCEPT", "b", COMBINE_AUTO);
  EXPECT_EQ((std::vector<std::string>{"Accept: a,b", "Set-Cookie: a=1",
                                      "set-cookie: b=2"}),
            Lines(data));

  // APPEND goes to the first line of the name; NEW_LINE always adds.
  data.changeHeader("Set-Cookie", "c=3", COMBINE_APPEND);
  data.changeHeader("Accept", "c", COMBINE_NEW_LINE);
  // Accept is already there, so this call changes nothing and d never shows up, while X-New on the
  // next line is absent and gets added.
  data.changeHeader("Accept", "d", COMBINE_IF_ABSENT);
  data.changeHeader("X-New", "x", COMBINE_IF_ABSENT);
  EXPECT_EQ((std::vector<std::string>{"Accept: a,b", "Accept: c",
                                      "Set-Cookie: a=1,c=3",
                                      "set-cookie: b=2", "X-New: x"}),
            Lines(data));

  std::string value;
  EXPECT_TRUE(data.getHeader("SET-COOKIE", &value));
  // With two lines under the name, the lookup returns the first one, a=1,c=3, and not b=2 or a
  // joined value.
  EXPECT_EQ("a=1,c=3", value);
  // A null output pointer is allowed and turns the lookup into a test for presence.
  EXPECT_TRUE(data.getHeader("accept", nullptr));
  EXPECT_FALSE(data.getHeader("Accep", &value));
  EXPECT_FALSE(data.getHeader(HH_COOKIE, &value));

  // Replacing drops both Accept lines, a,b and c, and stores a single one under the new spelling,
  // which is why the final list shows accept in lower case.
  data.changeHeader("accept", "z", COMBINE_REPLACE);
  EXPECT_TRUE(data.getHeader("Accept", &value));
  EXPECT_EQ("z", value);
  // Removal goes by name without case and takes all lines of that name, so the set-cookie line
  // goes too.
  data.removeHeader("Set-Cookie");
  EXPECT_EQ((std::vector<std::string>{"accept: z", "X-New: x"}), Lines(data));
}

// With false as the last argument an existing header wins and both Age lines stay. Without the
// argument the call overwrites, and the two lines shrink to one. False still adds a header that is
// absent, as Location shows, and a header set by its text is found by its enum value.
TEST(HttpDataTest, SetHeaderOverwritesOnlyWhenAsked) {
  HttpResponseData data;
  data.changeHeader("Age", "1", COMBINE_NEW_LINE);
  data.changeHeader("Age", "2", COMBINE_NEW_LINE);
  data.setHeader(HH_AGE, "3", false);
  EXPECT_EQ((std::vector<std::string>{"Age: 1", "Age: 2"}), Lines(data));
  data.setHeader(HH_AGE, "4");
  EXPECT_EQ((std::vector<std::string>{"Age: 4"}), Lines(data));
  data.setHeader("Location", "/x", false);
  EXPECT_TRUE(data.getHeader(HH_LOCATION, nullptr));
}

// Setting a body also settles how its end is announced, and the two headers for that exclude each
// other: five known bytes give Content-Length 5, an unknown size gives chunked. The test hands
// over each stream with new and never deletes it; the record keeps it in document.
TEST(HttpDataTest, BodyDecidesBetweenLengthAndChunked) {
  HttpRequestData data;
  data.setContent("text/plain", new MemoryStream("hello", 5));
  std::string value;
  EXPECT_TRUE(data.getHeader(HH_CONTENT_TYPE, &value));
  EXPECT_EQ("text/plain", value);
  EXPECT_TRUE(data.getHeader(HH_CONTENT_LENGTH, &value));
  EXPECT_EQ("5", value);
  EXPECT_FALSE(data.getHeader(HH_TRANSFER_ENCODING, nullptr));
  ASSERT_TRUE(data.document);

  // A stream that cannot tell its size is sent chunked, and the earlier
  // length must not stay beside the coding.
  data.setBody(new NullStream);
  EXPECT_TRUE(data.getHeader(HH_TRANSFER_ENCODING, &value));
  EXPECT_EQ("chunked", value);
  EXPECT_FALSE(data.getHeader(HH_CONTENT_LENGTH, nullptr));

  // No body is still announced, as length 0, and the chunked coding left by the previous stream
  // has to go with it.
  data.setBody(nullptr);
  EXPECT_FALSE(data.document);
  EXPECT_TRUE(data.getHeader(HH_CONTENT_LENGTH, &value));
  EXPECT_EQ("0", value);
  EXPECT_FALSE(data.getHeader(HH_TRANSFER_ENCODING, nullptr));
}

TEST(HttpDataTest, ClearResetsTheRecords) {
  HttpRequestData request;
  request.verb = HTTP_POST;
  request.path = "/x";
  request.setHeader(HH_HOST, "h");
  request.setBody(new MemoryStream("a", 1));
  // The flag decides about the body alone: verb, path and headers are reset either way, but with
  // false the document stays attached, and the second call with true drops it.
  request.clear(false);
  EXPECT_EQ(HTTP_GET, request.verb);
  EXPECT_EQ("", request.path);
  EXPECT_TRUE(request.headers().empty());
  EXPECT_TRUE(request.document);
  request.clear(true);
  EXPECT_FALSE(request.document);

  HttpResponseData response;
  response.scode = 200;
  response.message = "OK";
  response.clear(true);
  // A cleared response falls back to 500, not to 0 or the earlier 200, so a record that nobody
  // fills in does not read as a success.
  EXPECT_EQ(500u, response.scode);
  EXPECT_EQ("", response.message);
}

TEST(HttpLeaderTest, RequestLines) {
  // Rows that expect an error leave out the last three fields, since these are compared for
  // HE_NONE alone; the defaults merely fill them. The verb is read in any case and runs of spaces
  // are skipped, but HTTP must be in capitals and the version must be 1.0 or 1.1. The target is
  // kept as it was sent, whether a path, a full URL or host and port.
  const struct {
    const char* line;
    HttpError error;
    HttpVerb verb = HTTP_GET;
    const char* path = "";
    HttpVersion version = HTTP_VERSION_1_0;
  } kCases[] = {
      {"get /a HTTP/1.0", HE_NONE, HTTP_GET, "/a", HTTP_VERSION_1_0},
      {"POST http://h:81/p?q HTTP/1.1", HE_NONE, HTTP_POST, "http://h:81/p?q",
       HTTP_VERSION_1_1},
      {"  CONNECT   h:443   HTTP/1.1", HE_NONE, HTTP_CONNECT, "h:443",
       HTTP_VERSION_1_1},
      {"FETCH /a HTTP/1.1", HE_PROTOCOL},
      {"GET /a HTTP/2.0", HE_PROTOCOL},
      {"GET /a HTTP/1.2", HE_PROTOCOL},
      {"GET /a HTTP/1", HE_PROTOCOL},
      {"GET /a http/1.1", HE_PROTOCOL},
      {"GET /a", HE_PROTOCOL},
      {"GET HTTP/1.1", HE_PROTOCOL},
      {"GET /a HTTP/-1.1", HE_PROTOCOL},
      {"GET /a HTTP/1.99999999999", HE_PROTOCOL},
      {"", HE_PROTOCOL},
  };
  for (const auto& c : kCases) {
    HttpRequestData request;
    EXPECT_EQ(c.error, request.parseLeader(c.line, strlen(c.line))) << c.line;
    if (c.error == HE_NONE) {
      EXPECT_EQ(c.verb, request.verb) << c.line;
      EXPECT_EQ(c.path, request.path) << c.line;
      EXPECT_EQ(c.version, request.version) << c.line;
    }
  }

  // The given length bounds the line: what follows is not read.
  const char text[] = "GET /a HTTP/1.1garbage";
  HttpRequestData request;
  // Ten characters end inside the version, at GET /a HTT, so the line is incomplete. Fifteen end
  // exactly after HTTP/1.1, and the text behind it does no harm.
  EXPECT_EQ(HE_PROTOCOL, request.parseLeader(text, 10));
  EXPECT_EQ(HE_NONE, request.parseLeader(text, 15));
}

TEST(HttpLeaderTest, StatusLines) {
  // The message may be missing, and spaces before it are skipped while those after it are kept, as
  // in the row that yields OK with two trailing spaces. A bare HTTP without a number is accepted
  // and reported as an unknown version, but HTTP/2.0 is refused. The code 99999999999 does not fit
  // the 32 bits of scode and must fail instead of wrapping.
  const struct {
    const char* line;
    HttpError error;
    HttpVersion version = HTTP_VERSION_1_0;
    uint32_t scode = 0;
    const char* message = "";
  } kCases[] = {
      {"HTTP/1.1 404 Not Found", HE_NONE, HTTP_VERSION_1_1, 404, "Not Found"},
      {"HTTP/1.0 200", HE_NONE, HTTP_VERSION_1_0, 200, ""},
      {"HTTP/1.0 200    OK  ", HE_NONE, HTTP_VERSION_1_0, 200, "OK  "},
      {"HTTP 200 OK", HE_NONE, HTTP_VERSION_UNKNOWN, 200, "OK"},
      {"HTTP/2.0 200 OK", HE_PROTOCOL},
      {"HTTP/1.1 OK", HE_PROTOCOL},
      {"HTTP/1.1", HE_PROTOCOL},
      {"HTTPS/1.1 200 OK", HE_PROTOCOL},
      {"ICY 200 OK", HE_PROTOCOL},
      {"HTTP/1.1 99999999999 Big", HE_PROTOCOL},
      {"", HE_PROTOCOL},
  };
  for (const auto& c : kCases) {
    HttpResponseData response;
    EXPECT_EQ(c.error, response.parseLeader(c.line, strlen(c.line)))
        << c.line;
    if (c.error == HE_NONE) {
      EXPECT_EQ(c.version, response.version) << c.line;
      EXPECT_EQ(c.scode, response.scode) << c.line;
      EXPECT_EQ(c.message, response.message) << c.line;
    }
  }
}

// The return value counts the characters written without the terminator: 7 for CONNECT, 5 for
// h:443, 8 for HTTP/1.0 and two spaces make 22.
TEST(HttpLeaderTest, WriteLeaders) {
  char buffer[64];
  HttpRequestData request;
  request.verb = HTTP_CONNECT;
  request.path = "h:443";
  request.version = HTTP_VERSION_1_0;
  EXPECT_EQ(22u, request.writeLeader(buffer, sizeof(buffer)));
  EXPECT_STREQ("CONNECT h:443 HTTP/1.0", buffer);

  HttpResponseData response;
  response.scode = 204;
  // The version was not set, so a new response record starts at 1.1. An empty message leaves no
  // space behind the code, which keeps the length at 12.
  EXPECT_EQ(12u, response.writeLeader(buffer, sizeof(buffer)));
  EXPECT_STREQ("HTTP/1.1 204", buffer);
  response.scode = 404;
  response.message = "Not Found";
  EXPECT_EQ(22u, response.writeLeader(buffer, sizeof(buffer)));
  EXPECT_STREQ("HTTP/1.1 404 Not Found", buffer);

  // A short buffer gets a terminated prefix and its true length.
  char small[8];
  // The result is what fitted, 7 characters plus the terminator in 8 bytes, and not the 22 the
  // full line would need. A caller cannot learn the required size from it.
  EXPECT_EQ(7u, response.writeLeader(small, sizeof(small)));
  EXPECT_STREQ("HTTP/1.", small);
  EXPECT_EQ(0u, response.writeLeader(small, 0));
}

TEST(HttpCommonTest, ShouldKeepAlive) {
  // Proxy-Connection is decisive when present, then Connection, and the version counts only when
  // both are missing. In the last row a 1.0 response with Proxy-Connection KEEP-ALIVE stays open
  // although Connection says close. The values are compared without case.
  const struct {
    HttpVersion version;
    const char* proxy_connection;
    const char* connection;
    bool expected;
  } kCases[] = {
      {HTTP_VERSION_1_1, nullptr, nullptr, true},
      {HTTP_VERSION_1_0, nullptr, nullptr, false},
      {HTTP_VERSION_UNKNOWN, nullptr, nullptr, false},
      {HTTP_VERSION_1_0, nullptr, "keep-alive", true},
      {HTTP_VERSION_1_1, nullptr, "close", false},
      {HTTP_VERSION_1_1, "close", "Keep-Alive", false},
      {HTTP_VERSION_1_0, "KEEP-ALIVE", "close", true},
  };
  for (const auto& c : kCases) {
    HttpResponseData data;
    data.version = c.version;
    // A null in the table means the header is not there at all, which differs from an empty value,
    // so it must not be set.
    if (c.proxy_connection) data.setHeader(HH_PROXY_CONNECTION, c.proxy_connection);
    if (c.connection) data.setHeader(HH_CONNECTION, c.connection);
    EXPECT_EQ(c.expected, HttpShouldKeepAlive(data))
        << c.version << " " << (c.proxy_connection ? c.proxy_connection : "-")
        << " " << (c.connection ? c.connection : "-");
  }
}

TEST(HttpRequestTargetTest, AbsoluteUriAndSplitTarget) {
  // The two calls can disagree, so each has its own flag. A full URL in the path wins over the
  // Host header, and splitTarget adds the default port, h.example:80, where absoluteUri leaves the
  // URL as it was. A plain path takes its host from the Host header and http as its scheme. With
  // an empty Host header the split still succeeds with an empty host, but no URL can be formed.
  const struct {
    HttpVerb verb;
    const char* path;
    const char* host_header;
    bool uri_ok;
    const char* uri;
    bool split_ok;
    const char* host;
    const char* split_path;
  } kCases[] = {
      {HTTP_GET, "https://h.example:8443/a/b?x=1", nullptr, true,
       "https://h.example:8443/a/b?x=1", true, "h.example:8443", "/a/b?x=1"},
      {HTTP_GET, "http://h.example/", "other", true, "http://h.example/", true,
       "h.example:80", "/"},
      {HTTP_GET, "/a?b", "h.example:8080", true, "http://h.example:8080/a?b",
       true, "h.example:8080", "/a?b"},
      {HTTP_POST, "/a", nullptr, false, "", false, "", ""},
      {HTTP_CONNECT, "h.example:443", "h.example:443", false, "", false, "",
       ""},
      // A Host header that makes no URL.
      {HTTP_GET, "/a", "", false, "", true, "", "/a"},
  };
  for (const auto& c : kCases) {
    HttpRequestData request;
    request.verb = c.verb;
    request.path = c.path;
    if (c.host_header) request.setHeader(HH_HOST, c.host_header);
    std::string uri, host, path;
    EXPECT_EQ(c.uri_ok, request.absoluteUri(&uri)) << c.path;
    // The outputs are compared on success alone; after a failure this test expects nothing of
    // their contents.
    if (c.uri_ok) {
      EXPECT_EQ(c.uri, uri) << c.path;
    }
    EXPECT_EQ(c.split_ok, request.splitTarget(&host, &path)) << c.path;
    if (c.split_ok) {
      EXPECT_EQ(c.host, host) << c.path;
      EXPECT_EQ(c.split_path, path) << c.path;
    }
  }
}

TEST(HttpAttributesTest, ParsesChallenges) {
  typedef std::vector<std::pair<std::string, std::string>> Pairs;
  // The scheme is stored as the first pair with an empty value, so the parameters start at index
  // 1. An equals sign splits name and value only when a value follows: a="" gives the name a with
  // an empty value, while b= at the end stays whole as a name. That is what lets a token such as
  // YIIab== survive in one piece.
  const struct {
    const char* text;
    Pairs expected;
  } kCases[] = {
      {"Digest realm=\"a \\\"quoted\\\" realm\", nonce=abc123, qop=\"auth\"",
       {{"Digest", ""},
        {"realm", "a \"quoted\" realm"},
        {"nonce", "abc123"},
        {"qop", "auth"}}},
      // Base64 tokens keep their padding as part of the name.
      {"Negotiate YII=", {{"Negotiate", ""}, {"YII=", ""}}},
      {"Negotiate YIIab==", {{"Negotiate", ""}, {"YIIab==", ""}}},
      {"Basic realm=x,charset=UTF-8",
       {{"Basic", ""}, {"realm", "x"}, {"charset", "UTF-8"}}},
      {"a=\"\", b=", {{"a", ""}, {"b=", ""}}},
      // A backslash at the very end stays; an unclosed quote runs to the end.
      {"a=\"x\\", {{"a", "x\\"}}},
      {"a=\"open ended", {{"a", "open ended"}}},
      {"   ", {}},
      {"", {}},
  };
  for (const auto& c : kCases) {
    HttpAttributeList list;
    ParseHttpAttributes(c.text, strlen(c.text), list);
    EXPECT_EQ(c.expected, list) << c.text;
  }

  HttpAttributeList list;
  const char text[] = "Digest realm=r, Nonce=n";
  ParseHttpAttributes(text, strlen(text), list);
  std::string name, value;
  EXPECT_TRUE(FindHttpAttribute(list, "realm", &value));
  EXPECT_EQ("r", value);
  EXPECT_FALSE(FindHttpAttribute(list, "nonce", &value));  // case matters
  EXPECT_TRUE(FindHttpAttribute(list, "Nonce", nullptr));
  // Index 0 is Digest and 1 is realm, so 2 is the last valid index and 3 lies past the end and
  // returns false.
  EXPECT_TRUE(GetHttpAttributeAt(list, 2, &name, &value));
  EXPECT_EQ("Nonce", name);
  EXPECT_EQ("n", value);
  EXPECT_FALSE(GetHttpAttributeAt(list, 3, &name, &value));
}

TEST(HttpDateTest, ParsesDatesAndZones) {
  const time_t kBase = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  // A numeric offset is taken off to reach GMT: +0100 means 3600 seconds earlier, and -0230 means
  // 2 * 3600 + 30 * 60 = 9000 later. The letter zones run the other way from what a plus sign
  // suggests: A adds an hour, like EST adds five, and Y takes off twelve. The 2038 row is one
  // second past the largest signed 32-bit value, so it needs a wider time_t.
  const struct {
    const char* text;
    bool ok;
    time_t seconds;
  } kCases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", true, kBase},
      {"Sun, 06 Nov 1994 08:49:37 UT", true, kBase},
      {"sun, 6 NOV 1994 08:49:37 gmt", true, kBase},
      {"Sun, 06 Nov 1994 08:49:37 +0100", true, kBase - 3600},
      {"Sun, 06 Nov 1994 08:49:37 -0230", true, kBase + 9000},
      {"Sun, 06 Nov 1994 08:49:37 EST", true, kBase + 5 * 3600},
      {"Sun, 06 Nov 1994 08:49:37 PDT", true, kBase + 7 * 3600},
      {"Sun, 06 Nov 1994 08:49:37 A", true, kBase + 3600},
      {"Sun, 06 Nov 1994 08:49:37 m", true, kBase + 12 * 3600},
      {"Sun, 06 Nov 1994 08:49:37 Y", true, kBase - 12 * 3600},
      {"Thu, 01 Jan 1970 00:00:00 GMT", true, 0},
      {"Thu, 01 JAN 1970 00:00:00 GMT", true, 0},
      {"Tue, 29 Feb 2000 23:59:59 GMT", true, 951868799},
      {"Tue, 19 Jan 2038 03:14:08 GMT", true, 2147483648LL},
      {"Sat, 15 Jun 2024 12:00:00 GMT", true, 1718452800},
      {"Thu, 04 Jul 2024 00:00:00 GMT", true, 1720051200},
      {"Sun, 06 Nov 1994 08:49:37 XYZ", false, 0},
      {"Sun, 06 Nov 1994 08:49:37 J", false, 0},
      {"Sun, 06 Nov 1994 08:49:37 Z", false, 0},
      {"Sun, 06 Nov 1994 08:49:37 +01", false, 0},
      {"Sun, 06 Nov 1994 08:49:37 +01a0", false, 0},
      {"Sun, 06 Nov 1994 08:49:37", false, 0},
      {"Sun, 06 Nov 1994 24:00:00 GMT", false, 0},
      {"Sun, 00 Nov 1994 08:49:37 GMT", false, 0},
      {"Sun, 06 Nov 1994 08:61:37 GMT", false, 0},
      {"Sun, 06 Nov -1994 08:49:37 GMT", false, 0},
      {"Sun, 06 Nov 99999999999 08:49:37 GMT", false, 0},
      // The obsolete RFC 850 and asctime forms are not read.
      {"Sunday, 06-Nov-94 08:49:37 GMT", false, 0},
      {"Sun Nov  6 08:49:37 1994", false, 0},
      {"", false, 0},
  };
  for (const auto& c : kCases) {
    // Starting at -1 lets the 1970 rows prove something: their right answer is 0, which an
    // untouched zero would have matched too.
    time_t seconds = -1;
    EXPECT_EQ(c.ok, ParseHttpDate(c.text, &seconds)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.seconds, seconds) << c.text;
    }
  }

  // Every month name, in any case, by its three letters.
  const char* const kMonths[] = {"Jan", "feb", "MAR", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t previous = 0;
  for (int m = 0; m < 12; ++m) {
    time_t seconds = 0;
    // The weekday is always Mon, which is right for 1 January 2001 but not for 1 February, a
    // Thursday. The parser is thus expected not to check the weekday against the date.
    std::string text = std::string("Mon, 01 ") + kMonths[m] +
                       " 2001 00:00:00 GMT";
    ASSERT_TRUE(ParseHttpDate(text, &seconds)) << text;
    // Neighbouring months are compared by distance, so kDays holds the length of the month before
    // m and needs eleven entries. For March, m is 2 and kDays[1] is 28, which gives 28 * 86400 =
    // 2419200 seconds.
    if (m > 0) {
      const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30};
      EXPECT_EQ(kDays[m - 1] * 86400, seconds - previous) << text;
    }
    previous = seconds;
  }
}

// The surrounding quotes are part of the result, even for an empty text. Quotes and backslashes
// inside get a backslash in front: the five characters a"b\c become nine, two of them escapes and
// two the outer quotes.
TEST(HttpCommonTest, QuoteHttpString) {
  EXPECT_EQ("\"\"", QuoteHttpString(""));
  EXPECT_EQ("\"plain\"", QuoteHttpString("plain"));
  EXPECT_EQ("\"a\\\"b\\\\c\"", QuoteHttpString("a\"b\\c"));
}

// Runs HttpAuthenticate as a client would, with fixed proxy address and default method and path.
// The state pointer is handed in again on each call, so the first call of a test opens an exchange
// and a later one continues it. A test that wants a new exchange must delete the state and set the
// pointer back to null.
class HttpAuthenticateTest : public ::testing::Test {
 protected:
  ~HttpAuthenticateTest() override { delete state_; }

  HttpAuthResult Authenticate(const std::string& challenge,
                              const std::string& username,
                              const CryptString& password,
                              const std::string& method = "GET",
                              const std::string& uri = "/dir/index.html") {
    // Cleared first, so that what is in it afterwards comes from this call; tests compare it with
    // an empty text to show that nothing was answered.
    response_.clear();
    return HttpAuthenticate(challenge.data(), challenge.size(),
                            SocketAddress("proxy.example", 3128), method, uri,
                            username, password, state_, response_,
                            auth_method_);
  }

  // Null until HttpAuthenticate accepts a challenge and stores its state here. The fixture owns
  // the object and deletes it through this base type, also when it is really an SspiAuthState.
  HttpAuthState* state_ = nullptr;
  std::string response_;
  std::string auth_method_;
};

TEST_F(HttpAuthenticateTest, Basic) {
  CryptString secret{TestPassword("open sesame")};
  EXPECT_EQ(HAR_RESPONSE,
            Authenticate("Basic realm=\"WallyWorld\"", "Aladdin", secret));
  EXPECT_EQ("Basic", auth_method_);
  EXPECT_EQ("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", response_);
  ASSERT_NE(nullptr, state_);
  // The state keeps the scheme as the challenge spelled it, and later challenges are measured
  // against that.
  EXPECT_EQ("Basic", state_->auth_method);

  // A second challenge of the same exchange means the answer was refused.
  EXPECT_EQ(HAR_CREDENTIALS,
            Authenticate("Basic realm=\"WallyWorld\"", "Aladdin", secret));
  // A challenge of another scheme is not this exchange's.
  EXPECT_EQ(HAR_IGNORE, Authenticate("Digest realm=x", "Aladdin", secret));
  // While an exchange is open the scheme is compared with its case, so basic does not continue one
  // begun as Basic. The opening challenge is more lenient, as the next test shows by starting with
  // BASIC.
  EXPECT_EQ(HAR_IGNORE, Authenticate("basic realm=x", "Aladdin", secret));
}

TEST_F(HttpAuthenticateTest, BasicWithTheSystemsEmptyPassword) {
  EXPECT_EQ(HAR_RESPONSE, Authenticate("BASIC", "user", CryptString()));
  // The answer repeats the scheme in the spelling of the challenge. An empty password is a valid
  // credential here and does not lead to HAR_CREDENTIALS; an empty user name does.
  EXPECT_EQ("BASIC dXNlcjo=", response_);
}

TEST_F(HttpAuthenticateTest, UnhandledAndIncompleteChallenges) {
  // A known scheme without a user name asks for credentials, while an unknown scheme or an empty
  // challenge is passed over.
  const struct {
    const char* challenge;
    const char* username;
    HttpAuthResult result;
  } kCases[] = {
      {"Basic realm=x", "", HAR_CREDENTIALS},
      {"Digest realm=x, nonce=y", "", HAR_CREDENTIALS},
      {"Bearer realm=x", "user", HAR_IGNORE},
      {"", "user", HAR_IGNORE},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.result, Authenticate(c.challenge, c.username, CryptString()))
        << c.challenge;
    // No state may be created for these results. The loop also depends on it: the rows share the
    // fixture, and a leftover exchange would change how the next row is judged.
    EXPECT_EQ(nullptr, state_) << c.challenge;
    EXPECT_EQ("", response_) << c.challenge;
  }
}

// NTLM logins against the provider's own server side, users from a file.
// Each exchange runs in a child process: the mechanism keeps memory for the
// life of a process, which the leak checker would count against the test,
// and the mechanism list is read once per process.
class HttpNegotiateTest : public HttpAuthenticateTest {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char folder[] = "/tmp/vesk-ntlm-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    folder_ = folder;
    users_ = folder_ + "/users";
    WriteFile(users_, "TESTDOM:alice:s3cret\n");
    // Set before a test starts its child, because the child takes its environment from this
    // process as it is at that moment.
    users_env_.emplace("NTLM_USER_FILE", users_);
  }
  void TearDown() override {
    users_env_.reset();
    unlink(users_.c_str());
    // One test alone creates this file, so the call may find nothing, and its result is ignored.
    // Both files must be gone before rmdir, which refuses a folder that is not empty.
    unlink((folder_ + "/mechanisms").c_str());
    rmdir(folder_.c_str());
  }

  static void WriteFile(const std::string& path, const char* text) {
    FILE* file = fopen(path.c_str(), "w");
    // A fatal assertion needs a function returning void and leaves only this helper, so the
    // calling test runs on after a failure here.
    ASSERT_NE(nullptr, file);
    fputs(text, file);
    fclose(file);
  }

  // What |body| returns, computed in a child process; "skip" when the
  // mechanism is not installed.
  static std::string InChild(const std::function<std::string()>& body) {
    // A failed expectation inside the child would not reach the parent's test result, so the
    // bodies collect words in a string and the parent does the comparing. Changes to state_ stay
    // in the child as well: the parent's pointer remains null, and each child begins without an
    // exchange.
    return platform::OutputOfChild(body);
  }

  // The token of a "<scheme> <token>" answer.
  static std::string TokenOf(const std::string& answer,
                             const std::string& scheme = "NTLM") {
    // Gives an empty token both for another scheme and for text that is not strict Base64. The
    // prefix is compared first, with its space, so substr is reached only when the answer is long
    // enough for it.
    std::string token;
    if (answer.compare(0, scheme.size() + 1, scheme + " ") != 0 ||
        !Base64Decode(answer.substr(scheme.size() + 1), B64_PARSE_STRICT,
                      &token))
      return "";
    return token;
  }
  static std::string Challenge(const std::string& token,
                               const std::string& scheme = "NTLM") {
    return scheme + " " + Base64Encode(token);
  }
  static const char* Name(HttpAuthResult result) {
    // Indexed by the enum value, so the words must stay in the order of HttpAuthResult, and a new
    // result needs a word here or the lookup reads past the end.
    static const char* const kNames[] = {"response", "ignore", "credentials",
                                         "error"};
    return kNames[result];
  }
  static const char* Name(platform::NtlmAcceptorForTesting::Result result) {
    // The same dependence on enum order holds here, with the values of the server side's Result.
    static const char* const kNames[] = {"continue", "done", "refused"};
    return kNames[result];
  }

  std::string folder_, users_;
  std::optional<platform::ScopedEnv> users_env_;
};

// The whole login: negotiate, challenge, authenticate, checked by the
// server side; the same with a wrong password is refused there.
TEST_F(HttpNegotiateTest, NtlmLoginIsAcceptedByTheServerSide) {
  // The client cannot tell a wrong password from a right one: it answers both challenges either
  // way, and the two transcripts part only at the server's last word, done or refused.
  for (const char* password : {"s3cret", "wrong"}) {
    const std::string transcript = InChild([&] {
      platform::NtlmAcceptorForTesting server;
      if (!server.ok()) return std::string("skip");
      LogCapture log(LS_VERBOSE);
      CryptString secret{TestPassword(password)};
      std::string text = Name(Authenticate("NTLM", "TESTDOM\\alice", secret));
      std::string reply;
      text += std::string(" ") + Name(server.Accept(TokenOf(response_), &reply));
      // The server's reply becomes the next challenge, and state_ from the opening call carries
      // the exchange over to this one. In the transcript the words alternate between client and
      // server.
      text += std::string(" ") +
              Name(Authenticate(Challenge(reply), "TESTDOM\\alice", secret));
      text += std::string(" ") + Name(server.Accept(TokenOf(response_), &reply));
      text += " user=" + server.user();
      // The cast is right only for an exchange opened by an NTLM or Negotiate challenge, and the
      // pointer must not be null. One step is counted by now: the opening call does not raise the
      // count, the answer to the token does.
      const SspiAuthState* exchange = static_cast<SspiAuthState*>(state_);
      text += " steps=" + std::to_string(exchange->steps);
      text += exchange->specified_credentials ? " specified" : " default";
      if (log.Contains("Negotiate protocol: Using specified credentials"))
        text += " logged";
      // The expected texts do not contain this word, so a password in the log fails the test. In
      // the second run it would also trip on a log line that uses the word wrong for another
      // reason.
      if (log.Contains(password)) text += " password-in-log";
      return text;
    });
    if (transcript == "skip") VESK_TEST_MISSING() << "no NTLM mechanism (gss-ntlmssp) is installed";
    if (std::string(password) == "s3cret") {
      EXPECT_EQ("response continue response done user=TESTDOM\\alice steps=1 "
                "specified logged",
                transcript);
    } else {
      EXPECT_EQ("response continue response refused user= steps=1 specified "
                "logged",
                transcript);
    }
  }
}

// Negotiate: the mechanism is chosen inside the exchange (here NTLM, the
// only one the server side has), one more round than NTLM alone.
TEST_F(HttpNegotiateTest, NegotiateLoginIsAcceptedByTheServerSide) {
  const std::string transcript = InChild([&] {
    platform::NtlmAcceptorForTesting server(true);
    if (!server.ok()) return std::string("skip");
    CryptString secret{TestPassword("s3cret")};
    std::string text = Name(Authenticate("Negotiate", "TESTDOM\\alice", secret));
    std::string reply;
    // The server decides how many rounds there are; three is a ceiling so that an exchange which
    // never settles still ends, with a transcript that does not match.
    for (int round = 0; round < 3; ++round) {
      const auto accepted =
          server.Accept(TokenOf(response_, "Negotiate"), &reply);
      text += std::string(" ") + Name(accepted);
      // After done or refused there is nothing left to answer, so the loop must stop before the
      // reply is used as a challenge again.
      if (accepted != platform::NtlmAcceptorForTesting::kContinue) break;
      text += std::string(" ") +
              Name(Authenticate(Challenge(reply, "Negotiate"),
                                "TESTDOM\\alice", secret));
    }
    return text + " user=" + server.user();
  });
  if (transcript == "skip") VESK_TEST_MISSING() << "no NTLM mechanism (gss-ntlmssp) is installed";
  EXPECT_EQ("response continue response done user=TESTDOM\\alice",
            transcript);
}

// A challenge without a token after the caller's credentials were sent
// starts again as the logged-on user, keeping the round count; one more
// asks the caller for credentials. A token the mechanism cannot read ends
// the exchange; so does a proxy that keeps challenging.
TEST_F(HttpNegotiateTest, RefusalsMalformedTokensAndLoops) {
  const std::string transcript = InChild([&] {
    platform::NtlmAcceptorForTesting server;
    if (!server.ok()) return std::string("skip");
    LogCapture log(LS_VERBOSE);
    CryptString secret{TestPassword("s3cret")};
    std::string text = Name(Authenticate("NTLM", "TESTDOM\\alice", secret));
    // The same bare challenge gets a second response, but now as the default user, and a third one
    // further down gets credentials. The exchange read in between is the one this call left in
    // state_.
    text += std::string(" ") + Name(Authenticate("NTLM", "TESTDOM\\alice", secret));
    const SspiAuthState* exchange = static_cast<SspiAuthState*>(state_);
    text += exchange->specified_credentials ? " specified" : " default";
    text += " steps=" + std::to_string(exchange->steps);
    if (log.Contains("Negotiate protocol: Using default credentials"))
      text += " logged";
    text += std::string(" ") + Name(Authenticate("NTLM", "TESTDOM\\alice", secret));

    // Not Base64 at all: the same as no token, so the logged-on user's
    // credentials (the mechanism's user file) are tried.
    delete state_;
    // Without the null the next call would continue an exchange that has been deleted. The same
    // two lines come before each new part of this test.
    state_ = nullptr;
    // The result is not recorded; the call is here so that the malformed challenge meets an
    // exchange already under way and not a first contact.
    Authenticate("NTLM", "TESTDOM\\alice", secret);
    text += std::string(" |") +
            Name(Authenticate("NTLM !!!!", "TESTDOM\\alice", secret));
    // Base64 of bytes that are no challenge message.
    delete state_;
    state_ = nullptr;
    Authenticate("NTLM", "TESTDOM\\alice", secret);
    text += std::string(" ") +
            Name(Authenticate("NTLM AAAAAAAA", "TESTDOM\\alice", secret));
    // The capture covers the whole body, so this finds the message wherever it was logged since
    // the start. It is put after the Base64 case because that is the one expected to cause it.
    if (log.Contains("InitializeSecurityContext returned: SEC_E_INVALID_TOKEN"))
      text += " invalid-token";

    // A proxy that replays its challenge for ever.
    delete state_;
    state_ = nullptr;
    Authenticate("NTLM", "TESTDOM\\alice", secret);
    std::string reply;
    server.Accept(TokenOf(response_), &reply);
    text += " |";
    // The same server reply is sent ten times. The first is a proper challenge and gets a
    // response, the other nine get an error.
    for (int round = 1; round <= 10; ++round) {
      text += std::string(" ") +
              Name(Authenticate(Challenge(reply), "TESTDOM\\alice", secret));
    }
    // Nine rounds fail, but the message about too many retries must appear exactly once, so a
    // count of zero and a count of two both leave the word out.
    if (log.Count("AsyncHttpsProxySocket::Authenticate(Negotiate) too many "
                  "retries") == 1)
      text += " too-many";
    return text;
  });
  if (transcript == "skip") VESK_TEST_MISSING() << "no NTLM mechanism (gss-ntlmssp) is installed";
  // The bars divide the three parts: bare challenges up to the request for credentials, then the
  // two unreadable tokens, then the replayed challenge.
  EXPECT_EQ("response response default steps=1 logged credentials"
            " |response error invalid-token"
            " | response error error error error error error error error error"
            " too-many",
            transcript);
}

// Without the mechanism the package is not found and the challenge is
// passed over for the next one. The mechanism list is read once per
// process: the check runs in a fresh one.
TEST_F(HttpNegotiateTest, MissingMechanismIgnoresTheChallenge) {
  WriteFile(folder_ + "/mechanisms", "");
  platform::ScopedEnv mechanisms("GSS_MECH_CONFIG", folder_ + "/mechanisms");
  // The threadsafe style starts the test program anew for the child instead of continuing a copy
  // of this process, which may have read the mechanism list already. The new process runs this
  // test from its SetUp, so it writes its own empty list and points the variable at it before the
  // statement below.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The verdict goes out on stderr, where it is matched against the pattern. If the expected
  // message is missing, the captured log is printed in its place, so the failure shows what was
  // logged. Leaving by _exit skips destructors and exit handlers in the child.
  EXPECT_EXIT(
      {
        LogCapture log(LS_VERBOSE);
        CryptString secret{TestPassword("s3cret")};
        const bool ignored =
            Authenticate("NTLM", "TESTDOM\\alice", secret) == HAR_IGNORE &&
            state_ == nullptr && response_.empty();
        const bool logged = log.Contains(
            "AcquireCredentialsHandle error: SEC_E_SECPKG_NOT_FOUND");
        fprintf(stderr, "%s%s\n", ignored ? "ignored " : "answered ",
                logged ? "not-found" : log.text().c_str());
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "ignored not-found");
}

// Both results are known values, so they check the computation independently of the code that
// builds the header. The second call also spells the password without spaces, so the two digests
// differ by more than the missing quality of protection.
TEST(HttpDigestTest, MatchesTheRfc2617Example) {
  EXPECT_EQ("6629fae49393a05397450978507c4ef1",
            HttpDigestResponse("Mufasa", "testrealm@host.com",
                               "Circle Of Life", "GET", "/dir/index.html",
                               "dcd98b7102dd2f0e8b11d0f600bfb0c093",
                               "00000001", "0a4f113b", "auth"));
  // Without quality of protection the middle part is the nonce alone.
  EXPECT_EQ("1949323746fe6a43ef61f9606e7febea",
            HttpDigestResponse("Mufasa", "testrealm@host.com",
                               "CircleOfLife", "GET", "/dir/index.html",
                               "dcd98b7102dd2f0e8b11d0f600bfb0c093", "", "",
                               ""));
}

TEST_F(HttpAuthenticateTest, DigestAnswersTheRfc2617Challenge) {
  const std::string challenge =
      "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
  CryptString secret{TestPassword("Circle Of Life")};
  // The client nonce depends on the clock, so the answer cannot be compared with a fixed text. The
  // times taken on both sides of the call bound the seconds it can have used.
  time_t before = time(nullptr);
  ASSERT_EQ(HAR_RESPONSE, Authenticate(challenge, "Mufasa", secret));
  time_t after = time(nullptr);
  EXPECT_EQ("Digest", auth_method_);
  ASSERT_NE(nullptr, state_);

  HttpAttributeList answer;
  ParseHttpAttributes(response_.data(), response_.size(), answer);
  std::vector<std::string> names;
  for (const auto& a : answer) names.push_back(a.first);
  // Pins the order of the fields as well as their presence. The lookups below ignore their return
  // value, since a missing name already fails here.
  EXPECT_EQ((std::vector<std::string>{"Digest", "username", "realm", "nonce",
                                      "uri", "qop", "nc", "cnonce",
                                      "response", "opaque"}),
            names);
  std::string value;
  FindHttpAttribute(answer, "username", &value);
  EXPECT_EQ("Mufasa", value);
  FindHttpAttribute(answer, "uri", &value);
  EXPECT_EQ("/dir/index.html", value);
  FindHttpAttribute(answer, "opaque", &value);
  EXPECT_EQ("5ccc069c403ebaf9f0171e9517f40e41", value);
  // Looks at the raw answer because the parser strips quotes: qop and nc have to go out without
  // them. Of the two offered values auth is chosen, and the count is eight digits starting at 1.
  EXPECT_NE(std::string::npos, response_.find(", qop=auth, nc=00000001, "));

  // The client nonce is the MD5 of the time in seconds.
  std::string cnonce;
  ASSERT_TRUE(FindHttpAttribute(answer, "cnonce", &cnonce));
  bool cnonce_from_time = false;
  // The call may have crossed into a new second, so each one from before to after is tried.
  // Normally that is a single value.
  for (time_t t = before; t <= after; ++t) {
    Md5Hash md5;
    if (ComputeDigest(&md5, std::to_string(static_cast<long long>(t))) ==
        cnonce) {
      cnonce_from_time = true;
    }
  }
  EXPECT_TRUE(cnonce_from_time) << cnonce;

  std::string digest;
  ASSERT_TRUE(FindHttpAttribute(answer, "response", &digest));
  // Recomputed with the nonce found in the answer, which ties the header to the function checked
  // against known values above.
  EXPECT_EQ(HttpDigestResponse("Mufasa", "testrealm@host.com",
                               "Circle Of Life", "GET", "/dir/index.html",
                               "dcd98b7102dd2f0e8b11d0f600bfb0c093",
                               "00000001", cnonce, "auth"),
            digest);

  // As with Basic, the same challenge again means that the answer was turned down, so the caller
  // is asked for other credentials instead of the digest being sent once more.
  EXPECT_EQ(HAR_CREDENTIALS, Authenticate(challenge, "Mufasa", secret));
}

// When the challenge offers no qop, the answer leaves out qop, nc and cnonce, and without a client
// nonce the whole text is predictable and can be compared in full.
TEST_F(HttpAuthenticateTest, DigestWithoutQopQuotesItsFields) {
  CryptString secret{TestPassword("CircleOfLife")};
  ASSERT_EQ(HAR_RESPONSE,
            Authenticate("digest realm=\"test\\\"realm\", "
                         "nonce=dcd98b7102dd2f0e8b11d0f600bfb0c093",
                         "Muf\"asa", secret));
  // The digest is taken over the plain values, Muf"asa and test"realm, while the header carries
  // them with the quote escaped. Hashing the escaped form would give a digest the server could not
  // reproduce. The nonce arrives without quotes and goes back with them.
  std::string expected_digest = HttpDigestResponse(
      "Muf\"asa", "test\"realm", "CircleOfLife", "GET", "/dir/index.html",
      "dcd98b7102dd2f0e8b11d0f600bfb0c093", "", "", "");
  EXPECT_EQ(
      "digest username=\"Muf\\\"asa\", realm=\"test\\\"realm\", "
      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
      "uri=\"/dir/index.html\", response=\"" +
          expected_digest + "\"",
      response_);
}

}  // namespace
}  // namespace vesk_base
