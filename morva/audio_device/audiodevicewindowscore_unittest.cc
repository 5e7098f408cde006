#include "morva/audio_device/audiodevicewindowscore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_device/audiodevicebuffer.h"
#include "morva/audio_device/audiodevicetestsupport.h"
#include "platform/coreaudio.h"
#include "platform/coreaudiofixture.h"
#include "platform/osversion.h"

namespace morva {
namespace {

using adm_test::RecordingTransport;
using adm_test::TraceLines;
using platform::CoreAudioFault;
using platform::CoreAudioSystem;
using platform::VirtualAudioEngine;

const char kTwoWay[] = R"({"endpoints": [
  {"id": "spk", "name": "Speakers", "flow": "render", "rate": 48000,
   "channels": 2, "sink": {"type": "memory"}},
  {"id": "mic", "name": "Microphone", "flow": "capture", "rate": 48000,
   "channels": 1, "source": {"type": "tone", "hz": 1000, "dbfs": -6}}]})";

class CoreAudioTest : public ::testing::Test {
 protected:
  void Load(const std::string& json) {
    engine_ = std::make_unique<VirtualAudioEngine>(
        VirtualAudioEngine::Clock::kStepped);
    system_ = std::make_unique<CoreAudioSystem>(engine_.get());
    std::string error;
    ASSERT_TRUE(platform::LoadCoreAudioFixtureText(json, "test", system_.get(),
                                                   &error))
        << error;
    platform::InstallCoreAudioSystem(system_.get());
  }
  void TearDown() override {
    platform::InstallCoreAudioSystem(nullptr);
    platform::SetOsVersionRecordForTesting(nullptr);
    system_.reset();
    engine_.reset();
  }

  // Runs |ticks| steps of the engine, giving the streaming threads time to
  // take each one.
  void Step(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      engine_->Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  }

  template <class Pred>
  static bool WaitFor(Pred pred, int ms = 3000) {
    for (int i = 0; i < ms / 5; ++i) {
      if (pred())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
  }

  TraceLines trace_;
  std::unique_ptr<VirtualAudioEngine> engine_;
  std::unique_ptr<CoreAudioSystem> system_;
};

// --- Device -----------------------------------------------------------------

TEST_F(CoreAudioTest, SupportTest) {
  const char kThreeMics[] = R"({"endpoints": [
    {"id": "spk", "flow": "render"},
    {"id": "m0", "flow": "capture", "channels": 1},
    {"id": "m1", "flow": "capture", "channels": 1},
    {"id": "m2", "flow": "capture", "channels": 1}]})";
  struct Case {
    const char* name;
    uint8_t productType;  // 0: the machine's record
    bool failMic1;
    bool installed;
    bool supported;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  };
  const std::string kRec =
      "AudioDeviceWindowsCore::CoreAudioIsSupported() Failed to use Core "
      "Audio Recording for device id=";
  const std::vector<Case> cases = {
      {"all usable", 0, false, true, true,
       {"*** Windows Core Audio is supported ***"}, {kRec + "0"}},
      {"one microphone fails", 0, true, true, false,
       {kRec + "1", kRec + "2",
        "*** Windows Core Audio is NOT supported => will revert to the Wave "
        "API ***"},
       {kRec + "0"}},
      {"workstation 6.0", platform::kProductWorkstation, false, true, false,
       {"*** Windows Core Audio is only supported on Vista SP1 or later => "
        "will revert to the Wave API ***"},
       {"AudioDeviceWindowsCore::CoreAudioIsSupported() "
        "CoCreateInstance(MMDeviceEnumerator) succeeded"}},
      {"server 6.0", platform::kProductServer, false, true, true,
       {"*** Windows Core Audio is supported ***"}, {}},
      {"no enumerator", 0, false, false, false,
       {"AudioDeviceWindowsCore::CoreAudioIsSupported() Failed to create the "
        "required COM object"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(kThreeMics);
    platform::OsVersionRecord os;
    os.ntFamily = true;
    os.major = 6;
    os.productType = c.productType;
    if (c.productType != 0)
      platform::SetOsVersionRecordForTesting(&os);
    if (c.failMic1)
      system_->SetFault("m1", CoreAudioFault::kInitializeFails);
    if (!c.installed)
      platform::InstallCoreAudioSystem(nullptr);
    trace_.Drain();
    EXPECT_EQ(c.supported, AudioDeviceWindowsCore::CoreAudioIsSupported());
    const std::vector<std::string> lines = trace_.Drain();
    for (const std::string& l : c.lines)
      EXPECT_TRUE(TraceLines::Has(lines, l)) << l;
    for (const std::string& l : c.absent)
      EXPECT_FALSE(TraceLines::Has(lines, l)) << l;
    TearDown();
  }
}

TEST_F(CoreAudioTest, NamesAndIds) {
  const std::string longName(130, 'n');
  Load(R"({"endpoints": [
    {"id": "spk1", "name": "Speakers", "flow": "render",
     "device_id": "{0.0.0.00000000}.{spk-one}"},
    {"id": "spk2", "flow": "render", "friendly_name": null},
    {"id": "spk3", "flow": "render", "friendly_name": ")" + longName + R"("},
    {"id": "mic", "name": "Microphone \u00e9", "flow": "capture"}],
    "defaults": {"render": {"communications": "spk2"}}})");
  AudioDeviceWindowsCore core(5);
  ASSERT_EQ(0, core.Init());
  EXPECT_EQ(3, core.PlayoutDeviceCount());
  EXPECT_EQ(1, core.RecordingDeviceCount());

  char name[kAdmMaxDeviceNameSize];
  char guid[kAdmMaxGuidSize];
  ASSERT_EQ(0, core.PlayoutDeviceName(0, name, guid));
  EXPECT_STREQ("Speakers", name);
  EXPECT_STREQ("{0.0.0.00000000}.{spk-one}", guid);
  ASSERT_EQ(0, core.PlayoutDeviceName(1, name, guid));
  EXPECT_STREQ("<Device not available>", name);
  EXPECT_STREQ("spk2", guid);
  // The default communications endpoint, whatever the count.
  ASSERT_EQ(0, core.PlayoutDeviceName(0xFFFF, name, nullptr));
  EXPECT_STREQ("<Device not available>", name);
  ASSERT_EQ(0, core.RecordingDeviceName(0xFFFF, name, guid));
  EXPECT_STREQ("Microphone \xc3\xa9", name);
  EXPECT_EQ(-1, core.PlayoutDeviceName(3, name, guid));
  EXPECT_EQ(-1, core.PlayoutDeviceName(0, nullptr, guid));
  EXPECT_EQ(-1, core.RecordingDeviceName(1, name, guid));

  // A name longer than the buffer: an error line and an empty text.
  trace_.Drain();
  memset(name, 'x', sizeof(name));
  ASSERT_EQ(0, core.PlayoutDeviceName(2, name, guid));
  EXPECT_STREQ("", name);
  EXPECT_TRUE(TraceLines::Has(
      trace_.Drain(), "WideCharToMultiByte(CP_UTF8) failed with error code 122"));
}

TEST_F(CoreAudioTest, EndpointListingOfInit) {
  Load(R"({"endpoints": [
    {"id": "spk", "name": "Speakers", "flow": "render",
     "volume_db": {"min": -60, "max": 0, "inc": 1.5}},
    {"id": "gone", "flow": "render", "state": ["unplugged"],
     "hwmask": ["mute"]}]})");
  AudioDeviceWindowsCore core(5);
  trace_.Drain();
  ASSERT_EQ(0, core.Init());
  const std::vector<std::string> lines = trace_.Drain();
  for (const char* l :
       {"#rendering endpoint devices (counting all): 2", "Endpoint 1:",
        "ID string    : gone", "friendly name: \"Speakers\"",
        "state (0x1)  : *ACTIVE*", "state (0x8)  : UNPLUGGED",
        "hwmask (0x7) : HARDWARE_SUPPORT_METER", "hwmask (0x2) : HARDWARE_SUPPORT_MUTE",
        "#channels    : 2",
        "volume range : -60.00 (min), 0.00 (max), 1.50 (inc) [dB]",
        "#intervals   : 40", "#capturing endpoint devices (counting all): 0"}) {
    EXPECT_TRUE(TraceLines::Has(lines, l)) << l;
  }
  // Only active endpoints are counted.
  EXPECT_EQ(1, core.PlayoutDeviceCount());
}

TEST_F(CoreAudioTest, DeviceSelection) {
  Load(R"({"endpoints": [
    {"id": "spk1", "flow": "render"}, {"id": "spk2", "flow": "render"},
    {"id": "mic", "flow": "capture", "channels": 1}]})");
  AudioDeviceWindowsCore core(5);
  ASSERT_EQ(0, core.Init());
  bool available = false;
  EXPECT_EQ(-1, core.SpeakerIsAvailable(&available));

  // Out of range: refused before the current device goes.
  ASSERT_EQ(0, core.SetPlayoutDevice(uint16_t{1}));
  trace_.Drain();
  EXPECT_EQ(-1, core.SetPlayoutDevice(uint16_t{2}));
  EXPECT_TRUE(TraceLines::Has(trace_.Drain(), "device index is out of range [0,1]"));
  EXPECT_EQ(0, core.SpeakerIsAvailable(&available));
  ASSERT_EQ(0, core.InitSpeaker());
  ASSERT_EQ(0, core.SetSpeakerVolume(51));
  EXPECT_FLOAT_EQ(0.2f, system_->SessionVolume("spk2"));

  // A role-selected device follows the default at every InitSpeaker.
  ASSERT_EQ(0, core.SetPlayoutDevice(kDefaultCommunicationDevice));
  ASSERT_TRUE(system_->SetDefault(platform::eRender, platform::eCommunications,
                                  "spk2"));
  ASSERT_EQ(0, core.InitSpeaker());
  ASSERT_EQ(0, core.SetSpeakerVolume(102));
  EXPECT_FLOAT_EQ(0.4f, system_->SessionVolume("spk2"));
  EXPECT_FLOAT_EQ(1.0f, system_->SessionVolume("spk1"));

  // An index-selected endpoint that left the active list.
  ASSERT_EQ(0, core.SetPlayoutDevice(uint16_t{1}));
  system_->SetState("spk2", platform::DEVICE_STATE_UNPLUGGED);
  trace_.Drain();
  EXPECT_EQ(-1, core.InitSpeaker());
  EXPECT_TRUE(TraceLines::Has(
      trace_.Drain(),
      "current device selection is invalid => unable to initialize"));

  // No selection change while that direction is initialised.
  ASSERT_EQ(0, core.SetRecordingDevice(uint16_t{0}));
  ASSERT_EQ(0, core.InitRecording());
  EXPECT_EQ(-1, core.SetRecordingDevice(uint16_t{0}));
  EXPECT_EQ(-1, core.SetRecordingDevice(kDefaultDevice));
  EXPECT_EQ(0, core.StopRecording());
  EXPECT_EQ(0, core.SetRecordingDevice(kDefaultDevice));
  EXPECT_EQ(0, core.Terminate());
}

TEST_F(CoreAudioTest, NoEndpointsOfADirection) {
  Load(R"({"endpoints": [{"id": "mic", "flow": "capture"}]})");
  AudioDeviceWindowsCore core(5);
  ASSERT_EQ(0, core.Init());
  EXPECT_EQ(0, core.PlayoutDeviceCount());
  trace_.Drain();
  EXPECT_EQ(-1, core.SetPlayoutDevice(uint16_t{0}));
  EXPECT_TRUE(TraceLines::Has(trace_.Drain(),
                              "device index is out of range [0,4294967295]"));
  EXPECT_EQ(-1, core.SetPlayoutDevice(kDefaultCommunicationDevice));
  EXPECT_EQ(-1, core.InitSpeaker());
  char name[kAdmMaxDeviceNameSize];
  EXPECT_EQ(-1, core.PlayoutDeviceName(0xFFFF, name, nullptr));
}

TEST_F(CoreAudioTest, VolumesAndMutes) {
  Load(kTwoWay);
  AudioDeviceWindowsCore core(5);
  ASSERT_EQ(0, core.Init());
  uint32_t u32 = 0;
  uint16_t u16 = 0;
  EXPECT_EQ(-1, core.MaxSpeakerVolume(&u32));
  EXPECT_EQ(-1, core.SetMicrophoneVolume(10));
  ASSERT_EQ(0, core.SetPlayoutDevice(kDefaultCommunicationDevice));
  ASSERT_EQ(0, core.SetRecordingDevice(kDefaultCommunicationDevice));
  ASSERT_EQ(0, core.InitSpeaker());
  ASSERT_EQ(0, core.InitMicrophone());

  EXPECT_EQ(0, core.MaxSpeakerVolume(&u32));
  EXPECT_EQ(255u, u32);
  EXPECT_EQ(0, core.MinMicrophoneVolume(&u32));
  EXPECT_EQ(0u, u32);
  EXPECT_EQ(0, core.MicrophoneVolumeStepSize(&u16));
  EXPECT_EQ(1, u16);

  ASSERT_EQ(0, core.SetSpeakerVolume(100));
  EXPECT_EQ(-1, core.SetSpeakerVolume(256));
  EXPECT_FLOAT_EQ(100 / 255.0f, system_->SessionVolume("spk"));
  ASSERT_EQ(0, core.SetSpeakerVolume(255));
  EXPECT_EQ(1.0f, system_->SessionVolume("spk"));
  EXPECT_EQ(0, core.SpeakerVolume(&u32));
  EXPECT_EQ(255u, u32);

  // Reads truncate: a scalar of 0.5 is 127.
  platform::IMMDeviceEnumerator* e = nullptr;
  ASSERT_EQ(platform::S_OK,
            platform::CoCreateInstance(platform::CLSID_MMDeviceEnumerator,
                                       nullptr, platform::CLSCTX_ALL,
                                       platform::IID_IMMDeviceEnumerator,
                                       reinterpret_cast<void**>(&e)));
  platform::IMMDevice* mic = nullptr;
  platform::IAudioEndpointVolume* v = nullptr;
  ASSERT_EQ(platform::S_OK, e->GetDefaultAudioEndpoint(
                                platform::eCapture, platform::eConsole, &mic));
  ASSERT_EQ(platform::S_OK,
            mic->Activate(platform::IID_IAudioEndpointVolume,
                          platform::CLSCTX_ALL, nullptr,
                          reinterpret_cast<void**>(&v)));
  v->SetMasterVolumeLevelScalar(0.5f, nullptr);
  EXPECT_EQ(0, core.MicrophoneVolume(&u32));
  EXPECT_EQ(127u, u32);
  v->Release();
  mic->Release();
  e->Release();
  EXPECT_EQ(-1, core.SetMicrophoneVolume(256));
  EXPECT_FLOAT_EQ(0.5f, system_->EndpointVolume("mic"));

  bool flag = false;
  EXPECT_EQ(0, core.MicrophoneMuteIsAvailable(&flag));
  EXPECT_TRUE(flag);
  ASSERT_EQ(0, core.SetMicrophoneMute(true));
  EXPECT_TRUE(system_->EndpointMute("mic"));
  EXPECT_EQ(0, core.MicrophoneMute(&flag));
  EXPECT_TRUE(flag);
  ASSERT_EQ(0, core.SetSpeakerMute(true));
  EXPECT_EQ(0, core.SpeakerMute(&flag));
  EXPECT_TRUE(flag);

  EXPECT_EQ(0, core.SpeakerVolumeIsAvailable(&flag));
  EXPECT_TRUE(flag);
  system_->SetFault("spk", CoreAudioFault::kSessionVolumeFails);
  EXPECT_EQ(0, core.SpeakerVolumeIsAvailable(&flag));
  EXPECT_FALSE(flag);

  // A set the endpoint refuses is reported.
  system_->SetFault("mic", CoreAudioFault::kEndpointVolumeFails);
  trace_.Drain();
  EXPECT_EQ(-1, core.SetMicrophoneVolume(10));
  EXPECT_TRUE(TraceLines::Has(trace_.Drain(),
                              "Core Audio method failed (hr=0x80004005)"));
  system_->SetFault("mic", CoreAudioFault::kNone);

  // Microphone initialised but its device lost.
  system_->SetState("mic", platform::DEVICE_STATE_NOTPRESENT);
  EXPECT_EQ(-1, core.SetRecordingDevice(kDefaultDevice));
  EXPECT_TRUE(core.MicrophoneIsInitialized());
  EXPECT_EQ(-1, core.MicrophoneMute(&flag));
  EXPECT_EQ(-1, core.MicrophoneVolume(&u32));
}

TEST_F(CoreAudioTest, SimpleSettings) {
  Load(kTwoWay);
  AudioDeviceWindowsCore core(5);
  AudioLayer layer;
  EXPECT_EQ(0, core.GetAudioLayer(&layer));
  EXPECT_EQ(kWindowsCoreAudio, layer);
  bool flag = true;
  EXPECT_EQ(0, core.MicrophoneBoostIsAvailable(&flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(-1, core.SetMicrophoneBoost(true));
  EXPECT_EQ(-1, core.SetWaveOutVolume(1, 1));
  EXPECT_EQ(0, core.SetStereoRecording(false));
  EXPECT_EQ(0, core.StereoRecording(&flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(0, core.StereoPlayout(&flag));
  EXPECT_TRUE(flag);
  PlayoutBufferType type;
  uint16_t size = 0;
  EXPECT_EQ(0, core.SetPlayoutBuffer(kFixedPlayoutBuffer, 120));
  EXPECT_EQ(0, core.PlayoutBuffer(&type, &size));
  EXPECT_EQ(kFixedPlayoutBuffer, type);
  EXPECT_EQ(120, size);
  AudioDeviceBuffer buffer;
  buffer.SetRecordingSampleRate(48000);
  core.AttachAudioBuffer(&buffer);
  EXPECT_EQ(0, buffer.RecordingSampleRate());
}

}  // namespace
}  // namespace morva
