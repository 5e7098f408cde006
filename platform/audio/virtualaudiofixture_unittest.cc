/*
 * Checks that JSON text describing virtual audio endpoints becomes a list of endpoint
 * configurations, that bad text is refused with a message saying where and why, and that a fixture
 * file enters an engine completely or not at all. The first two tests hand strings straight to the
 * parser and touch no files. The last one writes a fixture into a temporary directory, collects
 * log lines through a handler it later removes, and then goes on with the same engine to show that
 * refused loads leave it able to take the default endpoints.
 */
#include "platform/audio/virtualaudiofixture.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

// The five endpoints leave out different fields, so one text covers both explicit values and the
// defaults that fill the gaps.
TEST(VirtualAudioFixtureTest, ParsesEveryKindOfEndpoint) {
  const std::string text = R"({"endpoints": [
    {"id": "spk", "name": "Desk Speakers", "flow": "render", "rate": 16000,
     "channels": 1, "period_ms": 20, "sink": {"type": "wav", "path": "p.wav"}},
    {"id": "mem", "flow": "render", "sink": {"type": "memory"}},
    {"id": "mic", "flow": "capture", "rate": 16000, "channels": 1,
     "source": {"type": "loopback", "render": "spk", "delay_ms": 80,
                "gain_db": -6.5},
     "mix": {"type": "wav", "path": "talk.wav", "loop": true}},
    {"id": "tone", "flow": "capture", "source": {"type": "tone", "hz": 1000,
     "dbfs": -3}},
    {"id": "quiet", "flow": "capture",
     "stalls": [{"at_ms": 2000, "for_ms": 700}, {"at_ms": 0, "for_ms": 60000}]}]})";
  std::vector<VirtualEndpointConfig> e;
  std::string error;
  // Asserted rather than expected, because the checks below index into the result.
  ASSERT_TRUE(ParseVirtualAudioFixture(text, "f.json", &e, &error)) << error;
  ASSERT_EQ(5u, e.size());
  EXPECT_EQ("Desk Speakers", e[0].name);
  EXPECT_EQ(AudioFlow::kRender, e[0].flow);
  EXPECT_EQ(16000u, e[0].rate);
  EXPECT_EQ(1u, e[0].channels);
  EXPECT_EQ(20u, e[0].periodMs);
  EXPECT_EQ(AudioSinkConfig::Kind::kWav, e[0].sink.kind);
  EXPECT_EQ("p.wav", e[0].sink.wavPath);
  // An endpoint without a name takes its id as its name. Its absent rate and period become 48000
  // and 10.
  EXPECT_EQ("mem", e[1].name);
  EXPECT_EQ(48000u, e[1].rate);
  EXPECT_EQ(10u, e[1].periodMs);
  EXPECT_EQ(AudioSinkConfig::Kind::kMemory, e[1].sink.kind);
  EXPECT_EQ(AudioSourceConfig::Kind::kLoopback, e[2].source.kind);
  EXPECT_EQ("spk", e[2].source.loopbackOf);
  EXPECT_EQ(80u, e[2].source.delayMs);
  EXPECT_DOUBLE_EQ(-6.5, e[2].source.gainDb);
  EXPECT_TRUE(e[2].hasMix);
  EXPECT_EQ(AudioSourceConfig::Kind::kWav, e[2].mix.kind);
  EXPECT_TRUE(e[2].mix.loop);
  EXPECT_EQ(AudioSourceConfig::Kind::kTone, e[3].source.kind);
  EXPECT_DOUBLE_EQ(1000, e[3].source.toneHz);
  EXPECT_DOUBLE_EQ(-3, e[3].source.toneDbfs);
  // A capture endpoint that gives no source delivers silence.
  EXPECT_EQ(AudioSourceConfig::Kind::kSilence, e[4].source.kind);
  EXPECT_TRUE(e[0].stalls.empty());
  // Stalls keep the order of the text and are not sorted by time: the one at 2000 ms stays ahead
  // of the one at 0 ms.
  ASSERT_EQ(2u, e[4].stalls.size());
  EXPECT_EQ(2000u, e[4].stalls[0].atMs);
  EXPECT_EQ(700u, e[4].stalls[0].forMs);
  EXPECT_EQ(60000u, e[4].stalls[1].forMs);
}

// Several texts probe a limit. A rate of 7999 is one below the lowest accepted, and
// 18446744073709551615 is the largest 64-bit value, which must fail the range check and not wrap
// into it. The forty nested arrays are balanced, yet they count as not JSON because of their
// depth.
TEST(VirtualAudioFixtureTest, RefusesMalformedFixtures) {
  struct Case {
    std::string text;
    std::string fragment;
  } cases[] = {
      {"{", "not JSON"},
      {std::string(40, '[') + std::string(40, ']'), "not JSON"},
      {"[]", "no \"endpoints\" array"},
      {R"({"endpoints": [1]})", "endpoint 0: an endpoint must be an object"},
      {R"({"endpoints": [{"id": "a", "flow": "sideways"}]})", "\"flow\""},
      {R"({"endpoints": [{"id": "a", "flow": "render", "rate": 7999}]})",
       "\"rate\" must be a whole number in 8000-96000"},
      {R"({"endpoints": [{"id": "a", "flow": "render",
          "rate": 18446744073709551615}]})",
       "\"rate\" must be a whole number in 8000-96000"},
      {R"({"endpoints": [{"id": "a", "flow": "render", "channels": 3}]})",
       "\"channels\""},
      {R"({"endpoints": [{"id": "a", "flow": "render", "rate": "fast"}]})",
       "\"rate\""},
      {R"({"endpoints": [{"id": 5, "flow": "render"}]})", "\"id\" must be a string"},
      {R"({"endpoints": [{"id": "a", "flow": "render", "sink": {"type": "tape"}}]})",
       "unknown sink type"},
      {R"({"endpoints": [{"id": "a", "flow": "capture", "source": {"type": "radio"}}]})",
       "unknown source type"},
      {R"({"endpoints": [{"id": "a", "flow": "capture", "source":
          {"type": "loopback", "render": "b", "delay_ms": 2001}}]})",
       "\"delay_ms\""},
      {R"({"endpoints": [{"id": "a", "flow": "render", "stalls": {"at_ms": 1}}]})",
       "\"stalls\" must be an array"},
      {R"({"endpoints": [{"id": "a", "flow": "render", "stalls": [{"at_ms": 1}]}]})",
       "with \"at_ms\" and \"for_ms\""},
      {R"({"endpoints": [{"id": "a", "flow": "render",
          "stalls": [{"at_ms": 1, "for_ms": 0}]}]})",
       "\"for_ms\" must be a whole number in 1-60000"},
      {R"({"endpoints": [{"id": "a", "flow": "render",
          "stalls": [{"at_ms": -1, "for_ms": 10}]}]})",
       "\"at_ms\" must be a whole number"},
  };
  for (const Case& c : cases) {
    std::vector<VirtualEndpointConfig> e;
    std::string error;
    EXPECT_FALSE(ParseVirtualAudioFixture(c.text, "bad.json", &e, &error)) << c.text;
    // Finding the prefix at position 0 means the message starts with the file name that was passed
    // in.
    EXPECT_EQ(0u, error.find("bad.json: ")) << error;
    EXPECT_NE(std::string::npos, error.find(c.fragment)) << error;
  }
}

// The render endpoint in this fixture is fine by itself. The capture endpoint asks for 48000 while
// looping back a render endpoint that runs at 16000, so the whole file is refused.
TEST(VirtualAudioFixtureTest, LoadingIsAllOrNothingAndNamesTheFile) {
  char t[] = "/tmp/vaudio_fixture_XXXXXX";
  // mkdtemp fills in the X characters of its argument, so the template has to be a writable array.
  const std::string dir = mkdtemp(t);
  const std::string path = dir + "/fixture.json";
  FILE* f = fopen(path.c_str(), "w");
  fputs(R"({"endpoints": [{"id": "spk", "flow": "render", "rate": 16000},
    {"id": "mic", "flow": "capture", "rate": 48000,
     "source": {"type": "loopback", "render": "spk"}}]})", f);
  fclose(f);
  // Being static, the list can be used by the lambda below without a capture.
  static std::vector<std::string>* logged = new std::vector<std::string>;
  SetVirtualAudioLogHandler([](const std::string& l) { logged->push_back(l); });
  VirtualAudioEngine engine(VirtualAudioEngine::Clock::kStepped);
  std::string error;
  EXPECT_FALSE(LoadVirtualAudioFixture(path, &engine, &error));
  EXPECT_EQ(0u, error.find(path)) << error;
  // The valid endpoint must not have been added ahead of the refused one.
  EXPECT_FALSE(engine.HasEndpoint("spk"));
  ASSERT_FALSE(logged->empty());
  EXPECT_EQ(error, logged->back());
  EXPECT_FALSE(LoadVirtualAudioFixture(dir + "/missing.json", &engine, &error));
  EXPECT_NE(std::string::npos, error.find("missing.json"));
  SetVirtualAudioLogHandler(nullptr);
  unlink(path.c_str());
  rmdir(dir.c_str());

  // The engine took nothing from the two failed loads, so exactly one default endpoint per
  // direction is expected.
  ASSERT_TRUE(engine.AddEndpoints(DefaultVirtualAudioEndpoints(), &error));
  const auto render = engine.Endpoints(AudioFlow::kRender);
  const auto capture = engine.Endpoints(AudioFlow::kCapture);
  ASSERT_EQ(1u, render.size());
  ASSERT_EQ(1u, capture.size());
  EXPECT_EQ("Virtual Speakers", render[0].name);
  EXPECT_EQ(2u, render[0].channels);
  EXPECT_EQ("Virtual Microphone", capture[0].name);
  EXPECT_EQ(1u, capture[0].channels);
  EXPECT_EQ(AudioSourceConfig::Kind::kTone, capture[0].source.kind);
}

}  // namespace
}  // namespace platform
