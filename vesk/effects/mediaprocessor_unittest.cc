#include "vesk/effects/mediaprocessor.h"

#include <string>

#include "gtest/gtest.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"

namespace vesk_effects {
namespace {

class EffectsLogCapture {
 public:
  EffectsLogCapture() : stream_(text_) {
    vesk_base::LogMessage::AddLogToStream(&stream_, vesk_base::LS_INFO);
  }
  ~EffectsLogCapture() { vesk_base::LogMessage::RemoveLogToStream(&stream_); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  vesk_base::StringStream stream_;
};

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
    EffectsLogCapture log;
    EXPECT_FALSE(processor.BatchCommands(ParseJson(text))) << text;
    EXPECT_NE(std::string::npos,
              log.text().find("BatchCommands expected a json object or "
                              "array, instead received: "))
        << text;
  }
}

TEST(MediaProcessorTest, CommandWithoutActionIsSkippedWithWarning) {
  MediaProcessor processor(nullptr, nullptr);
  EffectsLogCapture log;
  EXPECT_TRUE(processor.BatchCommands(
      ParseJson(R"([{"effect_handle": 2}, {"action": 5}, 7, {"action": "init"}])")));
  size_t count = 0;
  for (size_t at = log.text().find("SortCommand needs an action: ");
       at != std::string::npos;
       at = log.text().find("SortCommand needs an action: ", at + 1)) {
    ++count;
  }
  EXPECT_EQ(3u, count);
}

TEST(MediaProcessorTest, MuteStatesAreStoredAndLogged) {
  MediaProcessor processor(nullptr, nullptr);
  EffectsLogCapture log;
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
