// The H.264 SVC send path per 640x480 frame (2 spatial layers, 3 temporal,
// 4 slices per layer, 2 threads): the kit encoder alone (the library's
// coding and the hand-over to callbacks that only drop the NAL units), a
// memcpy of the frame's NAL bytes, and the plug-in's encode step with the
// packetiser and a sender that only counts, over the same picture handed
// over again without coding it (the kit encoder's replay switch), all in
// the same run. "x_memcpy" is the plug-in and packetiser per frame over the
// memcpy; "core_pct_30fps" is the encoder alone as a share of one core at
// 30 frames a second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "dez/session/dezmediacodec.h"
#include "dez/svc/dezh264svcencoderplugin.h"
#include "platform/dez/dezh264enc.h"
#include "platform/dez/deztimer.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
double g_encoder_ns = 0;
double g_memcpy_ns = 0;
size_t g_nal_bytes = 0;

// The moving pattern of the demos: diagonal bands and a box.
void SvcBenchPaint(platform::DezImage420* image, int frame) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t v = static_cast<uint8_t>((x + y + frame * 4) & 0xFF);
      const int bx = (frame * 6) % (kWidth - 80);
      if (x >= bx && x < bx + 80 && y >= 200 && y < 280) v = 235;
      image->y[y * image->pitch_y + x] = v;
    }
  }
  for (int y = 0; y < kHeight / 2; ++y) {
    std::memset(image->u + y * image->pitch_u, 128 + (frame % 32), kWidth / 2);
    std::memset(image->v + y * image->pitch_v, 128 - (frame % 32), kWidth / 2);
  }
}

bool SvcBenchBuffer(void*, int, platform::DezDataBuffer* buffer, size_t* limit) {
  *limit = 1200;
  return platform::DezDataBufferConstructEmpty(buffer, platform::kDezH264OutputBufferSize,
                                               platform::DezGetDefaultAllocator()) != nullptr;
}
void SvcBenchDrop(void* user, int, platform::DezDataBuffer* nal) {
  static_cast<std::atomic<size_t>*>(user)->fetch_add(nal->length);
  platform::DezDataBufferRelease(nal);
}

void SvcBenchConfigure(platform::DezH264EncCfg* cfg, platform::DezH264EncSLyrCfg* layers,
                       platform::DezH264EncSLyrCfg** slots) {
  platform::DezH264EncCfgConstructDefault(cfg, platform::DezGetDefaultAllocator());
  cfg->width = kWidth;
  cfg->height = kHeight;
  cfg->slices_per_layer = 4;
  cfg->num_threads = 2;
  cfg->bit_rate = 1000;
  for (int i = 0; i < 2; ++i) {
    platform::DezH264EncSLyrCfgConstructDefault(&layers[i], platform::DezGetDefaultAllocator());
    layers[i].num_temporal_layers = 3;
    slots[i] = &layers[i];
  }
}

void BM_EncoderAlone(benchmark::State& state) {
  platform::DezH264EncCfg cfg;
  platform::DezH264EncSLyrCfg layers[2];
  platform::DezH264EncSLyrCfg* slots[platform::kDezH264MaxSpatialLayers] = {};
  SvcBenchConfigure(&cfg, layers, slots);
  platform::DezH264EncoderEngine engine;
  platform::DezH264EncoderConstruct(&engine, &cfg, slots, platform::DezGetDefaultAllocator());
  platform::DezImage420* image = platform::DezImage420Construct(kWidth, kHeight);
  const int types[3] = {0, 0, 0};
  std::atomic<size_t> bytes{0};
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SvcBenchPaint(image, static_cast<int>(frames));
    state.ResumeTiming();
    platform::DezH264EncoderEncodeFromYuv420Image(&engine, types, image, SvcBenchBuffer,
                                                  SvcBenchDrop, &bytes, 30, 0);
    ++frames;
  }
  g_nal_bytes = frames > 0 ? bytes / frames : 0;
  state.counters["nal_bytes"] = static_cast<double>(g_nal_bytes);
  platform::DezImage420Free(image);
  platform::DezH264EncoderDestruct(&engine);
  for (auto& l : layers) platform::DezH264EncSLyrCfgDestruct(&l);
  platform::DezH264EncCfgDestruct(&cfg);
}

void BM_MemcpyNalBytes(benchmark::State& state) {
  std::vector<uint8_t> from(g_nal_bytes > 0 ? g_nal_bytes : 4096, 0x5A), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

uint32_t SvcBenchSend(void*, const platform::DezDataBuffer* payload, const void*, bool) {
  return static_cast<uint32_t>(payload->length);
}
uint32_t SvcBenchRate(void*) { return 30; }

void BM_PluginEncodeStep(benchmark::State& state) {
  dez::DezH264SvcInitialize();
  dez::DezPlugInOwnerOps owner_ops{};
  owner_ops.send_encoded_frame = SvcBenchSend;
  owner_ops.input_frame_rate = SvcBenchRate;
  dez::DezPlugInOwner owner{&owner_ops};
  dez::DezMediaCodec codec;
  dez::DezMediaCodecConstruct(&codec, 100, "H264-SVC", platform::DezGetDefaultAllocator());
  auto* p =
      static_cast<dez::DezH264SvcEncoderPlugIn*>(dez::DezH264SvcEncoderPlugInGetOps()->construct(
          nullptr, &codec, &owner, nullptr, platform::DezGetDefaultAllocator()));
  dez::DezMediaCodecDestruct(&codec);
  platform::DezH264EncCfg cfg;
  platform::DezH264EncSLyrCfg layers[2];
  platform::DezH264EncSLyrCfg* slots[platform::kDezH264MaxSpatialLayers] = {};
  SvcBenchConfigure(&cfg, layers, slots);
  dez::DezH264SvcEncoderPlugInSetParams(p, &cfg, slots);
  dez::DezH264SvcQueuedFrame frame{};
  frame.image = platform::DezImage420Construct(kWidth, kHeight);
  frame.aspect_width = frame.aspect_height = 1;
  // Nine pictures coded (the last a temporal-base one), then that picture
  // handed over again and again.
  for (int n = 0; n <= 8; ++n) {
    SvcBenchPaint(frame.image, n);
    const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
    frame.capture_time += 33333333;
    frame.push_time = now;
    dez::DezH264SvcEncoderPlugInEncodeSampleFromQueue(p, &frame, now);
  }
  platform::DezH264EncoderSetReplayForTesting(&p->coder, true);
  for (auto _ : state) {
    const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
    frame.capture_time += 33333333;
    frame.push_time = now;
    dez::DezH264SvcEncoderPlugInEncodeSampleFromQueue(p, &frame, now);
  }
  platform::DezImage420Free(frame.image);
  dez::DezEncoderPlugInStopAndRelease(&p->common);
  for (auto& l : layers) platform::DezH264EncSLyrCfgDestruct(&l);
  platform::DezH264EncCfgDestruct(&cfg);
}

// Keeps the per-frame times of the runs above for the ratios.
class SvcBenchReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const double ns =
          run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string name = run.benchmark_name();
      if (name.find("BM_EncoderAlone") == 0) g_encoder_ns = ns;
      if (name.find("BM_MemcpyNalBytes") == 0) g_memcpy_ns = ns;
      if (name.find("BM_PluginEncodeStep") == 0 && g_memcpy_ns > 0) {
        std::printf("x_memcpy %.2f (plug-in and packetiser %.0f ns, memcpy of %zu bytes %.0f ns)\n",
                    ns / g_memcpy_ns, ns, g_nal_bytes, g_memcpy_ns);
        std::printf("core_pct_30fps %.2f (encoder alone %.0f ns per frame)\n",
                    g_encoder_ns * 30 / 1e7, g_encoder_ns);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_EncoderAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MemcpyNalBytes)->Unit(benchmark::kNanosecond)->UseRealTime();
BENCHMARK(BM_PluginEncodeStep)->Unit(benchmark::kNanosecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SvcBenchReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
