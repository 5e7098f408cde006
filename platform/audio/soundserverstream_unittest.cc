#include "platform/audio/soundserverstream.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/soundserver.h"
#include "platform/audio/soundserverlibrary.h"
#include "platform/audio/soundservertestsupport.h"

namespace platform {
namespace {

constexpr uint32_t kSpeakerRate = 48000, kSpeakerPeriod = 480, kSpeakerBuffer = 2 * kSpeakerPeriod;

// The sound server's lines, kept for the test that reads them.
std::mutex g_lines_mutex;
std::vector<std::string> g_lines;

void KeepLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_lines_mutex);
  g_lines.push_back(line);
}

// The lines logged so far that hold |text|.
size_t LinesWith(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_lines_mutex);
  return static_cast<size_t>(
      std::count_if(g_lines.begin(), g_lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
      }));
}

// Wakes a test's loop on a stream's ticks.
class Ticks {
 public:
  std::function<void()> Callback() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
      cv_.notify_all();
    };
  }
  void Wait(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return count_ > 0; });
    count_ = 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

class SoundServerStreamTest : public SoundServerTestBase {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(g_lines_mutex);
      g_lines.clear();
    }
    SetSoundServerLogHandler(KeepLine);
    SoundServerTestBase::SetUp();
  }
  void TearDown() override {
    SetSoundServerLogHandler(nullptr);
    if (HasFailure()) {
      std::lock_guard<std::mutex> lock(g_lines_mutex);
      for (const std::string& line : g_lines)
        printf("sound server: %s\n", line.c_str());
    }
  }

  // A speaker's stream at 48 kHz mono with a client's buffer of two
  // periods, as the device layer opens it, started.
  std::unique_ptr<SoundServerStream> Speaker(const std::string& device = "speaker") {
    std::string error;
    auto s = server_->OpenStream(AudioFlow::kRender, device, kSpeakerRate, 1, kSpeakerBuffer,
                                 &error);
    EXPECT_TRUE(s) << error;
    if (s) {
      s->SetTickCallback(ticks_.Callback());
      EXPECT_TRUE(s->Start());
    }
    return s;
  }

  // For |ms|: on each tick the room the stream tells of, filled with whole
  // periods of silence unless |starve|.
  void Feed(SoundServerStream* s, int ms, bool starve = false,
            std::vector<uint32_t>* rooms = nullptr) {
    const std::vector<int16_t> silence(kSpeakerBuffer, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      ticks_.Wait(50);
      const uint32_t room = s->ring_frames() - s->Queued();
      if (rooms)
        rooms->push_back(room);
      for (uint32_t left = room; !starve && left >= kSpeakerPeriod; left -= kSpeakerPeriod)
        written_ += s->Write(silence.data(), kSpeakerPeriod);
    }
  }

  // What was written and not played, in ms: the delay a device's client
  // tells the echo canceller.
  double UnplayedMs(SoundServerStream* s) const {
    return (static_cast<double>(written_) - s->position()) * 1000.0 / kSpeakerRate;
  }

  // The stream's latency steps and the frames it keeps, read together: a
  // loaded machine may add a step at any time.
  static void Kept(SoundServerStream* s, uint32_t* steps, uint32_t* kept) {
    do {
      *steps = s->latency_steps();
      *kept = s->kept_frames();
    } while (*steps != s->latency_steps());
  }

  // UnplayedMs just after the stream's room is filled, at its most over
  // ten ticks: a test thread held up on a loaded machine tops up late, and
  // a sample taken then tells less than the stream keeps.
  double FilledUnplayedMs(SoundServerStream* s) {
    double most = 0;
    for (int i = 0; i < 10; ++i) {
      Feed(s, 1);
      most = std::max(most, UnplayedMs(s));
    }
    return most;
  }

  Ticks ticks_;
  uint64_t written_ = 0;
};

// A speaker's client hears from the stream as it would from a device: once
// a period of its buffer has played, when it finds that period's room.
TEST_F(SoundServerStreamTest, RenderTicksComeAsAPeriodPlays) {
  auto speaker = Speaker();
  ASSERT_TRUE(speaker);
  Feed(speaker.get(), 300);
  std::vector<uint32_t> rooms;
  const auto start = std::chrono::steady_clock::now();
  Feed(speaker.get(), 1000, false, &rooms);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t with_period = static_cast<size_t>(std::count_if(
      rooms.begin(), rooms.end(), [](uint32_t r) { return r >= kSpeakerPeriod; }));
  printf("%zu ticks in %.2f s, %zu with a period of room\n", rooms.size(),
         seconds, with_period);
  // About one a period (the server's own requests wake no client), nearly
  // all with the room (a loaded machine may hold the client up).
  EXPECT_LT(rooms.size() / seconds, 150.0);
  EXPECT_GT(rooms.size() / seconds, 60.0);
  EXPECT_GE(with_period, rooms.size() * 8 / 10);
  // It keeps what it was asked for: the client's buffer (and a period more
  // for each underrun a loaded machine made).
  EXPECT_EQ(speaker->kept_frames(),
            kSpeakerBuffer + speaker->latency_steps() * kSpeakerPeriod);
  EXPECT_NEAR(FilledUnplayedMs(speaker.get()), speaker->kept_frames() * 1000.0 / kSpeakerRate,
              10.0);
  // The device's clock counts the period being played: the newest block
  // waits for what was written before it.
  const uint64_t clock = speaker->device_position();
  EXPECT_EQ(clock % kSpeakerPeriod, 0u);
  EXPECT_GE(clock, speaker->position());
  EXPECT_NEAR((written_ - clock) * 1000.0 / kSpeakerRate,
              speaker->kept_frames() * 1000.0 / kSpeakerRate - 10.0, 10.0);
}

// Each run of underruns that starts raises what the stream keeps a period,
// once the client writes again, the first in a line; the client then keeps
// more written, which is the delay it tells. A stream the client lets play
// out before its stop raises nothing.
TEST_F(SoundServerStreamTest, UnderrunsRaiseTheLatencyStepByStep) {
  auto speaker = Speaker();
  ASSERT_TRUE(speaker);
  Feed(speaker.get(), 300);
  // A loaded machine may add runs of its own, and steps with them, at any
  // time, also before the first of the two: each figure is read together
  // with the step count it goes with, between two equal counts.
  auto read_together = [&](uint32_t* steps, uint32_t* kept, int64_t* endpoint) {
    do {
      *steps = speaker->latency_steps();
      *kept = speaker->kept_frames();
      *endpoint = speaker->EndpointLatencyNanos();
    } while (*steps != speaker->latency_steps());
  };
  uint32_t steps_before = 0, kept = 0;
  int64_t endpoint = 0;
  read_together(&steps_before, &kept, &endpoint);
  const uint64_t runs = speaker->underruns();
  for (int i = 1; i <= 2; ++i) {
    Feed(speaker.get(), 150, true);
    EXPECT_GT(speaker->underruns(), runs);
    Feed(speaker.get(), 400);
  }
  uint32_t steps = 0, kept_now = 0;
  read_together(&steps, &kept_now, &endpoint);
  EXPECT_GE(steps, steps_before + 2);
  // What it keeps follows the step, whichever runs raised it (a run of the
  // machine's own during the first feed raised it before |kept| was read).
  EXPECT_EQ(kept, kSpeakerBuffer + steps_before * kSpeakerPeriod);
  EXPECT_EQ(kept_now, kSpeakerBuffer + steps * kSpeakerPeriod);
  EXPECT_EQ(endpoint, int64_t{steps} * 10000000);
  EXPECT_EQ(LinesWith("\"speaker\" raises its latency to 30 ms as underruns start, at "),
            1u);
  EXPECT_EQ(LinesWith(" raises its latency "), 1u);
  EXPECT_NEAR(FilledUnplayedMs(speaker.get()), speaker->kept_frames() * 1000.0 / kSpeakerRate,
              10.0);
  // Played out, then stopped: what it kept at the end is told.
  Feed(speaker.get(), 300, true);
  speaker->Stop();
  const uint32_t last = speaker->latency_steps();
  EXPECT_GE(last, steps);
  EXPECT_EQ(LinesWith("\"speaker\" stops at "), 1u);
  EXPECT_EQ(LinesWith("; latency median "), 1u);
  EXPECT_EQ(LinesWith(", kept " + std::to_string(20 + 10 * last) + " ms"), 1u);
}

// Audio that comes out of step with the client's periods (the server's
// resampler hands a short first fragment) would leave most of a period in
// the ring for good: a few frames of silence bring it in step, from the
// first tenth of a second on (a call's far end sets its playout by the
// first packets' pace).
TEST_F(SoundServerStreamTest, CaptureComesInStepWithThePeriods) {
  constexpr uint32_t kCaptureRate = 16000, kCapturePeriod = 160;
  std::string error;
  auto capture = server_->OpenStream(AudioFlow::kCapture, "microphone",
                                     kCaptureRate, 1, kCaptureRate / 5, &error);
  ASSERT_TRUE(capture) << error;
  capture->SetTickCallback(ticks_.Callback());
  ASSERT_TRUE(capture->Start());
  std::vector<int16_t> block(kCapturePeriod);
  std::vector<uint32_t> left;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end) {
    ticks_.Wait(50);
    while (capture->Queued() >= kCapturePeriod)
      capture->Read(block.data(), kCapturePeriod);
    if (std::chrono::steady_clock::now() > start + std::chrono::milliseconds(100))
      left.push_back(capture->Queued());
  }
  capture->Stop();
  ASSERT_FALSE(left.empty());
  std::sort(left.begin(), left.end());
  EXPECT_LT(left[left.size() / 2], kCapturePeriod / 2);
  EXPECT_LT(left[left.size() * 9 / 10], kCapturePeriod / 2);
  EXPECT_EQ(LinesWith("capture from \"microphone\" stops at "), 1u);
  EXPECT_EQ(LinesWith("frames dropped; latency median "), 1u);
}

// Another client that asks the speaker for less latency makes the server
// play it ahead by less, under the stream: it keeps what it asked for, with
// no line.
TEST_F(SoundServerStreamTest, AServerThatPlaysAheadByLessChangesNothing) {
  auto speaker = Speaker();
  ASSERT_TRUE(speaker);
  Feed(speaker.get(), 300);
  const std::string pacat = "PULSE_SERVER='" + test_server_.address() +
                            "' PULSE_COOKIE='" + test_server_.folder() +
                            "/cookie' timeout 2 pacat --playback --device speaker "
                            "--latency-msec 2 /dev/zero >/dev/null 2>&1 &";
  if (vesk_testing::ProgramOnPath("pacat").empty() || system(pacat.c_str()) != 0) {
    VESK_TEST_MISSING() << "pacat (scripts/setup installs pulseaudio-utils)";
  }
  Feed(speaker.get(), 1000);
  EXPECT_EQ(speaker->kept_frames(), kSpeakerBuffer + speaker->latency_steps() * kSpeakerPeriod);
  EXPECT_NEAR(FilledUnplayedMs(speaker.get()), speaker->kept_frames() * 1000.0 / kSpeakerRate,
              10.0);
  EXPECT_EQ(LinesWith(" runs on what the server granted"), 0u);
}

// --- A server that refuses or changes a stream's buffer ---------------------
//
// A server of the test's own grants what it is asked for: the server's
// client library answers these tests in part with functions of their own.

struct FakeAnswers {
  std::atomic<bool> refuse_connect{false};
  std::atomic<bool> refuse_change{false};
  std::atomic<uint32_t> extra_target_bytes{0};
};
FakeAnswers g_fake;
SoundServerLibrary g_real;
// Never freed: the server's thread may read it while the test ends.
SoundServerLibrary g_faked;
pa_buffer_attr g_faked_attr;

int FakeConnectPlayback(pa_stream* s, const char* dev, const pa_buffer_attr* attr,
                        pa_stream_flags_t flags, const pa_cvolume* volume,
                        pa_stream* sync) {
  if (attr != nullptr && g_fake.refuse_connect)
    return -PA_ERR_INVALID;
  return g_real.pa_stream_connect_playback(s, dev, attr, flags, volume, sync);
}

const pa_buffer_attr* FakeGetBufferAttr(pa_stream* s) {
  const pa_buffer_attr* real = g_real.pa_stream_get_buffer_attr(s);
  if (real == nullptr || g_fake.extra_target_bytes == 0)
    return real;
  g_faked_attr = *real;
  g_faked_attr.tlength += g_fake.extra_target_bytes;
  return &g_faked_attr;
}

struct Refused {
  pa_stream_success_cb_t cb;
  void* userdata;
};

pa_operation* FakeSetBufferAttr(pa_stream* s, const pa_buffer_attr* attr,
                                pa_stream_success_cb_t cb, void* userdata) {
  if (!g_fake.refuse_change)
    return g_real.pa_stream_set_buffer_attr(s, attr, cb, userdata);
  // The server's answer, made a refusal; the attributes the server had.
  const pa_buffer_attr* had = g_real.pa_stream_get_buffer_attr(s);
  return g_real.pa_stream_set_buffer_attr(
      s, had ? had : attr,
      [](pa_stream* stream, int, void* data) {
        Refused* r = static_cast<Refused*>(data);
        r->cb(stream, 0, r->userdata);
        delete r;
      },
      new Refused{cb, userdata});
}

class SoundServerStreamFakeTest : public SoundServerStreamTest {
 protected:
  void SetUp() override {
    SoundServerStreamTest::SetUp();
    if (!Connected())
      return;
    g_real = Pulse();
    g_faked = g_real;
    g_faked.pa_stream_connect_playback = FakeConnectPlayback;
    g_faked.pa_stream_get_buffer_attr = FakeGetBufferAttr;
    g_faked.pa_stream_set_buffer_attr = FakeSetBufferAttr;
    g_fake.refuse_connect = false;
    g_fake.refuse_change = false;
    g_fake.extra_target_bytes = 0;
    SetSoundServerLibraryForTesting(&g_faked);
  }
  void TearDown() override {
    SetSoundServerLibraryForTesting(nullptr);
    SoundServerStreamTest::TearDown();
  }
};

// Refused at the start: the stream runs on the server's own buffer, in one
// line, and keeps what that holds.
TEST_F(SoundServerStreamFakeTest, ABufferRefusedAtTheStartIsALine) {
  g_fake.refuse_connect = true;
  auto speaker = Speaker();
  ASSERT_TRUE(speaker);
  g_fake.refuse_connect = false;
  EXPECT_EQ(LinesWith("playback to \"speaker\": the server refused a target of 20 ms, "
                      "requests of 5 ms, 10 ms before it plays (Invalid argument): "
                      "it runs on a target of "),
            1u);
  EXPECT_GT(speaker->kept_frames(), kSpeakerBuffer);
  Feed(speaker.get(), 300);
  EXPECT_EQ(LinesWith("\"speaker\" starts playing at "), 1u);
  EXPECT_EQ(LinesWith(" runs on what the server granted"), 0u);
}

// A grant of more, made in mid-stream, is what the stream keeps from then
// on (so the delay its client tells follows), told in one line; a grant
// back to what was asked is no line.
TEST_F(SoundServerStreamFakeTest, MoreGrantedInMidStreamIsKeptAndToldOnce) {
  auto speaker = Speaker();
  ASSERT_TRUE(speaker);
  Feed(speaker.get(), 300);
  ASSERT_EQ(LinesWith(" runs on what the server granted"), 0u);
  g_fake.extra_target_bytes = 40 * kSpeakerRate / 1000 * 2;
  // The timing the server sends every 100 ms brings the grant along: 40 ms
  // beyond what the stream asks for, 20 ms and a period a step (a loaded
  // machine may raise the step before or after the grant).
  Feed(speaker.get(), 600);
  uint32_t steps = 0, kept = 0;
  Kept(speaker.get(), &steps, &kept);
  EXPECT_EQ(kept, (60 + 10 * steps) * kSpeakerRate / 1000);
  EXPECT_EQ(LinesWith("playback to \"speaker\" runs on what the server granted: a "
                      "target of "),
            1u);
  EXPECT_EQ(LinesWith(" ms, requests of 5 ms, 10 ms before it plays (asked for a target of "),
            1u);
  if (steps == 0) {
    EXPECT_EQ(LinesWith("granted: a target of 60 ms, requests of 5 ms, 10 ms before it plays "
                        "(asked for a target of 20 ms, "),
              1u);
  }
  EXPECT_NEAR(FilledUnplayedMs(speaker.get()), kept * 1000.0 / kSpeakerRate, 10.0);
  g_fake.extra_target_bytes = 0;
  Feed(speaker.get(), 400);
  Kept(speaker.get(), &steps, &kept);
  EXPECT_EQ(kept, kSpeakerBuffer + steps * kSpeakerPeriod);
  EXPECT_NEAR(FilledUnplayedMs(speaker.get()), kept * 1000.0 / kSpeakerRate, 10.0);
  EXPECT_EQ(LinesWith(" runs on what the server granted"), 1u);
}

// A change the server refuses is a line, once: the stream keeps what its
// step asks for all the same, and the server plays it on what it had.
TEST_F(SoundServerStreamFakeTest, ARefusedChangeIsALine) {
  g_fake.refuse_change = true;
  auto speaker = Speaker();
  ASSERT_TRUE(speaker);
  Feed(speaker.get(), 300);
  for (int i = 0; i < 2; ++i) {
    Feed(speaker.get(), 150, true);
    Feed(speaker.get(), 400);
  }
  ASSERT_GE(speaker->latency_steps(), 2u);
  EXPECT_EQ(LinesWith("playback to \"speaker\": the server refused a target of 30 ms, "
                      "requests of 5 ms, 10 ms before it plays: it runs on a target of "
                      "20 ms, "),
            1u);
  EXPECT_EQ(LinesWith(" refused "), 1u);
  EXPECT_EQ(speaker->kept_frames(), kSpeakerBuffer + speaker->latency_steps() * kSpeakerPeriod);
  EXPECT_NEAR(FilledUnplayedMs(speaker.get()), speaker->kept_frames() * 1000.0 / kSpeakerRate,
              10.0);
}

}  // namespace
}  // namespace platform
