// The video engine adapter's cost per frame, each beside a memcpy of one
// I420 frame of the same size in the same run ("x_memcpy" is the ratio).
//
// BM_Vp8AdapterSendPath/<width>/<height>: one frame through the channel's
// engine-wide input: the shared copy, the re-stamping and the hand-over to
// the stream's external capture device of the engine (goal: 1.5 or less).
// BM_Vp8AdapterReceivePath/<width>/<height>: one decoded frame through a
// render adapter: wrapped without a copy, marked, handed to a renderer
// that does nothing and unwrapped (goal: 0.05 or less: no pixel copy).
// BM_Vp8AdapterCall: two channels of one adapter sending 640x360 at 30
// frames a second to each other for three seconds of real time, as
// demo/video/vp8call does; "core_fraction" is the process's CPU seconds per
// second of video (goal: 0.25 or less of one core).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "benchmark/benchmark.h"
#include "vesk/base/buffer.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/morvarenderadapter.h"
#include "vesk/session/phone/morvavideoengine.h"
#include "vesk/session/phone/morvavideoframe.h"
#include "vesk/session/phone/morvavideomediachannel.h"
#include "vesk/session/phone/videorenderer.h"

namespace {

double Vp8BenchCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// ns per memcpy of |bytes|, timed over |rounds| copies.
double Vp8BenchMemcpyNs(size_t bytes, int rounds) {
  std::vector<uint8_t> from(bytes, 7), to(bytes);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    from[static_cast<size_t>(i) % bytes] = static_cast<uint8_t>(i);
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
             .count() /
         rounds;
}

// The loop's ns per frame since |start|, a memcpy of |bytes| and their ratio.
void Vp8BenchRatio(benchmark::State& state, std::chrono::steady_clock::time_point start,
                   size_t bytes) {
  const double frame_ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  const double memcpy_ns = Vp8BenchMemcpyNs(bytes, 200);
  state.counters["frame_ns"] = frame_ns;
  state.counters["memcpy_ns"] = memcpy_ns;
  state.counters["x_memcpy"] = frame_ns / memcpy_ns;
}

// Drops every packet.
class Vp8BenchNetwork : public phone::MediaChannel::NetworkInterface {
 public:
  bool SendPacket(vesk_base::Buffer* packet) override {
    benchmark::DoNotOptimize(packet->data());
    return true;
  }
  bool SendRtcp(vesk_base::Buffer*) override { return true; }
  int SetOption(phone::MediaChannel::SocketType, vesk_base::Socket::Option, int) override {
    return 0;
  }
};

// Queues packets for the peer, handed over on the calling thread.
class Vp8BenchLink : public phone::MediaChannel::NetworkInterface {
 public:
  bool SendPacket(vesk_base::Buffer* packet) override { return Queue(packet, true); }
  bool SendRtcp(vesk_base::Buffer* packet) override { return Queue(packet, false); }
  int SetOption(phone::MediaChannel::SocketType, vesk_base::Socket::Option, int) override {
    return 0;
  }
  void Deliver(phone::MorvaVideoMediaChannel* peer) {
    std::deque<std::pair<bool, std::vector<char>>> packets;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      packets.swap(queue_);
    }
    for (auto& [rtp, bytes] : packets) {
      vesk_base::Buffer packet(bytes.data(), bytes.size());
      if (rtp) {
        peer->OnPacketReceived(&packet);
      } else {
        peer->OnRtcpReceived(&packet);
      }
    }
  }

 private:
  bool Queue(vesk_base::Buffer* packet, bool rtp) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.emplace_back(rtp, std::vector<char>(packet->data(), packet->data() + packet->length()));
    return true;
  }
  std::mutex mutex_;
  std::deque<std::pair<bool, std::vector<char>>> queue_;
};

class Vp8BenchRenderer : public phone::VideoRenderer {
 public:
  bool SetSize(int, int, int) override { return true; }
  bool RenderFrame(const phone::VideoFrame* frame) override {
    benchmark::DoNotOptimize(frame->GetYPlane());
    return true;
  }
};

std::unique_ptr<phone::MorvaVideoFrame> Vp8BenchFrame(int width, int height) {
  auto frame = std::make_unique<phone::MorvaVideoFrame>();
  frame->InitToBlack(width, height, 1, 1, 1000000000, 1000000000);
  return frame;
}

void BM_Vp8AdapterSendPath(benchmark::State& state) {
  vesk_base::LogMessage::LogToDebug(vesk_base::kLogSeverityNone);
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  phone::MorvaVideoEngine engine;
  engine.SetLogging(4, "");
  phone::VideoEncoderConfig config;
  config.max_codec = phone::VideoCodec(100, "VP8", width, height, 30, 0);
  if (!engine.SetDefaultEncoderConfig(config) || !engine.Init()) {
    state.SkipWithError("engine");
    return;
  }
  Vp8BenchNetwork network;
  std::unique_ptr<phone::MorvaVideoMediaChannel> channel(engine.CreateChannel(nullptr));
  channel->SetInterface(&network);
  if (!channel->AddSendStream(phone::StreamParams::CreateLegacy(1111)) ||
      !channel->SetSendCodecs({phone::VideoCodec(100, "VP8", width, height, 30, 0)}) ||
      !channel->SetSend(true)) {
    state.SkipWithError("channel");
    return;
  }
  std::unique_ptr<phone::MorvaVideoFrame> frame = Vp8BenchFrame(width, height);
  int64_t time_stamp = 1000000000;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    frame->SetTimeStamp(time_stamp += 33333333);
    benchmark::DoNotOptimize(channel->SendFrame(nullptr, frame.get()));
  }
  Vp8BenchRatio(state, start, phone::VideoFrame::SizeOf(width, height));
  channel->SetSend(false);
  channel.reset();
}

void BM_Vp8AdapterReceivePath(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  phone::MorvaRenderAdapter adapter;
  Vp8BenchRenderer renderer;
  vesk_base::LogMessage::LogToDebug(vesk_base::kLogSeverityNone);
  adapter.FrameSizeChange(width, height, 1);
  adapter.SetRenderer(&renderer);
  std::vector<uint8_t> buffer(phone::VideoFrame::SizeOf(width, height), 120);
  uint32_t rtp_time = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        adapter.DeliverFrame(buffer.data(), static_cast<int>(buffer.size()), rtp_time += 3000, 0));
  }
  Vp8BenchRatio(state, start, buffer.size());
}

void BM_Vp8AdapterCall(benchmark::State& state) {
  vesk_base::LogMessage::LogToDebug(vesk_base::kLogSeverityNone);
  phone::MorvaVideoEngine engine;
  engine.SetLogging(4, "");
  if (!engine.Init()) {
    state.SkipWithError("engine");
    return;
  }
  const std::vector<phone::VideoCodec> codecs = {phone::VideoCodec(100, "VP8", 640, 360, 30, 0),
                                                 phone::VideoCodec(116, "red", 0, 0, 0, 0),
                                                 phone::VideoCodec(117, "ulpfec", 0, 0, 0, 0)};
  Vp8BenchLink a_to_b, b_to_a;
  std::unique_ptr<phone::MorvaVideoMediaChannel> a(engine.CreateChannel(nullptr));
  std::unique_ptr<phone::MorvaVideoMediaChannel> b(engine.CreateChannel(nullptr));
  Vp8BenchRenderer renderer;
  a->SetInterface(&a_to_b);
  b->SetInterface(&b_to_a);
  if (!a->AddSendStream(phone::StreamParams::CreateLegacy(1111)) || !a->SetSendCodecs(codecs) ||
      !a->SetRecvCodecs(codecs) || !a->SetSend(true) ||
      !b->AddRecvStream(phone::StreamParams::CreateLegacy(1111)) || !b->SetRecvCodecs(codecs) ||
      !b->SetRenderer(1111, &renderer) || !b->SetRender(true)) {
    state.SkipWithError("channels");
    return;
  }
  std::unique_ptr<phone::MorvaVideoFrame> frame = Vp8BenchFrame(640, 360);
  constexpr double kSeconds = 3.0;
  for (auto _ : state) {
    const double cpu = Vp8BenchCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    int64_t time_stamp = 1000000000;
    int n = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(kSeconds)) {
      if (std::chrono::steady_clock::now() >= next) {
        // A moving bar so that every frame has something to code.
        uint8_t* y = frame->GetYPlane();
        std::memset(y, 60, 640 * 360);
        for (int row = 0; row < 360; ++row) std::memset(y + row * 640 + (n * 8) % 600, 200, 40);
        frame->SetTimeStamp(time_stamp += 33333333);
        a->SendFrame(nullptr, frame.get());
        ++n;
        next += std::chrono::nanoseconds(33333333);
      }
      a_to_b.Deliver(b.get());
      b_to_a.Deliver(a.get());
      usleep(2000);
    }
    state.counters["core_fraction"] = (Vp8BenchCpuSeconds() - cpu) / kSeconds;
    state.counters["frames"] = n;
  }
  a->SetSend(false);
  b->SetRenderer(1111, nullptr);
}

}  // namespace

BENCHMARK(BM_Vp8AdapterSendPath)->Args({640, 360})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vp8AdapterReceivePath)
    ->Args({640, 360})
    ->Args({1280, 720})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vp8AdapterCall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
