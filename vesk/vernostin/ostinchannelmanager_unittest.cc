/*
 * Runs the manager against a null media engine that records what reaches it, a settings table in
 * memory, a fake camera and an idle monitor that counts nudges. The first two tests follow
 * initialized() as channels, a clip, monitoring and capture come and go. The third fills the
 * settings table and checks what LoadDeviceState applies to the engine; the last calls the saving
 * setters and checks what lands in the table.
 */
#include "vesk/vernostin/ostinchannelmanager.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "platform/dez/dez.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/nullmediaengine_testutil.h"
#include "vesk/session/phone/recordingsession_testutil.h"
#include "vesk/session/phone/rtpdataengine.h"
#include "vesk/session/phone/win32devicemanager.h"
#include "vesk/vernostin/idlemonitor.h"
#include "vesk/vernostin/tablesettings_testutil.h"

namespace ostin {
namespace {

class CountingIdleMonitor : public IdleMonitor {
 public:
  void NudgeInput() override { ++nudges; }
  int nudges = 0;
};

// Keeps the last values applied. The -1 presets stand for "not applied yet"; before the first
// SetAudioOptions call LowSix() therefore gives -1 & 63 = 63.
class WatchedEngine : public phone::NullMediaEngine {
 public:
  bool SetAudioOptions(int options) override {
    applied_options = options;
    return true;
  }
  bool SetSoundDevices(const phone::Device* in, const phone::Device* out) override {
    in_id = in->id;
    out_id = out->id;
    return true;
  }
  bool SetOutputVolume(int level) override {
    applied_volume = level;
    return NullMediaEngine::SetOutputVolume(level);
  }
  int applied_options = -1;
  int applied_volume = -1;
  std::string in_id, out_id;
};

class OstinChannelManagerTest : public ::testing::Test {
 protected:
  OstinChannelManagerTest()
      : thread_(vesk_base::Thread::Current()), session_(thread_, true) {
    cams_.resize(1);
    cams_[0].name = "Cam";
    cams_[0].id = "cam";
    platform::DezSetCamerasForTesting(&cams_);
    // The raw pointer is kept so that tests can inspect the engine after it is handed to the
    // manager. The fixture never deletes it, and it is not to be used once cm_ is reset.
    engine_ = new WatchedEngine();
    cm_ = std::make_unique<OstinChannelManager>(
        engine_, new phone::RtpDataEngine(), new phone::Win32DeviceManager(),
        thread_, &settings_, &idle_);
  }
  ~OstinChannelManagerTest() override {
    // The manager goes first, while the camera list and the settings it was given still exist.
    cm_.reset();
    platform::DezSetCamerasForTesting(nullptr);
  }
  int LowSix() { return engine_->applied_options & 63; }

  vesk_base::Thread* thread_;
  phone::RecordingSession session_;
  std::vector<platform::DezVirtualCamera> cams_;
  testing_util::TableSettings settings_;
  CountingIdleMonitor idle_;
  WatchedEngine* engine_;
  std::unique_ptr<OstinChannelManager> cm_;
};

TEST_F(OstinChannelManagerTest, EngineStartsForTheFirstChannelAndStopsWhenIdle) {
  EXPECT_FALSE(cm_->initialized());
  phone::VoiceChannel* voice = cm_->CreateVoiceChannel(&session_, "audio", true);
  ASSERT_NE(nullptr, voice);
  EXPECT_TRUE(cm_->initialized());
  EXPECT_GE(idle_.nudges, 1);  // keep-awake on
  phone::VideoChannel* video =
      cm_->CreateVideoChannel(&session_, "video", true, voice);
  ASSERT_NE(nullptr, video);
  // The last video channel goes while a voice channel stays: still running.
  cm_->DestroyVideoChannel(video);
  EXPECT_TRUE(cm_->initialized());
  cm_->DestroyVoiceChannel(voice);
  EXPECT_FALSE(cm_->initialized());

  // A monitor alone keeps the engine; its end lets it stop.
  ASSERT_TRUE(cm_->SetLocalMonitor(true));
  EXPECT_TRUE(cm_->initialized());
  phone::Soundclip* clip = cm_->CreateSoundclip();
  ASSERT_NE(nullptr, clip);
  // Destroying the clip runs the idle check while the monitor is on, so the engine has to survive
  // it.
  cm_->DestroySoundclip(clip);
  EXPECT_TRUE(cm_->initialized());
  ASSERT_TRUE(cm_->SetLocalMonitor(false));
  EXPECT_FALSE(cm_->initialized());
  // So does capture.
  EXPECT_EQ(phone::CR_SUCCESS, cm_->SetVideoCaptureState(true));
  EXPECT_TRUE(cm_->initialized());
  EXPECT_EQ(phone::CR_SUCCESS, cm_->SetVideoCaptureState(false));
  EXPECT_FALSE(cm_->initialized());
  // A data channel neither starts nor keeps the engine.
  EXPECT_EQ(nullptr, cm_->CreateDataChannel(&session_, "data", false));
}

TEST_F(OstinChannelManagerTest, ACallsCameraDoesNotKeepTheEngineAfterTheCall) {
  phone::VoiceChannel* voice = cm_->CreateVoiceChannel(&session_, "audio", true);
  ASSERT_NE(nullptr, voice);
  phone::VideoChannel* video = cm_->CreateVideoChannel(&session_, "video", true, voice);
  ASSERT_NE(nullptr, video);
  // The camera the video channel sends from reports its start like any.
  engine_->SignalVideoCaptureResult(phone::CR_SUCCESS);
  cm_->DestroyVideoChannel(video);
  cm_->DestroyVoiceChannel(voice);
  // The camera report must not count as a capture the page asked for, or capturing() would hold
  // the engine once both channels are gone.
  EXPECT_FALSE(cm_->initialized());

  // A capture the page asked for still keeps it, with a start that completes
  // later (pending first) or fails.
  EXPECT_EQ(phone::CR_SUCCESS, cm_->SetVideoCaptureState(true));
  engine_->SignalVideoCaptureResult(phone::CR_SUCCESS);
  voice = cm_->CreateVoiceChannel(&session_, "audio", true);
  cm_->DestroyVoiceChannel(voice);
  EXPECT_TRUE(cm_->initialized());
  engine_->SignalVideoCaptureResult(phone::CR_FAILURE);
  // The failed capture no longer counts, so the same create and destroy, whose end runs the idle
  // check, now stops the engine.
  voice = cm_->CreateVoiceChannel(&session_, "audio", true);
  cm_->DestroyVoiceChannel(voice);
  EXPECT_FALSE(cm_->initialized());
}

TEST_F(OstinChannelManagerTest, LoadDeviceStateAppliesTheStoredChoice) {
  ASSERT_TRUE(cm_->EnsureInitialized());
  // Bits above bit 5 of the current word stay.
  ASSERT_TRUE(cm_->SetAudioOptions("", "", 0xC2, 0xFF, 0, false));
  ASSERT_TRUE(cm_->LoadDeviceState());
  // No flags are stored, so the default word together with ~3 & 15 = 12 gives 15 in the low bits,
  // and 0xC2 & ~63 = 0xC0 is kept: 0xCF.
  EXPECT_EQ(0xCF, engine_->applied_options);
  EXPECT_EQ("-1", engine_->in_id);
  EXPECT_EQ("-1", engine_->out_id);
  EXPECT_EQ(-1, engine_->applied_volume);  // left alone
  std::string camera;
  ASSERT_TRUE(cm_->GetCaptureDevice(&camera));
  EXPECT_EQ("Cam", camera);

  struct Case {
    const char* flags;
    const char* known;
    int low_six;
  } cases[] = {{"1", "63", 1}, {"1", nullptr, 13}, {"9 trailing", "63", 9},
               {"junk", "63", 15}};
  // 1 with known 63 stays 1; 1 with no known word gains 12 and becomes 13; "9 trailing" reads as
  // 9; "junk" leaves the default, 15. LowSix() masks out the 0xC0 still set from above.
  for (const Case& c : cases) {
    settings_.strings.clear();
    settings_.strings["audio-flags"] = c.flags;
    if (c.known) settings_.strings["known-audio-flags"] = c.known;
    cm_->LoadDeviceState();
    EXPECT_EQ(c.low_six, LowSix()) << c.flags;
  }
  // Values of the wrong type count as absent.
  settings_.strings.clear();
  settings_.ints["audio-flags"] = 1;
  settings_.strings["audio-output-volume"] = "200";
  settings_.ints["audio-output-volume"] = 200;
  settings_.strings.erase("audio-output-volume");
  settings_.ints["video-capture"] = 3;
  // Flags stored as an int are not read as text, so the default gives 15; a camera stored as an
  // int counts as absent and the load still succeeds.
  EXPECT_TRUE(cm_->LoadDeviceState());
  EXPECT_EQ(15, LowSix());
  EXPECT_EQ(200, engine_->applied_volume);
  // A stored camera that is gone fails the load but the rest is applied.
  settings_.ints.clear();
  settings_.strings["video-capture"] = "Gone";
  settings_.strings["audio-flags"] = "3";
  settings_.strings["known-audio-flags"] = "63";
  EXPECT_FALSE(cm_->LoadDeviceState());
  // Flags are applied before the camera is tried, so 3 arrives although the load reports failure.
  EXPECT_EQ(3, LowSix());
}

TEST_F(OstinChannelManagerTest, SavingStoresTheChoiceAndRefusalsStoreNothing) {
  ASSERT_TRUE(cm_->SetDeviceState("__default_device", "__default_device", 5,
                                  63, true));
  EXPECT_EQ("", settings_.strings["audio-input"]);
  EXPECT_EQ("", settings_.strings["audio-output"]);
  EXPECT_EQ("5", settings_.strings["audio-flags"]);
  EXPECT_EQ("63", settings_.strings["known-audio-flags"]);
  // An unknown microphone: refused, nothing stored.
  settings_.strings.clear();
  EXPECT_FALSE(cm_->SetDeviceState("No Such Mic", "", 5, 63, true));
  EXPECT_TRUE(settings_.strings.empty());

  EXPECT_FALSE(cm_->SetOutputVolume(300, true));
  EXPECT_FALSE(cm_->SetOutputVolume(-1, true));
  // count() adds no entry, whereas operator[] would create one holding 0.
  EXPECT_EQ(0u, settings_.ints.count("audio-output-volume"));
  EXPECT_TRUE(cm_->SetOutputVolume(128, true));
  EXPECT_EQ(128, settings_.ints["audio-output-volume"]);

  EXPECT_TRUE(cm_->SetCaptureDevice("Cam", true));
  EXPECT_EQ("Cam", settings_.strings["video-capture"]);
  EXPECT_FALSE(cm_->SetCaptureDevice("Missing", true));
  // The earlier save stays, since a refused camera does not reach the store.
  EXPECT_EQ("Cam", settings_.strings["video-capture"]);
}

}  // namespace
}  // namespace ostin
