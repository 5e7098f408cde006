/*
 * Checks the mixer manager against virtual mixers built in memory: which line and controls it
 * picks, how it reads and writes them, and what it traces. Small builders nest controls in lines
 * and lines in mixers, and the result is installed as the process-wide mixer system that the
 * manager then works on. Expectations come from return codes, the per-mixer state, the installed
 * values and the trace, which is drained beforehand to drop earlier lines. The mixer and wave
 * systems are shared state, so the fixture resets them after each test.
 */
#include "morva/audio_device/audiomixermanager.h"

#include <gtest/gtest.h>

#include "morva/audio_device/audiodevicetestsupport.h"
#include "platform/audio/virtualaudio.h"
#include "platform/audio/virtualaudiofixture.h"

namespace morva {
namespace {

using adm_test::TraceLines;
using platform::MixerControlModel;
using platform::MixerLineModel;
using platform::MixerModel;
using platform::MixerSystem;

// A control with boolean units gets a maximum of 1, any other 65535. It holds one value; a test
// that raises multipleItems must resize the values too, since SetMixerSystem refuses a mismatch.
MixerControlModel Control(uint32_t id, uint32_t type, int64_t value = 0) {
  MixerControlModel c;
  c.id = id;
  c.type = type;
  c.name = "control " + std::to_string(id);
  c.maximum = (type & platform::kCtlUnitsMask) == platform::kCtlUnitsBoolean
                  ? 1
                  : 65535;
  c.steps = 100;
  c.values = {value};
  return c;
}

// Component types from 0x1000 up count as sources. A microphone (0x1003) therefore gets the status
// 0x80000001, source and active, while a wave-in destination (0x7) gets just 0x1, active.
MixerLineModel Line(uint32_t lineId, uint32_t type,
                    std::vector<MixerControlModel> controls = {},
                    std::vector<MixerLineModel> sources = {}) {
  MixerLineModel l;
  l.lineId = lineId;
  l.componentType = type;
  l.status = type >= 0x1000 ? platform::kLineSource | platform::kLineActive
                            : platform::kLineActive;
  l.name = "line " + std::to_string(lineId);
  l.controls = std::move(controls);
  l.sources = std::move(sources);
  return l;
}

// The three ids follow each other: Mic(3, 30) has volume 30, mute 31 and on/off 32. The two ids
// after volumeId must be free in the same mixer, or the install fails on a colliding id.
MixerLineModel Mic(uint32_t lineId, uint32_t volumeId) {
  return Line(lineId, platform::kSrcMicrophone,
              {Control(volumeId, platform::kCtlVolume, 1000),
               Control(volumeId + 1, platform::kCtlMute),
               Control(volumeId + 2, platform::kCtlOnOff)});
}

MixerLineModel Speakers(uint32_t lineId,
                        std::vector<MixerControlModel> controls) {
  return Line(lineId, platform::kDstSpeakers, std::move(controls),
              {Line(lineId + 1, 0x1008)});
}

// Wave output 0 and wave input 0 both map to mixer 0, however many mixers are given. A failed
// ASSERT here leaves this helper alone; the calling test still goes on.
void UseMixers(std::vector<MixerModel> mixers) {
  MixerSystem system;
  system.mixers = std::move(mixers);
  system.waveOutMixer = {0};
  system.waveInMixer = {0};
  std::string error;
  ASSERT_TRUE(platform::SetMixerSystem(system, &error)) << error;
}

MixerModel Mixer(std::vector<MixerLineModel> destinations) {
  MixerModel m;
  m.name = "Virtual Mixer";
  m.destinations = std::move(destinations);
  return m;
}

// Two wave outputs and two inputs on a stepped virtual engine.
class AudioMixerManagerTest : public ::testing::Test {
 protected:
  // Endpoints 0 and 1 render, 2 and 3 capture. The wave system is saved because a test may change
  // its device list and default devices.
  AudioMixerManagerTest()
      : engine_(platform::VirtualAudioEngine::Clock::kStepped) {
    std::vector<platform::VirtualEndpointConfig> endpoints(4);
    for (int i = 0; i < 4; ++i) {
      endpoints[i].id = "ep" + std::to_string(i);
      endpoints[i].flow =
          i < 2 ? platform::AudioFlow::kRender : platform::AudioFlow::kCapture;
    }
    EXPECT_TRUE(engine_.AddEndpoints(endpoints, nullptr));
    platform::SetSharedVirtualAudioEngineForTesting(&engine_);
    saved_ = platform::CurrentWaveSystem();
  }
  // Leaves an empty mixer system behind, which the test outside this fixture counts on. The shared
  // engine pointer is cleared here because engine_ is destroyed as a member right after this body,
  // and the pointer would dangle.
  ~AudioMixerManagerTest() override {
    platform::SetMixerSystem(MixerSystem(), nullptr);
    platform::SetWaveSystem(saved_);
    platform::SetSharedVirtualAudioEngineForTesting(nullptr);
  }
  platform::VirtualAudioEngine engine_;
  platform::WaveSystem saved_;
  TraceLines trace_;
};

TEST_F(AudioMixerManagerTest, MicrophoneControlsFollowTheWaveInLayout) {
  using platform::kCtlBoolean;
  using platform::kCtlMux;
  using platform::kCtlVolume;
  using platform::kDstWaveIn;
  struct Case {
    const char* what;
    MixerLineModel waveIn;
    uint32_t volumeId, muteId, onOffId;  // 0: not found
    // A trace line that shows which rule chose the controls, as matching ids alone would not tell.
    const char* line;
  };
  // The items run against the order of the sources: with three items and the first one set, the
  // selected source is 3 - 1 - 0 = 2, which is Mic(4, 40), so controls 40 to 42 are expected.
  MixerControlModel mux = Control(10, kCtlMux);
  mux.multipleItems = 3;
  mux.values = {1, 0, 0};  // the first item is the last source
  const Case cases[] = {
      {"no destination controls, two microphones: the later wins",
       Line(1, kDstWaveIn, {}, {Mic(2, 20), Mic(3, 30)}), 30, 31, 32,
       "this destination has no controls => must control source"},
      {"a multiplexer of three with the first item set selects source 2",
       Line(1, kDstWaveIn, {mux},
            {Mic(2, 20), Line(3, 0x1002), Mic(4, 40)}),
       40, 41, 42, "MUX selection is 2 [0,2]"},
      {"one source: the destination's own controls, boolean as boost",
       Line(1, kDstWaveIn,
            {Control(50, kCtlVolume), Control(51, platform::kCtlMute),
             Control(52, kCtlBoolean)},
            {Mic(2, 20)}),
       50, 51, 52, "microphone source controls will not be controlled"},
      {"several sources and destination controls: none taken",
       Line(1, kDstWaveIn, {Control(50, kCtlVolume)},
            {Mic(2, 20), Mic(3, 30)}),
       0, 0, 0, "failed to locate valid microphone controls for this mixer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseMixers({Mixer({c.waveIn})});
    // A new manager for each case keeps the state of the previous layout out of this one.
    AudioMixerManager manager(7);
    trace_.Drain();
    EXPECT_EQ(0, manager.EnumerateMicrophones());
    const auto lines = trace_.Drain();
    EXPECT_TRUE(TraceLines::Has(lines, c.line));
    const auto& info = manager.MicrophoneState(0);
    // The line is valid in all four cases and its id is the destination's, 1, even where the
    // controls come from a source. Finding no controls, as in the last case, is not a failure of
    // the enumeration.
    EXPECT_TRUE(info.lineIsValid);
    EXPECT_EQ(1u, info.lineId);
    EXPECT_EQ(c.volumeId != 0, info.volumeControlIsValid);
    EXPECT_EQ(c.volumeId, info.volumeControlId);
    EXPECT_EQ(c.muteId, info.muteControlId);
    EXPECT_EQ(c.onOffId != 0, info.onOffControlIsValid);
    EXPECT_EQ(c.onOffId, info.onOffControlId);
  }
}

TEST_F(AudioMixerManagerTest, SpeakerLineNeedsSourcesAndControls) {
  // Headphones without sources come first and are passed over.
  MixerLineModel headphones =
      Line(1, platform::kDstHeadphones, {Control(5, platform::kCtlVolume)});
  MixerLineModel disconnected =
      Speakers(3, {Control(6, platform::kCtlVolume)});
  // This line has a source and a volume control, so the disconnected flag is the one thing that
  // rules it out.
  disconnected.status |= platform::kLineDisconnected;
  UseMixers({Mixer({headphones, disconnected,
                    Speakers(10, {Control(11, platform::kCtlVolume),
                                  Control(12, platform::kCtlMute)})}),
             Mixer({headphones})});
  AudioMixerManager manager(7);
  trace_.Drain();
  // One mixer with a valid line is enough for success. The miss on mixer 1 is traced and leaves
  // its state invalid.
  EXPECT_EQ(0, manager.EnumerateSpeakers());
  const auto lines = trace_.Drain();
  EXPECT_TRUE(TraceLines::Has(lines, "found valid speaker/headphone (name: line 10, ID: 10)"));
  EXPECT_TRUE(TraceLines::Has(lines, "unable to find a valid speaker destination line"));
  EXPECT_EQ(10u, manager.SpeakerState(0).lineId);
  EXPECT_EQ(11u, manager.SpeakerState(0).volumeControlId);
  EXPECT_EQ(12u, manager.SpeakerState(0).muteControlId);
  EXPECT_FALSE(manager.SpeakerState(1).lineIsValid);

  UseMixers({Mixer({headphones})});
  EXPECT_EQ(-1, manager.EnumerateSpeakers());
  EXPECT_TRUE(TraceLines::Has(trace_.Drain(), "failed to locate any valid speaker line"));
}

TEST_F(AudioMixerManagerTest, OpenedSpeakerReadsAndWritesItsMixer) {
  MixerSystem system;
  // Wave output 1 (the default communication device) uses mixer 1.
  system.mixers = {Mixer({Speakers(1, {Control(2, platform::kCtlVolume)})}),
                   Mixer({Speakers(1, {Control(2, platform::kCtlVolume, 300),
                                       Control(3, platform::kCtlMute)})})};
  // Indexed by wave output, so the default communication device, output 1, leads to mixer 1. The
  // start volume of 300 is set on that mixer alone; reading it back proves that the right one was
  // opened.
  system.waveOutMixer = {0, 1};
  ASSERT_TRUE(platform::SetMixerSystem(system, nullptr));
  platform::WaveSystem wave = platform::CurrentWaveSystem();
  wave.outputs.resize(2);
  wave.defaultCommOutput = 1;
  platform::SetWaveSystem(wave);

  AudioMixerManager manager(7);
  bool available = true;
  // With no speaker open, even the availability query fails instead of answering false.
  EXPECT_EQ(-1, manager.SpeakerVolumeIsAvailable(available));
  ASSERT_EQ(0, manager.EnumerateSpeakers());
  trace_.Drain();
  ASSERT_EQ(0, manager.OpenSpeaker(kDefaultCommunicationDevice));
  const auto lines = trace_.Drain();
  EXPECT_TRUE(TraceLines::Has(lines, "opening default communication device"));
  EXPECT_TRUE(TraceLines::Has(lines, "specified output device <=> mixer ID 1"));
  EXPECT_TRUE(manager.SpeakerIsInitialized());

  // The start values differ from the expected results (minVolume is 1 where 0 is expected), so a
  // call that succeeds without writing its output is noticed.
  uint32_t volume = 0, maxVolume = 0, minVolume = 1;
  uint16_t steps = 0;
  EXPECT_EQ(0, manager.SpeakerVolume(volume));
  EXPECT_EQ(300u, volume);
  EXPECT_EQ(0, manager.SetSpeakerVolume(40000));
  // Looks at the installed mixer itself; reading back through the manager would not prove that the
  // value got there.
  EXPECT_EQ(40000, platform::CurrentMixerSystem()
                       .mixers[1].destinations[0].controls[0].values[0]);
  EXPECT_EQ(0, manager.MaxSpeakerVolume(maxVolume));
  EXPECT_EQ(0, manager.MinSpeakerVolume(minVolume));
  EXPECT_EQ(0, manager.SpeakerVolumeStepSize(steps));
  EXPECT_EQ(65535u, maxVolume);
  EXPECT_EQ(0u, minVolume);
  EXPECT_EQ(100, steps);
  EXPECT_EQ(0, manager.SetSpeakerMute(true));
  bool muted = false;
  EXPECT_EQ(0, manager.SpeakerMute(muted));
  EXPECT_TRUE(muted);
  // Muted: the samples through wave output 1 are silenced.
  EXPECT_EQ(0u, platform::MixerSampleGainQ16(true, 1));

  EXPECT_EQ(0, manager.CloseSpeaker());
  EXPECT_FALSE(manager.SpeakerIsInitialized());
  // Closing also invalidates the state of the mixer that was open, and the second close and the
  // volume write after it both fail.
  EXPECT_FALSE(manager.SpeakerState(1).lineIsValid);
  EXPECT_EQ(-1, manager.CloseSpeaker());
  EXPECT_EQ(-1, manager.SetSpeakerVolume(1));
  EXPECT_TRUE(TraceLines::Has(trace_.Drain(), "no avaliable output mixer exists"));
}

TEST_F(AudioMixerManagerTest, MissingControlsFailWithoutWriting) {
  // The speaker line has neither volume nor mute; the microphone line
  // (one source, master controls) has no boost.
  UseMixers({Mixer({Speakers(1, {Control(2, 0x50030002)}),
                    Line(5, platform::kDstWaveIn,
                         {Control(6, platform::kCtlVolume, 9)}, {Mic(7, 20)})})});
  AudioMixerManager manager(7);
  ASSERT_EQ(0, manager.EnumerateSpeakers());
  ASSERT_EQ(0, manager.OpenSpeaker(kDefaultDevice));
  ASSERT_EQ(0, manager.EnumerateMicrophones());
  ASSERT_EQ(0, manager.OpenMicrophone(static_cast<uint16_t>(0)));
  // A copy, so the calls below cannot change it and it can be compared with the state after them.
  const MixerSystem before = platform::CurrentMixerSystem();
  trace_.Drain();

  // Mic(7, 20) does have a mute (21) and an on/off control (22), but with a single source the
  // destination's own controls are taken, and there the volume is the only one. The speaker volume
  // differs from the other three: its failure shows up as a control write that ends in error 1025.
  EXPECT_EQ(-1, manager.SetSpeakerMute(true));
  EXPECT_EQ(-1, manager.SetSpeakerVolume(5));
  EXPECT_EQ(-1, manager.SetMicrophoneBoost(true));
  EXPECT_EQ(-1, manager.SetMicrophoneMute(true));
  const auto lines = trace_.Drain();
  EXPECT_TRUE(TraceLines::Has(lines, "it is not possible to mute this speaker line"));
  EXPECT_TRUE(TraceLines::Has(
      lines, "mixerSetControlDetails(MIXER_GETCONTROLDETAILSF_VALUE) failed (err=1025)"));
  EXPECT_TRUE(TraceLines::Has(lines, "no boost control exists for this wave-in line"));
  EXPECT_TRUE(TraceLines::Has(lines, "it is not possible to mute this microphone line"));
  const MixerSystem after = platform::CurrentMixerSystem();
  EXPECT_EQ(before.mixers[0].destinations[0].controls[0].values,
            after.mixers[0].destinations[0].controls[0].values);

  // The microphone's volume is the destination's own control.
  uint32_t volume = 0;
  EXPECT_EQ(0, manager.SetMicrophoneVolume(77));
  EXPECT_EQ(0, manager.MicrophoneVolume(volume));
  EXPECT_EQ(77u, volume);
  // A value the control's bounds refuse is a traced failure.
  EXPECT_EQ(-1, manager.SetMicrophoneVolume(70000));
}

// Each of the 41 mixers has a usable speaker line and microphone, so it is the number of mixers
// that makes both searches fail. The dump has no such limit and gets to the last id, 40.
TEST_F(AudioMixerManagerTest, MoreThanFortyMixers) {
  std::vector<MixerModel> mixers(
      41, Mixer({Speakers(1, {Control(2, platform::kCtlVolume)}),
                 Line(5, platform::kDstWaveIn, {}, {Mic(7, 20)})}));
  UseMixers(mixers);
  AudioMixerManager manager(7);
  EXPECT_EQ(-1, manager.EnumerateSpeakers());
  EXPECT_EQ(-1, manager.EnumerateMicrophones());
  trace_.Drain();
  EXPECT_EQ(0, manager.EnumerateAll());
  const auto lines = trace_.Drain();
  EXPECT_TRUE(TraceLines::Has(lines, "#mixer devices: 41"));
  EXPECT_TRUE(TraceLines::Has(lines, "Mixer ID 40:"));
}

TEST_F(AudioMixerManagerTest, DumpNamesFlagsAndClampsItemLists) {
  MixerControlModel big = Control(9, platform::kCtlMux);
  // More than the 20 items that the dump lists. The values must grow to 25 as well, or the mixer
  // system would be refused.
  big.multipleItems = 25;
  big.flags = platform::kCtlMultiple | platform::kCtlUniform;
  big.values.assign(25, 0);
  MixerControlModel custom = Control(8, 0);
  UseMixers({Mixer({Line(1, platform::kDstWaveIn, {big, custom},
                         {Mic(2, 20)})})});
  AudioMixerManager manager(7);
  trace_.Drain();
  EXPECT_EQ(0, manager.EnumerateAll());
  // The 22 boolean zeros expected below are 20 listed multiplexer items plus the microphone's mute
  // and on/off controls. Its volume is printed as an unsigned value instead, the 1000 set by Mic.
  const auto lines = trace_.Drain();
  for (const char* expected :
       {"component type         : 0x7 (DST_WAVEIN)",
        "component type         : 0x1003 (SRC_MICROPHONE)",
        "status & support flags : 0x1 (ACTIVE DESTINATION)",
        "status & support flags : 0x80000001 (ACTIVE SOURCE)",
        "control type           : 0x70010001 (CONTROLTYPE_MUX)",
        "class type             : 0x70000000 (CT_CLASS_LIST)",
        "control support flags  : 0x3 (CONTROLF_MULTIPLE)(CONTROLF_UNIFORM)",
        "cMultipleItems > 20", "cMultipleItems         : 25",
        "control type           : 0x50030001 (CONTROLTYPE_VOLUME)",
        "unsigned value         : 1000", "boolean value          : 0",
        "mixerGetControlDetails(MIXER_GETCONTROLDETAILSF_VALUE) failed (err=11)"}) {
    EXPECT_TRUE(TraceLines::Has(lines, expected)) << expected;
  }
  // The clamped list shows 20 values.
  EXPECT_EQ(20 + 2, std::count(lines.begin(), lines.end(),
                               "boolean value          : 0"));
  // The custom control (type 0) has no step count line.
  const int custom_at = TraceLines::IndexOf(lines, "dwControlID            : 8 (unique)");
  ASSERT_GE(custom_at, 0);
  // Control gives the custom control 100 steps too, so a step count line, if printed, would read
  // exactly like this.
  EXPECT_NE("cSteps                 : 100", lines[custom_at + 6]);
}

TEST(MixerSystemTest, RefusesInconsistentFixtures) {
  // Valid as it stands: control 3 on the destination, control 4 on the source, one value each.
  // Each case below breaks one rule in a copy.
  MixerModel m = Mixer({Line(1, platform::kDstWaveIn,
                             {Control(3, platform::kCtlVolume)},
                             {Line(2, platform::kSrcMicrophone,
                                   {Control(4, platform::kCtlMute)})})});
  struct Case {
    const char* what;
    MixerSystem system;
    const char* error;
  };
  MixerSystem collide{{m}, {0}, {0}};
  // Control ids must differ across a whole mixer, so a source's control may not repeat one of its
  // destination.
  collide.mixers[0].destinations[0].sources[0].controls[0].id = 3;
  MixerSystem items{{m}, {0}, {0}};
  items.mixers[0].destinations[0].controls[0].multipleItems = 2;
  // With a single mixer, 0 is the only index that a wave device can map to.
  MixerSystem missing{{m}, {0}, {1}};
  const Case cases[] = {
      {"colliding control ids", collide, "mixer 0: control id 3 used twice"},
      {"item count against values", items,
       "mixer 0: control 3 has 1 values for 2 items"},
      {"mapping to a missing mixer", missing,
       "wave input 0 names missing mixer 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(platform::SetMixerSystem(c.system, &error));
    EXPECT_EQ(c.error, error);
  }
  // A refused system is not installed, not even in part. This relies on the mixer system being
  // empty when the test starts.
  EXPECT_TRUE(platform::CurrentMixerSystem().mixers.empty());
}

}  // namespace
}  // namespace morva
