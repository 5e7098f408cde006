/*
 * Runs HybridVideoEngine over two fake engines and checks how it combines them: the merged codec
 * list, undoing a half-finished setup, routing by codec, and lending engine two's camera to a
 * channel of engine one. The fakes report through the shared EngineDoubles() state. A test sets
 * its failure switches before the call under test, then compares the recorded calls as one
 * space-separated string, so order counts as well as content. That state outlives a single engine,
 * so a test with several scenes resets it between them.
 */
#include "vesk/session/phone/hybridvideoengine.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/session/phone/videoenginedoubles_testutil.h"

namespace phone {
namespace {

using HybridUnderTest = HybridVideoEngine<FakeVideoEngine1Double, FakeVideoEngine2Double>;
using vesk_base::testing_util::LogCapture;

// The doubles' state is shared by the whole process, so it is reset before each test; otherwise
// one test's switches and recorded calls would reach the next.
class HybridEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { EngineDoubles().Reset(); }
};

// The separator is empty while nothing has been joined yet, so VP8 and red give "VP8 red" with no
// leading space, and an empty list gives an empty string.
std::string HybridEngineTestNames(const std::vector<VideoCodec>& codecs) {
  std::string names;
  for (const VideoCodec& c : codecs) names += (names.empty() ? "" : " ") + c.name;
  return names;
}

// Duplicates are kept: "red" appears once from each engine.
TEST_F(HybridEngineTest, CodecListIsEngineOnesThenEngineTwosAsBuilt) {
  HybridUnderTest engine;
  EXPECT_EQ("VP8 red ulpfec H264 H263 red", HybridEngineTestNames(engine.codecs()));
  // Emptying engine two's list after construction leaves the count at 6, which shows that the
  // merged list is a copy made earlier and not gathered again on each call.
  engine.video2()->mutable_codecs()->clear();
  EXPECT_EQ(6u, engine.codecs().size());
}

// Engine one is initialised first, so a failure of engine two must terminate it again. Engine two
// gets no Terminate, since its own Init never succeeded.
TEST_F(HybridEngineTest, EngineTwoFailingUndoesEngineOne) {
  {
    HybridUnderTest engine;
    EngineDoubles().fail_video2_init = true;
    LogCapture log;
    EXPECT_FALSE(engine.Init());
    EXPECT_EQ("video1.Init video2.Init video1.Terminate", EngineDoubles().Calls());
    EXPECT_TRUE(log.Contains("Failed to init VideoEngine2"));
  }
  // The braces above have already destroyed the first engine, so nothing its destruction records
  // can land in the next scene's calls.
  EngineDoubles().Reset();
  {
    HybridUnderTest engine;
    EngineDoubles().fail_video1_init = true;
    LogCapture log;
    EXPECT_FALSE(engine.Init());
    EXPECT_EQ("video1.Init", EngineDoubles().Calls());
    EXPECT_TRUE(log.Contains("Failed to init VideoEngine1"));
  }
}

// The channel of engine one is made first. If it fails, engine two is not asked at all; if engine
// two fails, the first channel must be destroyed, seen as "c1.destroyed".
TEST_F(HybridEngineTest, ChannelCreationUndoesTheFirstChannel) {
  struct Case {
    bool first_fails, second_fails;
    const char* calls;
    const char* line;
  } cases[] = {
      {true, false, "video1.CreateChannel", "Failed to create VideoMediaChannel1"},
      {false, true, "video1.CreateChannel video2.CreateChannel c1.destroyed",
       "Failed to create VideoMediaChannel2"},
  };
  for (const Case& c : cases) {
    // Reset comes before the switches are set, as they belong to the state being reset.
    EngineDoubles().Reset();
    HybridUnderTest engine;
    EngineDoubles().fail_video1_channel = c.first_fails;
    EngineDoubles().fail_video2_channel = c.second_fails;
    LogCapture log;
    EXPECT_EQ(nullptr, engine.CreateChannel(nullptr));
    EXPECT_EQ(c.calls, EngineDoubles().Calls());
    EXPECT_TRUE(log.Contains(c.line));
  }
  EngineDoubles().Reset();
  HybridUnderTest engine;
  // Declared after the engine, so the channel is destroyed before the engine that made it.
  std::unique_ptr<VideoMediaChannel> channel(engine.CreateChannel(nullptr));
  auto* hybrid = dynamic_cast<HybridVideoChannel*>(channel.get());
  ASSERT_NE(nullptr, hybrid);
  EXPECT_EQ(engine.video1()->last_channel, hybrid->channel1());
  EXPECT_EQ(engine.video2()->last_channel, hybrid->channel2());
}

// H261 is in neither engine's list, so the name must be replaced for each engine by its first
// codec, VP8 or H264, while width 320, id 120 and the 2 threads pass through unchanged.
TEST_F(HybridEngineTest, EncoderConfigReachesEachEngineUnderItsOwnFirstCodec) {
  VideoEncoderConfig config;
  config.max_codec = VideoCodec(120, "H261", 320, 240, 15, 0);
  config.num_threads = 2;
  {
    HybridUnderTest engine;
    EXPECT_TRUE(engine.SetDefaultEncoderConfig(config));
    ASSERT_EQ(2u, EngineDoubles().configs.size());
    EXPECT_EQ("VP8", EngineDoubles().configs[0].max_codec.name);
    EXPECT_EQ("H264", EngineDoubles().configs[1].max_codec.name);
    for (const VideoEncoderConfig& seen : EngineDoubles().configs) {
      EXPECT_EQ(320, seen.max_codec.width);
      EXPECT_EQ(120, seen.max_codec.id);
      EXPECT_EQ(2, seen.num_threads);
    }
  }
  // An engine without codecs is skipped; a refusal stops the walk.
  EngineDoubles().Reset();
  EngineDoubles().codecs1.clear();
  {
    HybridUnderTest engine;
    EXPECT_TRUE(engine.SetDefaultEncoderConfig(config));
    EXPECT_EQ("video2.SetDefaultEncoderConfig(H264)", EngineDoubles().Calls());
  }
  // With engine one refusing, the recorded calls must end there: engine two never sees the config.
  EngineDoubles().Reset();
  EngineDoubles().refuse_video1_config = true;
  {
    HybridUnderTest engine;
    LogCapture log;
    EXPECT_FALSE(engine.SetDefaultEncoderConfig(config));
    EXPECT_EQ("video1.SetDefaultEncoderConfig(VP8)", EngineDoubles().Calls());
    EXPECT_TRUE(log.Contains("Failed to SetDefaultEncoderConfig for video1"));
  }
}

// Ids such as 100 and 120 match by name, ignoring case, whatever id the engine itself uses: (120,
// "VP8") is found. Low ids match by number and the name is ignored: (34, "nonsense") finds H263 in
// engine two, while (1, "Static") finds nothing.
TEST_F(HybridEngineTest, CodecMatchingByNameFromDynamicTypesOnByTypeBelow) {
  // Gives engine one a codec with the static id 0, which is why both "whatever" and "VP8" with id
  // 0 match it below.
  EngineDoubles().codecs1.push_back(VideoCodec(0, "Static", 0, 0, 0, 0));
  HybridUnderTest engine;
  struct Case {
    int id;
    const char* name;
    bool in1, in2;
  } cases[] = {
      {100, "vp8", true, false},  {120, "VP8", true, false},   {100, "H264", false, true},
      {0, "whatever", true, false}, {0, "VP8", true, false},   {1, "Static", false, false},
      {34, "nonsense", false, true}, {101, "RED", true, true}, {125, "H261", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.name);
    VideoCodec codec(c.id, c.name, 0, 0, 0, 0);
    EXPECT_EQ(c.in1, engine.HasCodec1(codec));
    EXPECT_EQ(c.in2, engine.HasCodec2(codec));
  }
}

TEST_F(HybridEngineTest, SendingEngineOneChannelTakesEngineTwosCamera) {
  HybridUnderTest engine;
  std::unique_ptr<VideoMediaChannel> channel(engine.CreateChannel(nullptr));
  LoggingVideoMediaChannel* c1 = engine.video1()->last_channel;
  // VP8 belongs to engine one alone, so this makes its channel the one that sends.
  ASSERT_TRUE(channel->SetSendCodecs({VideoCodec(100, "VP8", 640, 400, 30, 0)}));
  int dummy = 0;
  // Only a non-null address is needed to see whether it is handed on. There is no VideoCapturer
  // behind it, so it must not be dereferenced.
  auto* capturer = reinterpret_cast<VideoCapturer*>(&dummy);
  engine.video2()->EmitFrame(capturer);
  EXPECT_EQ(0, c1->frames);
  EXPECT_FALSE(engine.video2()->camera_running());
  ASSERT_TRUE(channel->SetSend(true));
  EXPECT_TRUE(engine.video2()->camera_running());
  engine.video2()->EmitFrame(capturer);
  EXPECT_EQ(1, c1->frames);
  EXPECT_FALSE(c1->capturer_passed);
  ASSERT_TRUE(channel->SetSend(false));
  EXPECT_FALSE(engine.video2()->camera_running());
  engine.video2()->EmitFrame(capturer);
  EXPECT_EQ(1, c1->frames);
  // A channel destroyed while it sends lets the camera go.
  ASSERT_TRUE(channel->SetSend(true));
  channel.reset();
  EXPECT_FALSE(engine.video2()->camera_running());
  // A frame after the channel's end must find no receiver left. c1 is not read here, as it went
  // with the channel.
  engine.video2()->EmitFrame(capturer);
}

// A camera thread emits frames while this thread switches sending on and off. The window
// expect_frames opens before SetSend(true) and closes only after SetSend(false) has returned, so a
// stray frame means that delivery went on after the stop.
TEST_F(HybridEngineTest, CaptureThreadNeverReachesAStoppedChannel) {
  HybridUnderTest engine;
  std::unique_ptr<VideoMediaChannel> channel(engine.CreateChannel(nullptr));
  LoggingVideoMediaChannel* c1 = engine.video1()->last_channel;
  ASSERT_TRUE(channel->SetSendCodecs({VideoCodec(100, "VP8", 640, 400, 30, 0)}));
  std::atomic<bool> done{false};
  int dummy = 0;
  auto* capturer = reinterpret_cast<VideoCapturer*>(&dummy);
  std::thread camera([&] {
    while (!done) {
      engine.video2()->EmitFrame(capturer);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int i = 0; i < 1000; ++i) {
    c1->expect_frames = true;
    ASSERT_TRUE(channel->SetSend(true));
    ASSERT_TRUE(channel->SetSend(false));
    c1->expect_frames = false;
  }
  // One last sending spell long enough for frames to arrive.
  c1->expect_frames = true;
  ASSERT_TRUE(channel->SetSend(true));
  // The 1000 quick rounds may end without a single frame, so this waits until one arrives, giving
  // up after 5000 sleeps of 1 ms, or at least 5 seconds.
  for (int i = 0; i < 5000 && c1->frames == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(channel->SetSend(false));
  c1->expect_frames = false;
  // Leaves the camera thread time for a few more frames, which would count as stray if the stopped
  // channel still received them.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  done = true;
  // Joined before the counters are checked, and before the locals the thread captured by reference
  // go away.
  camera.join();
  EXPECT_GT(c1->frames, 0);
  EXPECT_EQ(0, c1->stray_frames);
  EXPECT_FALSE(c1->capturer_passed);
  EXPECT_FALSE(engine.video2()->camera_running());
}

}  // namespace
}  // namespace phone
