/*
 * Checks how message text is redacted and shortened before it reaches a log. Table-driven cases
 * feed RedactMessage text that parses as JSON, text that can only be scanned, and text longer than
 * kLoggedMessageBytes, then compare the result or its properties. Others call RedactedJsonText,
 * RedactHttpHeaders and RedactRequestHeaders directly. The last two tests run a fake listener and
 * page socket and inspect the captured log, so they cover the callers as well as the functions.
 */
#include "vesk/vernostin/messageredaction.h"

#include <gtest/gtest.h>

#include "vesk/vernostin/browserlistener_testutil.h"

namespace ostin {
namespace {

TEST(MessageRedactionTest, ParsedMessagesLoseEveryKpValue) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"(["jn","a@b",{"kp":"secret"}])", R"(["jn","a@b",{"kp":"REDACTED"}])"},
      {R"(["x", {"kp" : "se\"cret", "a": 1}])",
       R"(["x",{"a":1,"kp":"REDACTED"}])"},
      {R"([{"o":{"kp":[1,2]}},{"kp":7}])",
       R"([{"o":{"kp":"REDACTED"}},{"kp":"REDACTED"}])"},
      {R"(["k\u0070", {"k\u0070":"s"}])", R"(["kp",{"kp":"REDACTED"}])"},
      {R"(["ping"])", R"(["ping"])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.out, RedactMessage(c.in)) << c.in;
  }
}

// Scanning keeps the text's own spacing, such as the blank before a colon. It must find the end of
// a value unaided: an escaped quote does not end a string, a brace inside a string does not end an
// object, and a string cut short runs to the end of the text. A quoted kp with no colon after it
// is no key and stays.
TEST(MessageRedactionTest, TextThatDoesNotParseIsScanned) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"(["a",{"kp": "x\"y", "b":2)", R"(["a",{"kp": "REDACTED", "b":2)"},
      {R"({"kp":12,"kp" :{"z":"}"}, )", R"({"kp":"REDACTED","kp" :"REDACTED", )"},
      {R"({"kp":"cut short)", R"({"kp":"REDACTED")"},
      {R"(not json "kp" here)", R"(not json "kp" here)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.out, RedactMessage(c.in)) << c.in;
  }
}

TEST(MessageRedactionTest, DeepNestingNeitherThrowsNorLeaks) {
  // Deeper than parsing goes; the second fits in a log line whole, so the
  // key shows, redacted.
  for (size_t depth : {5000u, 1000u}) {
    // The object is 15 bytes, so the two inputs are 10015 and 2015 bytes long.
    std::string deep(depth, '[');
    deep += R"({"kp":"secret"})";
    deep += std::string(depth, ']');
    std::string out = RedactMessage(deep);
    EXPECT_EQ(std::string::npos, out.find("secret"));
    // In the longer input the 5000 opening brackets alone fill the kept head, so the key cannot
    // show there.
    if (deep.size() <= kLoggedMessageBytes) {
      EXPECT_NE(std::string::npos, out.find(R"("kp":"REDACTED")"));
    }
  }
}

TEST(MessageRedactionTest, ValuesAreRedactedAtAnyDepth) {
  Json::Value v(Json::arrayValue);
  Json::Value inner(Json::objectValue);
  inner["kp"] = true;
  Json::Value outer(Json::objectValue);
  outer["list"].append(inner);
  v.append(outer);
  EXPECT_EQ(R"([{"list":[{"kp":"REDACTED"}]}])", RedactedJsonText(v));
  EXPECT_TRUE(v[0]["list"][0]["kp"].asBool());  // the original is untouched
}

// In a "jf" message the token is the first element of the third item, and it is replaced even when
// it is not a string. When such a message does not parse, everything after the name gives way to a
// single REDACTED. Header names match in either case and with a blank before the colon, but a
// longer name such as the one ending in "-less" is left alone. The "jc" row keeps its spaces: it
// comes back unchanged.
TEST(MessageRedactionTest, TheRelayTokenIsHiddenLikeKp) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // Parsed: the token of "jf", relay auth header values in any string.
      {R"(["jf", [["stun.test", "3478"]], ["tok==", ["relay.test"]]])",
       R"(["jf",[["stun.test","3478"]],["REDACTED",["relay.test"]]])"},
      {R"(["j\u0066", [], [{"t": 1}]])", R"(["jf",[],["REDACTED"]])"},
      {R"(["jf", [], []])", R"(["jf",[],[]])"},
      {R"(["jc", "a", ["tok==", 1]])", R"(["jc", "a", ["tok==", 1]])"},
      {R"(["httprequest", 1, {}, "Host: h\r\nX-Vesk-Orvane-Relay-Auth: tok==\r\nx-vesk-orvane-relay-auth :t2\r\n\r\n", ""])",
       R"(["httprequest",1,{},"Host: h\r\nX-Vesk-Orvane-Relay-Auth: REDACTED\r\nx-vesk-orvane-relay-auth :REDACTED\r\n\r\n",""])"},
      // Text that does not parse.
      {R"(["jf", [["s", "1"]], ["tok==")", R"(["jf","REDACTED")"},
      {R"( [ "j\u0066", ["tok)", R"( [ "j\u0066","REDACTED")"},
      {R"(["httprequest", 1, "X-Vesk-Orvane-Relay-Auth: tok==\r\nHost)",
       R"(["httprequest", 1, "X-Vesk-Orvane-Relay-Auth: REDACTED\r\nHost)"},
      {R"(["x", "X-Vesk-Orvane-Relay-Auth-less", "jf")",
       R"(["x", "X-Vesk-Orvane-Relay-Auth-less", "jf")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.out, RedactMessage(c.in)) << c.in;
  }
  EXPECT_EQ("A: b\r\nX-Vesk-Orvane-Relay-Auth:\tREDACTED\r\n",
            RedactHttpHeaders("A: b\r\nX-Vesk-Orvane-Relay-Auth:\tv v\r\n"));
  // Request headers also hide cookies and proxy credentials. The whole value goes, up to the line
  // end, not just its first pair.
  EXPECT_EQ("GET / HTTP/1.1\r\ncookie: REDACTED\r\nProxy-Authorization: REDACTED\r\nHost: h",
            RedactRequestHeaders("GET / HTTP/1.1\r\ncookie: a=b; c=d\r\n"
                                 "Proxy-Authorization: Basic eA==\r\nHost: h"));
}

// Long messages keep their first kLoggedMessageBytes bytes and say their
// length; what is kept is redacted like a short message.
TEST(MessageRedactionTest, LongMessagesAreCutAndSayTheirLength) {
  const std::string big(15 * 1024 * 1024, 'x');
  const std::string letters(3000, 'a');
  std::string e_acute, ones;
  // Two bytes per character, 3000 in all, so the cut lands inside this run.
  for (int i = 0; i < 1500; ++i) e_acute += "\xC3\xA9";
  for (int i = 0; i < 100000; ++i) ones += "1,";
  struct Case {
    std::string in;
    const char* starts;  // the head's start
    // The 21 is the exact length of ["a",{"kp":"REDACTED" and the plain row must fill 2048 bytes;
    // the 2032 rows allow the head to stop 16 bytes sooner.
    size_t head;         // its least length
  } cases[] = {
      // Parsed: the key goes, the long string is cut.
      {R"(["jn",{"kp":"s3cr3t","data":")" + big + R"("}])", R"(["jn",{"data":"xxx)", 2032},
      // Cut short, the key's value past the cut: scanned.
      {R"(["a",{"data":")" + big + R"(","kp":"s3cr3t")", R"(["a",{"data":"xxx)", 2032},
      // The key's value runs past the cut: it goes whole.
      {R"(["a",{"kp":"s3cr3t)" + big, R"(["a",{"kp":"REDACTED")", 21},
      // Nothing to redact.
      {"plain " + big, "plain xxx", 2048},
      // Many small members.
      {"[" + ones + "1]", "[1,1,1", 2032},
      // The cut falls at a character's start.
      {R"(["t",")" + e_acute + R"("])", "[\"t\",\"\xC3\xA9", 2032},
      {R"(["u",")" + letters + R"("])", R"(["u","aaa)", 2032},
  };
  for (const Case& c : cases) {
    const std::string out = RedactMessage(c.in);
    // Only a short prefix, so a failure does not print megabytes.
    SCOPED_TRACE(out.substr(0, 40));
    EXPECT_EQ(0u, out.rfind(c.starts, 0));
    EXPECT_EQ(std::string::npos, out.find("s3cr3t"));
    const std::string tail = " ... (" + std::to_string(c.in.size()) + " bytes)";
    // Without this guard the subtraction below would wrap around and substr would throw.
    ASSERT_GT(out.size(), tail.size());
    EXPECT_EQ(tail, out.substr(out.size() - tail.size()));
    const std::string head = out.substr(0, out.size() - tail.size());
    EXPECT_LE(head.size(), kLoggedMessageBytes);
    EXPECT_GE(head.size(), c.head);
    // Picks the "t" row by its third byte. Its head is 6 bytes of ["t"," followed by two-byte
    // characters, so an odd remainder means one was split.
    if (c.in[2] == 't') {
      EXPECT_EQ(0u, (head.size() - 6) % 2) << "a character cut in two";
    }
  }
  // A value without its text: the length of its compact text.
  Json::Value value(Json::arrayValue);
  value.append(big.substr(0, 5000));
  EXPECT_EQ(R"(["xxx)", RedactedJsonText(value).substr(0, 5));
  // 5000 letters plus the four bytes of brackets and quotes.
  EXPECT_NE(std::string::npos, RedactedJsonText(value).find(" ... (5004 bytes)"));
}

// The listener's line of a 15 MB page message is short.
TEST(MessageRedactionTest, TheListenerQuotesOnlyTheHeadOfALongMessage) {
  FakeBrowserListener listener;
  FakePageSocket* page = listener.AddPage();
  page->Authorize();
  LogCapture log(vesk_base::LS_INFO);
  const std::string message = R"(["xq",")" + std::string(15 * 1024 * 1024, 'y') + R"("])";
  page->Deliver(message);
  EXPECT_TRUE(log.Has("Recving [\"xq\",\"yyy"));
  EXPECT_TRUE(log.Has(" ... (" + std::to_string(message.size()) + " bytes) from "));
  // Bounds everything captured, so a second line quoting the message in full would fail too.
  EXPECT_LT(log.text().size(), 16u * 1024) << "the log holds the message";
  page->PeerCloses();
  RunPendingMessages();
}

TEST(MessageRedactionTest, TheListenerNeverLogsTheRelayToken) {
  FakeBrowserListener listener;
  FakePageSocket* page = listener.AddPage();
  page->Authorize();
  LogCapture log(vesk_base::LS_SENSITIVE);
  page->Deliver(R"(["jf", [["stun.test", "3478"]], ["s3cr3t==", ["r.test"]]])");
  // One closing bracket short, so this one takes the scanning path while the message before it
  // parses.
  page->Deliver(R"(["jf", [["stun.test", "x"]], ["s3cr3t==", ["r.test"]])");
  Json::Value request;
  ASSERT_TRUE(BrowserListener::ParseMessage(
      R"(["httprequest", 1, {}, "X-Vesk-Orvane-Relay-Auth: s3cr3t==\r\n\r\n", ""])",
      &request, nullptr));
  listener.SendToConnection(listener.NameOf(page), request, vesk_base::LS_INFO);
  listener.Broadcast(request);
  // These two lines must be present, or the check for the token below would pass on an empty log.
  EXPECT_TRUE(log.Has("Recving"));
  EXPECT_TRUE(log.Has("Sending"));
  EXPECT_FALSE(log.Has("s3cr3t")) << log.text();
  page->PeerCloses();
  RunPendingMessages();
}

}  // namespace
}  // namespace ostin
