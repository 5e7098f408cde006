// The media processor's frame paths as the engines' threads pay for them.
//
// BM_OnVideoFrame: the capture thread's cost of one 1280x720 I420 frame
// with one enabled video effect whose kernel does nothing: the frame copied
// in as ARGB and the processed picture written back. Each frame is handed
// over once the worker has the previous one ready, as at 30 frames a
// second. "x_two_memcpy" is that time over two memcpys of the ARGB frame in
// the same run (goal: at most 1.5); "x_conversions" over the frame's two
// conversions alone (I420 to ARGB and back, the colour library's), which
// the path cannot avoid.
//
// BM_MixAudioBlock: one 10 ms voice block (16 kHz mono, 48 kHz stereo)
// through the processor into a looping "play_audio" effect of a 44.1 kHz
// sound. "x_realtime" is the time over the block's 10 ms (goal: at most
// 0.001), "pct_realtime" the same in per cent.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/pixan_bench_util.h"
#include "bench/realtime_bench_util.h"
#include "benchmark/benchmark.h"
#include "pixan/fourcc.h"
#include "vesk/base/json.h"
#include "vesk/base/thread.h"
#include "vesk/effects/commoneffectfactory.h"
#include "vesk/effects/effect.h"
#include "vesk/effects/mediaprocessor.h"
#include "vesk/effects/resource.h"
#include "vesk/effects/resourcemanager.h"
#include "vesk/session/phone/dezvideoframe.h"
#include "vesk/session/phone/recordingmediaengine_testutil.h"

namespace {

class IdleKernel : public vesk_effects::Kernel {
 public:
  std::string GetName() const override {
    return std::string(vesk_effects::kKernelIdPrefix) + "idle";
  }
};

class IdleEffect : public vesk_effects::Effect {
 public:
  IdleEffect() : Effect(nullptr) { MakeKernel<IdleKernel>(); }
  ~IdleEffect() override { DeleteKernels(); }
};

// "idle" for the do-nothing video effect, the call's effects otherwise.
class BenchFactory : public vesk_effects::EffectFactory {
 public:
  vesk_effects::Effect* CreateEffect(vesk_effects::ResourceManager* manager,
                                     const std::string& type) override {
    if (type == "idle") return new IdleEffect();
    return common_.CreateEffect(manager, type);
  }

 private:
  vesk_effects::CommonEffectFactory common_{nullptr};
};

// A processor registered with a channel manager over the recording engine.
struct BenchProcessor {
  BenchProcessor() {
    processor = std::make_unique<vesk_effects::MediaProcessor>(&factory, channels.channels());
  }
  void Commands(const char* text) {
    Json::Value commands;
    vesk_base::ParseJson(text, &commands, nullptr);
    processor->BatchCommands(commands);
  }

  phone::RecordingChannelManager channels{{1234}};
  BenchFactory factory;
  std::unique_ptr<vesk_effects::MediaProcessor> processor;
};

void BM_OnVideoFrame(benchmark::State& state) {
  const int w = 1280, h = 720;
  BenchProcessor bench;
  bench.Commands(R"([{"action": "init", "effect_handle": "i", "id": "idle", "dir": "tx",
                      "video_ssrc": 1}])");
  bench.Commands(R"({"action": "enable", "effect_handle": "i", "dir": "tx", "video_ssrc": 1})");
  pixan_bench::Buffer sample(phone::VideoFrame::SizeOf(w, h));
  phone::DezVideoFrame frame;
  frame.Reset(pixan::FOURCC_I420, w, h, w, h, sample.get(), phone::VideoFrame::SizeOf(w, h), 1, 1,
              0, 0, 0);
  bool drop = false;
  bench.processor->OnVideoFrame(phone::kLocalVideoSsrc, &frame, &drop);  // the first is dropped
  double seconds = 0;
  int64_t kept = 0;
  for (auto _ : state) {
    while (!bench.processor->HasProcessedFrame()) std::this_thread::yield();
    drop = false;
    const auto start = std::chrono::steady_clock::now();
    bench.processor->OnVideoFrame(phone::kLocalVideoSsrc, &frame, &drop);
    const double spent =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += spent;
    state.SetIterationTime(spent);
    kept += !drop;
  }
  // Two copies of the ARGB frame, as often.
  const size_t bytes = size_t{4} * w * h;
  const double copy_seconds = 2 * pixan_bench::MemcpySeconds(state.iterations(), bytes);
  // The two conversions the frame path cannot avoid, alone, as often.
  vesk_effects::EffectImage image;
  phone::DezVideoFrame other;
  other.Reset(pixan::FOURCC_I420, w, h, w, h, sample.get(), phone::VideoFrame::SizeOf(w, h), 1, 1,
              0, 0, 0);
  const auto convert_start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i) {
    image.CreateFromFrame(&other);
    image.SetVideoFrame(&other);
    benchmark::ClobberMemory();
  }
  const double convert_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - convert_start).count();
  state.counters["x_two_memcpy"] = seconds / copy_seconds;
  state.counters["x_conversions"] = seconds / convert_seconds;
  state.counters["kept_frames"] = static_cast<double>(kept);
}
BENCHMARK(BM_OnVideoFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MixAudioBlock(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const bool stereo = state.range(1) == 2;
  BenchProcessor bench;
  auto sound = std::make_unique<vesk_effects::AudioResource>("tune");
  sound->sampling_frequency = 44100;
  sound->samples.resize(44100 * 2);
  for (size_t i = 0; i < sound->samples.size(); ++i) {
    sound->samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  }
  bench.processor->resource_manager()->AddResource(std::move(sound));
  bench.Commands(R"({"action": "init", "effect_handle": "a", "id": "play_audio", "dir": "tx",
                     "voice_ssrc": 1234, "properties": {"resource": "tune", "loop": true,
                     "volume": 0.7}})");
  bench.Commands(R"({"action": "enable", "effect_handle": "a", "dir": "tx",
                     "voice_ssrc": 1234})");
  std::vector<int16_t> samples;
  phone::AudioFrame frame = phone::TestAudioBlock(&samples, rate, stereo, 1000);
  const realtime_bench::Stopwatch watch;
  for (auto _ : state) {
    bench.processor->OnVoiceFrame(1234, vesk_effects::MediaProcessor::kDirectionSend, &frame);
    benchmark::DoNotOptimize(samples.data());
  }
  realtime_bench::SetPercentOfRealTime(state, watch.Seconds(), 0.01);
  state.counters["x_realtime"] = state.counters["pct_realtime"] / 100.0;
}
BENCHMARK(BM_MixAudioBlock)->Args({16000, 1})->Args({48000, 2})->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
