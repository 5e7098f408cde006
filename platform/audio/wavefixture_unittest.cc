/*
 * Feeds fixture text held in memory to ParseWaveFixture and checks what comes back. One good text
 * shows that values, left-out keys and the wave-to-mixer lists reach WaveSystem and MixerSystem. A
 * table of broken texts then pins the exact wording of each error and requires the mixers to stay
 * empty after a failure. A list one entry over its bound closes the second test.
 */
#include "platform/audio/wavefixture.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

const char kWaveFixture[] = R"({
  "wave": {"outputs": [{"name": "Speakers", "mid": 1, "pid": 2,
                        "support": 12, "instance_id": "{out.0}"},
                       {"name": "Headset"}],
           "inputs": [{"name": "Microphone", "channels": 1}],
           "default_comm_output": 1, "default_comm_input": -1},
  "mixers": [{"name": "Mixer", "mid": 1, "pid": 3, "destinations": [
    {"id": 1, "type": 4, "name": "Speakers",
     "controls": [{"id": 10, "type": 1342373889, "max": 65535, "steps": 50,
                   "values": [300]}],
     "sources": [{"id": 2, "type": 4104}]},
    {"id": 5, "type": 7, "controls": [
       {"id": 11, "type": 1879113729, "items": 2, "values": [0, 1]}],
     "sources": [{"id": 6, "type": 4099}, {"id": 7, "type": 4098}]}]}],
  "wave_out_mixer": [0, 0], "wave_in_mixer": [0]})";

TEST(WaveFixtureTest, ReadsDevicesMixersAndMapping) {
  WaveSystem wave;
  MixerSystem mixers;
  std::string error;
  ASSERT_TRUE(ParseWaveFixture(kWaveFixture, "wave.json", &wave, &mixers,
                               &error))
      << error;
  ASSERT_EQ(2u, wave.outputs.size());
  EXPECT_EQ("Speakers", wave.outputs[0].name);
  EXPECT_EQ(12u, wave.outputs[0].support);
  EXPECT_EQ("{out.0}", wave.outputs[0].instanceId);
  EXPECT_EQ(1u, wave.inputs[0].channels);
  EXPECT_EQ(1, wave.defaultCommOutput);
  EXPECT_EQ(-1, wave.defaultCommInput);
  ASSERT_EQ(1u, mixers.mixers.size());
  const MixerLineModel& waveIn = mixers.mixers[0].destinations[1];
  EXPECT_EQ(kDstWaveIn, waveIn.componentType);
  // The text gives this line no status, yet it must come out active rather than 0.
  EXPECT_EQ(kLineActive, waveIn.status);
  ASSERT_EQ(2u, waveIn.sources.size());
  // A source without a status gets the source flag besides the active one.
  EXPECT_EQ(kLineSource | kLineActive, waveIn.sources[0].status);
  EXPECT_EQ((std::vector<int64_t>{0, 1}), waveIn.controls[0].values);
  EXPECT_EQ(300, mixers.mixers[0].destinations[0].controls[0].values[0]);
  // The position is the wave output and the value is the mixer index, so both outputs share mixer
  // 0.
  EXPECT_EQ((std::vector<int32_t>{0, 0}), mixers.waveOutMixer);
}

TEST(WaveFixtureTest, RefusesBadFixturesWithALine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each expected text fixes the path to the bad entry as well as the reason. The comm output case
  // uses 2^64 - 1, which would turn into the permitted -1 if it were narrowed to a signed number
  // before the range check.
  const Case cases[] = {
      {R"({"mixers": [{"destinations": [{"controls": [{"id": 1},
          {"id": 1}]}]}]})",
       "f.json: mixer 0: control id 1 used twice"},
      {R"({"mixers": [{"destinations": [{"controls": [{"id": 1,
          "items": 3, "values": [1, 0]}]}]}]})",
       "f.json: mixer 0: control 1 has 2 values for 3 items"},
      {R"({"mixers": [{}], "wave_in_mixer": [1]})",
       "f.json: wave input 0 names missing mixer 1"},
      {R"({"wave": {"outputs": [{"channels": 3}]}})",
       "f.json: wave output 0: \"channels\" must be a whole number in 1-2"},
      {R"({"wave": {"outputs": [], "default_comm_output":
          18446744073709551615}})",
       "f.json: wave: \"default_comm_output\" must be a whole number in -1-63"},
      {R"({"mixers": [{"destinations": [{"sources": [{"sources": [{}]}]}]}]})",
       "f.json: mixer 0: destination 0: source 0: \"sources\" must be an "
       "array of at most 0 entries"},
      {"[1]", "f.json: not a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WaveSystem wave;
    MixerSystem mixers;
    std::string error;
    EXPECT_FALSE(ParseWaveFixture(c.text, "f.json", &wave, &mixers, &error));
    EXPECT_EQ(c.error, error);
    // Some cases fail only after a mixer was described, such as the one naming missing mixer 1, so
    // this shows that no partial result is handed out.
    EXPECT_TRUE(mixers.mixers.empty());
  }
  // Lists longer than their bound are refused before anything is sized.
  std::string many = R"({"mixers": [)";
  // The loop includes the bound itself, so it writes 65 empty mixers, one more than the 64
  // allowed.
  for (uint32_t i = 0; i <= kWaveFixtureMaxMixers; ++i)
    many += i ? ",{}" : "{}";
  many += "]}";
  WaveSystem wave;
  MixerSystem mixers;
  std::string error;
  EXPECT_FALSE(ParseWaveFixture(many, "f.json", &wave, &mixers, &error));
  EXPECT_EQ("f.json: \"mixers\" must be an array of at most 64 entries", error);
}

}  // namespace
}  // namespace platform
