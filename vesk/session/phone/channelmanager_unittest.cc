/*
 * Runs a ChannelManager against a recording engine and virtual cameras, with the test's own thread
 * as both constructing thread and worker. The manager owns the engine, while the fixture keeps a
 * raw pointer to read what was applied. Media objects and the engine note their ends in one shared
 * list, so the order of teardown can be compared as text. Preferences set before Init are checked
 * by what the engine holds after it.
 */
#include "vesk/session/phone/channelmanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dez/dez.h"
#include "platform/audio/virtualaudiofixture.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/nullmediaengine_testutil.h"
#include "vesk/session/phone/datachannel.h"
#include "vesk/session/phone/recordingsession_testutil.h"
#include "vesk/session/phone/rtpdataengine.h"
#include "vesk/session/phone/soundclip.h"
#include "vesk/session/phone/videochannel.h"
#include "vesk/session/phone/voicechannel.h"
#include "vesk/session/phone/win32devicemanager.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

// Each object made by the engines notes its end here.
std::vector<std::string>* g_cm_ends = nullptr;

void NoteEnd(const std::string& what) {
  if (g_cm_ends) g_cm_ends->push_back(what);
}

class EndVoice : public NullVoiceMediaChannel {
 public:
  explicit EndVoice(int n) : n_(n) {}
  ~EndVoice() override { NoteEnd("voice" + std::to_string(n_)); }
  int n_;
};
class EndVideo : public NullVideoMediaChannel {
 public:
  explicit EndVideo(int n) : n_(n) {}
  ~EndVideo() override { NoteEnd("video" + std::to_string(n_)); }
  int n_;
};
class EndClip : public NullSoundclipMedia {
 public:
  explicit EndClip(int n) : n_(n) {}
  ~EndClip() override { NoteEnd("clip" + std::to_string(n_)); }
  int n_;
};

// One counter numbers voice, video and clip objects alike, so a number gives the place in the
// common order of creation: a voice, a video and a clip become voice1, video2 and clip3. The
// applied values start at -1, which tells an untouched field from a set one.
class RecordingEngine : public NullMediaEngine {
 public:
  bool Init() override { return !fail_init; }
  // VIDEO_SEND is left out, so the manager's answer has to lack it even when the devices offer a
  // camera.
  int GetCapabilities() override { return AUDIO_SEND | AUDIO_RECV | VIDEO_RECV; }
  VoiceMediaChannel* CreateChannel() override { return new EndVoice(++made); }
  VideoMediaChannel* CreateVideoChannel(VoiceMediaChannel*) override {
    return new EndVideo(++made);
  }
  SoundclipMedia* CreateSoundclip() override { return new EndClip(++made); }
  bool SetAudioOptions(int options) override {
    applied_options = options;
    return true;
  }
  // Both pointers are read unchecked, so the manager must pass a device for each side, even for a
  // default choice.
  bool SetSoundDevices(const Device* in, const Device* out) override {
    in_id = in->id;
    out_id = out->id;
    return true;
  }
  bool SetOutputVolume(int level) override {
    applied_volume = level;
    return true;
  }
  // Counts every call, a null capturer included, then passes it to the base class, whose
  // GetVideoCapturer the tests read.
  bool SetVideoCapturer(VideoCapturer* capturer) override {
    ++capturers_set;
    return NullMediaEngine::SetVideoCapturer(capturer);
  }
  // Goes into the same list as the destructors, which shows whether the engine outlasted its
  // channels and clips.
  void Terminate() override { NoteEnd("engine terminated"); }

  bool fail_init = false;
  int made = 0;
  int applied_options = -1;
  int applied_volume = -1;
  int capturers_set = 0;
  std::string in_id, out_id;
};

class EndDataEngine : public RtpDataEngine {
 public:
  DataMediaChannel* CreateChannel() override {
    class EndData : public RtpDataMediaChannel {
     public:
      EndData() : RtpDataMediaChannel(nullptr) {}
      ~EndData() override { NoteEnd("data"); }
    };
    return new EndData();
  }
};

class ChannelManagerTest : public ::testing::Test, public sig::has_slots<> {
 public:
  void OnCaptureResult(CaptureResult r) {
    EXPECT_EQ(thread_, vesk_base::Thread::Current());
    results.push_back(r);
  }

 protected:
  ChannelManagerTest()
      : thread_(vesk_base::Thread::Current()), session_(thread_, true) {
    g_cm_ends = &ends;
    cams_ = {platform::DezVirtualCamera(), platform::DezVirtualCamera()};
    cams_[0].name = "Cam A";
    cams_[0].id = "cam-a";
    cams_[1].name = "Cam B";
    cams_[1].id = "cam-b";
    // The list is handed over by address, so the destructor withdraws it before cams_ is gone.
    platform::DezSetCamerasForTesting(&cams_);
    engine_ = new RecordingEngine();
    cm_ = std::make_unique<ChannelManager>(engine_, new EndDataEngine(),
                                           new Win32DeviceManager(), thread_);
    cm_->SignalVideoCaptureResult.connect(this,
                                          &ChannelManagerTest::OnCaptureResult);
  }
  // The manager goes first because its teardown can still write to ends. That list is declared
  // after cm_, so implicit member destruction would remove it before the manager.
  ~ChannelManagerTest() override {
    cm_.reset();
    g_cm_ends = nullptr;
    platform::DezSetCamerasForTesting(nullptr);
  }
  std::string Microphone() {
    for (const auto& e : platform::DefaultVirtualAudioEndpoints()) {
      if (e.flow == platform::AudioFlow::kCapture) return e.name;
    }
    return "";
  }

  vesk_base::Thread* thread_;
  RecordingSession session_;
  std::vector<platform::DezVirtualCamera> cams_;
  RecordingEngine* engine_;
  std::unique_ptr<ChannelManager> cm_;
  std::vector<std::string> ends;
  std::vector<CaptureResult> results;
};

// The idle manager gets a thread that was never started, so its Init must refuse. The thread is
// declared first so that it outlives the manager.
TEST_F(ChannelManagerTest, NothingRunsBeforeInitOrOnAStoppedWorker) {
  vesk_base::Thread stopped;
  ChannelManager idle(new NullMediaEngine(), new RtpDataEngine(),
                      new Win32DeviceManager(), &stopped);
  EXPECT_FALSE(idle.Init());
  EXPECT_FALSE(idle.initialized());

  EXPECT_EQ(nullptr, cm_->CreateVoiceChannel(&session_, "audio", true));
  EXPECT_EQ(nullptr, cm_->CreateSoundclip());
  EXPECT_EQ(CR_FAILURE, cm_->SetVideoCapture(true));
  EXPECT_FALSE(cm_->SetLocalMonitor(true));
  // A failed engine start leaves the manager uninitialised but usable: the next Init, with the
  // flag cleared, succeeds, and a further one is refused because the manager already runs.
  engine_->fail_init = true;
  EXPECT_FALSE(cm_->Init());
  EXPECT_FALSE(cm_->initialized());
  engine_->fail_init = false;
  ASSERT_TRUE(cm_->Init());
  EXPECT_FALSE(cm_->Init());
  // The engine's capabilities ANDed with the devices'.
  EXPECT_EQ(AUDIO_SEND | AUDIO_RECV | VIDEO_RECV, cm_->GetCapabilities());
}

TEST_F(ChannelManagerTest, InitAppliesPreferencesAndFallsBackWithWarnings) {
  const std::string mic = Microphone();
  ASSERT_FALSE(mic.empty());
  // Before Init the choices are only remembered.
  ASSERT_TRUE(cm_->SetAudioOptions(mic, "", 7, 20));
  // A name that is not listed is refused and leaves the earlier choice in place, which the last
  // checks confirm by reading mic back.
  EXPECT_FALSE(cm_->SetAudioOptions("Gone Mic", "", 7, 20));
  EXPECT_TRUE(cm_->SetOutputVolume(255));
  // Refused levels are not remembered: Init later applies 255, not 256 or -1.
  EXPECT_FALSE(cm_->SetOutputVolume(256));
  EXPECT_FALSE(cm_->SetOutputVolume(-1));
  ASSERT_TRUE(cm_->SetVideoOptions("Cam B"));
  ASSERT_TRUE(cm_->Init());
  EXPECT_EQ(7, engine_->applied_options);
  EXPECT_EQ(255, engine_->applied_volume);
  // Once running, the engine is asked even for a level out of range; the
  // call fails all the same.
  EXPECT_FALSE(cm_->SetOutputVolume(300));
  EXPECT_EQ(300, engine_->applied_volume);
  // The empty output name selected the default device, which reaches the engine with the id -1.
  EXPECT_EQ("-1", engine_->out_id);
  ASSERT_NE(nullptr, engine_->GetVideoCapturer());
  EXPECT_EQ("cam-b", engine_->GetVideoCapturer()->GetId());
  // Selecting the held camera makes no new capturer.
  const int set = engine_->capturers_set;
  EXPECT_TRUE(cm_->SetVideoOptions("Cam B"));
  EXPECT_EQ(set, engine_->capturers_set);
  cm_->Terminate();
  EXPECT_EQ(nullptr, engine_->GetVideoCapturer());

  // The camera went away: the default is used, the preference kept.
  cams_.clear();
  platform::DezSetCamerasForTesting(&cams_);
  LogCapture log;
  ASSERT_TRUE(cm_->Init());
  EXPECT_TRUE(log.Contains("The preferred camera 'Cam B' is unavailable. "
                           "Fall back to the default."));
  EXPECT_FALSE(cm_->SetVideoOptions("Cam Z"));
  EXPECT_TRUE(log.Contains("Device manager can't find camera: Cam Z"));
  std::string in;
  int options = 0;
  ASSERT_TRUE(cm_->GetAudioOptions(&in, nullptr, &options));
  EXPECT_EQ(mic, in);
  EXPECT_EQ(7, options);
}

TEST_F(ChannelManagerTest, UnknownMicrophoneFallsBackButStaysPreferred) {
  // A manager whose device manager lists a microphone once, then none.
  class OnceMic : public Win32DeviceManager {
   public:
    bool GetAudioDevices(bool input, std::vector<Device>* d) override {
      d->clear();
      // Only input listings advance the counter, because && stops before calls++ for outputs.
      // SetAudioOptions uses up the first listing and finds the microphone; Init then gets an
      // empty one.
      if (input && calls++ == 0) d->emplace_back("USB Mic", "usb-mic");
      return true;
    }
    int calls = 0;
  };
  auto* engine = new RecordingEngine();
  ChannelManager cm(engine, new RtpDataEngine(), new OnceMic(), thread_);
  ASSERT_TRUE(cm.SetAudioOptions("USB Mic", "", 15, 0));
  LogCapture log;
  ASSERT_TRUE(cm.Init());
  EXPECT_TRUE(log.Contains("The preferred microphone 'USB Mic' is unavailable. "
                           "Fall back to the default."));
  EXPECT_EQ("-1", engine->in_id);
  std::string in;
  cm.GetAudioOptions(&in, nullptr, nullptr);
  EXPECT_EQ("USB Mic", in);
}

// Creation gives voice1, video2, clip3, voice4, video5 and clip6. Terminate ends them by kind, the
// newest first: 5 then 2, 4 then 1, 6 then 3. The data channel follows, and the engine comes last,
// once nothing it made is left.
TEST_F(ChannelManagerTest, TerminateDestroysVideoThenVoiceThenClipsNewestFirst) {
  ASSERT_TRUE(cm_->Init());
  VoiceChannel* voice1 = cm_->CreateVoiceChannel(&session_, "audio", true);
  ASSERT_NE(nullptr, voice1);
  ASSERT_NE(nullptr, cm_->CreateVideoChannel(&session_, "video", true, voice1));
  ASSERT_NE(nullptr, cm_->CreateSoundclip());
  ASSERT_NE(nullptr, cm_->CreateVoiceChannel(&session_, "audio2", false));
  ASSERT_NE(nullptr, cm_->CreateVideoChannel(&session_, "video2", false, nullptr));
  ASSERT_NE(nullptr, cm_->CreateSoundclip());
  ASSERT_NE(nullptr, cm_->CreateDataChannel(&session_, "data", false));
  // A channel the manager does not hold is left alone.
  RecordingSession other_session(thread_, true);
  ChannelManager other(new NullMediaEngine(), new RtpDataEngine(),
                       new Win32DeviceManager(), thread_);
  ASSERT_TRUE(other.Init());
  VoiceChannel* foreign = other.CreateVoiceChannel(&other_session, "audio", true);
  ASSERT_NE(nullptr, foreign);
  // Neither another manager's channel nor null may disturb the channels held here, hence the empty
  // list. The foreign channel stays valid, and its own manager destroys it next.
  cm_->DestroyVoiceChannel(foreign);
  cm_->DestroyVoiceChannel(nullptr);
  EXPECT_TRUE(ends.empty());
  other.DestroyVoiceChannel(foreign);
  cm_->Terminate();
  EXPECT_EQ((std::vector<std::string>{"video5", "video2", "voice4", "voice1",
                                      "clip6", "clip3", "data",
                                      "engine terminated"}),
            ends);
  EXPECT_FALSE(cm_->initialized());
}

TEST_F(ChannelManagerTest, CaptureResultsReachTheConstructingThread) {
  ASSERT_TRUE(cm_->Init());
  EXPECT_EQ(CR_SUCCESS, cm_->SetVideoCapture(true));
  EXPECT_TRUE(results.empty());  // posted
  // The result is posted even though the caller is already on the constructing thread, so the
  // queue has to run before the signal arrives.
  thread_->ProcessMessages(0);
  EXPECT_EQ(std::vector<CaptureResult>{CR_SUCCESS}, results);
}

}  // namespace
}  // namespace phone
