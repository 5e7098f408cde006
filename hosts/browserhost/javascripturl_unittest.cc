/*
 * Checks ParseJavascriptCall from both sides: one table of URLs with the name and argument they
 * must give, and one list of URLs that must be refused. Each message carries the URL, so a failure
 * shows which entry it was.
 */
#include "hosts/browserhost/javascripturl.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(JavascriptUrlTest, ReadsOneCallWithOneString) {
  struct Case {
    const char* url;
    const char* function;
    const char* argument;
  } cases[] = {
      {"javascript:recv('abc');", "recv", "abc"},
      {"javascript:recv('a\\\\\\'');", "recv", "a\\'"},
      {"javascript:ns.recv( 'x' )", "ns.recv", "x"},
      {"javascript:f('100%25 \\u2028\\u2029')", "f", "100% \xE2\x80\xA8\xE2\x80\xA9"},
      {"javascript:f('\\n\\x41\\ud83d\\ude00')", "f", "\nA\xF0\x9F\x98\x80"},
      {"javascript:f('%zz')", "f", "%zz"},
  };
  // The entries pass through two layers of escapes, C++ first and then the parser. In the second
  // one the parser sees a\\\' and returns a\'.
  for (const Case& c : cases) {
    std::string function;
    std::string argument;
    ASSERT_TRUE(ParseJavascriptCall(c.url, &function, &argument)) << c.url;
    EXPECT_EQ(c.function, function) << c.url;
    EXPECT_EQ(c.argument, argument) << c.url;
  }
}

TEST(JavascriptUrlTest, RefusesWhatTheScriptEngineWouldNotRun) {
  // Each entry breaks one rule, such as the wrong scheme, a missing parenthesis, text after the
  // call or a name starting with a digit.
  const char* bad[] = {
      "http://x/",
      "javascript:recv('a'b')",          // an apostrophe not escaped
      "javascript:recv('a\xE2\x80\xA8')",  // a raw line separator
      "javascript:recv('a%E2%80%A9')",     // the same after decoding
      "javascript:recv('a\nb')",
      "javascript:recv('abc'",
      "javascript:recv('abc'); more()",
      "javascript:1x('a')",
  };
  for (const char* url : bad) {
    std::string function;
    std::string argument;
    EXPECT_FALSE(ParseJavascriptCall(url, &function, &argument)) << url;
  }
}

}  // namespace
}  // namespace platform
