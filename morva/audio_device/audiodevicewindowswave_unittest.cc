/*
 * Drives the wave device against simulated endpoints, a simulated wave system and a simulated
 * mixer, and checks return values, trace lines and stream counters. Most stream tests run without
 * the audio thread: they step the engine by 10 ms periods, advance a fake millisecond clock and
 * call ProcessTick themselves, so that every count is repeatable. Because engine and clock move
 * separately, a test can make the card stall, run slow or play its queue empty. The simulated
 * systems are global state, so the fixtures install them before a test and take them down after
 * the device is gone.
 */
#include "morva/audio_device/audiodevicewindowswave.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "morva/audio_device/audiodevicetestsupport.h"
#include "morva/audio_device/audiodevicebuffer.h"
#include "platform/clock.h"
#include "platform/audio/mixerapi.h"
#include "platform/mmtime.h"
#include "platform/audio/virtualaudio.h"
#include "platform/audio/virtualaudiofixture.h"
#include "platform/audio/waveapi.h"

namespace morva {
namespace {

using adm_test::TraceLines;

// One speaker and one microphone device on a stepped engine; mixer 0 has a
// speaker line (volume, mute) and a wave-in line whose microphone source
// carries volume 100..5000 in 50 steps.
class AudioDeviceWindowsWaveTest : public ::testing::Test {
 protected:
  // The device_ member is built before this body runs, so the device is constructed before the
  // endpoints, wave devices and mixer below are installed. The tests therefore rely on the device
  // looking these up when it is used, not in its constructor.
  AudioDeviceWindowsWaveTest()
      : engine_(platform::VirtualAudioEngine::Clock::kStepped) {
    std::vector<platform::VirtualEndpointConfig> endpoints(2);
    endpoints[0].id = "spk";
    endpoints[0].flow = platform::AudioFlow::kRender;
    endpoints[1].id = "mic";
    endpoints[1].flow = platform::AudioFlow::kCapture;
    endpoints[1].channels = 2;
    EXPECT_TRUE(engine_.AddEndpoints(endpoints, nullptr));
    platform::SetSharedVirtualAudioEngineForTesting(&engine_);
    // The wave system is global, so the previous one is kept and put back by the destructor.
    saved_ = platform::CurrentWaveSystem();
    platform::WaveSystem wave;
    // The 0x4 is the support field that the volume test changes: with it alone the device has a
    // volume control, but not one for both channels.
    wave.outputs.push_back({"Speakers", 1, 2, 0x0203, 0xC000, 2, 0x4, "{o}"});
    wave.inputs.push_back({"Microphone", 1, 3, 0x0203, 0xC000, 2, 0, ""});
    platform::SetWaveSystem(wave);

    using platform::MixerControlModel;
    using platform::MixerLineModel;
    MixerLineModel spk;
    spk.lineId = 1;
    spk.componentType = platform::kDstSpeakers;
    spk.controls = {{10, platform::kCtlVolume, 0, 0, "", "Vol", 0, 65535, 64, {100}},
                    {11, platform::kCtlMute, 0, 0, "", "Mute", 0, 1, 0, {0}}};
    spk.sources.resize(1);
    spk.sources[0].lineId = 2;
    MixerLineModel waveIn;
    waveIn.lineId = 3;
    waveIn.componentType = platform::kDstWaveIn;
    MixerLineModel mic;
    mic.lineId = 4;
    mic.componentType = platform::kSrcMicrophone;
    // This is the sole control of the microphone line. With no mute and no boost control, those
    // operations return -1 and their availability queries report false.
    mic.controls = {{20, platform::kCtlVolume, 0, 0, "", "Mic", 100, 5000, 50, {200}}};
    waveIn.sources = {mic};
    platform::MixerSystem mixers;
    mixers.mixers.resize(1);
    mixers.mixers[0].destinations = {spk, waveIn};
    // Output 0 and input 0 both lead to mixer 0, so one mixer serves the speaker side and the
    // microphone side.
    mixers.waveOutMixer = {0};
    mixers.waveInMixer = {0};
    EXPECT_TRUE(platform::SetMixerSystem(mixers, nullptr));
  }
  ~AudioDeviceWindowsWaveTest() override {
    // The device has to go first, while the engine, wave system and mixer that it may still hold
    // open are in place. Left to the member destructors, it would outlive the three resets below.
    device_.reset();
    platform::SetMixerSystem(platform::MixerSystem(), nullptr);
    platform::SetWaveSystem(saved_);
    platform::SetSharedVirtualAudioEngineForTesting(nullptr);
  }

  // Declared first and so destroyed last, which lets it collect trace lines over the whole life of
  // the engine and the device.
  TraceLines trace_;
  platform::VirtualAudioEngine engine_;
  platform::WaveSystem saved_;
  std::unique_ptr<AudioDeviceWindowsWave> device_ =
      std::make_unique<AudioDeviceWindowsWave>(3);
};

TEST_F(AudioDeviceWindowsWaveTest, DeviceNamesAndSelection) {
  char name[kAdmMaxDeviceNameSize];
  char guid[kAdmMaxGuidSize];
  ASSERT_EQ(0, device_->PlayoutDeviceName(0xFFFF, name, guid));  // index 0
  EXPECT_STREQ("Speakers", name);
  EXPECT_STREQ("{o}", guid);
  // No identifier from the input driver: the name stands in for it.
  ASSERT_EQ(0, device_->RecordingDeviceName(0, name, guid));
  EXPECT_STREQ("Microphone", guid);
  EXPECT_EQ(0, device_->RecordingDeviceName(0, name, nullptr));
  EXPECT_EQ(-1, device_->PlayoutDeviceName(1, name, guid));
  EXPECT_EQ(-1, device_->PlayoutDeviceName(0, nullptr, guid));

  // Draining throws away the lines of the calls above, so the check that follows can match just
  // the line of the refused selection.
  trace_.Drain();
  EXPECT_EQ(-1, device_->SetPlayoutDevice(static_cast<uint16_t>(1)));
  EXPECT_TRUE(TraceLines::Has(trace_.Drain(), "device index is out of range [0,0]"));
  // The refused index must not count as a selection, so InitPlayout still finds nothing to open.
  EXPECT_EQ(-1, device_->InitPlayout());  // nothing selected
  EXPECT_EQ(-1, device_->StartPlayout());  // before InitPlayout
  EXPECT_EQ(0, device_->SetPlayoutDevice(static_cast<uint16_t>(0)));
  ASSERT_EQ(0, device_->InitPlayout());
  EXPECT_EQ(0, device_->InitPlayout());  // twice: nothing more
  EXPECT_EQ(-1, device_->SetPlayoutDevice(kDefaultDevice));  // while open
  EXPECT_EQ(1920u, device_->OutputHeader(0).bufferLength);
  // Header 199 is the last of the 200. Its flags equal the prepared bit exactly, which shows that
  // InitPlayout prepares the whole array but queues nothing yet.
  EXPECT_EQ(platform::kWhdrPrepared, device_->OutputHeader(199).flags);
  EXPECT_EQ(80, device_->PlayBufDelay());
  EXPECT_EQ(25, device_->MinPlayBufDelay());
  EXPECT_EQ(0, device_->StopPlayout());
  EXPECT_FALSE(device_->PlayoutIsInitialized());

  // Mono playout uses half of each buffer.
  device_->SetStereoPlayout(false);
  ASSERT_EQ(0, device_->InitPlayout());
  EXPECT_EQ(960u, device_->OutputHeader(5).bufferLength);
  EXPECT_EQ(0, device_->StopPlayout());

  // No devices at all: every index is refused and nothing opens.
  platform::SetWaveSystem(platform::WaveSystem());
  EXPECT_EQ(-1, device_->SetRecordingDevice(static_cast<uint16_t>(0)));
  EXPECT_EQ(-1, device_->RecordingDeviceName(0, name, guid));
  // Choosing by role succeeds without a device; the missing device is found when InitRecording
  // tries to open it.
  EXPECT_EQ(0, device_->SetRecordingDevice(kDefaultDevice));
  EXPECT_EQ(-1, device_->InitRecording());
  // Starts as true, so the false below must have been written by the query.
  bool available = true;
  EXPECT_EQ(0, device_->RecordingIsAvailable(&available));
  EXPECT_FALSE(available);
}

TEST_F(AudioDeviceWindowsWaveTest, RecordingStreamAndMicrophoneVolume) {
  uint32_t volume = 0;
  EXPECT_EQ(-1, device_->MaxMicrophoneVolume(&volume));  // before InitMicrophone
  // Stereo has to be set before InitRecording, which picks the format; the trace line checked
  // below names it.
  device_->SetStereoRecording(true);
  ASSERT_EQ(0, device_->SetRecordingDevice(kDefaultCommunicationDevice));
  trace_.Drain();
  ASSERT_EQ(0, device_->InitRecording());
  const auto lines = trace_.Drain();
  EXPECT_TRUE(TraceLines::Has(lines, "opening default communication device"));
  EXPECT_TRUE(TraceLines::Has(lines, "product name       : Microphone"));
  EXPECT_TRUE(TraceLines::Has(lines, "  48kHz,stereo,16bit : SUPPORTED"));
  EXPECT_TRUE(device_->RecordingIsInitialized());
  // InitMicrophone was not called here. InitRecording opens the microphone side of the mixer
  // itself, and that makes the volume calls below work.
  EXPECT_TRUE(device_->MicrophoneIsInitialized());
  ASSERT_EQ(0, device_->MaxMicrophoneVolume(&volume));
  EXPECT_EQ(5000u, volume);
  ASSERT_EQ(0, device_->MinMicrophoneVolume(&volume));
  EXPECT_EQ(100u, volume);
  EXPECT_EQ(0, device_->SetMicrophoneVolume(300));
  ASSERT_EQ(0, device_->MicrophoneVolume(&volume));
  EXPECT_EQ(300u, volume);
  bool enabled = false;
  EXPECT_EQ(-1, device_->SetMicrophoneBoost(true));
  EXPECT_EQ(-1, device_->MicrophoneMute(&enabled));
  EXPECT_EQ(0, device_->StopRecording());
  EXPECT_FALSE(device_->RecordingIsInitialized());
  // Stopping a stream that is already closed counts as success.
  EXPECT_EQ(0, device_->StopRecording());
}

TEST_F(AudioDeviceWindowsWaveTest, AvailabilityQueriesCloseTheSideAgain) {
  ASSERT_EQ(0, device_->SetPlayoutDevice(kDefaultDevice));
  ASSERT_EQ(0, device_->SetRecordingDevice(kDefaultDevice));
  struct Case {
    const char* what;
    int32_t (AudioDeviceWindowsWave::*query)(bool*);
    bool expected;
  };
  const Case cases[] = {
      {"speaker", &AudioDeviceWindowsWave::SpeakerIsAvailable, true},
      {"speaker volume", &AudioDeviceWindowsWave::SpeakerVolumeIsAvailable, true},
      {"speaker mute", &AudioDeviceWindowsWave::SpeakerMuteIsAvailable, true},
      {"microphone", &AudioDeviceWindowsWave::MicrophoneIsAvailable, true},
      {"microphone volume",
       &AudioDeviceWindowsWave::MicrophoneVolumeIsAvailable, true},
      {"microphone mute", &AudioDeviceWindowsWave::MicrophoneMuteIsAvailable,
       false},
      {"microphone boost", &AudioDeviceWindowsWave::MicrophoneBoostIsAvailable,
       false},
      {"playout", &AudioDeviceWindowsWave::PlayoutIsAvailable, true},
      {"recording", &AudioDeviceWindowsWave::RecordingIsAvailable, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Begins with the opposite of the expected answer, so a query that returns 0 without writing
    // its result fails the test.
    bool available = !c.expected;
    // Each query returns 0 even where the answer is false: a missing mute or boost control is an
    // answer, not an error.
    EXPECT_EQ(0, ((*device_).*c.query)(&available));
    EXPECT_EQ(c.expected, available);
    // The stream queries leave the mixer side that InitPlayout or
    // InitRecording opened; the others close it.
    if (c.query != &AudioDeviceWindowsWave::PlayoutIsAvailable &&
        c.query != &AudioDeviceWindowsWave::RecordingIsAvailable) {
      EXPECT_FALSE(device_->SpeakerIsInitialized());
      EXPECT_FALSE(device_->MicrophoneIsInitialized());
    }
    // A stream left open would make the next case start from another state, so each case checks
    // that both are closed.
    EXPECT_FALSE(device_->PlayoutIsInitialized());
    EXPECT_FALSE(device_->RecordingIsInitialized());
  }
}

TEST_F(AudioDeviceWindowsWaveTest, WaveOutVolumeFollowsTheCapabilityBits) {
  struct Case {
    uint32_t support;
    int32_t result;
    const char* line;
  };
  const Case cases[] = {
      {0x0, -1, "device does not support volume control using the Wave API"},
      {0x4, 0, "device does not support volume control on both channels"},
      {0xC, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.support);
    // Changes one field of a copy of the current system, so the name and the remaining
    // capabilities stay the same in each case.
    platform::WaveSystem wave = platform::CurrentWaveSystem();
    wave.outputs[0].support = c.support;
    platform::SetWaveSystem(wave);
    trace_.Drain();
    EXPECT_EQ(c.result, device_->SetWaveOutVolume(0x1111, 0x2222));
    uint16_t left = 0, right = 0;
    // Reading follows the same capability check as writing, so both calls give the same result in
    // each row. With 0x4 the missing channel control is just a warning, and both values still come
    // back as they were set.
    EXPECT_EQ(c.result, device_->WaveOutVolume(&left, &right));
    const auto lines = trace_.Drain();
    EXPECT_TRUE(TraceLines::Has(lines, "no open playout device exists => using default"));
    if (c.line != nullptr) {
      EXPECT_TRUE(TraceLines::Has(lines, c.line));
    }
    if (c.result == 0) {
      EXPECT_EQ(0x1111, left);
      EXPECT_EQ(0x2222, right);
    }
  }

  // Without any output device the capability query of the default fails:
  // its warning is followed by the error text, then the refusal.
  platform::WaveSystem none = platform::CurrentWaveSystem();
  none.outputs.clear();
  platform::SetWaveSystem(none);
  trace_.Drain();
  EXPECT_EQ(-1, device_->SetWaveOutVolume(0x1111, 0x2222));
  const auto lines = trace_.Drain();
  const auto caps = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("waveOutGetDevCaps() failed (err=") != std::string::npos;
  });
  ASSERT_NE(lines.end(), caps);
  // Makes sure that a line follows the warning before it is read; otherwise the next check would
  // dereference the end iterator.
  ASSERT_NE(lines.end(), caps + 1);
  EXPECT_EQ(0u, (caps + 1)->find("Error details: ")) << *(caps + 1);
  EXPECT_TRUE(TraceLines::Has(lines, "device does not support volume control using the Wave API"));
}

TEST_F(AudioDeviceWindowsWaveTest, SpeakerVolumeAndBufferSettings) {
  ASSERT_EQ(0, device_->SetPlayoutDevice(kDefaultDevice));
  ASSERT_EQ(0, device_->InitSpeaker());
  uint32_t volume = 0;
  EXPECT_EQ(0, device_->SetSpeakerVolume(1234));
  EXPECT_EQ(0, device_->SpeakerVolume(&volume));
  EXPECT_EQ(1234u, volume);
  EXPECT_EQ(0, device_->SetSpeakerMute(true));
  bool muted = false;
  EXPECT_EQ(0, device_->SpeakerMute(&muted));
  EXPECT_TRUE(muted);

  // The type starts as fixed and the size as 0, so the adaptive type and the 80 ms below can't be
  // leftovers.
  PlayoutBufferType type = kFixedPlayoutBuffer;
  uint16_t size = 0;
  EXPECT_EQ(0, device_->PlayoutBuffer(&type, &size));
  EXPECT_EQ(kAdaptivePlayoutBuffer, type);
  EXPECT_EQ(80, size);
  // A fixed size takes the place of the adaptive threshold in what PlayoutBuffer reports, so 120
  // comes back instead of 80.
  EXPECT_EQ(0, device_->SetPlayoutBuffer(kFixedPlayoutBuffer, 120));
  EXPECT_EQ(0, device_->PlayoutBuffer(&type, &size));
  EXPECT_EQ(kFixedPlayoutBuffer, type);
  EXPECT_EQ(120, size);
  AudioLayer layer = kDummyAudio;
  EXPECT_EQ(0, device_->GetAudioLayer(&layer));
  EXPECT_EQ(kWindowsWaveAudio, layer);
  // Kept from the common defaults.
  EXPECT_EQ(-1, device_->SetRecordingSampleRate(16000));
}


// The audio thread's tick on the stepped engine and the fake millisecond
// clock, without the thread.
class WaveAudioThreadTest : public AudioDeviceWindowsWaveTest {
 protected:
  // The clock starts at 1000 rather than 0, because PulseTransport uses a time of 0 to mean that
  // something has not happened yet.
  WaveAudioThreadTest() { platform::SetFakeClockMs(1000); }
  // Runs before the base destructor, so the device is closed with the default hooks and without
  // the fake clock.
  ~WaveAudioThreadTest() override {
    platform::SetWaveTestHooks(platform::WaveTestHooks());
    platform::ClearFakeClock();
  }

  // Replaces the device's own start operation: with no audio thread to answer a request, the
  // helper sets it and runs the priming tick itself. A failed ASSERT leaves just this helper, and
  // the calling test goes on.
  void StartPlayout() {
    ASSERT_EQ(0, device_->SetPlayoutDevice(kDefaultDevice));
    ASSERT_EQ(0, device_->InitPlayout());
    device_->RequestStartForTesting(true, false);
    device_->ProcessTick();
    ASSERT_TRUE(device_->Playing());
  }
  void StartRecording() {
    ASSERT_EQ(0, device_->SetRecordingDevice(kDefaultDevice));
    ASSERT_EQ(0, device_->InitRecording());
    device_->RequestStartForTesting(false, true);
    device_->ProcessTick();
    ASSERT_TRUE(device_->Recording());
  }
  // |steps| engine periods, then one tick |ms| later.
  void Tick(int steps, int ms = 10) {
    for (int i = 0; i < steps; ++i)
      engine_.Step();
    platform::AdvanceFakeClockMs(ms);
    device_->ProcessTick();
  }
};

TEST_F(WaveAudioThreadTest, EmptyOutputQueueRaisesTheThresholds) {
  StartPlayout();
  // The priming tick queues 1440 samples, which is 30 ms of silence.
  EXPECT_EQ(3u * 480u, device_->WrittenSamples());  // three silent blocks
  struct Step {
    uint16_t playBufDelay, minPlayBufDelay;
  };
  // +15/+10, +15/+20, +30/+25 (the minimum held at 65).
  const Step expected[] = {{95, 35}, {110, 55}, {140, 65}};
  for (const Step& e : expected) {
    // Ten periods play 100 ms, more than the queue holds, while the clock moves on by 10 ms. Each
    // tick thus finds the queue empty and raises both thresholds: 80 and 25 become 95 and 35, then
    // 110 and 55. The third step would take the minimum to 80, so it is held at 65.
    Tick(10);  // everything played: the queue is empty
    EXPECT_EQ(e.playBufDelay, device_->PlayBufDelay());
    EXPECT_EQ(e.minPlayBufDelay, device_->MinPlayBufDelay());
    EXPECT_EQ(5, device_->PlayCheckPeriod());
  }
  // Enough queued: the queue is looked at more often, nothing written.
  const uint32_t written = device_->WrittenSamples();
  // These ticks cover 100 ms in which the engine plays nothing. What is written stays in the
  // queue, so no further underrun can raise the thresholds.
  for (int i = 0; i < 20; ++i)
    Tick(0, 5);
  EXPECT_GT(device_->WrittenSamples(), written);
  EXPECT_LE(device_->PlayBufDelay(), 150);
  EXPECT_GE(device_->PlayBufDelay(), device_->MinPlayBufDelay());
  EXPECT_EQ(0, device_->UseHeader());
}

TEST_F(WaveAudioThreadTest, NarrowSoundCardCounterWraps) {
  platform::WaveTestHooks hooks;
  hooks.counterBits = 24;
  // Puts the counter 4800 samples, or 100 ms, before the point where 24 bits wrap. The 30 ticks
  // below cover 300 ms and so pass it.
  hooks.counterStart = (1u << 24) - 4800;
  platform::SetWaveTestHooks(hooks);
  StartPlayout();
  trace_.Drain();
  for (int i = 0; i < 30; ++i)
    Tick(1);
  EXPECT_TRUE(TraceLines::Has(
      trace_.Drain(),
      "msecleft() => wrap around occured: 24 bits used by sound card)"));
  // 2^24 was taken off the few blocks written.
  EXPECT_GT(device_->WrittenSamples(), 0x80000000u);
}

TEST_F(WaveAudioThreadTest, EleventhFailedWriteRaisesThePlayoutError) {
  platform::WaveTestHooks hooks;
  hooks.failWrites = 11;
  platform::SetWaveTestHooks(hooks);
  StartPlayout();  // three failures
  // Seven ticks with one failed write each, on top of the three from priming, make ten, which is
  // still tolerated. The tick after the loop makes the eleventh and raises the error.
  for (int i = 0; i < 7; ++i)
    Tick(1);
  EXPECT_FALSE(device_->PlayoutError());
  Tick(1);
  EXPECT_TRUE(device_->PlayoutError());
  // Failed writes are not counted as written, so the sum stays 0 after all eleven.
  EXPECT_EQ(0u, device_->WrittenSamples());
}

class StopDuringFetch : public adm_test::RecordingTransport {
 public:
  int32_t NeedMorePlayData(const uint32_t nSamples, const uint8_t bytes,
                           const uint8_t channels, const uint32_t rate,
                           void* audio, uint32_t& nOut) override {
    // The device asks for data with its lock released, so playout can be stopped from inside the
    // callback. A null device turns this off, which lets a test start playout normally first.
    if (device != nullptr)
      device->StopPlayout();
    return RecordingTransport::NeedMorePlayData(nSamples, bytes, channels,
                                                rate, audio, nOut);
  }
  AudioDeviceWindowsWave* device = nullptr;
};

TEST_F(WaveAudioThreadTest, StopDuringAFetchEndsTheStepWithoutAWrite) {
  AudioDeviceBuffer buffer;
  StopDuringFetch transport;
  buffer.RegisterAudioCallback(&transport);
  device_->AttachAudioBuffer(&buffer);
  StartPlayout();
  buffer.InitPlayout();
  // Set after the priming tick, so the stop falls into the fetch of the next tick.
  transport.device = device_.get();
  const uint32_t written = device_->WrittenSamples();
  trace_.Drain();
  Tick(1);
  const auto lines = trace_.Drain();
  EXPECT_TRUE(TraceLines::Has(
      lines, "output state has been modified during unlocked period"));
  EXPECT_TRUE(TraceLines::Has(lines, "PlayProc() failed"));
  // An unchanged count shows that the fetched block was not written to the stream that the
  // callback had just closed.
  EXPECT_EQ(written, device_->WrittenSamples());
  EXPECT_FALSE(device_->Playing());
}

TEST_F(WaveAudioThreadTest, PartlyFilledInputBufferIsDroppedOnTheFifthLook) {
  AudioDeviceBuffer buffer;
  adm_test::RecordingTransport transport;
  buffer.RegisterAudioCallback(&transport);
  device_->AttachAudioBuffer(&buffer);
  platform::WaveTestHooks hooks;
  // The first input buffer stops at 400 bytes instead of the 960 of a mono block, and the blocks
  // behind it fill normally.
  hooks.partialBytes = 400;
  platform::SetWaveTestHooks(hooks);
  StartRecording();
  buffer.InitRecording();
  char dirTemplate[] = "/tmp/wave_partial_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dirTemplate));
  const std::string file = std::string(dirTemplate) + "/in.pcm";
  ASSERT_EQ(0, buffer.StartInputFileRecording(file.c_str()));
  EXPECT_EQ(4, device_->RecPutBackDelay());
  // Four looks leave the short buffer at the head of the queue, and the full ones behind it have
  // to wait, as blocks are handled in order.
  for (int i = 0; i < 4; ++i)
    Tick(1);
  EXPECT_EQ(0u, transport.RecordedCount());
  EXPECT_EQ(400u, device_->InputHeader(0).bytesRecorded);
  Tick(1);
  // The short block is not delivered; the four full ones behind it go
  // through. The recording to file has all five.
  EXPECT_EQ(4u, transport.RecordedCount());
  for (const auto& r : transport.recorded)
    EXPECT_EQ(480u, r.nSamples);
  buffer.StopInputFileRecording();
  struct stat st = {};
  ASSERT_EQ(0, stat(file.c_str(), &st));
  // The file gets the 400 bytes of the short block and four mono blocks of 960 bytes, 4240 in all.
  // Recording to the file is stopped first, so the size is final.
  EXPECT_EQ(400 + 4 * 480 * 2, st.st_size);
  // The directory can be removed only once it is empty, so the file goes first.
  unlink(file.c_str());
  rmdir(dirTemplate);
}

TEST_F(WaveAudioThreadTest, RecordingRateWarningAndError) {
  StartRecording();
  // Just over 5 s of audio over 6.2 s of clock: the warning.
  for (int i = 0; i < 520; ++i)
    Tick(1, 12);
  EXPECT_TRUE(device_->RecordingWarning());
  EXPECT_FALSE(device_->RecordingError());
  device_->ClearRecordingWarning();
  // Nothing recorded for 8 s: the error.
  for (int i = 0; i < 90; ++i)
    Tick(0, 100);
  EXPECT_TRUE(device_->RecordingError());
  // The warning cleared above must not come back when the error is raised.
  EXPECT_FALSE(device_->RecordingWarning());
}

TEST_F(WaveAudioThreadTest, FailedRequeuesRaiseThePutBackDelayThenTheError) {
  StartRecording();
  // The hook is set after recording has started, so the buffers of the priming tick are queued
  // normally and just the later requeues fail.
  platform::WaveTestHooks hooks;
  hooks.failAddBuffers = 1000;
  platform::SetWaveTestHooks(hooks);
  // The limit of 60 ticks keeps the loop finite should the error not come; the checks after it
  // then fail.
  for (int i = 0; i < 60 && !device_->RecordingError(); ++i)
    Tick(1);
  EXPECT_EQ(50, device_->RecPutBackDelay());
  EXPECT_TRUE(device_->RecordingError());
}

TEST_F(WaveAudioThreadTest, NoPerformanceCounterKeepsTheLoadZero) {
  platform::SetPerformanceFrequencyForTesting(0);
  // The device is built anew under the changed frequency, because the fixture's own device was
  // constructed before it.
  device_ = std::make_unique<AudioDeviceWindowsWave>(3);
  AudioDeviceBuffer buffer;
  adm_test::RecordingTransport transport;
  buffer.RegisterAudioCallback(&transport);
  device_->AttachAudioBuffer(&buffer);
  StartRecording();
  buffer.InitRecording();
  for (int i = 0; i < 20; ++i)
    Tick(1);
  EXPECT_GT(transport.RecordedCount(), 0u);
  // A start value of 7 shows that the 0 is written by CPULoad.
  uint16_t load = 7;
  EXPECT_EQ(0, device_->CPULoad(&load));
  EXPECT_EQ(0, load);
  // The frequency override is global and the fixtures don't touch it, so the test has to set it
  // back itself.
  platform::SetPerformanceFrequencyForTesting(-1);
}

TEST_F(WaveAudioThreadTest, DriftingPositionSwitchesToCountingBuffers) {
  // The sound card's position loses 2 ms against the clock every 10 ms.
  platform::WaveTestHooks hooks;
  // 96 samples are 2 ms at 48 kHz, so the reported position advances by 384 samples instead of 480
  // in each period.
  hooks.driftPerTick = -96;
  platform::SetWaveTestHooks(hooks);
  StartPlayout();
  trace_.Drain();
  int ticks = 0;
  // The number of ticks until the switch is not fixed, so the loop runs until it happens, for at
  // most 500 ticks or 5 s.
  for (; ticks < 500 && device_->UseHeader() == 0; ++ticks) {
    Tick(1);
    // Trusted position: the minimum threshold stays at or below the cap.
    if (device_->UseHeader() == 0) {
      EXPECT_LE(device_->MinPlayBufDelay(), 65);
    }
  }
  ASSERT_EQ(1, device_->UseHeader());
  // The minimum of 80 lies above the 65 allowed before: with the position no longer in use, the
  // cap does not apply.
  EXPECT_EQ(80, device_->MinPlayBufDelay());
  EXPECT_TRUE(device_->PlayoutWarning());
  const auto lines = trace_.Drain();
  EXPECT_TRUE(TraceLines::Has(
      lines, "Modification #1: _useHeader = 1, _minPlayBufDelay = 80"));
  EXPECT_TRUE(TraceLines::Has(lines,
                              "kPlayoutWarning message posted: switching to "
                              "alternative playout delay method"));
  // Each switch raises the same warning flag, so it has to be cleared here for the second switch
  // to be seen.
  device_->ClearPlayoutWarning();
  for (int i = 0; i < 500 && device_->UseHeader() == 1; ++i)
    Tick(1);
  EXPECT_EQ(2, device_->UseHeader());
  EXPECT_EQ(100, device_->MinPlayBufDelay());
  EXPECT_TRUE(device_->PlayoutWarning());
  // In the last mode the threshold still adapts, but between the new minimum of 100 and the upper
  // limit of 150.
  for (int i = 0; i < 50; ++i) {
    Tick(1);
    EXPECT_GE(device_->PlayBufDelay(), 100);
    EXPECT_LE(device_->PlayBufDelay(), 150);
  }
}

TEST_F(WaveAudioThreadTest, LateTicksRestartTheTimerAtMostTwice) {
  StartPlayout();
  // The timer period is 2 ms, so a gap of 10 ms is 8 ms late. Forty such ticks would allow many
  // restarts, but the count stops at two.
  for (int i = 0; i < 40; ++i)
    Tick(1, 10);  // every tick is more than 7 ms late
  EXPECT_EQ(2, device_->TimerRestarts());
  Tick(0, 2);  // a normal tick clears the count
  EXPECT_EQ(0, device_->TimerRestarts());
}

TEST_F(WaveAudioThreadTest, ImplausibleRecordingDelayResynchronises) {
  AudioDeviceBuffer buffer;
  adm_test::RecordingTransport transport;
  buffer.RegisterAudioCallback(&transport);
  device_->AttachAudioBuffer(&buffer);
  // The input counter starts far ahead and the first position query fails,
  // so the read count starts 20833 ms behind it.
  platform::WaveTestHooks hooks;
  hooks.counterStart = 1000000;
  // The failed query falls into the tick that starts recording, so the device can't take the
  // counter's start value as its own. The gap of 1000000 samples divided by 48 gives the 20833 ms
  // in the trace line.
  hooks.failPositions = 1;
  platform::SetWaveTestHooks(hooks);
  device_->SetStereoRecording(true);
  StartRecording();
  buffer.InitRecording();
  EXPECT_EQ(1920u, device_->InputHeader(0).bufferLength);  // stereo
  trace_.Drain();
  Tick(1);
  EXPECT_TRUE(TraceLines::Has(trace_.Drain(),
                              "msec_read error (res 20833 wrapCounter 0)"));
  uint16_t delay = 0;
  EXPECT_EQ(0, device_->RecordingDelay(&delay));
  // The absurd result is not passed on: a delay of 20 ms is reported in its place.
  EXPECT_EQ(20, delay);
  for (int i = 0; i < 5; ++i)
    Tick(1);
  // After the resynchronisation the delay is measured again, and it must be plausible instead of
  // jumping back to the old gap.
  EXPECT_EQ(0, device_->RecordingDelay(&delay));
  EXPECT_LT(delay, 100);
}

TEST_F(WaveAudioThreadTest, ClockDriftStaysSmallAcrossCounterWraps) {
  AudioDeviceBuffer buffer;
  adm_test::RecordingTransport transport;
  buffer.RegisterAudioCallback(&transport);
  device_->AttachAudioBuffer(&buffer);
  platform::WaveTestHooks hooks;
  hooks.counterBits = 24;
  // The wrap comes after 2400 samples, or 50 ms, so it falls well inside the 400 ms that the loop
  // below runs.
  hooks.counterStart = (1u << 24) - 2400;
  platform::SetWaveTestHooks(hooks);
  StartPlayout();
  StartRecording();
  buffer.InitPlayout();
  buffer.InitRecording();
  for (int i = 0; i < 40; ++i)
    Tick(1);
  ASSERT_GT(transport.RecordedCount(), 20u);
  // The first block is left out, as there is no earlier one to measure its drift from. The bound
  // of 960 samples is 20 ms, while a wrap that was not handled would show up as a drift of about
  // 2^24.
  for (size_t i = 1; i < transport.recorded.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(std::abs(transport.recorded[i].drift), 960);
  }
}

// Plays one loud block among silent ones and notes when it is handed out
// and when the microphone, which hears the speakers, delivers it.
class PulseTransport : public adm_test::RecordingTransport {
 public:
  int32_t RecordedDataIsAvailable(const void* audio, const uint32_t nSamples,
                                  const uint8_t bytes, const uint8_t channels,
                                  const uint32_t rate, const uint32_t total,
                                  const int32_t drift, const uint32_t level,
                                  uint32_t& newLevel) override {
    const int16_t* in = static_cast<const int16_t*>(audio);
    // Tests the middle sample of a mono block against half of the pulse's 10000. The two time
    // checks ignore anything before the hand-out and keep the first arrival from being
    // overwritten.
    if (receivedAt == 0 && handedOutAt != 0 && in[nSamples / 2] > 5000) {
      receivedAt = platform::timeGetTime();
      totalDelayAtReceipt = total;
    }
    return RecordingTransport::RecordedDataIsAvailable(
        audio, nSamples, bytes, channels, rate, total, drift, level, newLevel);
  }
  int32_t NeedMorePlayData(const uint32_t nSamples, const uint8_t bytes,
                           const uint8_t, const uint32_t, void* audio,
                           uint32_t& nOut) override {
    int16_t* out = static_cast<int16_t*>(audio);
    // The 60th block is the pulse. The 59 before it are about 600 ms of silence, in which both
    // streams have time to settle.
    const bool pulse = ++requests == 60;
    if (pulse) {
      handedOutAt = platform::timeGetTime();
      if (device != nullptr) {
        device->PlayoutDelay(&playDelayAtHandOut);
        device->RecordingDelay(&recDelayAtHandOut);
      }
    }
    // The number of 16-bit values is half the byte count. A stereo block of 480 frames at 4 bytes
    // is 960 values, so both channels are filled.
    std::fill(out, out + nSamples * bytes / 2, pulse ? 10000 : 0);
    nOut = nSamples;
    return 0;
  }
  int requests = 0;
  AudioDeviceWindowsWave* device = nullptr;
  uint16_t playDelayAtHandOut = 0, recDelayAtHandOut = 0;
  uint32_t handedOutAt = 0;
  uint32_t receivedAt = 0;
  uint32_t totalDelayAtReceipt = 0;
};

TEST_F(WaveAudioThreadTest, ReportedDelaysMatchTheLoopbackLatency) {
  // The microphone hears the speakers 60 ms later, through no mixer.
  platform::SetMixerSystem(platform::MixerSystem(), nullptr);
  // This engine takes the place of the fixture's while the device in the inner block lives. The
  // block makes sure that the device is gone before the engine it uses.
  platform::VirtualAudioEngine engine(
      platform::VirtualAudioEngine::Clock::kStepped);
  std::vector<platform::VirtualEndpointConfig> endpoints(2);
  endpoints[0].id = "spk";
  endpoints[0].flow = platform::AudioFlow::kRender;
  endpoints[1].id = "mic";
  endpoints[1].flow = platform::AudioFlow::kCapture;
  endpoints[1].channels = 1;
  endpoints[1].source.kind = platform::AudioSourceConfig::Kind::kLoopback;
  endpoints[1].source.loopbackOf = "spk";
  endpoints[1].source.delayMs = 60;
  ASSERT_TRUE(engine.AddEndpoints(endpoints, nullptr));
  platform::SetSharedVirtualAudioEngineForTesting(&engine);
  {
    AudioDeviceWindowsWave device(3);
    AudioDeviceBuffer buffer;
    PulseTransport transport;
    buffer.RegisterAudioCallback(&transport);
    transport.device = &device;
    device.AttachAudioBuffer(&buffer);
    ASSERT_EQ(0, device.SetPlayoutDevice(kDefaultDevice));
    ASSERT_EQ(0, device.SetRecordingDevice(kDefaultDevice));
    ASSERT_EQ(0, device.InitPlayout());
    ASSERT_EQ(0, device.InitRecording());
    buffer.InitPlayout();
    buffer.InitRecording();
    device.RequestStartForTesting(true, true);
    device.ProcessTick();
    // 2 ms ticks, one engine period every 10 ms.
    for (int ms = 2; ms <= 3000 && transport.receivedAt == 0; ms += 2) {
      if (ms % 10 == 0)
        engine.Step();
      platform::AdvanceFakeClockMs(2);
      device.ProcessTick();
    }
    ASSERT_NE(0u, transport.receivedAt) << transport.requests << " requests, " << transport.RecordedCount() << " recorded, handed out at " << transport.handedOutAt;
    const int32_t measured =
        static_cast<int32_t>(transport.receivedAt - transport.handedOutAt);
    // The pulse fills one whole block, and the loopback keeps it whole: the
    // total delay plus the echo path is the time from hand-out to receipt
    // (audio waiting in the ring of the endpoint must count in the queued
    // headers, or the delay falls 16 ms short).
    const int32_t reported =
        static_cast<int32_t>(transport.totalDelayAtReceipt) + 60;
    // The tolerance of 15 ms is smaller than the 16 ms that would be missing if the audio in the
    // endpoint's ring were left out, so that mistake would fail here.
    EXPECT_NEAR(reported, measured, 15)
        << "measured " << measured << " ms, reported " << reported
        << " ms; at hand-out " << transport.playDelayAtHandOut << "+"
        << transport.recDelayAtHandOut;
    device.StopPlayout();
    device.StopRecording();
  }
  platform::SetSharedVirtualAudioEngineForTesting(&engine_);
}

// Endpoints whose clocks stand still for 0.7 s, 300 ms after they start:
// the wave thread polls on through it, and both ways move again within a
// second of its end.
TEST_F(WaveAudioThreadTest, StalledEndpointsMoveAgainAfterTheStall) {
  platform::SetMixerSystem(platform::MixerSystem(), nullptr);
  platform::VirtualAudioEngine engine(platform::VirtualAudioEngine::Clock::kStepped);
  std::vector<platform::VirtualEndpointConfig> endpoints(2);
  endpoints[0].id = "spk";
  endpoints[0].flow = platform::AudioFlow::kRender;
  // A memory sink keeps what is played, so the test can count it after each step.
  endpoints[0].sink.kind = platform::AudioSinkConfig::Kind::kMemory;
  endpoints[1].id = "mic";
  endpoints[1].flow = platform::AudioFlow::kCapture;
  endpoints[1].channels = 2;
  // The stall begins at 300 ms and lasts 700 ms, so it covers the steps from about 30 to 100.
  for (auto& endpoint : endpoints) endpoint.stalls = {{300, 700}};
  ASSERT_TRUE(engine.AddEndpoints(endpoints, nullptr));
  platform::SetSharedVirtualAudioEngineForTesting(&engine);
  {
    AudioDeviceWindowsWave device(3);
    AudioDeviceBuffer buffer;
    adm_test::RecordingTransport transport;
    buffer.RegisterAudioCallback(&transport);
    device.AttachAudioBuffer(&buffer);
    ASSERT_EQ(0, device.SetPlayoutDevice(kDefaultDevice));
    ASSERT_EQ(0, device.SetRecordingDevice(kDefaultDevice));
    ASSERT_EQ(0, device.InitPlayout());
    ASSERT_EQ(0, device.InitRecording());
    buffer.InitPlayout();
    buffer.InitRecording();
    device.RequestStartForTesting(true, true);
    device.ProcessTick();
    // One engine period and one tick every 10 ms; what each side moved.
    std::vector<size_t> recorded, played;
    for (int step = 1; step <= 300; ++step) {
      engine.Step();
      platform::AdvanceFakeClockMs(10);
      device.ProcessTick();
      const std::vector<int16_t> sink = engine.MemorySink("spk");
      recorded.push_back(transport.RecordedCount());
      // Counts the samples that carry the transport's play value, so audio from the transport is
      // measured and other values are left out.
      played.push_back(static_cast<size_t>(
          std::count(sink.begin(), sink.end(), transport.playValue)));
    }
    EXPECT_TRUE(device.Playing());
    EXPECT_TRUE(device.Recording());
    for (const auto* moved : {&recorded, &played}) {
      SCOPED_TRACE(moved == &recorded ? "recorded" : "played");
      // Moving before the stall, still through it, again after it.
      EXPECT_GT((*moved)[25], (*moved)[5]);
      // Entry i is taken after step i + 1, so these two are from 410 ms and 960 ms. Both lie
      // inside the stall, and equal counts show that nothing moved.
      EXPECT_EQ((*moved)[95], (*moved)[40]);
      int back = -1;
      for (size_t i = 100; i < moved->size() && back < 0; ++i) {
        // The margin of 2 keeps a tiny change around the end of the stall from being taken for a
        // restart.
        if ((*moved)[i] > (*moved)[99] + 2) back = static_cast<int>(i);
      }
      ASSERT_GE(back, 0);
      EXPECT_LE(back - 100, 100) << "steps after the stall's end";
      // A restart that dies again at once would pass the check above, so the count has to grow by
      // more than 100 until the end as well.
      EXPECT_GT(moved->back(), (*moved)[back] + 100);
    }
    device.StopPlayout();
    device.StopRecording();
  }
  platform::SetSharedVirtualAudioEngineForTesting(&engine_);
}

TEST_F(AudioDeviceWindowsWaveTest, InitStartsAndTerminateJoinsTheThreads) {
  // This test runs the real threads on the real clock, unlike the tick tests, so it checks just
  // results that don't depend on timing.
  ASSERT_EQ(0, device_->Init());
  EXPECT_TRUE(device_->Initialized());
  ASSERT_EQ(0, device_->SetPlayoutDevice(kDefaultDevice));
  EXPECT_EQ(0, device_->Terminate());
  EXPECT_FALSE(device_->Initialized());
  // The selection is gone with Terminate.
  EXPECT_EQ(-1, device_->InitPlayout());
  // A second Terminate finds nothing to shut down and still returns 0.
  EXPECT_EQ(0, device_->Terminate());
}

}  // namespace
}  // namespace morva
