/*
 * JSON literals, turned into values by J, are fed to each parser, and the tests check the fields
 * as well as the result, because several parsers leave partial output behind on failure. Fields
 * and lists are filled beforehand where a test must tell an untouched value from one that was
 * replaced or reset. The latency message is checked the other way round, as serialized text.
 */
#include "vesk/vernostin/calloptionsjson.h"

#include <gtest/gtest.h>

#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/jsontext_testutil.h"

namespace ostin {
namespace {

using testing_util::J;

TEST(CallOptionsJsonTest, TypingOptions) {
  TypingOptions options;
  // The timeout is given as the string "15", which must count as an integer too.
  ASSERT_TRUE(ParseTypingOptions(
      J(R"({"mute_timeout":"15","time_window":2,"cost_per_typing":3,
            "reporting_threshold":4,"penalty_decay":5})"),
      &options));
  EXPECT_EQ(15, options.mute_timeout);
  EXPECT_EQ(2, options.time_window);
  EXPECT_EQ(3, options.cost_per_typing);
  EXPECT_EQ(4, options.reporting_threshold);
  EXPECT_EQ(5, options.penalty_decay);

  // Read in order up to the first failure; the failing field is untouched.
  const struct {
    // The cases in turn: the last member is missing; it exceeds the int range, so its clamped
    // value must not be stored; "x" stops the reading before the cost is reached; and an array has
    // no named members at all.
    const char* text;
    int cost_per_typing;
    int penalty_decay;
  } kCases[] = {
      {R"({"mute_timeout":1,"time_window":1,"cost_per_typing":9,
           "reporting_threshold":1})",
       9, -7},
      {R"({"mute_timeout":1,"time_window":1,"cost_per_typing":9,
           "reporting_threshold":1,"penalty_decay":"99999999999"})",
       9, -7},
      {R"({"mute_timeout":1,"time_window":"x","cost_per_typing":9,
           "reporting_threshold":1,"penalty_decay":1})",
       -7, -7},
      {R"([1,2,3,4,5])", -7, -7},
  };
  for (const auto& c : kCases) {
    TypingOptions partial;
    // The value -7 occurs in none of the inputs, so finding it afterwards means the field was
    // never written.
    partial.cost_per_typing = -7;
    partial.penalty_decay = -7;
    EXPECT_FALSE(ParseTypingOptions(J(c.text), &partial)) << c.text;
    EXPECT_EQ(c.cost_per_typing, partial.cost_per_typing) << c.text;
    EXPECT_EQ(c.penalty_decay, partial.penalty_decay) << c.text;
  }
}

TEST(CallOptionsJsonTest, VideoCodecOptions) {
  phone::VideoEncoderConfig config;
  // A leftover 8 shows that the parser resets the field to -1 even without an options object.
  config.num_threads = 8;
  ASSERT_TRUE(ParseVideoCodecOptions(J(R"(["jec",[[100,"VP8",640,360,15]]])"),
                                     &config));
  EXPECT_EQ("VP8", config.max_codec.name);
  EXPECT_EQ(360, config.max_codec.height);
  EXPECT_EQ(-1, config.num_threads);
  EXPECT_EQ(-1, config.cpu_profile);

  // "2" reads as a number, while "z" does not and leaves the default -1 without failing the call.
  ASSERT_TRUE(ParseVideoCodecOptions(
      J(R"(["jec",[[100,"VP8",640,360,15]],{"num_threads":"2","cpu_profile":"z"}])"),
      &config));
  EXPECT_EQ(2, config.num_threads);
  EXPECT_EQ(-1, config.cpu_profile);

  // Refused are a missing codec list, an empty one, an object in its place, a codec array that
  // stops after the width, and a message that is no array.
  for (const char* text : {R"(["jec"])", R"(["jec",[]])", R"(["jec",{}])",
                           R"(["jec",[[100,"VP8",640]]])", R"({})"}) {
    LogCapture log;
    phone::VideoEncoderConfig refused;
    EXPECT_FALSE(ParseVideoCodecOptions(J(text), &refused)) << text;
  }
}

TEST(CallOptionsJsonTest, StaticVideoStreams) {
  // The stream already in the list must be gone afterwards, since parsing replaces the contents.
  std::vector<StaticVideoStream> streams = {StaticVideoStream(9, 1, 1, 1)};
  ASSERT_TRUE(ParseStaticVideoStreams(J(R"(["jv","j","s",{"v":[
          {"type":"static","ssrc":4294967295,"width":640,"height":"480",
           "framerate":30},
          {"type":"static","ssrc":"7","width":320,"height":240,"framerate":15}]}])"),
                                      &streams));
  ASSERT_EQ(2u, streams.size());
  EXPECT_EQ(4294967295u, streams[0].ssrc);
  EXPECT_EQ(480, streams[0].height);
  // The JSON has no preference member, so the field keeps its default.
  EXPECT_EQ(0, streams[0].preference);
  EXPECT_EQ(7u, streams[1].ssrc);

  // A missing or mistyped "v" counts as an empty list, not as a failure, and still clears the two
  // streams parsed above.
  for (const char* text : {R"(["jv","j","s",{}])", R"(["jv","j","s",{"v":3}])",
                           R"(["jv","j","s",5])"}) {
    ASSERT_TRUE(ParseStaticVideoStreams(J(text), &streams)) << text;
    EXPECT_TRUE(streams.empty());
  }

  const char* kValidBody =
      R"({"v":[{"type":"static","ssrc":1,"width":2,"height":3,"framerate":4}]})";
  // The body is valid in both calls; the first fails for its fifth element, the second for the
  // null list.
  EXPECT_FALSE(ParseStaticVideoStreams(
      J(std::string(R"(["jv","j","s",)") + kValidBody + ",1]"), &streams));
  EXPECT_FALSE(ParseStaticVideoStreams(
      J(std::string(R"(["jv","j","s",)") + kValidBody + "]"), nullptr));

  // The first failing stream fails the list; those before it stay.
  for (const char* bad : {
           R"({"type":"dynamic","ssrc":1,"width":2,"height":3,"framerate":4})",
           R"({"ssrc":1,"width":2,"height":3,"framerate":4})",
           R"({"type":"static","ssrc":-1,"width":2,"height":3,"framerate":4})",
           R"({"type":"static","ssrc":1,"width":2,"height":3})",
           R"("static")",
       }) {
    EXPECT_FALSE(ParseStaticVideoStreams(
        J(std::string(R"(["jv","j","s",{"v":[{"type":"static","ssrc":1,)"
                      R"("width":2,"height":3,"framerate":4},)") +
          bad + "]}]"),
        &streams))
        << bad;
    // Each message puts one good stream before the bad one. The count stays 1 over the rounds
    // because every call clears the list first.
    EXPECT_EQ(1u, streams.size()) << bad;
  }
}

TEST(CallOptionsJsonTest, LatencyEvents) {
  // Starting from an object shows that the old value is replaced by the array, not added to.
  Json::Value value(Json::objectValue);
  LatencyEventsToJson("bob@example.org/r", "s1", "recv accept", 4294967295u,
                      &value);
  EXPECT_EQ(R"(["latency-events","bob@example.org/r","s1",)"
            R"([{"key":"recv accept","time":4294967295}]])",
            vesk_base::JsonValueToString(value));
  // 4294967295 is the largest uint32_t, so a signed conversion on the way would show here.
  EXPECT_TRUE(value[3][0]["time"].isUInt());
}

}  // namespace
}  // namespace ostin
