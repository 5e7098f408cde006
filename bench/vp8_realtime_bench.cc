// The codec at real-time speed, through the public interfaces with the
// configuration of the video call path: constant rate, drop threshold 30,
// quantisers 8..56, undershoot 100 %, overshoot 15 %, buffer 1000/500/600 ms,
// key frames at most 3000 apart, no lag, time base 1/90000, fixed speed 6
// (cpu_used -6), static threshold 800, one token partition delivered as
// partition packets, one thread; the decoder post-processes with 0x403
// (deblocking, demacroblocking, multi-frame quality enhancement) at level 3.
//
// BM_RealTime640: 300 frames (10 s) of the moving pattern at 640×480 and
// 500 kbit/s, encoded and decoded with post-processing; the seconds spent
// over the 10 s of video as percent of it ("pct_realtime"; below 100 is
// faster than real time), with the kernels the processor's features select
// and with every slot plain ("VPK_SIMD_CAPS" 0; "plain_pct_realtime"), and
// the ratio of the two ("simd_over_plain"). The two runs take turns in one
// process, a second of video at a time.
//
// BM_RealTime720: the same at 1280×720 and 1500 kbit/s, and the longest
// single encode with the detected kernels in milliseconds
// ("worst_encode_ms") and over the 33.3 ms frame interval
// ("worst_encode_per_frame"), both on the wall clock, and in CPU time of the
// encoding thread ("worst_encode_cpu_ms"), which a busy machine taking the
// core away for a while does not lengthen.
//
// BM_Decode720p: a 1280×720 stream of the encoder at 1500 kbit/s decoded in
// frames per second, plain and with SIMD, beside memcpy of the 1,382,400
// frame bytes in frames per second in the same run.
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/realtime_bench_util.h"
#include "benchmark/benchmark.h"
#include "vpk/core/vp8_dispatch.h"
#include "vpk/dsp/vp8_dispatch_setup.h"
#include "vpk/testing/vp8_call_path_config.h"
#include "vpk/testing/vp8_stream_builder.h"
#include "vpk/vpk_codec.h"
#include "vpk/vpk_enc_config.h"

namespace {

constexpr int kTicksPerSecond = 90000;
constexpr int kFrameRate = 30;
constexpr int kTicksPerFrame = kTicksPerSecond / kFrameRate;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds of the calling thread.
double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Refills the dispatch table with "VPK_SIMD_CAPS" set to |caps| (null: the
// detected features). The table is filled once per process through the
// codec's own set-up, which therefore runs first.
void InstallCaps(const char* caps) {
  vp8_dispatch_setup_once();
  if (caps != nullptr) {
    setenv("VPK_SIMD_CAPS", caps, 1);
  } else {
    unsetenv("VPK_SIMD_CAPS");
  }
  vp8_dispatch_setup();
}

// The pattern frame |index| at |width|×|height| as an I420 image over
// |planes|.
vpk_img PatternImage(int width, int height, int index, std::vector<uint8_t>* planes) {
  vp8_test_pattern_frame(width, height, index, planes);
  return vp8_test_wrap_i420(static_cast<unsigned>(width), static_cast<unsigned>(height),
                            planes->data());
}

// An encoder with the call-path configuration.
class CallPathEncoder {
 public:
  CallPathEncoder(int width, int height, unsigned kbps) {
    vpk_enc_config cfg;
    ok_ = vpk_codec_enc_config_default(vpk_codec_vp8_cx(), &cfg, 0) == VPK_STATUS_OK;
    vp8_call_path_config(&cfg, static_cast<unsigned>(width), static_cast<unsigned>(height), kbps);
    ok_ = ok_ && vpk_codec_enc_init_ver(&ctx_, vpk_codec_vp8_cx(), &cfg,
                                        VPK_INIT_OUTPUT_PARTITION,
                                        VPK_ENCODER_ABI_VERSION) == VPK_STATUS_OK;
    int cpu_used = -6;
    int static_threshold = 800;
    int partitions = VP8_ONE_TOKENPARTITION;
    ok_ = ok_ && vpk_codec_control_(&ctx_, VP8_CTRL_SET_CPU_USED, &cpu_used) == VPK_STATUS_OK;
    ok_ = ok_ && vpk_codec_control_(&ctx_, VP8_CTRL_SET_STATIC_THRESHOLD, &static_threshold) ==
                     VPK_STATUS_OK;
    ok_ = ok_ && vpk_codec_control_(&ctx_, VP8_CTRL_SET_TOKEN_PARTITIONS, &partitions) ==
                     VPK_STATUS_OK;
  }
  ~CallPathEncoder() {
    if (ctx_.priv != nullptr) vpk_codec_destroy(&ctx_);
  }
  bool ok() const { return ok_; }

  // Encodes picture |index|; |frame| receives the partition packets joined
  // (empty for a dropped frame). False on an error.
  bool Encode(const vpk_img& img, int index, std::vector<uint8_t>* frame) {
    frame->clear();
    if (vpk_codec_encode(&ctx_, &img, static_cast<int64_t>(index) * kTicksPerFrame,
                         kTicksPerFrame, 0, 1) != VPK_STATUS_OK) {
      return false;
    }
    vpk_codec_iter iter = nullptr;
    while (const vpk_enc_packet* p = vpk_codec_get_cx_data(&ctx_, &iter)) {
      if (p->kind != VPK_PKT_FRAME) continue;
      const auto* bytes = static_cast<const uint8_t*>(p->data.frame.buf);
      frame->insert(frame->end(), bytes, bytes + p->data.frame.sz);
    }
    return true;
  }

 private:
  vpk_codec_context ctx_;
  bool ok_ = false;
};

// A decoder, post-processing with 0x403 at level 3 when |postproc|.
class Decoder {
 public:
  explicit Decoder(bool postproc) {
    ok_ = vpk_codec_dec_init_ver(&ctx_, vpk_codec_vp8_dx(), nullptr,
                                 postproc ? VPK_INIT_POSTPROC : 0,
                                 VPK_DECODER_ABI_VERSION) == VPK_STATUS_OK;
    if (ok_ && postproc) {
      vpk_postproc_config pp{0x403, 3, 0};
      ok_ = vpk_codec_control_(&ctx_, VP8_CTRL_SET_POSTPROC, &pp) == VPK_STATUS_OK;
    }
  }
  ~Decoder() {
    if (ctx_.priv != nullptr) vpk_codec_destroy(&ctx_);
  }
  bool ok() const { return ok_; }
  // Decodes one frame and fetches its picture; false when none comes. The
  // picture pointer is only tested, never passed to benchmark::DoNotOptimize
  // as a modifiable value: GCC 12 with address and undefined-behaviour
  // sanitizers drops the result of that "+m,r" operand, and the test then
  // reads a null pointer.
  bool Decode(const std::vector<uint8_t>& frame) {
    if (vpk_codec_decode(&ctx_, frame.data(), static_cast<unsigned>(frame.size()), nullptr,
                         0) != VPK_STATUS_OK) {
      return false;
    }
    vpk_codec_iter iter = nullptr;
    return vpk_codec_get_frame(&ctx_, &iter) != nullptr;
  }

 private:
  vpk_codec_context ctx_;
  bool ok_ = false;
};

struct RoundTrip {
  double encode_seconds = 0;
  double decode_seconds = 0;
  double worst_encode_seconds = 0;
  double worst_encode_cpu_seconds = 0;
  size_t bytes = 0;
  int dropped = 0;
  bool ok = true;
};

// An encoder and a post-processing decoder working with the kernels of
// |caps| ("VPK_SIMD_CAPS"; null: the detected ones), which are installed
// while the two are set up and whenever they work, so that two runners can
// take turns in one process.
class RoundTripRunner {
 public:
  RoundTripRunner(const char* caps, int width, int height, unsigned kbps)
      : caps_(Installed(caps)),
        encoder_(width, height, kbps),
        decoder_(true) {
    result_.ok = encoder_.ok() && decoder_.ok();
  }

  // Encodes |images| [begin, end) and decodes each coded frame.
  void Run(const std::vector<vpk_img>& images, int begin, int end) {
    InstallCaps(caps_);
    for (int i = begin; result_.ok && i < end; ++i) {
      auto start = std::chrono::steady_clock::now();
      const double cpu_start = ThreadCpuSeconds();
      result_.ok = encoder_.Encode(images[i], i, &frame_);
      const double encode_cpu = ThreadCpuSeconds() - cpu_start;
      const double encode = Seconds(start);
      result_.encode_seconds += encode;
      if (encode > result_.worst_encode_seconds) result_.worst_encode_seconds = encode;
      if (encode_cpu > result_.worst_encode_cpu_seconds) {
        result_.worst_encode_cpu_seconds = encode_cpu;
      }
      if (!result_.ok || frame_.empty()) {
        ++result_.dropped;
        continue;
      }
      result_.bytes += frame_.size();
      start = std::chrono::steady_clock::now();
      result_.ok = decoder_.Decode(frame_);
      result_.decode_seconds += Seconds(start);
    }
  }

  const RoundTrip& result() const { return result_; }

 private:
  // |caps| after installing its kernels: the member set up first does it,
  // so that the encoder and decoder are set up with them.
  static const char* Installed(const char* caps) {
    InstallCaps(caps);
    return caps;
  }

  const char* caps_;
  CallPathEncoder encoder_;
  Decoder decoder_;
  std::vector<uint8_t> frame_;
  RoundTrip result_;
};

// 300 frames (10 s) of the pattern at |width|×|height| and |kbps|, plain
// and with the detected kernels, into the counters described at the top.
// The two runs take turns a second of video at a time, the first of each
// pair of turns alternating, so that a spell of a slower machine falls on
// both alike and the ratio holds still. The worst encode is that of the
// detected kernels over every iteration.
RoundTrip RunRealTimeCase(benchmark::State& state, int width, int height, unsigned kbps) {
  constexpr int kFrames = 300;
  constexpr int kTurnFrames = kFrameRate;
  std::vector<std::vector<uint8_t>> planes(kFrames);
  std::vector<vpk_img> images;
  for (int i = 0; i < kFrames; ++i) images.push_back(PatternImage(width, height, i, &planes[i]));
  RoundTrip simd, plain;
  for (auto _ : state) {
    RoundTripRunner plain_run("0", width, height, kbps);
    RoundTripRunner simd_run(nullptr, width, height, kbps);
    for (int begin = 0, turn = 0; begin < kFrames; begin += kTurnFrames, ++turn) {
      const int end = begin + kTurnFrames < kFrames ? begin + kTurnFrames : kFrames;
      RoundTripRunner& first = turn % 2 == 0 ? plain_run : simd_run;
      RoundTripRunner& second = turn % 2 == 0 ? simd_run : plain_run;
      first.Run(images, begin, end);
      second.Run(images, begin, end);
    }
    InstallCaps(nullptr);
    const RoundTrip& p = plain_run.result();
    const RoundTrip& s = simd_run.result();
    if (!p.ok || !s.ok) {
      state.SkipWithError("encoding or decoding failed");
      simd.ok = false;
      return simd;
    }
    plain.encode_seconds += p.encode_seconds;
    plain.decode_seconds += p.decode_seconds;
    simd.encode_seconds += s.encode_seconds;
    simd.decode_seconds += s.decode_seconds;
    if (s.worst_encode_seconds > simd.worst_encode_seconds) {
      simd.worst_encode_seconds = s.worst_encode_seconds;
    }
    if (s.worst_encode_cpu_seconds > simd.worst_encode_cpu_seconds) {
      simd.worst_encode_cpu_seconds = s.worst_encode_cpu_seconds;
    }
    simd.bytes += s.bytes;
    simd.dropped += s.dropped;
  }
  const double n = static_cast<double>(state.iterations());
  const double video_seconds = static_cast<double>(kFrames) / kFrameRate;
  const double simd_total = (simd.encode_seconds + simd.decode_seconds) / n;
  const double plain_total = (plain.encode_seconds + plain.decode_seconds) / n;
  using realtime_bench::SetPercentOfRealTime;
  SetPercentOfRealTime(state, simd.encode_seconds + simd.decode_seconds, video_seconds);
  SetPercentOfRealTime(state, simd.encode_seconds, video_seconds, "encode_pct_realtime");
  SetPercentOfRealTime(state, simd.decode_seconds, video_seconds, "decode_pp_pct_realtime");
  SetPercentOfRealTime(state, plain.encode_seconds + plain.decode_seconds, video_seconds,
                       "plain_pct_realtime");
  SetPercentOfRealTime(state, plain.encode_seconds, video_seconds, "plain_encode_pct_realtime");
  SetPercentOfRealTime(state, plain.decode_seconds, video_seconds,
                       "plain_decode_pp_pct_realtime");
  state.counters["simd_over_plain"] = plain_total > 0 ? simd_total / plain_total : 0;
  state.counters["kbps"] = simd.bytes * 8.0 / n / video_seconds / 1000.0;
  state.counters["dropped"] = simd.dropped / n;
  return simd;
}

void BM_RealTime640(benchmark::State& state) { RunRealTimeCase(state, 640, 480, 500); }
BENCHMARK(BM_RealTime640)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_RealTime720(benchmark::State& state) {
  const RoundTrip simd = RunRealTimeCase(state, 1280, 720, 1500);
  if (!simd.ok) return;
  state.counters["worst_encode_ms"] = 1000.0 * simd.worst_encode_seconds;
  state.counters["worst_encode_per_frame"] = simd.worst_encode_seconds * kFrameRate;
  state.counters["worst_encode_cpu_ms"] = 1000.0 * simd.worst_encode_cpu_seconds;
}
BENCHMARK(BM_RealTime720)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

constexpr int kWidth720 = 1280;
constexpr int kHeight720 = 720;
constexpr size_t kFrameBytes720 = kWidth720 * kHeight720 * 3 / 2;

// 90 frames of the pattern at 1280×720 and 1500 kbit/s, coded once with
// the detected features (dropped frames left out).
const std::vector<std::vector<uint8_t>>& Stream720() {
  static const auto* stream = [] {
    auto* frames = new std::vector<std::vector<uint8_t>>();
    InstallCaps(nullptr);
    CallPathEncoder encoder(kWidth720, kHeight720, 1500);
    std::vector<uint8_t> planes, frame;
    for (int i = 0; encoder.ok() && i < 90; ++i) {
      const vpk_img img = PatternImage(kWidth720, kHeight720, i, &planes);
      if (!encoder.Encode(img, i, &frame)) break;
      if (!frame.empty()) frames->push_back(frame);
    }
    return frames;
  }();
  return *stream;
}

double MemcpyFps(int frames) {
  std::vector<uint8_t> a(kFrameBytes720, 1), b(kFrameBytes720);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    a[i] = static_cast<uint8_t>(i);
    memcpy(b.data(), a.data(), kFrameBytes720);
    benchmark::DoNotOptimize(b.data());
  }
  return frames / Seconds(start);
}

// Decodes the whole stream; seconds, or a negative value on a failure.
double DecodeSeconds(const std::vector<std::vector<uint8_t>>& stream, bool postproc) {
  Decoder decoder(postproc);
  if (!decoder.ok()) return -1;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& frame : stream) {
    if (!decoder.Decode(frame)) return -1;
  }
  return Seconds(start);
}

void BM_Decode720p(benchmark::State& state) {
  const auto& stream = Stream720();
  if (stream.empty()) {
    state.SkipWithError("no 720p stream");
    return;
  }
  const bool postproc = state.range(0) != 0;
  const int frames = static_cast<int>(stream.size());
  size_t bytes = 0;
  for (const auto& f : stream) bytes += f.size();
  double simd_seconds = 0, plain_seconds = 0, memcpy_fps = 0;
  for (auto _ : state) {
    InstallCaps("0");
    const double p = DecodeSeconds(stream, postproc);
    InstallCaps(nullptr);
    const double s = DecodeSeconds(stream, postproc);
    if (p < 0 || s < 0) {
      state.SkipWithError("decoding failed");
      return;
    }
    plain_seconds += p;
    simd_seconds += s;
    memcpy_fps += MemcpyFps(frames);
  }
  const double n = static_cast<double>(state.iterations());
  const double fps = frames * n / simd_seconds;
  state.counters["fps"] = fps;
  state.counters["plain_fps"] = frames * n / plain_seconds;
  state.counters["memcpy_fps"] = memcpy_fps / n;
  state.counters["fps_per_memcpy_fps"] = fps / (memcpy_fps / n);
  state.counters["kbps"] = bytes * 8.0 * kFrameRate / frames / 1000.0;
}
BENCHMARK(BM_Decode720p)
    ->ArgNames({"postproc_0x403"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
