/*
 * Checks the module against a counting fake backend, and in one test against the built-in
 * creators. The fixture installs a table of fake creators, which log the order they are called in
 * and keep a pointer to the backend they made last. Tests then call the module and look at that
 * backend's call count, flags and attached buffer to see what got through. The choice, call count
 * and fake clock are shared or global state, so the fixture resets them around each test. A module
 * comes from creation with no reference, so every test takes one before its final release destroys
 * module and backend.
 */
#include "morva/audio_device/audiodevicemoduleimpl.h"

#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_device/audiodevicetestsupport.h"
#include "morva/audio_device/platformbackends.h"
#include "morva/system/trace.h"
#include "platform/clock.h"
#include "platform/osversion.h"

namespace morva {
namespace {

using adm_test::TraceLines;

// A backend that counts every call and answers |result| (bool calls answer
// true). Flags and the playout/recording state are kept for the tests.
class FakeBackend : public AudioDeviceBackend {
 public:
  // Counts the fakes now alive, so a test can tell that releasing the module also deleted its
  // backend.
  static int live;
  FakeBackend() { ++live; }
  ~FakeBackend() override {
    --live;
    // Leaves a mark in the trace whose position can be compared with the buffer's own destruction
    // line.
    Trace::Add(kTraceMemory, kTraceAudioDevice, -1, "fake backend destroyed");
  }

// Params carries its own parentheses, so the commas inside it do not split the macro argument.
// Const is left empty for non-const methods. The cast lets one result serve both the int16_t
// counts and the int32_t calls. Output pointers are not written.
#define FAKE_CALL(Ret, Name, Params, Const) \
  Ret Name Params Const override {          \
    ++calls;                                \
    return static_cast<Ret>(result);        \
  }
// Answers true so that a false from the module shows that it refused the call itself and did not
// pass on the backend's answer.
#define FAKE_BOOL(Name)                \
  bool Name() const override {         \
    ++calls;                           \
    return true;                       \
  }
  // Leaves the call count alone, like the flag methods and AttachAudioBuffer below, so the count
  // covers just the calls made through the two macros and the two initialised queries.
  int32_t GetAudioLayer(AudioLayer* layer) const override {
    *layer = kWindowsCoreAudio;
    return 0;
  }
  FAKE_CALL(int32_t, Init, (), )
  FAKE_CALL(int32_t, Terminate, (), )
  FAKE_BOOL(Initialized)
  FAKE_CALL(int16_t, PlayoutDeviceCount, (), )
  FAKE_CALL(int16_t, RecordingDeviceCount, (), )
  FAKE_CALL(int32_t, PlayoutDeviceName, (uint16_t, char*, char*), )
  FAKE_CALL(int32_t, RecordingDeviceName, (uint16_t, char*, char*), )
  FAKE_CALL(int32_t, SetPlayoutDevice, (DefaultDeviceRole), )
  FAKE_CALL(int32_t, SetPlayoutDevice, (uint16_t), )
  FAKE_CALL(int32_t, SetRecordingDevice, (DefaultDeviceRole), )
  FAKE_CALL(int32_t, SetRecordingDevice, (uint16_t), )
  FAKE_CALL(int32_t, PlayoutIsAvailable, (bool*), )
  FAKE_CALL(int32_t, InitPlayout, (), )
  bool PlayoutIsInitialized() const override {
    ++calls;
    return playInitialized;
  }
  FAKE_CALL(int32_t, RecordingIsAvailable, (bool*), )
  FAKE_CALL(int32_t, InitRecording, (), )
  bool RecordingIsInitialized() const override {
    ++calls;
    return recInitialized;
  }
  FAKE_CALL(int32_t, StartPlayout, (), )
  FAKE_CALL(int32_t, StopPlayout, (), )
  FAKE_BOOL(Playing)
  FAKE_CALL(int32_t, StartRecording, (), )
  FAKE_CALL(int32_t, StopRecording, (), )
  FAKE_BOOL(Recording)
  FAKE_CALL(int32_t, SetAGC, (bool), )
  FAKE_BOOL(AGC)
  FAKE_CALL(int32_t, SetWaveOutVolume, (uint16_t, uint16_t), )
  FAKE_CALL(int32_t, WaveOutVolume, (uint16_t*, uint16_t*), const)
  FAKE_CALL(int32_t, SpeakerIsAvailable, (bool*), )
  FAKE_CALL(int32_t, InitSpeaker, (), )
  FAKE_BOOL(SpeakerIsInitialized)
  FAKE_CALL(int32_t, MicrophoneIsAvailable, (bool*), )
  FAKE_CALL(int32_t, InitMicrophone, (), )
  FAKE_BOOL(MicrophoneIsInitialized)
  FAKE_CALL(int32_t, SpeakerVolumeIsAvailable, (bool*), )
  FAKE_CALL(int32_t, SetSpeakerVolume, (uint32_t), )
  FAKE_CALL(int32_t, SpeakerVolume, (uint32_t*), const)
  FAKE_CALL(int32_t, MaxSpeakerVolume, (uint32_t*), const)
  FAKE_CALL(int32_t, MinSpeakerVolume, (uint32_t*), const)
  FAKE_CALL(int32_t, SpeakerVolumeStepSize, (uint16_t*), const)
  FAKE_CALL(int32_t, MicrophoneVolumeIsAvailable, (bool*), )
  FAKE_CALL(int32_t, SetMicrophoneVolume, (uint32_t), )
  FAKE_CALL(int32_t, MicrophoneVolume, (uint32_t*), const)
  FAKE_CALL(int32_t, MaxMicrophoneVolume, (uint32_t*), const)
  FAKE_CALL(int32_t, MinMicrophoneVolume, (uint32_t*), const)
  FAKE_CALL(int32_t, MicrophoneVolumeStepSize, (uint16_t*), const)
  FAKE_CALL(int32_t, SpeakerMuteIsAvailable, (bool*), )
  FAKE_CALL(int32_t, SetSpeakerMute, (bool), )
  FAKE_CALL(int32_t, SpeakerMute, (bool*), const)
  FAKE_CALL(int32_t, MicrophoneMuteIsAvailable, (bool*), )
  FAKE_CALL(int32_t, SetMicrophoneMute, (bool), )
  FAKE_CALL(int32_t, MicrophoneMute, (bool*), const)
  FAKE_CALL(int32_t, MicrophoneBoostIsAvailable, (bool*), )
  FAKE_CALL(int32_t, SetMicrophoneBoost, (bool), )
  FAKE_CALL(int32_t, MicrophoneBoost, (bool*), const)
  FAKE_CALL(int32_t, StereoPlayoutIsAvailable, (bool*), )
  FAKE_CALL(int32_t, SetStereoPlayout, (bool), )
  FAKE_CALL(int32_t, StereoPlayout, (bool*), const)
  FAKE_CALL(int32_t, StereoRecordingIsAvailable, (bool*), )
  FAKE_CALL(int32_t, SetStereoRecording, (bool), )
  FAKE_CALL(int32_t, StereoRecording, (bool*), const)
  FAKE_CALL(int32_t, SetPlayoutBuffer, (const PlayoutBufferType, uint16_t), )
  FAKE_CALL(int32_t, PlayoutBuffer, (PlayoutBufferType*, uint16_t*), const)
  FAKE_CALL(int32_t, PlayoutDelay, (uint16_t*), const)
  FAKE_CALL(int32_t, RecordingDelay, (uint16_t*), const)
  FAKE_CALL(int32_t, CPULoad, (uint16_t*), const)
  FAKE_CALL(int32_t, SetRecordingSampleRate, (const uint32_t), )
  FAKE_CALL(int32_t, SetPlayoutSampleRate, (const uint32_t), )
  FAKE_CALL(int32_t, SetLoudspeakerStatus, (bool), )
  FAKE_CALL(int32_t, GetLoudspeakerStatus, (bool*), const)
  FAKE_CALL(int32_t, ResetAudioDevice, (), )
  FAKE_CALL(int32_t, EnableBuiltInAEC, (bool), )
  FAKE_BOOL(BuiltInAECIsEnabled)
#undef FAKE_CALL
#undef FAKE_BOOL

  bool PlayoutWarning() const override { return flags[0]; }
  bool PlayoutError() const override { return flags[1]; }
  bool RecordingWarning() const override { return flags[2]; }
  bool RecordingError() const override { return flags[3]; }
  void ClearPlayoutWarning() override { flags[0] = false; }
  void ClearPlayoutError() override { flags[1] = false; }
  void ClearRecordingWarning() override { flags[2] = false; }
  void ClearRecordingError() override { flags[3] = false; }

  void AttachAudioBuffer(AudioDeviceBuffer* buffer) override {
    attached = buffer;
  }

  // Mutable because const queries are counted as well.
  mutable int calls = 0;
  // Set to -1 by a test to make the backend fail calls that the module has let through.
  int32_t result = 0;
  bool playInitialized = false;
  bool recInitialized = false;
  // In order: playout warning, playout error, recording warning, recording error. Process is
  // expected to report them in the same order.
  bool flags[4] = {};
  // Points at the buffer inside the module, so it is valid only while the module lives.
  AudioDeviceBuffer* attached = nullptr;
};
int FakeBackend::live = 0;

// Which creators the choice called, and the backend made last.
struct Choice {
  static bool supported;
  static bool waveMakes;
  static std::vector<std::string> called;
  // Not an owner: the module deletes the backend, and the pointer dangles after the last release.
  static FakeBackend* last;
  static bool Supported(int32_t) {
    called.push_back("support");
    return supported;
  }
  static AudioDeviceBackend* Core(int32_t) {
    called.push_back("core");
    // The assignment yields the new pointer, so the backend is remembered and returned in one
    // step.
    return last = new FakeBackend;
  }
  static AudioDeviceBackend* Wave(int32_t) {
    called.push_back("wave");
    // With waveMakes false this returns null, standing for a Wave backend that cannot be made, and
    // last keeps its earlier value.
    return waveMakes ? (last = new FakeBackend) : nullptr;
  }
};
bool Choice::supported = true;
bool Choice::waveMakes = true;
std::vector<std::string> Choice::called;
FakeBackend* Choice::last = nullptr;

// Swaps in the fake creators before each test and restores the built-in ones afterwards, so the
// tests do not depend on real audio devices or on each other.
class AudioDeviceModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    // Static, so the table outlives SetUp while the address passed to the hook is in use.
    static const PlatformBackendCreators kFakes = {Choice::Supported,
                                                   Choice::Core, Choice::Wave};
    SetPlatformBackendsForTesting(&kFakes);
    Choice::supported = true;
    Choice::waveMakes = true;
    // The Choice members are static and would otherwise carry the calls of an earlier test into
    // this one.
    Choice::called.clear();
    Choice::last = nullptr;
  }
  void TearDown() override {
    // Null brings back the built-in creators.
    SetPlatformBackendsForTesting(nullptr);
    // A clock left faked would change the time seen by later tests.
    platform::ClearFakeClock();
  }

  // A module on a fake Core Audio backend, one reference taken.
  AudioDeviceModuleImpl* MakeModule() {
    AudioDeviceModule* module = AudioDeviceModuleImpl::Create(7, kWindowsCoreAudio);
    EXPECT_NE(nullptr, module);
    module->AddRef();
    return static_cast<AudioDeviceModuleImpl*>(module);
  }
};

// Walks the requested layers and checks which creators run, in what order, and which layer is
// stored. Core Audio without support falls back to Wave: the row with kWindowsCoreAudio and
// supported false logs support, then wave, and stores kWindowsWaveAudio. A default request that
// gets Core Audio keeps kPlatformDefaultAudio. The dummy layer succeeds without calling any of the
// creators.
TEST_F(AudioDeviceModuleTest, ChoiceOfTheBackend) {
  struct Case {
    // Held as an integer so that rows can also carry plain numbers such as 4 and 99, and 0 where
    // no module is made.
    int32_t layer;
    bool supported;
    bool waveMakes;
    bool created;
    std::vector<std::string> called;
    int32_t storedLayer;
  } cases[] = {
      {kPlatformDefaultAudio, true, true, true, {"support", "core"},
       kPlatformDefaultAudio},
      {kPlatformDefaultAudio, false, true, true, {"support", "wave"},
       kWindowsWaveAudio},
      {kPlatformDefaultAudio, false, false, false, {"support", "wave"}, 0},
      {kWindowsWaveAudio, true, true, true, {"wave"}, kWindowsWaveAudio},
      {kWindowsCoreAudio, true, true, true, {"support", "core"},
       kWindowsCoreAudio},
      {kWindowsCoreAudio, false, true, true, {"support", "wave"},
       kWindowsWaveAudio},
      {kLinuxAlsaAudio, true, true, false, {}, 0},
      {4, true, true, false, {}, 0},
      {kDummyAudio, true, true, true, {}, kDummyAudio},
      {99, true, true, false, {}, 0},
  };
  TraceLines trace;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    Choice::supported = c.supported;
    Choice::waveMakes = c.waveMakes;
    Choice::called.clear();
    // Throws away lines from the previous row, so the failure message found below belongs to this
    // creation.
    trace.Drain();
    AudioDeviceModule* module =
        AudioDeviceModuleImpl::Create(1, static_cast<AudioLayer>(c.layer));
    EXPECT_EQ(c.called, Choice::called);
    EXPECT_EQ(c.created, module != nullptr);
    const bool critical = TraceLines::Has(
        trace.Drain(),
        "unable to create the platform specific audio device implementation");
    // The message must appear exactly when creation fails.
    EXPECT_EQ(!c.created, critical);
    // A failed row has nothing to release, and its storedLayer is not looked at.
    if (module == nullptr)
      continue;
    EXPECT_EQ(c.storedLayer,
              static_cast<AudioDeviceModuleImpl*>(module)->PlatformAudioLayer());
    // Creation took no reference, so this pair raises the count to 1 and drops it to 0, which
    // destroys the module.
    module->AddRef();
    module->Release();
  }
  // Every backend made in the loop must have gone with its module.
  EXPECT_EQ(0, FakeBackend::live);
}

// Runs the same choice through the built-in creators, with a faked system version deciding whether
// Core Audio is supported. The stored layer and the backend's own layer are checked separately,
// since a default request on a supported system stores kPlatformDefaultAudio while the backend
// reports kWindowsCoreAudio.
TEST_F(AudioDeviceModuleTest, BuiltInCreatorsPickCoreAudioElseWave) {
  // Undoes the table that SetUp installed, for this test alone.
  SetPlatformBackendsForTesting(nullptr);
  // A workstation 6.0 without a service pack fails the Core Audio support
  // test; the default virtual endpoints pass it otherwise.
  platform::OsVersionRecord too_old;
  too_old.ntFamily = true;
  too_old.major = 6;
  too_old.productType = platform::kProductWorkstation;
  const struct {
    AudioLayer layer;
    bool coreUnsupported;
    AudioLayer storedLayer;
    AudioLayer backendLayer;
  } cases[] = {
      {kWindowsWaveAudio, false, kWindowsWaveAudio, kWindowsWaveAudio},
      {kPlatformDefaultAudio, false, kPlatformDefaultAudio, kWindowsCoreAudio},
      {kWindowsCoreAudio, false, kWindowsCoreAudio, kWindowsCoreAudio},
      {kPlatformDefaultAudio, true, kWindowsWaveAudio, kWindowsWaveAudio},
      {kWindowsCoreAudio, true, kWindowsWaveAudio, kWindowsWaveAudio},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layer << (c.coreUnsupported ? " old" : ""));
    platform::SetOsVersionRecordForTesting(c.coreUnsupported ? &too_old
                                                             : nullptr);
    AudioDeviceModule* module = AudioDeviceModuleImpl::Create(1, c.layer);
    // Reset straight after creation and ahead of the ASSERT, which returns from the test on
    // failure and would leave the old version in force for later tests.
    platform::SetOsVersionRecordForTesting(nullptr);
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(c.storedLayer,
              static_cast<AudioDeviceModuleImpl*>(module)->PlatformAudioLayer());
    // Starts as a layer that no row expects, so a query that leaves it untouched fails the
    // comparison.
    AudioLayer backend = kDummyAudio;
    EXPECT_EQ(0, module->GetAudioLayer(&backend));
    EXPECT_EQ(c.backendLayer, backend);
    module->AddRef();
    module->Release();
  }
}

// Calls the forwarding API twice, before and after Init. The first pass must be refused with the
// backend's count still at 0, and the second must get through. A new forwarding method belongs in
// one of the two lists.
TEST_F(AudioDeviceModuleTest, ForwardedCallsBeforeInitDoNotReachTheBackend) {
  AudioDeviceModuleImpl* m = MakeModule();
  FakeBackend* b = Choice::last;
  // These are just targets for output pointers; their values are not checked, so they need no
  // initial value.
  bool flag;
  uint16_t u16;
  uint32_t u32;
  char name[kAdmMaxDeviceNameSize];
  PlayoutBufferType type;
  RecordingChannelChoice channel;
  // Each lambda widens its result to int32_t, so the int16_t device counts can share the list and
  // the -1 check.
  const std::vector<std::function<int32_t()>> calls = {
      [&] { return m->PlayoutDeviceCount(); },
      [&] { return m->RecordingDeviceCount(); },
      [&] { return m->PlayoutDeviceName(0, name, name); },
      [&] { return m->RecordingDeviceName(0, name, name); },
      [&] { return m->SetPlayoutDevice(kDefaultDevice); },
      [&] { return m->SetPlayoutDevice(uint16_t{0}); },
      [&] { return m->SetRecordingDevice(kDefaultDevice); },
      [&] { return m->SetRecordingDevice(uint16_t{0}); },
      [&] { return m->PlayoutIsAvailable(&flag); },
      [&] { return m->InitPlayout(); },
      [&] { return m->RecordingIsAvailable(&flag); },
      [&] { return m->InitRecording(); },
      [&] { return m->StartPlayout(); },
      [&] { return m->StopPlayout(); },
      [&] { return m->StartRecording(); },
      [&] { return m->StopRecording(); },
      [&] { return m->SetAGC(true); },
      [&] { return m->SetWaveOutVolume(1, 1); },
      [&] { return m->WaveOutVolume(&u16, &u16); },
      [&] { return m->SpeakerIsAvailable(&flag); },
      [&] { return m->InitSpeaker(); },
      [&] { return m->MicrophoneIsAvailable(&flag); },
      [&] { return m->InitMicrophone(); },
      [&] { return m->SpeakerVolumeIsAvailable(&flag); },
      [&] { return m->SetSpeakerVolume(1); },
      [&] { return m->SpeakerVolume(&u32); },
      [&] { return m->MaxSpeakerVolume(&u32); },
      [&] { return m->MinSpeakerVolume(&u32); },
      [&] { return m->SpeakerVolumeStepSize(&u16); },
      [&] { return m->MicrophoneVolumeIsAvailable(&flag); },
      [&] { return m->SetMicrophoneVolume(1); },
      [&] { return m->MicrophoneVolume(&u32); },
      [&] { return m->MaxMicrophoneVolume(&u32); },
      [&] { return m->MinMicrophoneVolume(&u32); },
      [&] { return m->MicrophoneVolumeStepSize(&u16); },
      [&] { return m->SpeakerMuteIsAvailable(&flag); },
      [&] { return m->SetSpeakerMute(true); },
      [&] { return m->SpeakerMute(&flag); },
      [&] { return m->MicrophoneMuteIsAvailable(&flag); },
      [&] { return m->SetMicrophoneMute(true); },
      [&] { return m->MicrophoneMute(&flag); },
      [&] { return m->MicrophoneBoostIsAvailable(&flag); },
      [&] { return m->SetMicrophoneBoost(true); },
      [&] { return m->MicrophoneBoost(&flag); },
      [&] { return m->StereoPlayoutIsAvailable(&flag); },
      [&] { return m->SetStereoPlayout(true); },
      [&] { return m->StereoPlayout(&flag); },
      [&] { return m->StereoRecordingIsAvailable(&flag); },
      [&] { return m->SetStereoRecording(true); },
      [&] { return m->StereoRecording(&flag); },
      [&] { return m->SetRecordingChannel(kLeftChannelOnly); },
      [&] { return m->RecordingChannel(&channel); },
      [&] { return m->SetPlayoutBuffer(kAdaptivePlayoutBuffer, 0); },
      [&] { return m->PlayoutBuffer(&type, &u16); },
      [&] { return m->PlayoutDelay(&u16); },
      [&] { return m->RecordingDelay(&u16); },
      [&] { return m->CPULoad(&u16); },
      [&] { return m->StartOutputFileRecording("/dev/null"); },
      [&] { return m->StopOutputFileRecording(); },
      [&] { return m->StartInputFileRecording("/dev/null"); },
      [&] { return m->StopInputFileRecording(); },
      [&] { return m->SetRecordingSampleRate(16000); },
      [&] { return m->RecordingSampleRate(&u32); },
      [&] { return m->SetPlayoutSampleRate(16000); },
      [&] { return m->PlayoutSampleRate(&u32); },
      [&] { return m->ResetAudioDevice(); },
      [&] { return m->SetLoudspeakerStatus(true); },
      [&] { return m->GetLoudspeakerStatus(&flag); },
      [&] { return m->EnableBuiltInAEC(true); },
  };
  // A separate list because a refused bool query answers false and has no -1 to give.
  const std::vector<std::function<bool()>> boolCalls = {
      [&] { return m->PlayoutIsInitialized(); },
      [&] { return m->RecordingIsInitialized(); },
      [&] { return m->Playing(); },
      [&] { return m->Recording(); },
      [&] { return m->AGC(); },
      [&] { return m->SpeakerIsInitialized(); },
      [&] { return m->MicrophoneIsInitialized(); },
      [&] { return m->BuiltInAECIsEnabled(); },
  };
  for (size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(-1, calls[i]()) << "call " << i;
  for (size_t i = 0; i < boolCalls.size(); ++i)
    EXPECT_FALSE(boolCalls[i]()) << "bool call " << i;
  // Shows that the refusals came from the module: a call that slipped through would have raised
  // this count.
  EXPECT_EQ(0, b->calls);

  // Terminating before Init succeeds and adds nothing to the count, which is why exactly 1 is
  // expected after the two Init calls.
  EXPECT_EQ(0, m->Terminate());
  EXPECT_EQ(0, m->Init());
  EXPECT_EQ(0, m->Init());
  EXPECT_TRUE(m->Initialized());
  EXPECT_EQ(1, b->calls);  // the second Init did not reach the backend
  // Taken after Init so that the comparison below covers the second pass alone.
  const int before = b->calls;
  for (size_t i = 0; i < calls.size(); ++i)
    calls[i]();
  for (size_t i = 0; i < boolCalls.size(); ++i)
    boolCalls[i]();
  // The lists hold 69 and 8 calls. Eight of them have no counterpart in FakeBackend: the recording
  // channel pair, the four file calls and the two sample rate getters. That leaves 69 direct
  // calls, plus the module's own state queries, so a bound of 60 leaves some room.
  EXPECT_GT(b->calls, before + 60);
  m->Release();
}

// Covers what the module refuses by itself after Init: null names, fixed buffer sizes out of
// range, and settings changed while a direction is initialised. It also checks that the buffer's
// channel counts change only when a setting succeeds.
TEST_F(AudioDeviceModuleTest, ArgumentChecksBeforeForwarding) {
  AudioDeviceModuleImpl* m = MakeModule();
  FakeBackend* b = Choice::last;
  // Needed first, since without Init the calls would return -1 for that reason and the argument
  // checks would go untested.
  ASSERT_EQ(0, m->Init());
  char guid[kAdmMaxGuidSize];
  EXPECT_EQ(-1, m->PlayoutDeviceName(0, nullptr, guid));
  EXPECT_EQ(1, m->LastError());
  EXPECT_EQ(-1, m->StartOutputFileRecording(nullptr));
  EXPECT_EQ(-1, m->StartInputFileRecording(nullptr));

  struct Case {
    PlayoutBufferType type;
    uint16_t size;
    bool forwarded;
  } cases[] = {{kFixedPlayoutBuffer, 9, false},
               {kFixedPlayoutBuffer, 10, true},
               {kFixedPlayoutBuffer, 250, true},
               {kFixedPlayoutBuffer, 251, false},
               {kAdaptivePlayoutBuffer, 0, true}};
  for (const Case& c : cases) {
    // The count is compared as a difference because it keeps growing from row to row.
    const int before = b->calls;
    EXPECT_EQ(c.forwarded ? 0 : -1, m->SetPlayoutBuffer(c.type, c.size));
    // One call asks whether playout is initialised; a second forwards.
    EXPECT_EQ(c.forwarded ? 2 : 1, b->calls - before) << c.size;
  }

  // The attached pointer is the way to the module's private buffer, whose channel counts show the
  // effect of the stereo calls.
  AudioDeviceBuffer* buffer = b->attached;
  ASSERT_NE(nullptr, buffer);
  ASSERT_EQ(0, m->SetStereoPlayout(true));
  EXPECT_EQ(2, buffer->PlayoutChannels());
  // From here the module sees playout as initialised, so the stereo change is refused and the
  // count stays at 2. The size of 20 further down is within the range, so its refusal comes from
  // this state as well.
  b->playInitialized = true;
  EXPECT_EQ(-1, m->SetStereoPlayout(false));
  EXPECT_EQ(2, buffer->PlayoutChannels());
  EXPECT_EQ(-1, m->SetPlayoutBuffer(kFixedPlayoutBuffer, 20));
  b->recInitialized = true;
  EXPECT_EQ(-1, m->SetStereoRecording(true));
  // Recording has not been set to stereo successfully, so the count is still its initial 0.
  EXPECT_EQ(0, buffer->RecordingChannels());
  // With this state cleared the call reaches the backend, and the -1 comes from its result. The
  // buffer must stay at 0 here too, which holds only if it is updated after the backend accepts.
  b->recInitialized = false;
  b->result = -1;
  EXPECT_EQ(-1, m->SetStereoRecording(true));
  EXPECT_EQ(0, buffer->RecordingChannels());
  m->Release();
}

// Records each report as text in one list, so a test can check the order of errors and warnings
// together.
class FlagObserver : public AudioDeviceObserver {
 public:
  void OnErrorIsReported(const AudioDeviceError error) override {
    reports.push_back(error == kPlayoutError ? "playout error"
                                             : "recording error");
  }
  void OnWarningIsReported(const AudioDeviceWarning warning) override {
    reports.push_back(warning == kPlayoutWarning ? "playout warning"
                                                 : "recording warning");
  }
  std::vector<std::string> reports;
};

// Covers Process in three states: no observer yet, an observer registered, and the observer
// removed again. Flags are set directly on the fake, as a backend would raise them at run time.
TEST_F(AudioDeviceModuleTest, ProcessReportsAndClearsTheFourFlags) {
  AudioDeviceModuleImpl* m = MakeModule();
  FakeBackend* b = Choice::last;
  FlagObserver observer;

  // Without an observer the flags are cleared and never reported later.
  b->flags[1] = true;
  EXPECT_EQ(0, m->Process());
  EXPECT_FALSE(b->flags[1]);
  // The error raised earlier was already cleared, so the next Process has nothing to tell the new
  // observer.
  m->RegisterEventObserver(&observer);
  m->Process();
  EXPECT_TRUE(observer.reports.empty());

  // Iterates by reference; a copy would leave the backend's flags unset.
  for (bool& f : b->flags)
    f = true;
  m->Process();
  EXPECT_EQ((std::vector<std::string>{"playout warning", "playout error",
                                      "recording warning", "recording error"}),
            observer.reports);
  // A flag left standing would be reported again on the next Process.
  for (bool f : b->flags)
    EXPECT_FALSE(f);

  // The observer is a local object, so unregistering it also keeps the module from holding its
  // address when the test ends.
  m->RegisterEventObserver(nullptr);
  b->flags[3] = true;
  m->Process();
  // Still the four reports from before: the recording error raised after unregistering reached
  // nobody.
  EXPECT_EQ(4u, observer.reports.size());
  m->Release();
}

TEST_F(AudioDeviceModuleTest, TimeUntilNextProcessFollowsTheTick) {
  // This start is 256 ms short of the 32-bit wrap. Advancing by 400 ms takes the tick to 144, and
  // the unsigned difference from the start is still 400.
  platform::SetFakeClockMs(0xFFFFFF00u);  // the tick wraps on the way
  AudioDeviceModuleImpl* m = MakeModule();
  // Sets the starting point that the expected times are measured from.
  m->Process();
  EXPECT_EQ(1000, m->TimeUntilNextProcess());
  platform::AdvanceFakeClockMs(400);
  EXPECT_EQ(600, m->TimeUntilNextProcess());
  platform::AdvanceFakeClockMs(750);
  // 400 and 750 make 1150 ms since Process, so the result is 1000 - 1150 = -150; it is not clamped
  // at 0.
  EXPECT_EQ(-150, m->TimeUntilNextProcess());
  // The next period starts from the time of this call, so the 150 ms overrun is not taken off it.
  m->Process();
  EXPECT_EQ(1000, m->TimeUntilNextProcess());
  m->Release();
}

// The backend keeps a raw pointer to the module's buffer, so it must be destroyed first. The test
// reads that order from the trace lines written by the two destructors.
TEST_F(AudioDeviceModuleTest, LastReleaseDestroysTheBackendBeforeTheBuffer) {
  TraceLines trace;
  AudioDeviceModuleImpl* m = MakeModule();
  // MakeModule already holds one reference, so this is the second, and the first release below
  // must leave the backend alive.
  EXPECT_EQ(2, m->AddRef());
  EXPECT_EQ(1, m->Release());
  EXPECT_EQ(1, FakeBackend::live);
  // Drops the lines written so far, leaving those of the destruction to be searched.
  trace.Drain();
  EXPECT_EQ(0, m->Release());
  EXPECT_EQ(0, FakeBackend::live);
  const std::vector<std::string> lines = trace.Drain();
  const int backend = TraceLines::IndexOf(lines, "fake backend destroyed");
  const int buffer = TraceLines::IndexOf(
      lines, "morva::AudioDeviceBuffer::~AudioDeviceBuffer destroyed");
  // Both lines must be found before their order is compared, because a negative backend index
  // would satisfy the last check without showing anything.
  ASSERT_GE(backend, 0);
  ASSERT_GE(buffer, 0);
  EXPECT_LT(backend, buffer);
}

}  // namespace
}  // namespace morva
