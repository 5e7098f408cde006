#include "platform/audio/soundserver.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/soundserverstream.h"
#include "platform/audio/soundservertestsupport.h"
#include "platform/testing/missing.h"

namespace platform {
namespace {

// The sound server's lines, kept for the test that reads them.
std::mutex g_server_lines_mutex;
std::vector<std::string> g_server_lines;

void KeepServerLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_server_lines_mutex);
  g_server_lines.push_back(line);
}

class ServerLines {
 public:
  ServerLines() {
    std::lock_guard<std::mutex> lock(g_server_lines_mutex);
    g_server_lines.clear();
    SetSoundServerLogHandler(KeepServerLine);
  }
  ~ServerLines() { SetSoundServerLogHandler(nullptr); }
  // The lines logged so far that hold |text|.
  std::vector<std::string> With(const std::string& text) const {
    std::lock_guard<std::mutex> lock(g_server_lines_mutex);
    std::vector<std::string> out;
    for (const std::string& line : g_server_lines) {
      if (line.find(text) != std::string::npos)
        out.push_back(line);
    }
    return out;
  }
};

std::vector<std::string> Descriptions(const SoundServer& server,
                                      AudioFlow flow) {
  std::vector<std::string> out;
  for (const SoundServer::Device& d : server.Devices(flow))
    out.push_back(d.name + "=" + d.description);
  return out;
}

class SoundServerTest : public SoundServerTestBase {
 protected:
  void SetUp() override {
    SoundServerTestBase::SetUp();
    if (!Connected())
      return;
    listener_ = server_->AddListener([this] { ++changes_; });
  }
  void TearDown() override {
    if (server_)
      server_->RemoveListener(listener_);
  }

  ServerLines lines_;
  int listener_ = 0;
  std::atomic<int> changes_{0};
};

TEST_F(SoundServerTest, DevicesDefaultsAndTheirChanges) {
  EXPECT_EQ(Descriptions(*server_, AudioFlow::kRender),
            std::vector<std::string>{"speaker=Test Speaker"});
  // The sink's monitor is no microphone.
  EXPECT_EQ(Descriptions(*server_, AudioFlow::kCapture),
            std::vector<std::string>{"microphone=Test Microphone"});
  EXPECT_EQ(server_->DefaultDevice(AudioFlow::kRender), "speaker");
  EXPECT_EQ(server_->DefaultDevice(AudioFlow::kCapture), "microphone");

  const int before = changes_;
  const int module = test_server_.AddSink("headset", "Test Headset");
  ASSERT_GE(module, 0);
  ASSERT_TRUE(WaitForSoundServer([&] {
    return Descriptions(*server_, AudioFlow::kRender).size() == 2;
  }));
  EXPECT_EQ(Descriptions(*server_, AudioFlow::kRender),
            (std::vector<std::string>{"speaker=Test Speaker",
                                      "headset=Test Headset"}));
  EXPECT_TRUE(WaitForSoundServer([&] { return changes_ > before; }));

  ASSERT_EQ(test_server_.Pactl("set-default-sink headset"), 0);
  EXPECT_TRUE(WaitForSoundServer(
      [&] { return server_->DefaultDevice(AudioFlow::kRender) == "headset"; }));
  const int after_default = changes_;
  ASSERT_TRUE(test_server_.RemoveModule(module));
  EXPECT_TRUE(WaitForSoundServer([&] {
    return Descriptions(*server_, AudioFlow::kRender).size() == 1 &&
           changes_ > after_default;
  }));
  // A volume change is no change of the devices.
  const int settled = changes_;
  ASSERT_TRUE(server_->SetVolume(AudioFlow::kCapture, "microphone",
                                 SoundServer::kNormVolume / 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(changes_, settled);
}

TEST_F(SoundServerTest, VolumesAndMutesAreTheServers) {
  ASSERT_TRUE(server_->SetVolume(AudioFlow::kCapture, "microphone",
                                 SoundServer::kNormVolume / 2));
  ASSERT_TRUE(server_->SetMute(AudioFlow::kRender, "speaker", true));
  std::string out;
  ASSERT_TRUE(WaitForSoundServer([&] {
    test_server_.Pactl("get-source-volume microphone", &out);
    return out.find("32768 /  50%") != std::string::npos;
  })) << out;
  ASSERT_EQ(test_server_.Pactl("get-sink-mute speaker", &out), 0);
  EXPECT_NE(out.find("yes"), std::string::npos) << out;

  // A change made elsewhere reaches the cache.
  ASSERT_EQ(test_server_.Pactl("set-source-volume microphone 25%"), 0);
  SoundServer::Device d;
  EXPECT_TRUE(WaitForSoundServer([&] {
    return server_->FindDevice(AudioFlow::kCapture, "microphone", &d) &&
           d.volume == SoundServer::kNormVolume / 4;
  }));
  EXPECT_FALSE(server_->SetVolume(AudioFlow::kCapture, "nothing", 0));
}

uint64_t TestNowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<uint64_t>(ts.tv_nsec);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Plays noise to the speaker and captures it back from the speaker's monitor
// (whose figures know that it hears the mix before it is played): where the
// captured noise lies against the played one is what the streams' figures
// say, the server's latencies included.
TEST_F(SoundServerTest, StreamsLoopThroughTheServerWithItsOwnDelays) {
  constexpr uint32_t kRate = 48000, kBlock = 480, kLead = 2 * kBlock;
  std::string error;
  auto render = server_->OpenStream(AudioFlow::kRender, "speaker", kRate, 1,
                                    3 * kBlock, &error);
  ASSERT_TRUE(render) << error;
  auto capture = server_->OpenStream(AudioFlow::kCapture, "speaker.monitor", kRate,
                                     1, 10 * kBlock, &error);
  ASSERT_TRUE(capture) << error;
  EXPECT_EQ(render->ring_frames(), 3 * kBlock);

  std::mutex mutex;
  std::condition_variable cv;
  int ticks = 0;
  auto tick = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    ++ticks;
    cv.notify_all();
  };
  render->SetTickCallback(tick);
  capture->SetTickCallback(tick);

  std::vector<int16_t> played(kRate), heard;
  uint32_t seed = 12345;
  for (int16_t& x : played) {
    seed = seed * 1103515245u + 12345u;
    x = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 8000);
  }
  const std::vector<int16_t> silence(kLead, 0);
  ASSERT_EQ(render->Write(silence.data(), kLead), kLead);
  // Measured in half a second of noise from 0.25 s: when its first frame was
  // heard by the render stream's figures, and when frame 0 of the capture
  // was at the microphone by the capture stream's.
  constexpr uint64_t kFrom = kRate / 4, kTo = kFrom + kRate / 2;
  std::vector<double> play_offsets, capture_offsets;
  size_t written = 0;
  ASSERT_TRUE(render->Start());
  ASSERT_TRUE(capture->Start());
  std::vector<int16_t> block(10 * kBlock);
  // An idle null sink may wait up to its longest latency (2 s) before it
  // takes audio in: all is played and heard well before the deadline.
  const uint64_t deadline = TestNowNs() + 8000000000ull;
  while (TestNowNs() < deadline && heard.size() < kLead + kTo + kRate / 10) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return ticks > 0; });
      ticks = 0;
    }
    // Silence after the noise: the stream never runs dry.
    while (render->ring_frames() - render->Queued() >= kBlock) {
      const bool noise = written + kBlock <= played.size();
      ASSERT_EQ(render->Write(noise ? played.data() + written : silence.data(),
                              kBlock),
                kBlock);
      written += kBlock;
    }
    const double now = TestNowNs() / 1e9;
    const uint64_t hearing = render->position();
    const uint64_t captured = capture->position();
    const double latency = capture->EndpointLatencyNanos() / 1e9;
    const uint32_t got = capture->Read(block.data(), block.size());
    heard.insert(heard.end(), block.begin(), block.begin() + got);
    if (hearing >= kLead + kFrom && hearing < kLead + kTo) {
      play_offsets.push_back(now - double(hearing - kLead - kFrom) / kRate);
      capture_offsets.push_back(now - latency - double(captured) / kRate);
    }
  }
  render->Stop();
  capture->Stop();
  ASSERT_GE(heard.size(), kLead + kTo);
  ASSERT_FALSE(play_offsets.empty());
  // Where frame kFrom of the noise lies in what was heard, from the audio:
  // near where the noise sets in, kFrom on.
  const size_t onset = static_cast<size_t>(
      std::find_if(heard.begin(), heard.end(),
                   [](int16_t x) { return std::abs(x) > 100; }) -
      heard.begin());
  int lag = 0;
  double best = -1;
  for (size_t at = onset + kFrom - std::min<size_t>(onset + kFrom, kRate / 25);
       at < onset + kFrom + kRate / 25; ++at) {
    double sum = 0;
    for (size_t i = kFrom; i < kTo && at + (i - kFrom) < heard.size(); i += 4)
      sum += double(played[i]) * heard[at + (i - kFrom)];
    if (sum > best) {
      best = sum;
      lag = static_cast<int>(at);
    }
  }
  const double predicted =
      (Median(play_offsets) - Median(capture_offsets)) * kRate;
  printf("noise heard at capture frame %d, by the streams' figures %.1f "
         "(render latency %.2f ms, capture latency %.2f ms)\n",
         lag, predicted, render->EndpointLatencyNanos() / 1e6,
         capture->EndpointLatencyNanos() / 1e6);
  // Within 10 ms (an echo canceller's filter spans far more): a server held
  // up for a few milliseconds on a busy machine moves what was heard by as
  // much, while figures that left out the server's buffers would be 15 ms
  // and more off.
  EXPECT_NEAR(lag, predicted, 10 * kRate / 1000);
}

// Feeds |render| with silence on its ticks and reads |capture| (when
// |read|) for |ms| milliseconds.
void RunStreams(SoundServerStream* render, SoundServerStream* capture, bool feed,
               bool read, int ms) {
  std::vector<int16_t> block(480 * 10, 0);
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    while (feed && render->ring_frames() - render->Queued() >= 480)
      render->Write(block.data(), 480);
    while (read && capture->Read(block.data(), 480) > 0) {
    }
  }
}

// Runs of underruns and of overruns are counted, each told by a line as it
// starts and one as it ends, and the counts by the one line of the stream's
// stop; the one line of its start comes once the audio flows. (A loaded
// machine may add runs of its own.)
TEST_F(SoundServerTest, UnderrunsAndOverrunsAreToldAtTheStop) {
  std::string error;
  auto render = server_->OpenStream(AudioFlow::kRender, "speaker", 48000, 1,
                                    1440, &error);
  auto capture = server_->OpenStream(AudioFlow::kCapture, "speaker.monitor",
                                     48000, 1, 1440, &error);
  ASSERT_TRUE(render && capture) << error;
  ASSERT_TRUE(render->Start() && capture->Start());
  struct Phase {
    bool feed, read;
    bool underrun, overrun;  // made to happen in the phase
  } phases[] = {
      {true, true, false, false},
      {true, false, false, true},
      {true, true, false, false},
      {false, true, true, false},
      {true, true, false, false},
  };
  for (const Phase& p : phases) {
    const uint64_t underruns = render->underruns();
    const uint64_t overruns = capture->overruns();
    RunStreams(render.get(), capture.get(), p.feed, p.read, 400);
    if (p.underrun) {
      EXPECT_GT(render->underruns(), underruns);
    }
    if (p.overrun) {
      EXPECT_GT(capture->overruns(), overruns);
    }
  }
  EXPECT_GT(capture->overrun_frames(), 0u);
  // Running dry before the stop is playing out, no underrun.
  RunStreams(render.get(), capture.get(), false, true, 200);
  const uint64_t underruns = render->underruns();
  render->Stop();
  capture->Stop();
  EXPECT_EQ(render->underruns(), underruns - 1);
  EXPECT_NE(lines_.With("no underrun)").size(), 0u);
  // Every run that was counted started and ended in a line; the last one,
  // the stream's playing out, only started.
  EXPECT_EQ(lines_.With("\"speaker\" underruns: ").size(),
            render->underruns() + 1);
  EXPECT_EQ(lines_.With("\"speaker\" plays again after underrun ").size(),
            render->underruns());
  EXPECT_EQ(lines_.With("\"speaker.monitor\" overruns: ").size(),
            capture->overruns());
  // (Still under way at the stop, on a loaded machine.)
  const size_t flows = lines_.With("\"speaker.monitor\" flows again ").size();
  EXPECT_TRUE(flows == capture->overruns() || flows + 1 == capture->overruns())
      << flows;
  EXPECT_EQ(lines_.With("\"speaker\" starts playing at ").size(), 1u);
  EXPECT_EQ(lines_.With("\"speaker.monitor\" starts at ").size(), 1u);
  const std::string stops[] = {
      " ns monotonic: " + std::to_string(render->underruns()) + " underruns",
      " ns monotonic: " + std::to_string(capture->overruns()) + " overruns, " +
          std::to_string(capture->overrun_frames()) + " frames dropped"};
  for (const std::string& line : stops)
    EXPECT_EQ(lines_.With(line).size(), 1u) << line;
  EXPECT_EQ(lines_.With(" stops at ").size(), 2u);
  // Closed after the stop: no other line.
  const size_t lines = lines_.With("").size();
  render.reset();
  capture.reset();
  EXPECT_EQ(lines_.With("").size(), lines);
}

// What the server refuses is a line and no stream.
TEST_F(SoundServerTest, RefusedStreamsAreALine) {
  struct Case {
    const char* device;
    uint32_t rate;
    uint16_t channels;
    const char* line;
  } cases[] = {
      {"speaker", 400000, 1, "no playback to \"speaker\" at 400000 Hz"},
      {"speaker", 48000, 6, "no playback to \"speaker\" at 48000 Hz, 6"},
      {"nothing", 48000, 2, "no playback to \"nothing\" at 48000 Hz"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(server_->OpenStream(AudioFlow::kRender, c.device, c.rate,
                                     c.channels, 960, &error));
    EXPECT_NE(error.find(c.line), std::string::npos) << error;
    EXPECT_EQ(lines_.With(c.line).size(), 1u) << c.line;
  }
}

// A device removed under a stream, or the server lost, ends the stream:
// one line, the client woken, nothing taken any more. The lost server is
// connected again once it answers.
TEST_F(SoundServerTest, StreamsEndWithTheirDeviceOrTheServer) {
  for (const bool lose_server : {false, true}) {
    SCOPED_TRACE(lose_server ? "server lost" : "device removed");
    const int module = test_server_.AddSink("headset", "Test Headset");
    ASSERT_GE(module, 0);
    ASSERT_TRUE(WaitForSoundServer([&] {
      return server_->FindDevice(AudioFlow::kRender, "headset", nullptr);
    }));
    std::string error;
    auto render = server_->OpenStream(AudioFlow::kRender, "headset", 48000, 2,
                                      1440, &error);
    ASSERT_TRUE(render) << error;
    std::atomic<int> ticks{0};
    render->SetTickCallback([&] { ++ticks; });
    ASSERT_TRUE(render->Start());
    const int changes = changes_;
    if (lose_server) {
      test_server_.Stop();
    } else {
      ASSERT_TRUE(test_server_.RemoveModule(module));
    }
    ASSERT_TRUE(WaitForSoundServer([&] { return render->Failed(); }));
    const int ticks_at_failure = ticks;
    EXPECT_GE(ticks_at_failure, 1);
    EXPECT_EQ(render->Write(std::vector<int16_t>(960).data(), 480), 0u);
    EXPECT_FALSE(render->Start());
    EXPECT_TRUE(WaitForSoundServer([&] {
      return !server_->FindDevice(AudioFlow::kRender, "headset", nullptr) &&
             changes_ > changes;
    }));
    EXPECT_EQ(lines_.With("playback to \"headset\" ends: ").size(),
              lose_server ? 2u : 1u);
    render.reset();
    if (lose_server) {
      EXPECT_FALSE(server_->connected());
      EXPECT_EQ(lines_.With("lost the connection to ").size(), 1u);
      ASSERT_TRUE(test_server_.Start());
      EXPECT_TRUE(WaitForSoundServer([&] {
        return server_->connected() &&
               server_->FindDevice(AudioFlow::kRender, "speaker", nullptr);
      }));
      EXPECT_EQ(lines_.With("connected again to ").size(), 1u);
    }
  }
}

TEST(SoundServerConnectTest, ANonAnsweringServerIsRefusedAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  EXPECT_FALSE(SoundServer::Connect("unix:/nonexistent/vesk/native", 2000,
                                    &error));
  EXPECT_FALSE(error.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace platform
