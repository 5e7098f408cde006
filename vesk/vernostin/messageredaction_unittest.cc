#include "vesk/vernostin/messageredaction.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ostin
