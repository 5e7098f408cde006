/*
 * Pins down how loosely typed JSON turns into C++ values, checking both the returned flag and what
 * is left in the output. Most conversion tests are tables of JSON text: Parse builds a Json::Value
 * with the library's own reader, and the getter under test converts it. Array and object tests
 * then put mixed elements through the accessors that look a value up by index or name. The rest
 * covers string lists, compact writing and ParseJson's handling of bad text. Tests share no state,
 * so their order does not matter.
 */
#include "vesk/base/json.h"

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesk_base {
namespace {

// A parse error fails the calling test but does not stop it, as EXPECT_TRUE is not fatal; the text
// is printed to identify the row. The tables rely on the reader's default settings accepting a
// bare scalar such as 42 as a whole document.
Json::Value Parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::Value value;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << text;
  return value;
}

// Each case: a JSON text holding one value, the expected result and, when
// an output is written, the expected output.
struct IntCase {
  // Quotes inside the raw literal matter: R"("42")" is a JSON string holding digits, while "42.0"
  // is a JSON number. The two take different rules below.
  const char* json;
  bool ok;
  // Checked for failing rows too: the string "2147483648" is one above INT_MAX, so it must return
  // false and still leave INT_MAX behind.
  int out;
};

TEST(JsonTest, GetIntFromJson) {
  const IntCase cases[] = {
      {R"("42")", true, 42},
      {R"("-17")", true, -17},
      {R"("42x")", false, 42},  // the parsed prefix is still given
      {R"("")", false, 0},
      {R"("2147483648")", false, INT_MAX},
      {R"("-2147483649")", false, INT_MIN},
      {"42.0", true, 42},
      {"-5", true, -5},
      {"true", true, 1},
      {"null", true, 0},  // the library calls null convertible
  };
  for (const IntCase& c : cases) {
    // No row expects 12345, so a getter that returns without writing fails the comparison.
    int out = 12345;
    EXPECT_EQ(c.ok, GetIntFromJson(Parse(c.json), &out)) << c.json;
    EXPECT_EQ(c.out, out) << c.json;
  }
  // Values the library will not convert leave the output alone.
  for (const char* json : {"3000000000", "1e20", "[1]", R"({"a":1})"}) {
    // 3000000000 is above INT_MAX, yet as a JSON number it must leave 12345 in place, where an
    // out-of-range string is clamped.
    int out = 12345;
    EXPECT_FALSE(GetIntFromJson(Parse(json), &out)) << json;
    EXPECT_EQ(12345, out) << json;
  }
  // A string is consumed whole, including past an embedded NUL.
  int out = 0;
  // The explicit length of 4 keeps the NUL and the x. Built from a plain literal, the string would
  // end at "42" and convert.
  EXPECT_FALSE(GetIntFromJson(Json::Value(std::string("42\0x", 4)), &out));
}

TEST(JsonTest, GetUIntFromJson) {
  struct Case {
    const char* json;
    bool ok;
    // The long negative row is chosen for 64-bit wrap-around: 2^64 - 18446744069414584321 =
    // 4294967295, which would pass a plain check against UINT_MAX. The minus sign itself has to be
    // noticed.
    unsigned int out;
  } const cases[] = {
      {R"("42")", true, 42u},
      {R"("4294967295")", true, 4294967295u},
      {R"("4294967296")", false, UINT_MAX},
      {R"("-1")", false, 0u},  // no wrap-around to a huge value
      {R"("-18446744069414584321")", false, 0u},
      {R"("7 ")", false, 7u},
      {"4294967295", true, 4294967295u},
  };
  for (const Case& c : cases) {
    unsigned int out = 12345;
    EXPECT_EQ(c.ok, GetUIntFromJson(Parse(c.json), &out)) << c.json;
    EXPECT_EQ(c.out, out) << c.json;
  }
  // The number -1 leaves the output alone, unlike the string "-1" in the table, which stores 0.
  unsigned int out = 12345;
  EXPECT_FALSE(GetUIntFromJson(Parse("-1"), &out));
  EXPECT_EQ(12345u, out);
}

TEST(JsonTest, GetDoubleFromJson) {
  struct Case {
    const char* json;
    bool ok;
    double out;
  } const cases[] = {
      {R"("1.5")", true, 1.5},
      {R"("-2e3")", true, -2000.0},
      {R"("1.5x")", false, 1.5},
      {R"("")", false, 0.0},
      {"7", true, 7.0},
      {"0.25", true, 0.25},
  };
  for (const Case& c : cases) {
    double out = 0.0;
    EXPECT_EQ(c.ok, GetDoubleFromJson(Parse(c.json), &out)) << c.json;
    EXPECT_DOUBLE_EQ(c.out, out) << c.json;
  }
  // Only decimal spellings count as numbers.
  for (const char* json :
       {R"("0x10")", R"("nan")", R"("inf")", R"("-Infinity")", R"("1e999")",
        "[]", R"({"a":1})"}) {
    // Only the return value is checked here; callers get no promise about the output. strtod would
    // accept the hex, nan and infinity spellings, so the getter must refuse them, and 1e999 lies
    // beyond the largest double.
    double out = 0.0;
    EXPECT_FALSE(GetDoubleFromJson(Parse(json), &out)) << json;
  }
}

TEST(JsonTest, GetBoolFromJson) {
  struct Case {
    const char* json;
    bool ok;
    bool out;
  } const cases[] = {
      {R"("true")", true, true},   {R"("false")", true, false},
      {R"("True")", false, true},  {R"("1")", false, true},
      {"1", true, true},           {"0", true, false},
      {"false", true, false},
  };
  for (const Case& c : cases) {
    // Starting at true also makes the rows that expect false prove a write.
    bool out = true;  // unchanged where the result is false
    EXPECT_EQ(c.ok, GetBoolFromJson(Parse(c.json), &out)) << c.json;
    EXPECT_EQ(c.out, out) << c.json;
  }
  bool out = true;
  // A one-element array is not unwrapped to its element.
  EXPECT_FALSE(GetBoolFromJson(Parse(R"(["true"])"), &out));
}

TEST(JsonTest, GetStringFromJson) {
  struct Case {
    const char* json;
    bool ok;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; a detour through double would
    // print a last digit of 2. Null is refused here although GetIntFromJson accepts it as 0.
    const char* out;
  } const cases[] = {
      {R"("text")", true, "text"},
      {"true", true, "true"},
      {"false", true, "false"},
      {"1.5", true, "1.5"},
      {"1234567.0", true, "1.23457e+06"},  // six significant digits
      {"-42", true, "-42"},
      {"4294967295", true, "4294967295"},
      // Beyond 32 bits: written in full, never an exception.
      {"9007199254740993", true, "9007199254740993"},
      {"-9007199254740993", true, "-9007199254740993"},
      {"null", false, "unchanged"},
      {"[1]", false, "unchanged"},
      {R"({"a":"b"})", false, "unchanged"},
  };
  for (const Case& c : cases) {
    std::string out = "unchanged";
    EXPECT_EQ(c.ok, GetStringFromJson(Parse(c.json), &out)) << c.json;
    EXPECT_EQ(c.out, out) << c.json;
  }
}

TEST(JsonTest, ArrayElements) {
  const Json::Value array = Parse(R"([7, "8", "x", true, "s", [1]])");
  int i = 0;
  EXPECT_TRUE(GetIntFromJsonArray(array, 0, &i));
  EXPECT_EQ(7, i);
  EXPECT_TRUE(GetIntFromJsonArray(array, 1, &i));
  EXPECT_EQ(8, i);
  EXPECT_FALSE(GetIntFromJsonArray(array, 2, &i));
  EXPECT_FALSE(GetIntFromJsonArray(array, 6, &i));  // past the end
  // 2^40 cut to 32 bits is 0, and element 0 is a valid 7, so narrowing the index before the bounds
  // check would wrongly succeed.
  EXPECT_FALSE(GetIntFromJsonArray(array, static_cast<size_t>(1) << 40, &i));
  unsigned int u = 0;
  EXPECT_TRUE(GetUIntFromJsonArray(array, 1, &u));
  EXPECT_EQ(8u, u);
  double d = 0;
  EXPECT_TRUE(GetDoubleFromJsonArray(array, 0, &d));
  EXPECT_DOUBLE_EQ(7.0, d);
  bool b = false;
  EXPECT_TRUE(GetBoolFromJsonArray(array, 3, &b));
  EXPECT_TRUE(b);
  std::string s;
  EXPECT_TRUE(GetStringFromJsonArray(array, 4, &s));
  EXPECT_EQ("s", s);
  Json::Value v;
  EXPECT_TRUE(GetValueFromJsonArray(array, 5, &v));
  EXPECT_EQ(Parse("[1]"), v);

  // Anything but an array has no elements.
  for (const char* json : {R"({"0": 7})", "7", "null", R"("7")"}) {
    // The object has a member named "0", which must not be taken for element 0.
    EXPECT_FALSE(GetIntFromJsonArray(Parse(json), 0, &i)) << json;
    EXPECT_FALSE(GetValueFromJsonArray(Parse(json), 0, &v)) << json;
  }
}

TEST(JsonTest, ObjectMembers) {
  const Json::Value object =
      Parse(R"({"i": "-3", "u": 4, "d": "2.5", "b": "false", "s": 9,
               "n": null, "o": {"x": 1}})");
  int i = 0;
  EXPECT_TRUE(GetIntFromJsonObject(object, "i", &i));
  EXPECT_EQ(-3, i);
  unsigned int u = 0;
  EXPECT_TRUE(GetUIntFromJsonObject(object, "u", &u));
  EXPECT_EQ(4u, u);
  // The same member "-3" that reads as an int is refused as unsigned.
  EXPECT_FALSE(GetUIntFromJsonObject(object, "i", &u));
  double d = 0;
  EXPECT_TRUE(GetDoubleFromJsonObject(object, "d", &d));
  EXPECT_DOUBLE_EQ(2.5, d);
  bool b = true;
  EXPECT_TRUE(GetBoolFromJsonObject(object, "b", &b));
  EXPECT_FALSE(b);
  std::string s;
  EXPECT_TRUE(GetStringFromJsonObject(object, "s", &s));
  EXPECT_EQ("9", s);
  // The member exists but is null, so this fails by the conversion rule and not by the lookup.
  EXPECT_FALSE(GetStringFromJsonObject(object, "n", &s));
  Json::Value v;
  EXPECT_TRUE(GetValueFromJsonObject(object, "o", &v));
  EXPECT_EQ(Parse(R"({"x": 1})"), v);

  EXPECT_FALSE(GetIntFromJsonObject(object, "missing", &i));
  EXPECT_FALSE(GetValueFromJsonObject(object, "missing", &v));
  for (const char* json : {R"(["i"])", "null", R"("i")"}) {
    // Neither an array holding "i" nor the string "i" itself counts as having a member of that
    // name.
    EXPECT_FALSE(GetValueFromJsonObject(Parse(json), "i", &v)) << json;
  }
}

TEST(JsonTest, StringVectors) {
  std::vector<std::string> out = {"stale"};
  // Conversion stops at the first element that is not a string: "a" is kept, 1 is not turned into
  // "1", and "b" is never reached. The old "stale" entry must be gone as well.
  EXPECT_FALSE(JsonArrayToStringVector(Parse(R"(["a", 1, "b"])"), &out));
  EXPECT_EQ(std::vector<std::string>({"a"}), out);

  // Refilled so that the empty result below proves the output is cleared even when the input is no
  // array.
  out = {"stale"};
  EXPECT_FALSE(JsonArrayToStringVector(Parse(R"({"a": "b"})"), &out));
  EXPECT_TRUE(out.empty());

  const std::vector<std::string> strings = {"x", "", "y z"};
  const Json::Value array = StringVectorToJsonValue(strings);
  EXPECT_EQ(R"(["x","","y z"])", JsonValueToString(array));
  // The round trip must keep the empty string as an element of its own.
  EXPECT_TRUE(JsonArrayToStringVector(array, &out));
  EXPECT_EQ(strings, out);

  // An empty list is an empty array, not null.
  EXPECT_EQ("[]", JsonValueToString(StringVectorToJsonValue({})));
  // The output still holds three strings from the round trip, so success on an empty array must
  // clear it too.
  EXPECT_TRUE(JsonArrayToStringVector(Parse("[]"), &out));
  EXPECT_TRUE(out.empty());
}

TEST(JsonTest, JsonValueToStringIsCompact) {
  EXPECT_EQ(R"({"k":"v"})", JsonValueToString(Parse(R"({ "k" : "v" })")));
  EXPECT_EQ("null", JsonValueToString(Json::Value()));
  // Long and nested values stay on one line without blanks.
  std::string long_array = "[";
  std::string expected = "[";
  // Builds the same 40 objects twice, with blanks in the input and without in the expectation: n =
  // 1 adds ', {"n": [1]}' to one and ',{"n":[1]}' to the other.
  for (int n = 0; n < 40; ++n) {
    long_array += (n ? ", " : "") + std::string(R"({"n": [)") +
                  std::to_string(n) + "]}";
    expected += (n ? "," : "") + std::string(R"({"n":[)") +
                std::to_string(n) + "]}";
  }
  long_array += "]";
  expected += "]";
  EXPECT_EQ(expected, JsonValueToString(Parse(long_array)));
  // In a raw literal \n is a backslash and an n, so the reader decodes it to a line feed and the
  // writer has to escape it again.
  EXPECT_EQ(R"(["a\"b\n",1.5,-2,true])",
            JsonValueToString(Parse(R"(["a\"b\n", 1.5, -2, true])")));
}

}  // namespace
}  // namespace vesk_base

namespace vesk_base {
namespace {

TEST(ParseJsonTest, RefusesMalformedAndTooDeepTextWithoutThrowing) {
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(ParseJson("[\"ping\",{\"a\":1}]", &value, &errors));
  EXPECT_EQ("ping", value[0].asString());
  EXPECT_FALSE(ParseJson("[\"ping\"", &value, &errors));
  EXPECT_FALSE(errors.empty());
  // The brackets balance, so depth alone can cause the refusal. The library's reader throws when
  // nesting passes its limit, and ParseJson has to turn that into a false return.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  // Emptied so that the message checked next must come from this call.
  errors.clear();
  EXPECT_FALSE(ParseJson(deep, &value, &errors));
  EXPECT_FALSE(errors.empty());
  // Each parse starts afresh, also after the failures above.
  EXPECT_TRUE(ParseJson("[\"pong\",2]", &value, &errors));
  // errors still held the depth message before this parse, so an empty string shows that ParseJson
  // resets it.
  EXPECT_EQ("", errors);
  EXPECT_EQ("[\"pong\",2]", JsonValueToString(value));
}

}  // namespace
}  // namespace vesk_base
