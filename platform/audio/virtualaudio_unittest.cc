#include "platform/audio/virtualaudio.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/wavfile.h"

namespace platform {
namespace {

VirtualEndpointConfig Render(const std::string& id, uint32_t rate,
                             uint16_t channels) {
  VirtualEndpointConfig c;
  c.id = id;
  c.flow = AudioFlow::kRender;
  c.rate = rate;
  c.channels = channels;
  c.sink.kind = AudioSinkConfig::Kind::kMemory;
  return c;
}

VirtualEndpointConfig Capture(const std::string& id, uint32_t rate,
                              uint16_t channels, AudioSourceConfig source) {
  VirtualEndpointConfig c;
  c.id = id;
  c.flow = AudioFlow::kCapture;
  c.rate = rate;
  c.channels = channels;
  c.source = source;
  return c;
}

AudioSourceConfig Loopback(const std::string& of, uint32_t delay_ms,
                           double gain_db) {
  AudioSourceConfig s;
  s.kind = AudioSourceConfig::Kind::kLoopback;
  s.loopbackOf = of;
  s.delayMs = delay_ms;
  s.gainDb = gain_db;
  return s;
}

class TempDir {
 public:
  TempDir() {
    char t[] = "/tmp/vaudio_XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { system(("rm -rf " + path).c_str()); }
  std::string path;
};

// A stepped tick counts as taken once the client wrote (render) or read
// (capture) after hearing of it; a client that does neither is waited for
// until the timeout only.
TEST(VirtualAudioTest, SteppedClientsAreWaitedForUntilTheyAnswerTheirTick) {
  VirtualAudioEngine engine(VirtualAudioEngine::Clock::kStepped);
  AudioSourceConfig tone;
  tone.kind = AudioSourceConfig::Kind::kTone;
  ASSERT_TRUE(engine.AddEndpoint(Render("spk", 8000, 1), nullptr));
  ASSERT_TRUE(engine.AddEndpoint(Capture("mic", 8000, 1, tone), nullptr));
  auto render = engine.OpenStream("spk", 400);
  auto capture = engine.OpenStream("mic", 400);
  ASSERT_NE(nullptr, render);
  ASSERT_NE(nullptr, capture);
  std::mutex mu;
  int heard = 0;
  render->SetTickCallback([&] { std::lock_guard<std::mutex> lock(mu); ++heard; });
  capture->SetTickCallback([&] { std::lock_guard<std::mutex> lock(mu); ++heard; });
  ASSERT_TRUE(engine.StartTogether({render.get(), capture.get()}));
  EXPECT_TRUE(engine.WaitForClients(std::chrono::milliseconds(0)));  // nothing told yet
  engine.Step();
  EXPECT_EQ(2, heard);
  EXPECT_FALSE(engine.WaitForClients(std::chrono::milliseconds(20)));
  std::vector<int16_t> block(80, 1);
  render->Write(block.data(), 80);
  EXPECT_FALSE(engine.WaitForClients(std::chrono::milliseconds(20)));  // the capture side owes
  // A client on another thread answers while the wait runs.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    capture->Read(block.data(), 80);
  });
  EXPECT_TRUE(engine.WaitForClients(std::chrono::seconds(10)));
  late.join();
  render->Stop();
  capture->Stop();
}

TEST(VirtualAudioTest, RenderTicksMoveExactPeriodsAndCountSilence) {
  VirtualAudioEngine engine(VirtualAudioEngine::Clock::kStepped);
  ASSERT_TRUE(engine.AddEndpoint(Render("spk", 8000, 2), nullptr));
  auto stream = engine.OpenStream("spk", 400);
  ASSERT_NE(nullptr, stream);
  EXPECT_EQ(nullptr, engine.OpenStream("spk", 400));  // one stream at a time
  int ticks = 0;
  stream->SetTickCallback([&] { ++ticks; });
  std::vector<int16_t> frames(100 * 2);
  for (size_t i = 0; i < frames.size(); ++i)
    frames[i] = static_cast<int16_t>(i + 1);
  EXPECT_EQ(100u, stream->Write(frames.data(), 100));
  engine.Step();  // not started: nothing moves
  EXPECT_EQ(0u, engine.StartFrame("spk"));
  ASSERT_TRUE(stream->Start());
  EXPECT_FALSE(stream->Start());
  // Started at step 1: its first frame is the time line's frame 80.
  EXPECT_EQ(80u, engine.StartFrame("spk"));
  EXPECT_EQ(0u, engine.StartFrame("none"));
  for (int i = 0; i < 3; ++i)
    engine.Step();
  EXPECT_EQ(3, ticks);
  EXPECT_EQ(240u, stream->position());
  EXPECT_EQ(140u, stream->underrun_frames());
  EXPECT_EQ(0u, stream->Queued());
  std::vector<int16_t> sink = engine.MemorySink("spk");
  ASSERT_EQ(480u, sink.size());
  EXPECT_EQ(std::vector<int16_t>(frames.begin(), frames.end()),
            std::vector<int16_t>(sink.begin(), sink.begin() + 200));
  EXPECT_EQ(std::vector<int16_t>(280, 0),
            std::vector<int16_t>(sink.begin() + 200, sink.end()));

  // The ring takes no more than it holds.
  std::vector<int16_t> big(500 * 2, 1);
  EXPECT_EQ(400u, stream->Write(big.data(), 500));
  EXPECT_EQ(0u, engine.LostFrames("spk"));
  stream->Stop();
  engine.Step();
  EXPECT_EQ(240u, stream->position());
  // The silence it played is counted for the endpoint once stopped.
  EXPECT_EQ(140u, engine.LostFrames("spk"));
  stream->Stop();
  EXPECT_EQ(140u, engine.LostFrames("spk"));
}

TEST(VirtualAudioTest, WavSourcesOnceAndLoopedAndToneLevel) {
  TempDir dir;
  WavAudio ramp;
  ramp.rate = 8000;
  ramp.channels = 1;
  for (int i = 0; i < 120; ++i)
    ramp.samples.push_back(static_cast<int16_t>(i + 1));
  const std::string path = dir.path + "/ramp.wav";
  ASSERT_TRUE(WriteWavFile(path, ramp, nullptr));

  for (bool loop : {false, true}) {
    VirtualAudioEngine engine(VirtualAudioEngine::Clock::kStepped);
    AudioSourceConfig s;
    s.kind = AudioSourceConfig::Kind::kWav;
    s.wavPath = path;
    s.loop = loop;
    // A mono file on a stereo endpoint plays on both sides.
    ASSERT_TRUE(engine.AddEndpoint(Capture("mic", 8000, 2, s), nullptr));
    auto stream = engine.OpenStream("mic", 800);
    ASSERT_TRUE(stream->Start());
    for (int i = 0; i < 4; ++i)
      engine.Step();
    std::vector<int16_t> got(320 * 2);
    ASSERT_EQ(320u, stream->Read(got.data(), 320));
    for (int f = 0; f < 320; ++f) {
      const int16_t want = (loop || f < 120) ? static_cast<int16_t>(f % 120 + 1) : 0;
      ASSERT_EQ(want, got[2 * f]) << loop << " " << f;
      ASSERT_EQ(want, got[2 * f + 1]);
    }
  }

  VirtualAudioEngine engine(VirtualAudioEngine::Clock::kStepped);
  AudioSourceConfig tone;
  tone.kind = AudioSourceConfig::Kind::kTone;
  tone.toneHz = 1000;
  tone.toneDbfs = -20;
  ASSERT_TRUE(engine.AddEndpoint(Capture("mic", 48000, 1, tone), nullptr));
  auto stream = engine.OpenStream("mic", 4800);
  stream->Start();
  for (int i = 0; i < 10; ++i)
    engine.Step();
  std::vector<int16_t> got(4800);
  ASSERT_EQ(4800u, stream->Read(got.data(), 4800));
  double energy = 0;
  int peak = 0;
  for (int16_t v : got) {
    energy += static_cast<double>(v) * v;
    peak = std::max(peak, std::abs(static_cast<int>(v)));
  }
  EXPECT_NEAR(3277, peak, 1);
  const double rms_db = 10 * std::log10(energy / got.size()) -
                        20 * std::log10(32768.0);
  EXPECT_NEAR(-20 - 3.0103, rms_db, 0.01);

  // A full ring gives up its oldest period and counts it: what is read
  // next is the newest 100 ms.
  for (int i = 0; i < 11; ++i)
    engine.Step();
  EXPECT_EQ(4800u, stream->Queued());
  EXPECT_EQ(480u, stream->overrun_frames());
  ASSERT_EQ(4800u, stream->Read(got.data(), 4800));
  VirtualAudioEngine fresh(VirtualAudioEngine::Clock::kStepped);
  ASSERT_TRUE(fresh.AddEndpoint(Capture("mic", 48000, 1, tone), nullptr));
  auto reference = fresh.OpenStream("mic", 48000);
  reference->Start();
  for (int i = 0; i < 21; ++i)
    fresh.Step();
  std::vector<int16_t> all(21 * 480);
  ASSERT_EQ(all.size(), reference->Read(all.data(), 21 * 480));
  EXPECT_EQ(std::vector<int16_t>(all.end() - 4800, all.end()), got);
}

TEST(VirtualAudioTest, AStalledClockMovesNothingAndTellsNoOne) {
  // 10 ms periods at 8 kHz: the stall covers ticks 2, 3 and 4 after the
  // first start.
  VirtualEndpointConfig spk = Render("spk", 8000, 1);
  spk.stalls = {{20, 30}};
  TempDir dir;
  WavAudio ramp;
  ramp.rate = 8000;
  ramp.channels = 1;
  for (int i = 0; i < 800; ++i)
    ramp.samples.push_back(static_cast<int16_t>(i + 1));
  AudioSourceConfig wav;
  wav.kind = AudioSourceConfig::Kind::kWav;
  wav.wavPath = dir.path + "/ramp.wav";
  ASSERT_TRUE(WriteWavFile(wav.wavPath, ramp, nullptr));
  VirtualEndpointConfig mic = Capture("mic", 8000, 1, wav);
  mic.stalls = {{20, 30}};
  VirtualAudioEngine engine(VirtualAudioEngine::Clock::kStepped);
  ASSERT_TRUE(engine.AddEndpoints({spk, mic}, nullptr));
  auto render = engine.OpenStream("spk", 800);
  auto capture = engine.OpenStream("mic", 800);
  std::vector<int> ticks(2, 0);
  render->SetTickCallback([&] { ++ticks[0]; });
  capture->SetTickCallback([&] { ++ticks[1]; });
  std::vector<int16_t> queued(700, 7);
  ASSERT_EQ(700u, render->Write(queued.data(), 700));
  ASSERT_TRUE(engine.StartTogether({render.get(), capture.get()}));
  for (int i = 0; i < 7; ++i)
    engine.Step();
  EXPECT_EQ((std::vector<int>{4, 4}), ticks);
  // Render: 4 periods played, 3 of silence in the sink, the ring's rest
  // still queued.
  EXPECT_EQ(320u, render->position());
  EXPECT_EQ(240u, render->stalled_frames());
  EXPECT_EQ(380u, render->Queued());
  EXPECT_EQ(0u, render->underrun_frames());
  std::vector<int16_t> sink = engine.MemorySink("spk");
  ASSERT_EQ(560u, sink.size());
  for (size_t i = 0; i < sink.size(); ++i)
    ASSERT_EQ((i >= 160 && i < 400) ? 0 : 7, sink[i]) << i;
  // Capture: the source ran on through the stall; what it said then is
  // lost.
  EXPECT_EQ(240u, capture->stalled_frames());
  std::vector<int16_t> got(800);
  ASSERT_EQ(320u, capture->Read(got.data(), 800));
  for (int f = 0; f < 320; ++f) {
    const int want = f < 160 ? f + 1 : f + 240 + 1;
    ASSERT_EQ(want, got[f]) << f;
  }
  // The stall counts from the first start: a later stream does not stall.
  render->Stop();
  ASSERT_TRUE(render->Start());
  for (int i = 0; i < 5; ++i)
    engine.Step();
  EXPECT_EQ(240u, render->stalled_frames());
  EXPECT_EQ(720u, render->position());
}

TEST(VirtualAudioTest, RealTimeClocksHeldUpCatchUpAndWakeACaptureClientOnce) {
  VirtualEndpointConfig spk = Render("spk", 16000, 1);
  spk.stalls = {{200, 150}};
  VirtualAudioEngine engine;
  ASSERT_TRUE(engine.AddEndpoints({spk, Capture("mic", 16000, 1, AudioSourceConfig()),
                                   Render("spk2", 16000, 1)},
                                  nullptr));
  auto render = engine.OpenStream("spk", 16000);
  auto capture = engine.OpenStream("mic", 320);
  // A render client that feeds its one-period ring at each wake-up, as the
  // wave layer does, is held up 80 ms in its third: it is woken for each
  // tick missed and the endpoint never runs dry.
  auto fed = engine.OpenStream("spk2", 160);
  const std::vector<int16_t> period(160, 1000);
  ASSERT_EQ(160u, fed->Write(period.data(), 160));
  int fed_wakes = 0;
  fed->SetTickCallback([&] {
    fed->Write(period.data(), 160);
    if (++fed_wakes == 3)
      usleep(80000);
  });
  // The capture client is held up 80 ms in its third wake-up: the clock
  // runs the 8 ticks it missed at once and wakes it once for them.
  std::mutex mutex;
  std::vector<uint64_t> capture_wakes;  // position at each wake-up
  std::vector<uint64_t> render_wakes;   // CLOCK_MONOTONIC ns
  capture->SetTickCallback([&] {
    const uint64_t position = capture->position();
    size_t count;
    {
      std::lock_guard<std::mutex> lock(mutex);
      capture_wakes.push_back(position);
      count = capture_wakes.size();
    }
    if (count == 3)
      usleep(80000);
  });
  render->SetTickCallback([&] {
    std::lock_guard<std::mutex> lock(mutex);
    render_wakes.push_back(MonotonicNanos());
  });
  static std::vector<std::string>* logged = new std::vector<std::string>;
  logged->clear();
  SetVirtualAudioLogHandler([](const std::string& line) { logged->push_back(line); });
  ASSERT_TRUE(engine.StartTogether({render.get(), capture.get(), fed.get()}));
  while (render->position() < 160 * 30)
    usleep(5000);
  render->Stop();
  capture->Stop();
  fed->Stop();
  SetVirtualAudioLogHandler(nullptr);
  EXPECT_GT(fed_wakes, 3);
  EXPECT_EQ(0u, fed->underrun_frames());
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_GE(capture_wakes.size(), 5u);
  // A busy machine may hold the clock up too, so the third wake-up comes at
  // three periods or later; the one after it comes 8 ticks on, not one.
  EXPECT_GE(capture_wakes[2], 480u);
  EXPECT_GE(capture_wakes[3], capture_wakes[2] + 7 * 160);
  // The render clock stood still 150 ms, 200 ms after its start: one gap
  // between wake-ups, and a line that says so.
  ASSERT_GE(render_wakes.size(), 25u);
  int gaps = 0;
  for (size_t i = 1; i < render_wakes.size(); ++i) {
    if (render_wakes[i] - render_wakes[i - 1] > 100000000u)
      ++gaps;
  }
  EXPECT_EQ(1, gaps);
  EXPECT_EQ(2400u, render->stalled_frames());
  bool said = false;
  for (const std::string& line : *logged)
    said |= line.rfind("\"spk\" stood still for 150 ms until ", 0) == 0;
  EXPECT_TRUE(said);
}

TEST(VirtualAudioTest, LoopbackDelaysAndScalesAcrossTheHistoryWrap) {
  VirtualAudioEngine engine(VirtualAudioEngine::Clock::kStepped);
  // The near-end talker: a looped file of one constant sample.
  TempDir dir;
  WavAudio constant;
  constant.rate = 8000;
  constant.channels = 1;
  constant.samples.assign(30, 100);
  AudioSourceConfig talker;
  talker.kind = AudioSourceConfig::Kind::kWav;
  talker.wavPath = dir.path + "/talker.wav";
  talker.loop = true;
  ASSERT_TRUE(WriteWavFile(talker.wavPath, constant, nullptr));
  VirtualEndpointConfig mic = Capture("mic", 8000, 1, Loopback("spk", 30, -6));
  mic.hasMix = true;
  mic.mix = talker;
  // The loopback may name a render endpoint of the same call.
  ASSERT_TRUE(engine.AddEndpoints({mic, Render("spk", 8000, 2)}, nullptr));
  auto render = engine.OpenStream("spk", 160);
  auto capture = engine.OpenStream("mic", 160);
  ASSERT_TRUE(engine.StartTogether({render.get(), capture.get()}));

  const int gain = static_cast<int>(std::nearbyint(32768 * std::pow(10.0, -6.0 / 20.0)));
  std::vector<int16_t> played;
  std::vector<int16_t> block(80 * 2);
  std::vector<int16_t> got(80);
  // More than the render history holds (2.5 s and two periods).
  for (int tick = 0; tick < 300; ++tick) {
    for (int f = 0; f < 80; ++f) {
      const int n = tick * 80 + f;
      block[2 * f] = static_cast<int16_t>((n * 37) % 20000 - 10000);
      block[2 * f + 1] = static_cast<int16_t>(-block[2 * f] / 2);
      played.push_back(block[2 * f]);
      played.push_back(block[2 * f + 1]);
    }
    ASSERT_EQ(80u, render->Write(block.data(), 80));
    engine.Step();
    ASSERT_EQ(80u, capture->Read(got.data(), 80));
    for (int f = 0; f < 80; ++f) {
      const int n = tick * 80 + f - 240;
      int want = 100;
      if (n >= 0) {
        // Stereo heard by a mono microphone: the mean of the two sides.
        const int mono = (played[2 * n] + played[2 * n + 1]) / 2;
        want += (mono * gain + 16384) >> 15;
      }
      ASSERT_EQ(want, got[f]) << "tick " << tick << " frame " << f;
    }
  }
  EXPECT_EQ(0u, render->underrun_frames());
}

TEST(VirtualAudioTest, RealTimeLoopbackStartedTogetherIsExactlyDelayed) {
  VirtualAudioEngine engine;
  ASSERT_TRUE(engine.AddEndpoints(
      {Render("spk", 16000, 1), Capture("mic", 16000, 1, Loopback("spk", 20, 0))},
      nullptr));
  auto render = engine.OpenStream("spk", 16000);
  auto capture = engine.OpenStream("mic", 16000);
  std::vector<int16_t> tone(16000);
  for (int i = 0; i < 16000; ++i)
    tone[i] = static_cast<int16_t>(i % 1000 + 1);
  ASSERT_EQ(16000u, render->Write(tone.data(), 16000));
  static std::vector<std::string>* logged = new std::vector<std::string>;
  logged->clear();
  SetVirtualAudioLogHandler([](const std::string& line) { logged->push_back(line); });
  const uint64_t before = MonotonicNanos();
  ASSERT_TRUE(engine.StartTogether({render.get(), capture.get()}));
  const uint64_t after = MonotonicNanos();
  while (capture->position() < 160 * 25)
    usleep(5000);
  render->Stop();
  capture->Stop();
  SetVirtualAudioLogHandler(nullptr);
  // Both start on one tick, the first after the call began, logged on
  // CLOCK_MONOTONIC with where they start in their files; the stops with
  // what was lost.
  ASSERT_EQ(4u, logged->size());
  unsigned long long at[2] = {0, 0};
  char tail[64] = "";
  ASSERT_EQ(1, sscanf((*logged)[0].c_str(), "\"spk\" starts at %llu ns monotonic", &at[0]))
      << (*logged)[0];
  ASSERT_EQ(1, sscanf((*logged)[1].c_str(), "\"mic\" starts at %llu ns monotonic", &at[1]))
      << (*logged)[1];
  EXPECT_EQ(at[0], at[1]);
  EXPECT_GT(at[0], before);
  EXPECT_LE(at[0], after + 10000000u);
  EXPECT_NE(std::string::npos, (*logged)[0].find(", file frame 0"));
  ASSERT_EQ(1, sscanf((*logged)[2].c_str(), "\"spk\" stops at %*u ns monotonic, %63[^\n]", tail));
  EXPECT_STREQ("0 frames played as silence", tail);
  ASSERT_EQ(1, sscanf((*logged)[3].c_str(), "\"mic\" stops at %*u ns monotonic, %63[^\n]", tail));
  EXPECT_STREQ("0 frames dropped", tail);
  std::vector<int16_t> got(16000);
  const uint32_t n = capture->Read(got.data(), 16000);
  ASSERT_GE(n, 160u * 25);
  for (uint32_t i = 0; i < n && i < render->position(); ++i) {
    const int16_t want = i < 320 ? 0 : tone[i - 320];
    ASSERT_EQ(want, got[i]) << i;
  }
  // The capture side of the last tick can be seen before its render side.
  EXPECT_GE(render->TickLateness().size(), 24u);
  EXPECT_EQ(0u, render->underrun_frames());
}

// The stop lines tell the latency the clients' audio met: a render client
// that fills its ring of two periods as each tick takes one hands out audio
// that plays two periods later; a capture client that reads each period as
// it comes reads it as its period begins.
TEST(VirtualAudioTest, RealTimeStopsTellTheLatencyTheirClientsMet) {
  VirtualAudioEngine engine;
  ASSERT_TRUE(engine.AddEndpoints(
      {Render("spk", 16000, 1), Capture("mic", 16000, 1, AudioSourceConfig())}, nullptr));
  auto render = engine.OpenStream("spk", 320);
  auto capture = engine.OpenStream("mic", 320);
  const std::vector<int16_t> period(160, 1000);
  std::vector<int16_t> got(160);
  ASSERT_EQ(320u, render->Write(std::vector<int16_t>(320).data(), 320));
  render->SetTickCallback([&] {
    while (render->ring_frames() - render->Queued() >= 160)
      render->Write(period.data(), 160);
  });
  capture->SetTickCallback([&] {
    while (capture->Queued() >= 160)
      capture->Read(got.data(), 160);
  });
  static std::vector<std::string>* logged = new std::vector<std::string>;
  logged->clear();
  SetVirtualAudioLogHandler([](const std::string& line) { logged->push_back(line); });
  ASSERT_TRUE(engine.StartTogether({render.get(), capture.get()}));
  usleep(500000);
  render->Stop();
  capture->Stop();
  SetVirtualAudioLogHandler(nullptr);
  double median[2] = {-100, -100};
  for (const std::string& line : *logged) {
    const size_t at = line.find("; latency median ");
    if (at != std::string::npos)
      median[line.find("\"mic\"") == 0] = atof(line.c_str() + at + 17);
  }
  // (Within what a client's wake-up may take on a loaded machine.)
  EXPECT_NEAR(median[0], 20.0, 3.0);
  EXPECT_NEAR(median[1], 0.0, 3.0);
}

TEST(VirtualAudioTest, AWavSinkIsWholeEachTimeItsStreamStops) {
  TempDir dir;
  VirtualEndpointConfig spk = Render("spk", 8000, 1);
  spk.sink.kind = AudioSinkConfig::Kind::kWav;
  spk.sink.wavPath = dir.path + "/played.wav";
  VirtualAudioEngine engine(VirtualAudioEngine::Clock::kStepped);
  ASSERT_TRUE(engine.AddEndpoint(spk, nullptr));
  auto stream = engine.OpenStream("spk", 800);
  std::vector<int16_t> block(80, 123);
  for (int round : {3, 2}) {
    ASSERT_TRUE(stream->Start());
    for (int i = 0; i < round; ++i) {
      stream->Write(block.data(), 80);
      engine.Step();
    }
    stream->Stop();
    // Read while the engine keeps the file open.
    WavAudio audio;
    ASSERT_TRUE(ReadWavFile(spk.sink.wavPath, &audio, nullptr));
    EXPECT_EQ(round == 3 ? 240u : 400u, audio.frames());
    EXPECT_EQ(123, audio.samples.back());
  }
}

TEST(VirtualAudioTest, RefusedEndpointsAreNotMade) {
  TempDir dir;
  const std::string bad = dir.path + "/bad.wav";
  FILE* f = fopen(bad.c_str(), "wb");
  fputs("this is not a wave file", f);
  fclose(f);
  WavAudio other;
  other.rate = 16000;
  other.channels = 1;
  other.samples.assign(160, 0);
  const std::string wrong_rate = dir.path + "/16k.wav";
  ASSERT_TRUE(WriteWavFile(wrong_rate, other, nullptr));
  AudioSourceConfig bad_wav;
  bad_wav.kind = AudioSourceConfig::Kind::kWav;
  bad_wav.wavPath = bad;
  AudioSourceConfig rate_wav = bad_wav;
  rate_wav.wavPath = wrong_rate;
  VirtualEndpointConfig bad_rate = Render("spk2", 7000, 1);
  VirtualEndpointConfig bad_sink = Render("spk3", 8000, 1);
  bad_sink.sink.kind = AudioSinkConfig::Kind::kWav;
  bad_sink.sink.wavPath = dir.path + "/no/dir/out.wav";
  VirtualEndpointConfig long_stall = Render("spk4", 8000, 1);
  long_stall.stalls = {{0, 60001}};
  VirtualEndpointConfig many_stalls = Render("spk5", 8000, 1);
  many_stalls.stalls.assign(17, VirtualStall{0, 10});

  struct Case {
    std::vector<VirtualEndpointConfig> configs;
    std::string fragment;
  } cases[] = {
      {{Capture("mic", 8000, 1, Loopback("nowhere", 0, 0))}, "no render endpoint"},
      {{Capture("mic", 8000, 1, Loopback("spk", 0, 0))}, "at another rate"},
      {{Capture("mic", 8000, 1, Loopback("mic0", 0, 0))}, "no render endpoint"},
      {{Capture("mic", 48000, 1, bad_wav)}, bad + ": not a RIFF/WAVE file"},
      {{Capture("mic", 48000, 1, rate_wav)}, wrong_rate + ": rate 16000"},
      {{bad_rate}, "outside 8000-96000"},
      {{Render("spk", 48000, 1)}, "exists already"},
      {{Render("ok", 48000, 1), bad_sink}, "no/dir/out.wav"},
      {{long_stall}, "a stall must last 1-60000 ms"},
      {{many_stalls}, "more than 16 stalls"},
  };
  VirtualAudioEngine engine(VirtualAudioEngine::Clock::kStepped);
  ASSERT_TRUE(engine.AddEndpoint(Render("spk", 48000, 2), nullptr));
  AudioSourceConfig silence;
  ASSERT_TRUE(engine.AddEndpoint(Capture("mic0", 48000, 1, silence), nullptr));
  static std::vector<std::string>* logged = new std::vector<std::string>;
  SetVirtualAudioLogHandler([](const std::string& line) { logged->push_back(line); });
  for (const Case& c : cases) {
    logged->clear();
    std::string error;
    EXPECT_FALSE(engine.AddEndpoints(c.configs, &error));
    EXPECT_NE(std::string::npos, error.find(c.fragment)) << error;
    ASSERT_EQ(1u, logged->size());
    EXPECT_EQ(error, (*logged)[0]);
  }
  SetVirtualAudioLogHandler(nullptr);
  EXPECT_FALSE(engine.HasEndpoint("mic"));
  EXPECT_FALSE(engine.HasEndpoint("ok"));
  EXPECT_EQ(1u, engine.Endpoints(AudioFlow::kRender).size());
  EXPECT_EQ(nullptr, engine.OpenStream("spk", 10));  // below one period
}

}  // namespace
}  // namespace platform
