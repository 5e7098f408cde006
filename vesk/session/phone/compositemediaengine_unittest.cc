/*
 * Checks how the composite engine spreads its operations over one voice and two video engines,
 * with doubles in place of the real ones. The doubles write their calls into one shared record,
 * reached through EngineDoubles(), and take their failure and refusal switches from the same
 * object. A test builds an engine, sets switches where it needs them, runs operations and compares
 * the record, a text of space-separated calls in the order made. Because the record is shared, it
 * has to be cleared before the calls a test wants to see. The factory test builds the program's
 * real engine instead.
 */
#include "vesk/session/phone/compositemediaengine.h"

#include <functional>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "vesk/session/phone/hybridvideoengine.h"
#include "vesk/session/phone/videoenginedoubles_testutil.h"

namespace phone {
namespace {

using CompositeUnderTest =
    CompositeMediaEngineBase<FakeVoiceEngineDouble,
                             HybridVideoEngine<FakeVideoEngine1Double, FakeVideoEngine2Double>>;

class CompositeEngineTest : public ::testing::Test {
 protected:
  // The record and the switches outlive a single test, so what one test leaves behind would
  // otherwise reach the next.
  void SetUp() override { EngineDoubles().Reset(); }
  // Constructing the engine already records video1.SetVoiceEngine, so the record is cleared here
  // and expectations start with the first operation of the test. Switches set before Build() stay
  // in force; the failed Init cases rely on that.
  std::unique_ptr<CompositeUnderTest> Build() {
    auto engine = std::make_unique<CompositeUnderTest>();
    EngineDoubles().ClearCalls();
    return engine;
  }
};

TEST_F(CompositeEngineTest, ConstructionHandsTheVoiceEngineToVideoEngineOne) {
  // Built directly, because Build() would clear the very call this test looks for.
  CompositeUnderTest engine;
  EXPECT_EQ("video1.SetVoiceEngine", EngineDoubles().Calls());
  EXPECT_EQ(engine.voice(), engine.video()->video1()->voice_engine);
}

TEST_F(CompositeEngineTest, CapabilitiesAreTheThreeEnginesTogether) {
  auto engine = Build();
  // The flags of the three engines are joined with a bitwise OR, and the result is the same before
  // and after Init.
  EXPECT_EQ(15, engine->GetCapabilities());
  ASSERT_TRUE(engine->Init());
  // GetCapabilities ran before Init yet leaves no trace here: the doubles do not record that
  // query, which is why its row in the long table below expects an empty record.
  EXPECT_EQ("voice.Init video1.Init video2.Init", EngineDoubles().Calls());
  EXPECT_EQ(15, engine->GetCapabilities());
}

TEST_F(CompositeEngineTest, FailedInitLeavesEveryStartedEngineTerminated) {
  // The expected calls show the rollback. When video engine 2 fails, video engine 1 has already
  // started and is terminated first, then the composite terminates the voice engine; the engine
  // whose own Init failed gets no Terminate. When the voice engine fails, nothing has started and
  // nothing follows.
  struct Case {
    bool voice_fails, video1_fails, video2_fails;
    const char* calls;
  } cases[] = {
      {true, false, false, "voice.Init"},
      {false, true, false, "voice.Init video1.Init voice.Terminate"},
      {false, false, true, "voice.Init video1.Init video2.Init video1.Terminate voice.Terminate"},
  };
  for (const Case& c : cases) {
    // Drops the previous case's switch; without this the second case would still stop at
    // voice.Init.
    EngineDoubles().Reset();
    EngineDoubles().fail_voice_init = c.voice_fails;
    EngineDoubles().fail_video1_init = c.video1_fails;
    EngineDoubles().fail_video2_init = c.video2_fails;
    auto engine = Build();
    EXPECT_FALSE(engine->Init());
    EXPECT_EQ(c.calls, EngineDoubles().Calls());
  }
}

TEST_F(CompositeEngineTest, VideoOperationsOnBothEnginesStopAtTheFirstRefusal) {
  auto engine = Build();
  EXPECT_TRUE(engine->SetVideoOptions(12345));
  EXPECT_TRUE(engine->SetVideoOptions(-1));
  EngineDoubles().refuse_video1_options = true;
  EngineDoubles().refuse_video1_processor = true;
  EngineDoubles().ClearCalls();
  // The two engine calls are joined with &&, so a false from video engine 1 ends the operation and
  // video engine 2 is missing from the record below. One switch refuses both registering and
  // unregistering.
  EXPECT_FALSE(engine->SetVideoOptions(0));
  EXPECT_FALSE(engine->RegisterVideoProcessor(1, nullptr));
  EXPECT_FALSE(engine->UnregisterVideoProcessor(1, nullptr));
  EXPECT_EQ("video1.SetOptions video1.RegisterVideoProcessor video1.UnregisterVideoProcessor",
            EngineDoubles().Calls());
}

TEST_F(CompositeEngineTest, TheCapturerIsVideoEngineTwos) {
  auto engine = Build();
  int dummy = 0;
  // No VideoCapturer exists behind this address. It is just a distinct non-null value to compare,
  // so nothing on the path may dereference it.
  auto* capturer = reinterpret_cast<VideoCapturer*>(&dummy);
  EXPECT_EQ(nullptr, engine->GetVideoCapturer());
  ASSERT_TRUE(engine->SetVideoCapturer(capturer));
  EXPECT_EQ(capturer, engine->GetVideoCapturer());
  ASSERT_TRUE(engine->SetVideoCapturer(nullptr));
  EXPECT_EQ(nullptr, engine->GetVideoCapturer());
}

TEST_F(CompositeEngineTest, CameraStateReachesTheChannelManagerAfterInit) {
  auto engine = Build();
  std::vector<CaptureResult> results;
  struct Listener : sig::has_slots<> {
    std::vector<CaptureResult>* out;
    void On(CaptureResult r) { out->push_back(r); }
  } listener;
  listener.out = &results;
  engine->SignalVideoCaptureResult.connect(&listener, &Listener::On);
  // The composite connects to the hybrid engine's capture signal in Init, so this first failure
  // does not reach the listener. After Init the same signal passes from video engine 2 through the
  // hybrid engine and OnCaptureStateChange to SignalVideoCaptureResult, and arrives once.
  engine->video()->video2()->SignalCaptureStateChange(nullptr, CR_FAILURE);
  EXPECT_TRUE(results.empty());
  ASSERT_TRUE(engine->Init());
  engine->video()->video2()->SignalCaptureStateChange(nullptr, CR_FAILURE);
  ASSERT_EQ(1u, results.size());
  EXPECT_EQ(CR_FAILURE, results[0]);
}

// Every operation of the media engine interface, in slot order, with the
// engine calls it makes and what it answers.
TEST_F(CompositeEngineTest, EveryOperationReachesItsEnginesInOrder) {
  // One engine serves all cases in table order, so state carries over: GetVideoCapturer answers 1
  // because the SetVideoCapturer case before it stored the pointer. Moving a case can change later
  // answers.
  auto engine = Build();
  int dummy = 0;
  auto* capturer = reinterpret_cast<VideoCapturer*>(&dummy);
  VideoEncoderConfig config;
  // H261 goes in, but the expected record has VP8 for video engine 1 and H264 for video engine 2,
  // so the hybrid engine does not pass the codec name on unchanged.
  config.max_codec = VideoCodec(120, "H261", 320, 240, 15, 0);
  struct Case {
    const char* operation;
    // Answers become text to fit one table: a bool turns into "1" or "0", a number into its
    // digits, and an operation without a result gives an empty string.
    std::function<std::string(CompositeUnderTest*)> call;
    const char* engine_calls;
    const char* answer;
  } cases[] = {
      {"Init", [](auto* e) { return std::to_string(e->Init()); },
       "voice.Init video1.Init video2.Init", "1"},
      {"Terminate", [](auto* e) { e->Terminate(); return std::string(); },
       "video1.Terminate video2.Terminate voice.Terminate", ""},
      {"GetCapabilities", [](auto* e) { return std::to_string(e->GetCapabilities()); }, "", "15"},
      {"CreateChannel", [](auto* e) {
         std::unique_ptr<VoiceMediaChannel> c(e->CreateChannel());
         return std::to_string(c != nullptr);
       }, "voice.CreateChannel", "1"},
      {"CreateVideoChannel", [](auto* e) {
         // The channel is destroyed when the lambda returns, before the record is read, so both
         // destructions belong to this case: engine 2's channel goes first, then engine 1's.
         std::unique_ptr<VideoMediaChannel> c(e->CreateVideoChannel(nullptr));
         return std::to_string(c != nullptr);
       }, "video1.CreateChannel video2.CreateChannel c2.destroyed c1.destroyed", "1"},
      {"CreateSoundclip", [](auto* e) {
         std::unique_ptr<SoundclipMedia> c(e->CreateSoundclip());
         return std::to_string(c != nullptr);
       }, "voice.CreateSoundclip", "1"},
      {"SetAudioOptions", [](auto* e) { return std::to_string(e->SetAudioOptions(3)); },
       "voice.SetAudioOptions", "1"},
      {"SetVideoOptions", [](auto* e) { return std::to_string(e->SetVideoOptions(3)); },
       "video1.SetOptions video2.SetOptions", "1"},
      {"SetAudioDelayOffset", [](auto* e) { return std::to_string(e->SetAudioDelayOffset(20)); },
       "voice.SetDelayOffset", "1"},
      {"SetDefaultVideoEncoderConfig",
       [&](auto* e) { return std::to_string(e->SetDefaultVideoEncoderConfig(config)); },
       "video1.SetDefaultEncoderConfig(VP8) video2.SetDefaultEncoderConfig(H264)", "1"},
      {"SetSoundDevices", [](auto* e) { return std::to_string(e->SetSoundDevices(nullptr, nullptr)); },
       "voice.SetDevices", "1"},
      {"SetVideoCapturer", [&](auto* e) { return std::to_string(e->SetVideoCapturer(capturer)); },
       "video2.SetVideoCapturer", "1"},
      {"GetVideoCapturer",
       [&](auto* e) { return std::to_string(e->GetVideoCapturer() == capturer); }, "", "1"},
      {"GetOutputVolume", [](auto* e) {
         // Starts at a value other than the expected 7, so a match shows that the engine wrote the
         // level.
         int level = 0;
         e->GetOutputVolume(&level);
         return std::to_string(level);
       }, "voice.GetOutputVolume", "7"},
      {"SetOutputVolume", [](auto* e) { return std::to_string(e->SetOutputVolume(9)); },
       "voice.SetOutputVolume", "1"},
      {"GetInputLevel", [](auto* e) { return std::to_string(e->GetInputLevel()); },
       "voice.GetInputLevel", "5"},
      {"SetLocalMonitor", [](auto* e) { return std::to_string(e->SetLocalMonitor(true)); },
       "voice.SetLocalMonitor", "1"},
      {"SetLocalRenderer", [](auto* e) { return std::to_string(e->SetLocalRenderer(nullptr)); },
       "video2.SetLocalRenderer", "1"},
      {"SetVideoCapture", [](auto* e) { return std::to_string(e->SetVideoCapture(true)); },
       "video2.SetCapture", "1"},
      {"audio_codecs", [](auto* e) { return e->audio_codecs().front().name; },
       "voice.audio_codecs", "PCMU"},
      {"video_codecs", [](auto* e) {
         std::string names;
         // Each name is followed by a space, hence the one that ends the expected text. There
         // "red" stands twice, so joining the codec lists does not remove duplicates.
         for (const VideoCodec& c : e->video_codecs()) names += c.name + " ";
         return names;
       }, "", "VP8 red ulpfec H264 H263 red "},
      {"SetVoiceLogging", [](auto* e) { e->SetVoiceLogging(1, ""); return std::string(); },
       "voice.SetLogging", ""},
      {"SetVideoLogging", [](auto* e) { e->SetVideoLogging(1, ""); return std::string(); },
       "video1.SetLogging video2.SetLogging", ""},
      {"RegisterVideoProcessor",
       [](auto* e) { return std::to_string(e->RegisterVideoProcessor(1, nullptr)); },
       "video1.RegisterVideoProcessor video2.RegisterVideoProcessor", "1"},
      {"UnregisterVideoProcessor",
       [](auto* e) { return std::to_string(e->UnregisterVideoProcessor(1, nullptr)); },
       "video1.UnregisterVideoProcessor video2.UnregisterVideoProcessor", "1"},
      {"RegisterVoiceProcessor",
       [](auto* e) { return std::to_string(e->RegisterVoiceProcessor(1, nullptr, MPD_RX)); },
       "voice.RegisterProcessor", "1"},
      {"UnregisterVoiceProcessor",
       [](auto* e) { return std::to_string(e->UnregisterVoiceProcessor(1, nullptr, MPD_RX)); },
       "voice.UnregisterProcessor", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    EngineDoubles().ClearCalls();
    // This check makes the call whose record the next one reads, so the two cannot change places.
    EXPECT_EQ(c.answer, c.call(engine.get()));
    EXPECT_EQ(c.engine_calls, EngineDoubles().Calls());
  }
}

TEST(CompositeMediaEngineFactoryTest, MakesTheProgramsEngine) {
  std::unique_ptr<MediaEngineInterface> engine(CreateCompositeMediaEngine());
  ASSERT_NE(nullptr, engine);
  // Init has not run: capabilities and codecs can be queried on a newly constructed engine.
  EXPECT_EQ(15, engine->GetCapabilities());
  bool has_vp8 = false;
  for (const VideoCodec& c : engine->video_codecs()) has_vp8 = has_vp8 || c.name == "VP8";
  EXPECT_TRUE(has_vp8);
}

}  // namespace
}  // namespace phone
