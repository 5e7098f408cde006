/*
 * Runs the Windows Core Audio backend against a simulated audio system and checks its return
 * codes, trace lines and the audio it moves. A test loads a JSON description of endpoints, which
 * builds an engine and a system and installs the system process-wide; a backend created after that
 * finds those endpoints through the usual COM-style calls. Most streaming tests advance the engine
 * by hand, then poll, because the backend's own threads pass blocks between the endpoints and a
 * recording transport. Audio played ends in a memory sink, and audio captured ends in the
 * transport's list. Backends must be gone before the system is uninstalled, so they live in scopes
 * that end before the fixture is torn down.
 */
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
#include "morva/audio_device/audiodevicemoduleimpl.h"
#include "morva/audio_device/audiodeviceobserver.h"
#include "morva/audio_device/platformbackends.h"
#include "morva/audio_device/audiodevicetestsupport.h"
#include "morva/audio_device/dmooutputbuffer.h"
#include "platform/clock.h"
#include "platform/audio/coreaudio.h"
#include "platform/audio/coreaudiofixture.h"
#include "platform/audio/virtualaudio.h"
#include "platform/osversion.h"
#include "platform/audio/voicecapturedmo.h"

namespace morva {
namespace {

using adm_test::RecordingTransport;
using adm_test::TraceLines;
using platform::CoreAudioFault;
using platform::CoreAudioSystem;
using platform::VirtualAudioEngine;

// One stereo speaker and one mono microphone, both at 48 kHz, where a 10 ms block is 480 frames.
// The microphone's source is a tone, so a block of zeros there means something silenced it, and
// the speaker's memory sink lets a test read back what was played.
const char kTwoWay[] = R"({"endpoints": [
  {"id": "spk", "name": "Speakers", "flow": "render", "rate": 48000,
   "channels": 2, "sink": {"type": "memory"}},
  {"id": "mic", "name": "Microphone", "flow": "capture", "rate": 48000,
   "channels": 1, "source": {"type": "tone", "hz": 1000, "dbfs": -6}}]})";

// Owns the simulated engine and system for one test. The loops that try several configurations
// call Load themselves for each case instead of relying on a SetUp.
class CoreAudioTest : public ::testing::Test {
 protected:
  // A failed ASSERT here returns from Load alone, not from the test that called it. The system is
  // installed last, once its endpoints are in place. With the default stepped clock, device time
  // moves when a test calls Step; the real-time clock is for tests that need stalls and timeouts
  // to run against each other.
  void Load(const std::string& json,
            VirtualAudioEngine::Clock clock = VirtualAudioEngine::Clock::kStepped) {
    engine_ = std::make_unique<VirtualAudioEngine>(clock);
    system_ = std::make_unique<CoreAudioSystem>(engine_.get());
    std::string error;
    ASSERT_TRUE(platform::LoadCoreAudioFixtureText(json, "test", system_.get(),
                                                   &error))
        << error;
    platform::InstallCoreAudioSystem(system_.get());
  }
  // The order matters: the system is uninstalled before it is destroyed, and the engine goes last
  // because the system was built on it. Repeating the call is harmless, since clearing null
  // pointers does nothing, so a loop can call it after a case and the framework can call it again
  // at the end.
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
      // A sleep is no guarantee that a thread has taken the tick, so tests follow Step with
      // WaitFor on the count they need instead of checking it at once.
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  }

  // Tries the predicate about ms / 5 times with 5 ms between tries, 600 times by default, and once
  // more at the end so that a change during the last sleep still counts. The limit covers the
  // sleeps alone: a predicate that itself calls Step(1) adds at least 3 ms a try, so 2500 ms
  // becomes 4 seconds or more.
  template <class Pred>
  static bool WaitFor(Pred pred, int ms = 3000) {
    for (int i = 0; i < ms / 5; ++i) {
      if (pred())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
  }

  // Collects the backend's trace. Tests call Drain just before the action they check, so that
  // lines left from set-up can't satisfy an expectation about that action.
  TraceLines trace_;
  std::unique_ptr<VirtualAudioEngine> engine_;
  std::unique_ptr<CoreAudioSystem> system_;
};

// --- Device -----------------------------------------------------------------

TEST_F(CoreAudioTest, SupportTest) {
  // Three microphones, so that a failure in the middle one shows what is reported for the index
  // before it and for the index after it.
  const char kThreeMics[] = R"({"endpoints": [
    {"id": "spk", "flow": "render"},
    {"id": "m0", "flow": "capture", "channels": 1},
    {"id": "m1", "flow": "capture", "channels": 1},
    {"id": "m2", "flow": "capture", "channels": 1}]})";
  // One row per situation: lines must appear in the trace and absent must not. The absent lines
  // prove how far the check got, which the boolean result alone can't show.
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
  // With the middle microphone failing, indices 1 and 2 are both reported and index 0 is not, so
  // one unusable device is enough to turn the whole answer to false. The two 6.0 rows differ in
  // product type alone: the workstation is refused before the enumerator is created, while the
  // server passes.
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
    // The override holds a pointer to a local of this iteration, so the TearDown at the end of the
    // loop body must clear it before os goes out of scope. Rows with product type 0 leave the
    // override unset.
    if (c.productType != 0)
      platform::SetOsVersionRecordForTesting(&os);
    if (c.failMic1)
      system_->SetFault("m1", CoreAudioFault::kInitializeFails);
    // Takes the system out of reach while system_ stays alive, so creating the enumerator fails as
    // it would on a machine without Core Audio.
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
  // Longer than the name buffer that callers pass, to reach the conversion failure checked at the
  // end of the test.
  const std::string longName(130, 'n');
  // The endpoints cover the name sources: a plain name, an explicit null and an overlong one. The
  // one with a device_id reports that as its guid, the others report their id. The JSON escape in
  // the microphone's name must come back as the two UTF-8 bytes C3 A9.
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
  // With three render endpoints the valid indices are 0 to 2, so 3 is refused. The name buffer is
  // required, whereas the guid may be null, as the 0xFFFF call above shows.
  EXPECT_EQ(-1, core.PlayoutDeviceName(3, name, guid));
  EXPECT_EQ(-1, core.PlayoutDeviceName(0, nullptr, guid));
  EXPECT_EQ(-1, core.RecordingDeviceName(1, name, guid));

  // A name longer than the buffer: an error line and an empty text.
  trace_.Drain();
  // Filled with junk so that the empty string checked below can't be a leftover from an earlier
  // call. The call still returns 0: a name that doesn't fit is not treated as a failure, and 122
  // is the Windows code for an insufficient buffer.
  memset(name, 'x', sizeof(name));
  ASSERT_EQ(0, core.PlayoutDeviceName(2, name, guid));
  EXPECT_STREQ("", name);
  EXPECT_TRUE(TraceLines::Has(
      trace_.Drain(), "WideCharToMultiByte(CP_UTF8) failed with error code 122"));
}

TEST_F(CoreAudioTest, EndpointListingOfInit) {
  // The second endpoint is unplugged, so the listing and the device count must disagree: Init
  // lists endpoints in whatever state, 2 here, while PlayoutDeviceCount gives 1.
  Load(R"({"endpoints": [
    {"id": "spk", "name": "Speakers", "flow": "render",
     "volume_db": {"min": -60, "max": 0, "inc": 1.5}},
    {"id": "gone", "flow": "render", "state": ["unplugged"],
     "hwmask": ["mute"]}]})");
  AudioDeviceWindowsCore core(5);
  trace_.Drain();
  ASSERT_EQ(0, core.Init());
  const std::vector<std::string> lines = trace_.Drain();
  // The interval count is the volume range divided by its increment: (0 - -60) / 1.5 = 40. States
  // and hardware masks are printed both as hex and as one line per set bit, so mask 0x7 includes a
  // METER line and mask 0x2 comes from the endpoint that declares mute alone.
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
  // Before a device has been selected the query itself fails, which differs from succeeding with a
  // false flag.
  EXPECT_EQ(-1, core.SpeakerIsAvailable(&available));

  // Out of range: refused before the current device goes.
  ASSERT_EQ(0, core.SetPlayoutDevice(uint16_t{1}));
  trace_.Drain();
  EXPECT_EQ(-1, core.SetPlayoutDevice(uint16_t{2}));
  EXPECT_TRUE(TraceLines::Has(trace_.Drain(), "device index is out of range [0,1]"));
  // Still answers 0 after the refused index, so the earlier selection survived, and the volume set
  // below lands on spk2.
  EXPECT_EQ(0, core.SpeakerIsAvailable(&available));
  ASSERT_EQ(0, core.InitSpeaker());
  ASSERT_EQ(0, core.SetSpeakerVolume(51));
  // Volumes run from 0 to 255 and are stored as a scalar: 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(0.2f, system_->SessionVolume("spk2"));

  // A role-selected device follows the default at every InitSpeaker.
  ASSERT_EQ(0, core.SetPlayoutDevice(kDefaultCommunicationDevice));
  // The default moves between selection and InitSpeaker. The role is resolved again inside
  // InitSpeaker, so 102 / 255 = 0.4 must reach spk2, while spk1, the default when the device was
  // selected, keeps its 1.0.
  ASSERT_TRUE(system_->SetDefault(platform::eRender, platform::eCommunications,
                                  "spk2"));
  ASSERT_EQ(0, core.InitSpeaker());
  ASSERT_EQ(0, core.SetSpeakerVolume(102));
  EXPECT_FLOAT_EQ(0.4f, system_->SessionVolume("spk2"));
  EXPECT_FLOAT_EQ(1.0f, system_->SessionVolume("spk1"));

  // An index-selected endpoint that left the active list.
  ASSERT_EQ(0, core.SetPlayoutDevice(uint16_t{1}));
  // With spk2 unplugged the active list holds spk1 alone, so the stored index 1 points past its
  // end and InitSpeaker can't open it.
  system_->SetState("spk2", platform::DEVICE_STATE_UNPLUGGED);
  trace_.Drain();
  EXPECT_EQ(-1, core.InitSpeaker());
  EXPECT_TRUE(TraceLines::Has(
      trace_.Drain(),
      "current device selection is invalid => unable to initialize"));

  // No selection change while that direction is initialised.
  ASSERT_EQ(0, core.SetRecordingDevice(uint16_t{0}));
  ASSERT_EQ(0, core.InitRecording());
  // Both ways of selecting, by index and by role, are refused while recording is initialised, even
  // though it has not started. StopRecording ends that state, after which a selection works again.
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
  // The printed upper bound is the device count minus one in unsigned 32-bit arithmetic, so an
  // empty list gives 0 - 1 = 4294967295.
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
  // Volume calls need the speaker or microphone to be initialised first; here neither has even
  // been selected, so both answer -1.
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
  // 256 is above the maximum and must leave the stored volume alone, which the next line confirms
  // by still finding 100 / 255.
  EXPECT_EQ(-1, core.SetSpeakerVolume(256));
  EXPECT_FLOAT_EQ(100 / 255.0f, system_->SessionVolume("spk"));
  ASSERT_EQ(0, core.SetSpeakerVolume(255));
  EXPECT_EQ(1.0f, system_->SessionVolume("spk"));
  EXPECT_EQ(0, core.SpeakerVolume(&u32));
  EXPECT_EQ(255u, u32);

  // Reads truncate: a scalar of 0.5 is 127.
  platform::IMMDeviceEnumerator* e = nullptr;
  // The scalar 0.5 lies between two steps of the 0 to 255 scale (0.5 * 255 = 127.5), so the
  // backend's own setter can't produce it. The test therefore opens the endpoint itself through a
  // second enumerator. The console default is the same microphone, as it is the sole capture
  // endpoint.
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
  // Each of the three calls above handed out a reference that the test owns and has to give back.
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
  // A failing session volume shows in the flag, not in the return code: the query succeeds and
  // answers that volume is unavailable.
  EXPECT_EQ(0, core.SpeakerVolumeIsAvailable(&flag));
  EXPECT_FALSE(flag);

  // A set the endpoint refuses is reported.
  system_->SetFault("mic", CoreAudioFault::kEndpointVolumeFails);
  trace_.Drain();
  EXPECT_EQ(-1, core.SetMicrophoneVolume(10));
  // 0x80004005 is E_FAIL, the error the faulty endpoint gives back.
  EXPECT_TRUE(TraceLines::Has(trace_.Drain(),
                              "Core Audio method failed (hr=0x80004005)"));
  system_->SetFault("mic", CoreAudioFault::kNone);

  // Microphone initialised but its device lost.
  system_->SetState("mic", platform::DEVICE_STATE_NOTPRESENT);
  // No active capture endpoint is left, so selecting the default fails, yet this does not clear
  // the initialised flag. Callers can therefore see an initialised microphone whose mute and
  // volume calls answer -1, and must check those results.
  EXPECT_EQ(-1, core.SetRecordingDevice(kDefaultDevice));
  EXPECT_TRUE(core.MicrophoneIsInitialized());
  EXPECT_EQ(-1, core.MicrophoneMute(&flag));
  EXPECT_EQ(-1, core.MicrophoneVolume(&u32));
}

TEST_F(CoreAudioTest, SimpleSettings) {
  Load(kTwoWay);
  // Init is left out on purpose: these settings and queries work on a backend that has only been
  // constructed.
  AudioDeviceWindowsCore core(5);
  AudioLayer layer;
  EXPECT_EQ(0, core.GetAudioLayer(&layer));
  EXPECT_EQ(kWindowsCoreAudio, layer);
  // Preset to the opposite of the expected answer, so an untouched output would fail the check.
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
  // A rate left from earlier use must not survive, because attaching resets it to 0 until
  // InitRecording sets the one it negotiated.
  buffer.SetRecordingSampleRate(48000);
  core.AttachAudioBuffer(&buffer);
  EXPECT_EQ(0, buffer.RecordingSampleRate());
}

// --- Streaming --------------------------------------------------------------

// A backend with a buffer and a recording transport, both directions
// selected by role.
struct CoreRig {
  CoreRig() : core(5) {
    buffer.RegisterAudioCallback(&transport);
    core.AttachAudioBuffer(&buffer);
    // EXPECT is used because ASSERT returns from the function, which gtest can't do in a
    // constructor. A failure here is recorded and the test carries on.
    EXPECT_EQ(0, core.Init());
    EXPECT_EQ(0, core.SetPlayoutDevice(kDefaultCommunicationDevice));
    EXPECT_EQ(0, core.SetRecordingDevice(kDefaultCommunicationDevice));
  }
  ~CoreRig() {
    // Recording stops first, the order the built-in echo canceller asks for; stopping playout
    // first would trace a warning in those tests.
    core.StopRecording();
    core.StopPlayout();
    core.Terminate();
  }
  RecordingTransport transport;
  AudioDeviceBuffer buffer;
  AudioDeviceWindowsCore core;
};

TEST_F(CoreAudioTest, FormatNegotiationOrder) {
  // The speaker takes 16 kHz alone, in mono and stereo, so the attempts at 48000 and 44100 must
  // fail and leave their order in the trace.
  Load(R"({"endpoints": [
    {"id": "spk", "flow": "render", "rate": 16000, "channels": 2,
     "formats": [[16000, 1], [16000, 2]]},
    {"id": "mic", "flow": "capture", "rate": 16000, "channels": 1}]})");
  CoreRig rig;
  // Mono first when the list is (1, 2).
  ASSERT_EQ(0, rig.core.SetStereoPlayout(false));
  trace_.Drain();
  ASSERT_EQ(0, rig.core.InitPlayout());
  std::vector<std::string> lines = trace_.Drain();
  std::vector<std::string> tried;
  for (const std::string& l : lines) {
    if (l.find("is not supported") != std::string::npos)
      tried.push_back(l);
  }
  // Both channel counts are tried at one rate before the next lower rate, so a higher rate wins
  // over the preferred channel count. Both attempts at 48000 and at 44100 fail, and 16000 with one
  // channel is the first to be accepted.
  const std::vector<std::string> expected = {
      "nChannels=1, nSamplesPerSec=48000 is not supported",
      "nChannels=2, nSamplesPerSec=48000 is not supported",
      "nChannels=1, nSamplesPerSec=44100 is not supported",
      "nChannels=2, nSamplesPerSec=44100 is not supported"};
  EXPECT_EQ(expected, tried);
  EXPECT_TRUE(TraceLines::Has(lines, "nChannels          : 1"));
  EXPECT_EQ(16000u, rig.core.PlayoutSampleRate());
  // A block is 10 ms: 16000 / 100 = 160 frames.
  EXPECT_EQ(160u, rig.core.PlayoutBlockSize());
  EXPECT_EQ(1, rig.core.PlayoutChannels());
  EXPECT_EQ(16000, rig.buffer.PlayoutSampleRate());

  // Stereo first by default; the capture side settles on 16 kHz mono.
  ASSERT_EQ(0, rig.core.InitRecording());
  EXPECT_EQ(1, rig.core.RecordingChannels());
  EXPECT_EQ(16000, rig.buffer.RecordingSampleRate());
}

TEST_F(CoreAudioTest, NoAcceptedFormatOpensNoStream) {
  // 24 kHz is not among the rates the backend tries, so negotiation runs through its whole list.
  // With stereo preferred, 8000 Hz mono is a late attempt, and its trace line shows that the
  // search got that far.
  Load(R"({"endpoints": [
    {"id": "spk", "flow": "render", "rate": 24000, "channels": 2},
    {"id": "mic", "flow": "capture", "rate": 24000, "channels": 1}]})");
  CoreRig rig;
  trace_.Drain();
  EXPECT_EQ(-1, rig.core.InitPlayout());
  EXPECT_EQ(-1, rig.core.InitRecording());
  const std::vector<std::string> lines = trace_.Drain();
  EXPECT_TRUE(TraceLines::Has(lines,
                              "nChannels=1, nSamplesPerSec=8000 is not supported"));
  EXPECT_TRUE(TraceLines::Has(
      lines, "closest mix format: #channels=2, samples/sec=24000, bits/sample=16"));
  EXPECT_FALSE(rig.core.PlayoutIsInitialized());
  EXPECT_FALSE(rig.core.RecordingIsInitialized());
  // The block size stays 0 when negotiation fails, and both Start calls refuse because nothing was
  // initialised.
  EXPECT_EQ(0u, rig.core.PlayoutBlockSize());
  EXPECT_EQ(-1, rig.core.StartPlayout());
  EXPECT_EQ(-1, rig.core.StartRecording());
  bool available = true;
  // The failure comes through the flag; the call itself succeeds, which is why available starts as
  // true.
  EXPECT_EQ(0, rig.core.PlayoutIsAvailable(&available));
  EXPECT_FALSE(available);
}

TEST_F(CoreAudioTest, InitializeFailureTracesTheClosestMatch) {
  Load(kTwoWay);
  // The format is accepted during negotiation and the fault strikes later, when the client is
  // initialised. The closest-match query then has nothing to suggest, because the format itself is
  // supported. 0x88890008 is the Core Audio code for an unsupported format.
  system_->SetFault("spk", CoreAudioFault::kInitializeFails);
  CoreRig rig;
  trace_.Drain();
  EXPECT_EQ(-1, rig.core.InitPlayout());
  const std::vector<std::string> lines = trace_.Drain();
  EXPECT_TRUE(TraceLines::Has(lines, "IAudioClient::Initialize() failed:"));
  EXPECT_TRUE(TraceLines::Has(lines, "no format suggested"));
  EXPECT_TRUE(TraceLines::Has(lines, "Core Audio method failed (hr=0x88890008)"));
  EXPECT_FALSE(rig.core.PlayoutIsInitialized());
}

TEST_F(CoreAudioTest, DriftBetween44100And48000) {
  // The drift is what the two device clocks gain on each other per block, given that a 44.1 kHz
  // device is handled in blocks of 440 frames as if it ran at 44000. Equal rates cancel out, so
  // the third case is 0.
  struct Case {
    uint32_t playRate, recRate;
    float drift;
  };
  const Case cases[] = {{44100, 48000, 48.0f / 44.0f},
                        {48000, 44100, -48.0f / 44.1f},
                        {44100, 44100, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playRate);
    Load(R"({"endpoints": [
      {"id": "spk", "flow": "render", "rate": )" + std::to_string(c.playRate) +
         R"(, "channels": 2},
      {"id": "mic", "flow": "capture", "rate": )" + std::to_string(c.recRate) +
         R"(, "channels": 1}]})");
    {
      // The inner scope ends the rig, and with it the streaming threads, before TearDown removes
      // the system they use.
      CoreRig rig;
      trace_.Drain();
      ASSERT_EQ(0, rig.core.InitPlayout());
      ASSERT_EQ(0, rig.core.InitRecording());
      EXPECT_EQ(c.drift, rig.core.SampleDriftPerBlock());
      if (c.playRate == 44100) {
        // The device runs at 44100 while the engine is told 44000, which gives whole blocks of 440
        // frames. The buffer is still sized in device time: 44100 * 0.03 = 1323 frames, at 4 bytes
        // per 16-bit stereo frame 5292 bytes.
        EXPECT_EQ(44000u, rig.core.PlayoutSampleRate());
        EXPECT_EQ(440u, rig.core.PlayoutBlockSize());
        EXPECT_EQ(44100u, rig.core.PlayoutDeviceSampleRate());
        // A 30 ms buffer.
        EXPECT_TRUE(TraceLines::Has(
            trace_.Drain(), "IAudioClient::GetBufferSize() => 1323 (<=> 5292 bytes)"));
      }
      ASSERT_EQ(0, rig.core.StartPlayout());
      ASSERT_EQ(0, rig.core.StartRecording());
      Step(60);
      ASSERT_TRUE(WaitFor([&] { return rig.transport.RecordedCount() >= 44; }));
      // Stops the capture thread before the lock is taken, so the list is final and the thread
      // can't be waiting for the mutex while StopRecording waits for the thread. The lock is
      // declared after the rig, so it is released before the rig's destructor runs.
      rig.core.StopRecording();
      std::lock_guard<std::mutex> lock(rig.transport.mutex);
      const auto& rec = rig.transport.recorded;
      int sum = 0;
      const int n = 44;
      for (int i = 0; i < n; ++i) {
        // Blocks carry whole numbers, and the fraction is carried over to later ones. At 48 / 44,
        // about 1.09, 44 blocks sum to 48: forty blocks of 1 and four of 2. At -48 / 44.1 the
        // exact sum is about -47.9, cut to -47: forty-one of -1 and three of -2.
        sum += rec[i].drift;
        if (c.drift > 0)
          EXPECT_TRUE(rec[i].drift == 1 || rec[i].drift == 2) << rec[i].drift;
        else if (c.drift < 0)
          EXPECT_TRUE(rec[i].drift == -1 || rec[i].drift == -2) << rec[i].drift;
        else
          EXPECT_EQ(0, rec[i].drift);
      }
      // The truncated running sum: one 2 in about eleven blocks.
      EXPECT_EQ(static_cast<int>(n * c.drift), sum);
      EXPECT_EQ(c.recRate == 44100 ? 44000u : c.recRate, rec[0].rate);
    }
    TearDown();
  }
}

TEST_F(CoreAudioTest, CapturePacketsOfOneAndAHalfBlocks) {
  Load(kTwoWay);
  system_->SetFault("mic", CoreAudioFault::kLongPackets);
  CoreRig rig;
  ASSERT_EQ(0, rig.core.InitRecording());
  ASSERT_EQ(0, rig.core.StartRecording());
  // Packets of 720 frames from a 480-frame period: one block, then the
  // kept half and a whole one, then nothing until 720 frames wait again.
  const size_t expected[] = {0, 1, 3, 3, 4};
  for (size_t want : expected) {
    Step(1);
    EXPECT_TRUE(WaitFor([&] { return rig.transport.RecordedCount() >= want; }));
    // WaitFor catches a count that is too low. The extra 20 ms gives a surplus block time to show
    // up before the exact comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(want, rig.transport.RecordedCount());
  }
  rig.core.StopRecording();
  std::lock_guard<std::mutex> lock(rig.transport.mutex);
  // The second block is joined from two packets and must still have the full 480 frames.
  EXPECT_EQ(480u, rig.transport.recorded[1].nSamples);
}

TEST_F(CoreAudioTest, SilentPacketsAreZeros) {
  Load(kTwoWay);
  // Core Audio expects a client to treat a packet with the silent flag as silence whatever its
  // data holds, so the engine must be given zeros here.
  system_->SetFault("mic", CoreAudioFault::kSilentPackets);
  CoreRig rig;
  ASSERT_EQ(0, rig.core.InitRecording());
  ASSERT_EQ(0, rig.core.StartRecording());
  trace_.Drain();
  Step(3);
  ASSERT_TRUE(WaitFor([&] { return rig.transport.RecordedCount() >= 3; }));
  rig.core.StopRecording();
  EXPECT_TRUE(TraceLines::Has(trace_.Drain(), "AUDCLNT_BUFFERFLAGS_SILENT"));
  std::lock_guard<std::mutex> lock(rig.transport.mutex);
  for (const auto& r : rig.transport.recorded) {
    EXPECT_TRUE(std::all_of(r.samples.begin(), r.samples.end(),
                            [](int16_t v) { return v == 0; }));
  }
}

TEST_F(CoreAudioTest, VolumesActOnTheAudio) {
  Load(kTwoWay);
  CoreRig rig;
  // A constant level makes the scaling easy to check at the end: with the speaker at 127, 1000 *
  // 127 / 255 is about 498.
  rig.transport.playValue = 1000;
  ASSERT_EQ(0, rig.core.InitPlayout());
  ASSERT_EQ(0, rig.core.InitRecording());
  ASSERT_EQ(0, rig.core.SetSpeakerVolume(127));
  ASSERT_EQ(0, rig.core.SetMicrophoneMute(true));
  ASSERT_EQ(0, rig.core.StartPlayout());
  ASSERT_EQ(0, rig.core.StartRecording());
  Step(8);
  // No playout count is available from the transport here, so this waits for capture and the loop
  // below deals with playout by looking at the sink.
  ASSERT_TRUE(WaitFor([&] { return rig.transport.RecordedCount() >= 5; }));
  // On a busy machine the render thread can come up after those steps have
  // played the pre-filled buffer; step on until its audio has come through.
  for (int i = 0; i < 200; ++i) {
    // The last sample decides: once it is not zero, the engine's audio has passed the silence. The
    // 200 steps are a bound, so a render path that stays silent fails the checks below instead of
    // looping for good.
    const std::vector<int16_t> sink = engine_->MemorySink("spk");
    if (!sink.empty() && sink.back() != 0)
      break;
    Step(1);
  }
  rig.core.StopRecording();
  rig.core.StopPlayout();
  const std::vector<int16_t> played = engine_->MemorySink("spk");
  ASSERT_FALSE(played.empty());
  // The pre-filled buffer plays as silence, then the engine's audio scaled
  // by the session volume.
  EXPECT_EQ(0, played.front());
  EXPECT_EQ(498, played.back());
  std::lock_guard<std::mutex> lock(rig.transport.mutex);
  for (const auto& r : rig.transport.recorded) {
    EXPECT_TRUE(std::all_of(r.samples.begin(), r.samples.end(),
                            [](int16_t v) { return v == 0; }));
  }
  uint16_t delay = 0;
  EXPECT_EQ(0, rig.core.PlayoutDelay(&delay));
  EXPECT_EQ(0, delay);  // reset by the stop
}

TEST_F(CoreAudioTest, DelaysWhileStreaming) {
  Load(kTwoWay);
  CoreRig rig;
  ASSERT_EQ(0, rig.core.InitPlayout());
  ASSERT_EQ(0, rig.core.InitRecording());
  trace_.Drain();
  ASSERT_EQ(0, rig.core.StartPlayout());
  // 20 ms buffer in 10 ms blocks, 10 ms latency and 10 ms period.
  EXPECT_TRUE(TraceLines::Has(trace_.Drain(), "[REND] initial delay        : 40"));
  ASSERT_EQ(0, rig.core.StartRecording());
  Step(10);
  ASSERT_TRUE(WaitFor([&] { return rig.transport.RecordedCount() >= 8; }));
  uint16_t playDelay = 0;
  uint16_t recDelay = 0;
  uint16_t load = 0;
  // What was written and not yet played: the 20 ms ring. The render thread
  // fills it again after each period the device took, on its own time (read
  // just before it had, the delay was 0 once): the delay is read once it
  // has, and the device takes nothing more until the next step.
  EXPECT_TRUE(WaitFor([&] { return rig.core.PlayoutDelay(&playDelay) == 0 && playDelay >= 10; }));
  EXPECT_EQ(0, rig.core.RecordingDelay(&recDelay));
  EXPECT_EQ(0, rig.core.CPULoad(&load));
  EXPECT_GE(playDelay, 10);
  EXPECT_LE(playDelay, 20);
  EXPECT_LE(recDelay, 100);
  EXPECT_LE(load, 100);
  std::lock_guard<std::mutex> lock(rig.transport.mutex);
  // The engine gets both delays together.
  EXPECT_LE(rig.transport.recorded.back().totalDelay, 120u);
  EXPECT_GE(rig.transport.recorded.back().totalDelay, 10u);
}

// The playout delay told with a recorded block is the wait of the newest
// played block as the block comes, not as the render thread last measured
// it: while the speaker's clock stands still (its thread hears nothing), 8 ms
// on the counter take 8 ms off what the echo canceller is told.
TEST_F(CoreAudioTest, ThePlayoutDelayToldIsTheOneAsTheRecordedBlockComes) {
  // The speaker stalls from 100 to 300 ms of device time. A step is 10 ms, so the 16 steps of this
  // test end at 160 ms, inside the stall, while the microphone goes on delivering blocks.
  Load(R"({"endpoints": [
    {"id": "spk", "flow": "render", "rate": 48000, "channels": 2,
     "sink": {"type": "memory"}, "stalls": [{"at_ms": 100, "for_ms": 200}]},
    {"id": "mic", "flow": "capture", "rate": 48000, "channels": 1,
     "source": {"type": "tone", "hz": 1000, "dbfs": -6}}]})");
  platform::SetFakeClockMs(1000);
  // Declared before the rig so that it is destroyed after it: the streaming threads have stopped
  // by the time the real clock comes back.
  struct Unfake {
    ~Unfake() { platform::ClearFakeClock(); }
  } unfake;
  CoreRig rig;
  ASSERT_EQ(0, rig.core.InitPlayout());
  ASSERT_EQ(0, rig.core.InitRecording());
  ASSERT_EQ(0, rig.core.StartPlayout());
  ASSERT_EQ(0, rig.core.StartRecording());
  Step(8);
  ASSERT_TRUE(WaitFor([&] { return rig.transport.RecordedCount() >= 6; }));
  const auto told = [&] {
    std::lock_guard<std::mutex> lock(rig.transport.mutex);
    return rig.transport.recorded.back().totalDelay;
  };
  // The speaker's last measurement was at 1000 ms, as its clock stops.
  Step(4);
  const size_t before = rig.transport.RecordedCount();
  const uint32_t still = told();
  // Also keeps the unsigned subtraction below from wrapping around.
  ASSERT_GE(still, 8u);
  platform::AdvanceFakeClockMs(8);
  Step(2);
  // Two steps bring two more blocks; waiting for both makes sure that told() reads a block
  // recorded after the clock moved.
  ASSERT_TRUE(WaitFor([&] { return rig.transport.RecordedCount() >= before + 2; }));
  EXPECT_EQ(told(), still - 8);
  // More than it had to play: nothing left to wait.
  platform::AdvanceFakeClockMs(100);
  Step(2);
  ASSERT_TRUE(WaitFor([&] { return rig.transport.RecordedCount() >= before + 4; }));
  uint16_t measured = 0;
  ASSERT_EQ(0, rig.core.PlayoutDelay(&measured));
  // The measured value has not changed since the stall began, so taking it from the first total
  // leaves the recording share alone.
  EXPECT_EQ(told(), still - measured);
}

TEST_F(CoreAudioTest, RenderWithoutEventsRaisesThePlayoutError) {
  Load(kTwoWay);
  system_->SetFault("spk", CoreAudioFault::kStopsSignalling);
  CoreRig rig;
  ASSERT_EQ(0, rig.core.InitPlayout());
  ASSERT_EQ(0, rig.core.StartPlayout());
  trace_.Drain();
  // The engine is not stepped here. The thread gives up after half a second without an event, so
  // 2000 ms leaves ample room.
  ASSERT_TRUE(WaitFor([&] { return rig.core.PlayoutError(); }, 2000));
  const std::vector<std::string> lines = trace_.Drain();
  EXPECT_TRUE(TraceLines::Has(lines, "render event timed out after 0.5 seconds"));
  EXPECT_TRUE(TraceLines::Has(
      lines, "kPlayoutError message posted: rendering thread has ended pre-maturely"));
  // The flags stay set until the stop.
  EXPECT_TRUE(rig.core.Playing());
  rig.core.ClearPlayoutError();
  EXPECT_FALSE(rig.core.PlayoutError());
  EXPECT_EQ(0, rig.core.StopPlayout());
}

// The engine's lines (where the streams started), written from the
// streaming threads.
std::mutex g_core_vaudio_mutex;
// Guarded by g_core_vaudio_mutex. Each pass of the test below empties it before installing the
// handler, and copies it out after the handler has been removed.
std::vector<std::string> g_core_vaudio_lines;

TEST_F(CoreAudioTest, AStalledEndpointEndsItsThreadsWhichStartAgain) {
  using Clock = std::chrono::steady_clock;
  // A short stall, and one that outlasts the first restarts.
  for (uint32_t stall_ms : {700u, 2000u}) {
    SCOPED_TRACE(stall_ms);
    const std::string stalls =
        R"("stalls": [{"at_ms": 300, "for_ms": )" + std::to_string(stall_ms) + "}]";
    Load(R"({"endpoints": [
      {"id": "spk", "flow": "render", "rate": 48000, "channels": 2,
       "sink": {"type": "memory"}, )" + stalls + R"(},
      {"id": "mic", "flow": "capture", "rate": 48000, "channels": 1,
       "source": {"type": "tone", "hz": 1000, "dbfs": -6}, )" + stalls + "}]}",
         VirtualAudioEngine::Clock::kRealTime);
    {
      std::lock_guard<std::mutex> lock(g_core_vaudio_mutex);
      g_core_vaudio_lines.clear();
    }
    platform::SetVirtualAudioLogHandler([](const std::string& line) {
      std::lock_guard<std::mutex> lock(g_core_vaudio_mutex);
      g_core_vaudio_lines.push_back(line);
    });
    CoreRig rig;
    ASSERT_EQ(0, rig.core.InitPlayout());
    ASSERT_EQ(0, rig.core.InitRecording());
    trace_.Drain();
    ASSERT_EQ(0, rig.core.StartPlayout());
    ASSERT_EQ(0, rig.core.StartRecording());
    // Each side's count of what it moved, noted every 5 ms: the blocks
    // recorded, the samples of the engine's audio played.
    struct Note {
      Clock::time_point at;
      size_t recorded, played;
    };
    std::vector<Note> notes;
    const Clock::time_point end =
        Clock::now() + std::chrono::milliseconds(300 + stall_ms + 1500);
    while (Clock::now() < end) {
      const std::vector<int16_t> sink = engine_->MemorySink("spk");
      notes.push_back({Clock::now(), rig.transport.RecordedCount(),
                       static_cast<size_t>(std::count(sink.begin(), sink.end(), 7))});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The threads ended and were restarted, yet both directions still count as running, while the
    // error flags stay set until someone clears them.
    EXPECT_TRUE(rig.core.Playing());
    EXPECT_TRUE(rig.core.Recording());
    // The engine hears of both, at the module's next Process.
    EXPECT_TRUE(rig.core.PlayoutError());
    EXPECT_TRUE(rig.core.RecordingError());
    rig.core.StopRecording();
    rig.core.StopPlayout();
    platform::SetVirtualAudioLogHandler(nullptr);
    std::vector<std::string> lines;
    {
      std::lock_guard<std::mutex> lock(g_core_vaudio_mutex);
      lines = g_core_vaudio_lines;
    }
    const std::vector<std::string> trace = trace_.Drain();
    for (const char* line :
         {"render event timed out after 0.5 seconds",
          "capture event timed out after 0.5 seconds",
          "kPlayoutError message posted: rendering thread has ended pre-maturely",
          "kRecordingError message posted: capturing thread has ended pre-maturely",
          "restarting the render stream after its thread ended (attempt 1 of 8)",
          "restarting the capture stream after its thread ended (attempt 1 of 8)",
          "the render stream runs again (attempt 1)",
          "the capture stream runs again (attempt 1)"}) {
      EXPECT_TRUE(TraceLines::Has(trace, line)) << line;
    }
    // The restarts must succeed within the 8 attempts, so the line that announces giving up may
    // not appear.
    EXPECT_FALSE(TraceLines::Has(trace, "is not restarted again"));
    // Sound comes back soon after the stall's end (300 ms and the stall
    // after each endpoint's first start), both ways.
    uint64_t started_ns[2] = {0, 0};
    for (const std::string& line : lines) {
      unsigned long long ns = 0;
      // The scan takes at most 7 letters, which leaves room for the terminating zero.
      char id[8] = "";
      if (sscanf(line.c_str(), "\"%7[a-z]\" starts at %llu", id, &ns) == 2 &&
          started_ns[std::string(id) == "mic"] == 0) {
        started_ns[std::string(id) == "mic"] = ns;
      }
    }
    ASSERT_NE(0u, started_ns[0]);
    ASSERT_NE(0u, started_ns[1]);
    Clock::time_point resumed[2];
    for (int side = 0; side < 2; ++side) {
      // The logged number is read as nanoseconds on the steady clock, so that it can be compared
      // with the times in the notes.
      resumed[side] = Clock::time_point(std::chrono::nanoseconds(started_ns[side]) +
                                        std::chrono::milliseconds(300 + stall_ms));
    }
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(side ? "capture" : "render");
      auto moved = [&](const Note& n) { return side ? n.recorded : n.played; };
      size_t at_end = 0;
      // If the stream never comes back this stays at the maximum, and the check below fails by a
      // huge margin.
      Clock::time_point back = Clock::time_point::max();
      for (const Note& n : notes) {
        // The notes are in time order, so at_end finishes as the count when the stall was over.
        // More than 10 beyond it marks the return of sound, which keeps a few late arrivals from
        // counting.
        if (n.at <= resumed[side])
          at_end = moved(n);
        else if (moved(n) > at_end + 10 && back == Clock::time_point::max())
          back = n.at;
      }
      // A stall that outlasts the first attempts waits for the next one.
      EXPECT_LE(back - resumed[side], std::chrono::milliseconds(stall_ms < 1000 ? 1000 : 1500));
    }
  }
}

// Keeps the reported errors for the test to count. The vector has no lock, which is enough while
// reports arrive on the thread that calls Process.
class ErrorObserver : public AudioDeviceObserver {
 public:
  void OnErrorIsReported(const AudioDeviceError error) override {
    errors.push_back(error);
  }
  void OnWarningIsReported(const AudioDeviceWarning) override {}
  std::vector<AudioDeviceError> errors;
};

bool CoreSupportedForTest(int32_t) {
  return AudioDeviceWindowsCore::CoreAudioIsSupported();
}
AudioDeviceBackend* CoreBackendForTest(int32_t id) {
  return new AudioDeviceWindowsCore(id);
}
// Stands in for the fallback backend and creates nothing, so a test that gets a module knows it
// did not come from there.
AudioDeviceBackend* NoWaveBackendForTest(int32_t) { return nullptr; }

TEST_F(CoreAudioTest, TheModuleReportsThePlayoutErrorAtItsNextProcess) {
  Load(kTwoWay);
  system_->SetFault("spk", CoreAudioFault::kStopsSignalling);
  const PlatformBackendCreators creators = {
      CoreSupportedForTest, CoreBackendForTest, NoWaveBackendForTest};
  // The module will use a pointer to this local table, so the pointer is cleared at the end, after
  // the module has been destroyed.
  SetPlatformBackendsForTesting(&creators);
  AudioDeviceModule* adm = AudioDeviceModuleImpl::Create(7, kWindowsCoreAudio);
  ASSERT_NE(nullptr, adm);
  ErrorObserver observer;
  adm->RegisterEventObserver(&observer);
  ASSERT_EQ(0, adm->Init());
  ASSERT_EQ(0, adm->SetPlayoutDevice(kDefaultCommunicationDevice));
  ASSERT_EQ(0, adm->InitPlayout());
  ASSERT_EQ(0, adm->StartPlayout());
  // Longer than the half-second event timeout, so the render thread has ended and raised its flag.
  // Nothing reaches the observer until Process looks at it.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  adm->Process();
  ASSERT_EQ(1u, observer.errors.size());
  EXPECT_EQ(kPlayoutError, observer.errors[0]);
  // The first Process consumed the flag, so one failure is reported once and the count stays at 1.
  adm->Process();
  EXPECT_EQ(1u, observer.errors.size());
  adm->StopPlayout();
  adm->Terminate();
  // The observer is a local object, so it is unregistered before the module goes.
  adm->RegisterEventObserver(nullptr);
  AudioDeviceModuleImpl::DestroyModule(adm);
  SetPlatformBackendsForTesting(nullptr);
}

TEST_F(CoreAudioTest, CaptureGetBufferFailureRaisesTheRecordingError) {
  Load(kTwoWay);
  system_->SetFault("mic", CoreAudioFault::kGetBufferFails);
  CoreRig rig;
  ASSERT_EQ(0, rig.core.InitRecording());
  ASSERT_EQ(0, rig.core.StartRecording());
  trace_.Drain();
  // The failure happens when the capture thread answers an event, so the engine has to tick before
  // there is anything to see.
  Step(2);
  ASSERT_TRUE(WaitFor([&] { return rig.core.RecordingError(); }));
  EXPECT_TRUE(TraceLines::Has(
      trace_.Drain(),
      "IAudioCaptureClient::GetBuffer returned AUDCLNT_E_BUFFER_ERROR, hr = "
      "0x88890018"));
  // Stopping succeeds although the capture thread ended by itself.
  EXPECT_EQ(0, rig.core.StopRecording());
}

// Blocks in NeedMorePlayData until released.
class BlockingPlayTransport : public RecordingTransport {
 public:
  int32_t NeedMorePlayData(const uint32_t nSamples, const uint8_t bytes,
                           const uint8_t channels, const uint32_t rate,
                           void* audioSamples, uint32_t& nSamplesOut) override {
    std::unique_lock<std::mutex> lock(m_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return released_; });
    // The base call runs without m_ held, so this lock is not kept while the base does its own
    // work.
    lock.unlock();
    return RecordingTransport::NeedMorePlayData(nSamples, bytes, channels, rate,
                                                audioSamples, nSamplesOut);
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> lock(m_);
    // Gives up after 5 seconds, so a render thread that does not arrive makes the test fail and
    // not hang.
    cv_.wait_for(lock, std::chrono::seconds(5), [this] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool released_ = false;
};

TEST_F(CoreAudioTest, StopPlayoutGivesUpOnAHungRenderThread) {
  Load(kTwoWay);
  // Built by hand because CoreRig has a fixed transport type. The inner scope destroys the backend
  // before the callback is unregistered and the transport goes away.
  BlockingPlayTransport transport;
  AudioDeviceBuffer buffer;
  buffer.RegisterAudioCallback(&transport);
  {
    AudioDeviceWindowsCore core(5);
    core.AttachAudioBuffer(&buffer);
    ASSERT_EQ(0, core.Init());
    ASSERT_EQ(0, core.SetPlayoutDevice(kDefaultCommunicationDevice));
    ASSERT_EQ(0, core.InitPlayout());
    ASSERT_EQ(0, core.StartPlayout());
    Step(1);
    transport.WaitEntered();
    trace_.Drain();
    const auto start = std::chrono::steady_clock::now();
    // StopPlayout waits about 2 seconds for the thread, then returns -1. The state is cleared all
    // the same, so callers see playout as stopped even though the thread still hangs.
    EXPECT_EQ(-1, core.StopPlayout());
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(2000));
    EXPECT_TRUE(TraceLines::Has(trace_.Drain(),
                                "failed to close down morva_core_audio_render_thread"));
    EXPECT_FALSE(core.Playing());
    EXPECT_FALSE(core.PlayoutIsInitialized());
    // The thread comes back to stream objects that are still there; the next
    // initialisation joins it first.
    transport.Release();
    // A full start and stop after the hang shows that the old thread was collected and left
    // nothing that blocks a new stream.
    ASSERT_EQ(0, core.InitPlayout());
    ASSERT_EQ(0, core.StartPlayout());
    EXPECT_EQ(0, core.StopPlayout());
  }
  buffer.RegisterAudioCallback(nullptr);
}

TEST_F(CoreAudioTest, GainControlThreads) {
  Load(kTwoWay);
  CoreRig rig;
  // The transport answers each recorded block with this level, on the 0 to 255 scale; 200 is a
  // scalar of about 0.784.
  rig.transport.answerMicLevel = 200;
  ASSERT_EQ(0, rig.core.SetAGC(true));
  ASSERT_EQ(0, rig.core.InitRecording());
  ASSERT_EQ(0, rig.core.SetMicrophoneVolume(100));
  ASSERT_EQ(0, rig.core.StartRecording());
  // The setter applies the engine's level to the endpoint...
  ASSERT_TRUE(WaitFor([&] {
    // The predicate advances the engine itself, because the level is answered in reply to recorded
    // blocks and none come without ticks.
    Step(1);
    return std::fabs(system_->EndpointVolume("mic") - 200 / 255.0f) < 1e-6f;
  }));
  // ...and the getter reports it back about once a second.
  EXPECT_TRUE(WaitFor(
      [&] {
        Step(1);
        std::lock_guard<std::mutex> lock(rig.transport.mutex);
        return !rig.transport.recorded.empty() &&
               rig.transport.recorded.back().micLevel == 200;
      },
      2500));
  rig.core.StopRecording();
  // AGC off: nothing is set.
  rig.transport.answerMicLevel = 50;
  ASSERT_EQ(0, rig.core.SetAGC(false));
  ASSERT_EQ(0, rig.core.InitRecording());
  ASSERT_EQ(0, rig.core.StartRecording());
  Step(10);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FLOAT_EQ(200 / 255.0f, system_->EndpointVolume("mic"));
}

// --- Built-in echo cancellation capture ------------------------------------

const char kAecRig[] = R"({"endpoints": [
  {"id": "spk0", "flow": "render", "rate": 16000, "channels": 1},
  {"id": "spk1", "flow": "render", "rate": 16000, "channels": 1},
  {"id": "mic0", "flow": "capture", "rate": 16000, "channels": 1},
  {"id": "mic1", "flow": "capture", "rate": 16000, "channels": 2,
   "source": {"type": "tone", "hz": 500, "dbfs": -6}}],
  "defaults": {"render": {"communications": "spk0"},
               "capture": {"communications": "mic1"}}})";

// Reads one property of the most recently created capture object and reports its variant type
// through vt. Both references taken here are released again. Without an object it returns 0 and
// leaves vt as it was, so callers set vt beforehand.
int32_t DmoProperty(uint32_t pid, uint16_t* vt) {
  platform::IMediaObject* dmo = platform::LastVoiceCaptureDmoForTesting();
  EXPECT_NE(nullptr, dmo);
  if (dmo == nullptr)
    return 0;
  platform::IPropertyStore* ps = nullptr;
  EXPECT_EQ(platform::S_OK, dmo->QueryInterface(platform::IID_IPropertyStore,
                                                reinterpret_cast<void**>(&ps)));
  platform::PROPVARIANT v;
  ps->GetValue({platform::MFPKEY_WMAAECMA_SET, pid}, &v);
  ps->Release();
  dmo->Release();
  *vt = v.vt;
  // A boolean property holds -1 for true, the usual variant convention, and not 1.
  return v.vt == platform::VT_BOOL ? v.boolVal : v.lVal;
}

TEST_F(CoreAudioTest, BuiltInAecSwitch) {
  Load(kAecRig);
  {
    CoreRig rig;
    EXPECT_FALSE(rig.core.BuiltInAECIsEnabled());
    ASSERT_EQ(0, rig.core.InitRecording());
    trace_.Drain();
    // The choice between the two capture paths is made in InitRecording, so the switch must be set
    // before it.
    EXPECT_EQ(-1, rig.core.EnableBuiltInAEC(true));
    EXPECT_TRUE(TraceLines::Has(
        trace_.Drain(),
        "Attempt to set Windows AEC with recording already initialized"));
    EXPECT_FALSE(rig.core.BuiltInAECIsEnabled());
  }
  // Without the capture object: refused, and recording opens its own stream.
  platform::InstallVoiceCaptureDmo(nullptr);
  CoreRig rig;
  trace_.Drain();
  EXPECT_EQ(-1, rig.core.EnableBuiltInAEC(true));
  EXPECT_TRUE(TraceLines::Has(
      trace_.Drain(),
      "Built-in AEC DMO was not initialized properly at create time"));
  ASSERT_EQ(0, rig.core.InitRecording());
  // Two channels are those of the stereo endpoint's own stream; the echo-cancelling path would
  // give one.
  EXPECT_EQ(2, rig.core.RecordingChannels());
}

TEST_F(CoreAudioTest, BuiltInAecPropertiesAndCapture) {
  Load(kAecRig);
  CoreRig rig;
  // The render side is chosen by index, the capture side by role. The capture role resolves to
  // mic1, which stands at index 1 of the active capture endpoints, as the trace line shows.
  ASSERT_EQ(0, rig.core.SetPlayoutDevice(uint16_t{0}));
  ASSERT_EQ(0, rig.core.EnableBuiltInAEC(true));
  trace_.Drain();
  ASSERT_EQ(0, rig.core.InitRecording());
  EXPECT_TRUE(TraceLines::Has(trace_.Drain(),
                              "Capture device index: 1, render device index: 0"));
  EXPECT_EQ(16000, rig.buffer.RecordingSampleRate());
  EXPECT_EQ(1, rig.buffer.RecordingChannels());

  // A later playout initialisation writes the current render index.
  ASSERT_EQ(0, rig.core.SetPlayoutDevice(uint16_t{1}));
  ASSERT_EQ(0, rig.core.InitPlayout());
  struct Prop {
    uint32_t pid;
    uint16_t vt;
    int32_t value;
  };
  // The last entry packs both device indices into one number, (1 << 16) | 1 = 65537. The render
  // index was 0 when recording was initialised, so this value proves that the later InitPlayout
  // wrote the new one.
  const Prop props[] = {{2, platform::VT_I4, 0},
                        {3, platform::VT_BOOL, -1},
                        {5, platform::VT_BOOL, -1},
                        {21, platform::VT_BOOL, 0},
                        {8, platform::VT_I4, 0},
                        {4, platform::VT_I4, (1 << 16) | 1}};
  for (const Prop& p : props) {
    uint16_t vt = 0;
    EXPECT_EQ(p.value, DmoProperty(p.pid, &vt)) << p.pid;
    EXPECT_EQ(p.vt, vt) << p.pid;
  }

  trace_.Drain();
  // The canceller needs the playout signal, so recording refuses to start before playout. The
  // attempt leaves recording initialised, and StartRecording works once playout runs.
  EXPECT_EQ(-1, rig.core.StartRecording());
  EXPECT_TRUE(TraceLines::Has(
      trace_.Drain(),
      "Playout must be started before recording when using the built-in AEC"));
  ASSERT_EQ(0, rig.core.StartPlayout());
  ASSERT_EQ(0, rig.core.StartRecording());
  Step(6);
  ASSERT_TRUE(WaitFor([&] { return rig.transport.RecordedCount() >= 6; }));
  trace_.Drain();
  // The wrong stop order is traced but still carried out.
  EXPECT_EQ(0, rig.core.StopPlayout());
  EXPECT_TRUE(TraceLines::Has(
      trace_.Drain(),
      "Recording should be stopped before playout when using the built-in AEC"));
  EXPECT_EQ(0, rig.core.StopRecording());
  std::lock_guard<std::mutex> lock(rig.transport.mutex);
  bool sound = false;
  for (const auto& r : rig.transport.recorded) {
    // Blocks are 10 ms of 16 kHz mono, 160 frames, although the endpoint has two channels. Delay
    // and drift are 0 because the cancelling is done before the block reaches the engine.
    EXPECT_EQ(160u, r.nSamples);
    EXPECT_EQ(1u, r.channels);
    EXPECT_EQ(16000u, r.rate);
    EXPECT_EQ(0u, r.totalDelay);
    EXPECT_EQ(0, r.drift);
    sound = sound || std::any_of(r.samples.begin(), r.samples.end(),
                                 [](int16_t v) { return v != 0; });
  }
  EXPECT_TRUE(sound);
}

TEST_F(CoreAudioTest, BuiltInAecRefusals) {
  // The default capture endpoint is not in the collection read earlier.
  Load(R"({"endpoints": [
    {"id": "spk", "flow": "render", "rate": 16000, "channels": 1},
    {"id": "mic0", "flow": "capture", "rate": 16000, "channels": 1},
    {"id": "mic1", "flow": "capture", "rate": 16000, "channels": 1,
     "state": ["unplugged"]},
    {"id": "wide", "flow": "capture", "rate": 48000, "channels": 1}]})");
  {
    CoreRig rig;
    ASSERT_EQ(0, rig.core.EnableBuiltInAEC(true));
    // The collection was read while mic1 was unplugged. Making it active and the default
    // afterwards gives a default device whose id has no index in that collection, so InitRecording
    // can't fill in the capture index.
    system_->SetState("mic1", platform::DEVICE_STATE_ACTIVE);
    ASSERT_TRUE(system_->SetDefault(platform::eCapture,
                                    platform::eCommunications, "mic1"));
    trace_.Drain();
    EXPECT_EQ(-1, rig.core.InitRecording());
    EXPECT_TRUE(TraceLines::Has(
        trace_.Drain(), "Unable to find collection index for default device"));
    EXPECT_FALSE(rig.core.RecordingIsInitialized());
  }
  // A capture endpoint that cannot run at 16 kHz.
  CoreRig rig;
  // mic1 was made active above and stays so, which puts the endpoint named wide at index 2. It
  // runs at 48 kHz, and 0x88890008, unsupported format, comes back when 16 kHz is asked for.
  ASSERT_EQ(0, rig.core.SetRecordingDevice(uint16_t{2}));
  ASSERT_EQ(0, rig.core.EnableBuiltInAEC(true));
  trace_.Drain();
  EXPECT_EQ(-1, rig.core.InitRecording());
  EXPECT_TRUE(TraceLines::Has(trace_.Drain(),
                              "Core Audio method failed (hr=0x88890008)"));
}

TEST(DmoOutputBufferTest, LengthsAndPointers) {
  // A new buffer has a reference count of 0, so the first AddRef gives 1. It lives on the heap
  // because its lifetime follows that count, and the test has no delete of its own.
  DmoOutputBuffer* buffer = new DmoOutputBuffer(320);
  EXPECT_EQ(1u, buffer->AddRef());
  // The length may equal the capacity but not exceed it: 320 is accepted and 321 is not.
  EXPECT_EQ(platform::E_INVALIDARG, buffer->SetLength(321));
  EXPECT_EQ(platform::S_OK, buffer->SetLength(320));
  uint8_t* data = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(platform::E_POINTER, buffer->GetBufferAndLength(&data, nullptr));
  EXPECT_EQ(platform::E_POINTER, buffer->GetBufferAndLength(nullptr, &length));
  EXPECT_EQ(platform::S_OK, buffer->GetBufferAndLength(&data, &length));
  EXPECT_NE(nullptr, data);
  EXPECT_EQ(320u, length);
  EXPECT_EQ(platform::E_POINTER, buffer->GetMaxLength(nullptr));
  EXPECT_EQ(platform::S_OK, buffer->GetMaxLength(&length));
  EXPECT_EQ(320u, length);
  void* other = nullptr;
  EXPECT_EQ(platform::E_NOINTERFACE,
            buffer->QueryInterface(platform::IID_IMediaObject, &other));
  // A refused query must also clear the output, so a caller that ignores the result holds null and
  // not a stale pointer.
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ(platform::E_POINTER,
            buffer->QueryInterface(platform::IID_IMediaBuffer, nullptr));
  ASSERT_EQ(platform::S_OK,
            buffer->QueryInterface(platform::IID_IMediaBuffer, &other));
  EXPECT_EQ(buffer, other);
  // The successful QueryInterface added a second reference, so two releases are needed: the count
  // goes from 2 to 1 and then to 0, after which the pointer must not be used.
  EXPECT_EQ(1u, buffer->Release());
  EXPECT_EQ(0u, buffer->Release());
}

}  // namespace
}  // namespace morva
