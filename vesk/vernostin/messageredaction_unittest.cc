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
  std::string deep(5000, '[');
  deep += R"({"kp":"secret"})";
  deep += std::string(5000, ']');
  std::string out = RedactMessage(deep);
  EXPECT_EQ(std::string::npos, out.find("secret"));
  EXPECT_NE(std::string::npos, out.find(R"("kp":"REDACTED")"));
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
}

TEST(MessageRedactionTest, TheListenerNeverLogsTheRelayToken) {
  FakeBrowserListener listener;
  FakePageSocket* page = listener.AddPage();
  page->Authorize();
  LogCapture log(vesk_base::LS_SENSITIVE);
  page->Deliver(R"(["jf", [["stun.test", "3478"]], ["s3cr3t==", ["r.test"]]])");
  page->Deliver(R"(["jf", [["stun.test", "x"]], ["s3cr3t==", ["r.test"]])");
  Json::Value request;
  ASSERT_TRUE(BrowserListener::ParseMessage(
      R"(["httprequest", 1, {}, "X-Vesk-Orvane-Relay-Auth: s3cr3t==\r\n\r\n", ""])",
      &request, nullptr));
  listener.SendToConnection(listener.NameOf(page), request, vesk_base::LS_INFO);
  listener.Broadcast(request);
  EXPECT_TRUE(log.Has("Recving"));
  EXPECT_TRUE(log.Has("Sending"));
  EXPECT_FALSE(log.Has("s3cr3t")) << log.text();
  page->PeerCloses();
  RunPendingMessages();
}

}  // namespace
}  // namespace ostin
