#include "vesk/effects/mediaprocessor.h"

#include <string>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"

namespace vesk_effects {
namespace {

using EffectsLogCapture = vesk_base::testing_util::LogCapture;

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(text, value)) << text;
  return value;
}

TEST(MediaProcessorTest, AcceptsCommandsWithoutApplyingOrReporting) {
  MediaProcessor processor(nullptr, nullptr);
  int notifications = 0;
  struct Counter : sig::has_slots<> {
    int* count;
    void On(const Json::Value&) { ++*count; }
  } counter;
  counter.count = &notifications;
  processor.SignalNotification.connect(&counter, &Counter::On);

  EXPECT_TRUE(processor.BatchCommands(
      ParseJson(R"({"action": "init", "effect_handle": 1})")));
  EXPECT_TRUE(processor.BatchCommands(ParseJson(
      R"([{"action": "enable"}, {"action": "remove"}, {"action": "x"}])")));
  EXPECT_TRUE(processor.BatchCommands(ParseJson("[]")));
  EXPECT_EQ(0, notifications);
}

TEST(MediaProcessorTest, RejectsWhatIsNeitherObjectNorArray) {
  MediaProcessor processor(nullptr, nullptr);
  for (const char* text : {"3", "\"init\"", "null", "true"}) {
    EffectsLogCapture log(vesk_base::LS_INFO);
    EXPECT_FALSE(processor.BatchCommands(ParseJson(text))) << text;
    EXPECT_TRUE(log.Contains(
        "BatchCommands expected a json object or array, instead received: "))
        << text;
  }
}

TEST(MediaProcessorTest, CommandWithoutActionIsSkippedWithWarning) {
  MediaProcessor processor(nullptr, nullptr);
  EffectsLogCapture log(vesk_base::LS_INFO);
  EXPECT_TRUE(processor.BatchCommands(
      ParseJson(R"([{"effect_handle": 2}, {"action": 5}, 7, {"action": "init"}])")));
  EXPECT_EQ(3u, log.Count("SortCommand needs an action: "));
}

TEST(MediaProcessorTest, MuteStatesAreStoredAndLogged) {
  MediaProcessor processor(nullptr, nullptr);
  EffectsLogCapture log(vesk_base::LS_INFO);
  processor.SetCameraMuted(true);
  processor.SetMicMuted(true);
  processor.SetMicMuted(false);
  EXPECT_TRUE(processor.camera_muted());
  EXPECT_FALSE(processor.mic_muted());
  EXPECT_NE(std::string::npos, log.text().find("camera muted: true"));
  EXPECT_NE(std::string::npos, log.text().find("mic muted: true"));
  EXPECT_NE(std::string::npos, log.text().find("mic muted: false"));
}

}  // namespace
}  // namespace vesk_effects
