// Cost of the VP8 kernels over one 640×480 frame, each as percent of the
// 33.3 ms frame time of 30 frames per second ("pct_frame_time", with the
// kernels the processor's features select), beside a memcpy of the frame's
// I420 bytes measured in the same run; the same work with every slot plain
// ("plain_pct_frame_time") and the ratio of the two ("simd_over_plain"); and the
// boolean decoder over 1 MB beside a loop that sums the same bytes.
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/realtime_bench_util.h"
#include "benchmark/benchmark.h"
#include "vpk/core/vp8_bool_decoder.h"
#include "vpk/core/vp8_bool_encoder.h"
#include "vpk/core/vp8_common.h"
#include "vpk/core/vp8_macroblock.h"
#include "vpk/dsp/vp8_dispatch_setup.h"
#include "vpk/dsp/vp8_fdct.h"
#include "vpk/dsp/vp8_postproc.h"
#include "vpk/dsp/vp8_simd.h"
#include "vpk/dsp/vp8_variance.h"
#include "vpk/encoder/vp8_denoiser.h"

namespace {

// Each pixel or coefficient benchmark puts one frame's worth of kernel calls into a lambda and
// gives it to RunPerFrame, which calls it through the global kernel pointers twice, first as
// installed and then with the plain kernels, and puts the pointers back. The picture benchmarks
// share one lazily built Frame: buffers 0 and 1 supply source and reference pixels, while
// prediction, inverse transforms, loop filter and post-processing work on buffer 2, so its
// contents carry over from one benchmark to the next. The two boolean-coder benchmarks stand apart
// and walk the same coded bytes. main has to fill the dispatch table before anything runs, because
// RunPerFrame saves whatever the pointers hold.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// 40 columns by 30 rows, 1200 macroblocks a frame. The loops below cover whole macroblocks only,
// so the frame size has to stay a multiple of 16 both ways.
constexpr int kMbCols = kWidth / 16;
constexpr int kMbRows = kHeight / 16;
constexpr double kFrameSeconds = 1.0 / 30;

// A shared state with frame buffers of noise-like content.
struct Frame {
  Frame() {
    vp8_machine_setup(cm.get());
    vp8_common_create(cm.get());
    vp8_common_alloc_frame_buffers(cm.get(), kWidth, kHeight);
    std::mt19937 rng(1);
    // The fixed seed gives the same pixels, 96 to 159, in every process. The fill starts at
    // buffer_alloc and covers the whole allocation, not just the visible planes, because several
    // benchmarks read a little beyond the picture's edges.
    for (vp8_frame_buffer& fb : cm->frame_buffers) {
      for (size_t i = 0; i < fb.frame_size; ++i) {
        fb.buffer_alloc[i] = static_cast<uint8_t>(96 + rng() % 64);
      }
    }
    cm->frame_to_show = &cm->frame_buffers[0];
    // Entries are addressed by row and column because a row of mode info is mode_info_stride long,
    // not necessarily kMbCols: i = 85 is row 2, column 5.
    for (int i = 0; i < cm->mbs; ++i) {
      vp8_mode_info* mi = cm->mi + (i / kMbCols) * cm->mode_info_stride + i % kMbCols;
      mi->mode = VP8_NEWMV;
      mi->ref_frame = VP8_LAST_FRAME;
    }
  }
  // Releases what the setup calls attached to the shared state; the struct itself is freed
  // afterwards, when the unique_ptr member is destroyed.
  ~Frame() { vp8_common_remove(cm.get()); }
  std::unique_ptr<vp8_common> cm = std::make_unique<vp8_common>();
};

Frame& SharedFrame() {
  // Built at the first call and never deleted, so no destructor runs at exit and references stay
  // valid for the whole process.
  static Frame* frame = new Frame();
  return *frame;
}

// The dispatch table as filled, and the switch to the plain kernels.
struct SlotTable {
// Gives each slot a member such as name_saved whose initialiser copies the global pointer, so
// merely constructing a SlotTable takes the snapshot. Construct it while the wanted kernels are
// installed.
#define VP8_BENCH_SLOT(name, type) type name##_saved = name;
  VP8_DISPATCH_SLOTS(VP8_BENCH_SLOT)
#undef VP8_BENCH_SLOT
  static void InstallPlain() {
// vp8_plain_kernel is looked up by slot number for every type of kernel alike, so the result is
// cast back to the slot's own function type.
#define VP8_BENCH_PLAIN(name, type) \
  name = reinterpret_cast<type>(vp8_plain_kernel(VP8_SLOT_##name));
    VP8_DISPATCH_SLOTS(VP8_BENCH_PLAIN)
#undef VP8_BENCH_PLAIN
  }
  void Restore() const {
#define VP8_BENCH_RESTORE(name, type) name = name##_saved;
    VP8_DISPATCH_SLOTS(VP8_BENCH_RESTORE)
#undef VP8_BENCH_RESTORE
  }
};

// Runs |work| once per iteration with the installed kernels and once with
// the plain ones, and reports both times per frame as percent of the
// frame time.
template <typename Work>
void RunPerFrame(benchmark::State& state, Work work) {
  // Taken once, before the first switch to the plain kernels; a snapshot made after InstallPlain
  // would make Restore keep the plain ones.
  const SlotTable installed;
  double seconds = 0;
  double plain_seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    work();
    auto middle = std::chrono::steady_clock::now();
    benchmark::ClobberMemory();
    // The plain run is kept out of the library's own time per iteration; the explicit clock
    // readings measure both runs, whether or not the library's timer is paused.
    state.PauseTiming();
    SlotTable::InstallPlain();
    auto plain_start = std::chrono::steady_clock::now();
    work();
    auto plain_end = std::chrono::steady_clock::now();
    // Must come before the next iteration and before the function returns: the pointers are
    // global, so later measurements would otherwise run the plain kernels too.
    installed.Restore();
    benchmark::ClobberMemory();
    state.ResumeTiming();
    seconds += std::chrono::duration<double>(middle - start).count();
    plain_seconds += std::chrono::duration<double>(plain_end - plain_start).count();
  }
  // Both sums are totals over all iterations, not averages.
  realtime_bench::SetPercentOfRealTime(state, seconds, kFrameSeconds, "pct_frame_time");
  realtime_bench::SetPercentOfRealTime(state, plain_seconds, kFrameSeconds,
                                       "plain_pct_frame_time");
  // Below 1 means the installed kernels are faster: 0.25 is a quarter of the plain time. Work that
  // uses no slot, such as the memcpy benchmark, comes out near 1.
  state.counters["simd_over_plain"] = plain_seconds > 0 ? seconds / plain_seconds : 0;
}

void PredictFrame(Frame& f) {
  const vp8_frame_buffer& ref = f.cm->frame_buffers[1];
  vp8_frame_buffer& dst = f.cm->frame_buffers[2];
  for (int r = 0; r < kMbRows; ++r) {
    for (int c = 0; c < kMbCols; ++c) {
      // The offsets come from the reference's strides but are applied to the destination as well,
      // so both buffers need the same layout. Row 2, column 5 gives 32 luma strides + 80 and 16
      // chroma strides + 40.
      const int y = r * 16 * ref.y_stride + c * 16;
      const int uv = r * 8 * ref.uv_stride + c * 8;
      // Both fractions are non-zero, so the filter has to work horizontally and vertically. Six
      // taps reach two pixels before and three after the block, which at the picture's edge lie in
      // the border.
      vp8_sixtap_predict_16x16(ref.y_buffer + y, ref.y_stride, 3, 5, dst.y_buffer + y,
                               dst.y_stride);
      vp8_sixtap_predict_8x8(ref.u_buffer + uv, ref.uv_stride, 5, 3, dst.u_buffer + uv,
                             dst.uv_stride);
      vp8_sixtap_predict_8x8(ref.v_buffer + uv, ref.uv_stride, 5, 3, dst.v_buffer + uv,
                             dst.uv_stride);
    }
  }
}

// The U and V blocks of every macroblock predicted together, by one vector
// with the eighth-pixel offsets |frac_x|, |frac_y|.
void PredictChromaFrame(Frame& f, int frac_x, int frac_y) {
  const vp8_frame_buffer& ref = f.cm->frame_buffers[1];
  vp8_frame_buffer& dst = f.cm->frame_buffers[2];
  for (int r = 0; r < kMbRows; ++r) {
    for (int c = 0; c < kMbCols; ++c) {
      // One offset serves both chroma planes of both buffers, which relies on equal chroma
      // strides.
      const int uv = r * 8 * ref.uv_stride + c * 8;
      vp8_sixtap_predict_uv_8x8(ref.u_buffer + uv, ref.v_buffer + uv, ref.uv_stride, frac_x,
                                frac_y, dst.u_buffer + uv, dst.v_buffer + uv, dst.uv_stride);
    }
  }
}

// Coefficients of one macroblock, 25 blocks of 16: luma from 0, U from 256, V from 320 and the
// second-order luma block from 384. pattern keeps the values, -32 to 31, and coeffs is the working
// copy the transforms use.
struct Residual {
  Residual() {
    std::mt19937 rng(2);
    for (int16_t& v : pattern) v = static_cast<int16_t>(static_cast<int>(rng() % 64) - 32);
    for (int16_t& f : factors) f = 8;
    // Marks every block as having all 16 coefficients, so no shortcut for nearly empty blocks
    // applies. memset works here because the entries are one byte each.
    memset(eobs, 16, sizeof(eobs));
  }
  alignas(16) int16_t pattern[25 * 16];
  alignas(16) int16_t coeffs[25 * 16];
  alignas(16) int16_t factors[16];
  int8_t eobs[25];
};

void InverseTransformFrame(Frame& f, Residual& res) {
  vp8_frame_buffer& dst = f.cm->frame_buffers[2];
  for (int r = 0; r < kMbRows; ++r) {
    for (int c = 0; c < kMbCols; ++c) {
      // Refreshed for each macroblock because the Walsh transform below writes into coeffs; the
      // copy is part of the measured time.
      memcpy(res.coeffs, res.pattern, sizeof(res.coeffs));
      const int y = r * 16 * dst.y_stride + c * 16;
      const int uv = r * 8 * dst.uv_stride + c * 8;
      // Has to precede the luma transform, which reads the DC values this step puts into coeffs.
      vp8_iwalsh_4x4(res.coeffs + 384, res.coeffs);
      // The residual is added to whatever buffer 2 holds. Without a fresh prediction before it,
      // repeated calls keep adding to the same pixels.
      vp8_dequant_idct_y_16x16_add(res.coeffs, res.factors, dst.y_buffer + y, dst.y_stride,
                                   res.eobs);
      vp8_dequant_idct_uv_8x8_add(res.coeffs + 256, res.factors, dst.u_buffer + uv,
                                  dst.v_buffer + uv, dst.uv_stride, res.eobs + 16);
    }
  }
}

void LoopFilterFrame(Frame& f, vp8_mb_context* x) {
  f.cm->filter_level = 32;
  // The filter call takes no picture argument, so the picture and level are set in the shared
  // state first. Both settings stay in place after the call.
  f.cm->frame_to_show = &f.cm->frame_buffers[2];
  vp8_loop_filter_frame(f.cm.get(), x, 1);
}

std::unique_ptr<vp8_mb_context> MakeContext(Frame& f) {
  auto x = std::make_unique<vp8_mb_context>();
  // Prepares the shared state, not the returned context, and must run before LoopFilterFrame.
  // Callers do it outside the timed lambda.
  vp8_loop_filter_init(f.cm.get());
  return x;
}

void BM_FrameMemcpy(benchmark::State& state) {
  const size_t bytes = kWidth * kHeight * 3 / 2;
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  RunPerFrame(state, [&] { memcpy(b.data(), a.data(), bytes); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FrameMemcpy);

void BM_SixTapPrediction(benchmark::State& state) {
  Frame& f = SharedFrame();
  RunPerFrame(state, [&] { PredictFrame(f); });
}
BENCHMARK(BM_SixTapPrediction);

// Chroma by the vertical half pixel alone (a whole-pixel luma vector an odd
// number of rows long), and by a vector with both fractions set.
void BM_ChromaSixTapPrediction(benchmark::State& state) {
  Frame& f = SharedFrame();
  const int frac_x = static_cast<int>(state.range(0));
  const int frac_y = static_cast<int>(state.range(1));
  RunPerFrame(state, [&] { PredictChromaFrame(f, frac_x, frac_y); });
}
BENCHMARK(BM_ChromaSixTapPrediction)->Args({0, 4})->Args({5, 3});

void BM_InverseTransforms(benchmark::State& state) {
  Frame& f = SharedFrame();
  Residual res;
  RunPerFrame(state, [&] { InverseTransformFrame(f, res); });
}
BENCHMARK(BM_InverseTransforms);

void BM_ForwardDctAndQuantise(benchmark::State& state) {
  Residual res;
  alignas(16) int16_t residual[384], coeff[25 * 16], qc[25 * 16], dqc[25 * 16];
  alignas(16) int16_t mult[16], zbin[16], round[16], boost[16], dqf[16];
  alignas(16) uint8_t shift[16];
  for (int i = 0; i < 16; ++i) {
    mult[i] = 16384;
    zbin[i] = 6;
    round[i] = 3;
    boost[i] = static_cast<int16_t>(i);
    dqf[i] = 8;
    shift[i] = 3;
  }
  // Takes the first 384 of the pattern's 400 values: 256 luma, 64 U and 64 V.
  memcpy(residual, res.pattern, sizeof(residual));
  vp8_enc_block blocks[24];
  vp8_block_desc descs[24];
  int8_t eobs[24];
  // Each block has its own 16 coefficients, outputs and end position, while all 24 share one set
  // of quantiser tables.
  for (int i = 0; i < 24; ++i) {
    blocks[i].coeff = coeff + 16 * i;
    blocks[i].quant_mult = mult;
    blocks[i].quant_mult_fast = mult;
    blocks[i].quant_rshift = shift;
    blocks[i].zero_bin = zbin;
    blocks[i].zero_run_boost = boost;
    blocks[i].rounding = round;
    descs[i] = vp8_block_desc{qc + 16 * i, dqc + 16 * i, nullptr, dqf, 0, eobs + i, {}};
  }
  RunPerFrame(state, [&] {
    for (int mb = 0; mb < kMbRows * kMbCols; ++mb) {
      for (int row = 0; row < 4; ++row) {  // luma rows of 16 values, pitch 32
        // The pitch is in bytes: 16 values of two bytes. Each call turns four lines into four
        // blocks, so row 2 reads from residual 128 and fills coeff 128 to 191, blocks 8 to 11.
        vp8_fdct_16x4(residual + row * 64, coeff + 64 * row, 32);
      }
      for (int plane = 0; plane < 2; ++plane) {  // chroma rows of 8 values, pitch 16
        vp8_fdct_8x8(residual + 256 + plane * 64, coeff + 256 + 64 * plane, 16);
      }
      for (int b = 0; b < 24; ++b) vp8_quantize_block(&blocks[b], &descs[b]);
    }
  });
}
BENCHMARK(BM_ForwardDctAndQuantise);

void BM_LoopFilter(benchmark::State& state) {
  Frame& f = SharedFrame();
  auto x = MakeContext(f);
  RunPerFrame(state, [&] { LoopFilterFrame(f, x.get()); });
}
BENCHMARK(BM_LoopFilter);

// The decoder's share of one frame: prediction, inverse transforms and the
// loop filter together.
void BM_PredictionTransformsLoopFilter(benchmark::State& state) {
  Frame& f = SharedFrame();
  Residual res;
  auto x = MakeContext(f);
  RunPerFrame(state, [&] {
    // The order matters: prediction rewrites every macroblock of buffer 2, so the residual added
    // next does not pile up from one run to the next, and the filter then works on the finished
    // sum.
    PredictFrame(f);
    InverseTransformFrame(f, res);
    LoopFilterFrame(f, x.get());
  });
}
BENCHMARK(BM_PredictionTransformsLoopFilter);


// One metric per macroblock over the frame (the reference one pixel to
// the right).
template <typename Metric>
void RunMetricFrame(benchmark::State& state, Metric metric) {
  Frame& f = SharedFrame();
  const vp8_frame_buffer& a = f.cm->frame_buffers[0];
  const vp8_frame_buffer& b = f.cm->frame_buffers[1];
  uint32_t total = 0;
  RunPerFrame(state, [&] {
    for (int r = 0; r < kMbRows; ++r) {
      for (int c = 0; c < kMbCols; ++c) {
        const int at = r * 16 * a.y_stride + c * 16;
        // In the last column the source covers pixels 624 to 639 and the reference 625 to 640, one
        // into the border. The sum may wrap, which is harmless as it only keeps the calls from
        // being optimised away.
        total += metric(a.y_buffer + at, a.y_stride, b.y_buffer + at + 1, b.y_stride);
      }
    }
  });
  benchmark::DoNotOptimize(total);
}

// Demacroblocking's flat-area filters along the rows and down the columns,
// then the added noise, over the luma plane.
void BM_FlatAreaFiltersAndNoise(benchmark::State& state) {
  Frame& f = SharedFrame();
  vp8_frame_buffer& dst = f.cm->frame_buffers[2];
  static int8_t noise[3072];
  std::mt19937 rng(3);
  // Gives noise from -4 to 4; clamp below holds that largest size and both holds twice it.
  for (int8_t& n : noise) n = static_cast<int8_t>(static_cast<int>(rng() % 9) - 4);
  int8_t clamp[16];
  memset(clamp, 4, sizeof(clamp));
  int8_t both[16];
  memset(both, 8, sizeof(both));
  const int flat = vp8_postproc_flat_limit(40);
  RunPerFrame(state, [&] {
    // Source and destination are the same plane, so every run filters and adds noise to what the
    // previous run left.
    vp8_postproc_mb_across(dst.y_buffer, dst.y_stride, dst.y_buffer, dst.y_stride, kHeight,
                           kWidth, flat);
    vp8_postproc_mb_down(dst.y_buffer, dst.y_stride, kHeight, kWidth, flat);
    vp8_postproc_add_noise(dst.y_buffer, noise, clamp, clamp, both, kWidth, kHeight,
                           dst.y_stride);
  });
}
BENCHMARK(BM_FlatAreaFiltersAndNoise);

// The denoiser filter on every macroblock of the frame.
void BM_DenoiserFilter(benchmark::State& state) {
  Frame& f = SharedFrame();
  vp8_frame_buffer& compensated = f.cm->frame_buffers[1];
  vp8_frame_buffer& average = f.cm->frame_buffers[3];
  auto mb = std::make_unique<vp8_macroblock>();
  const vp8_frame_buffer& src = f.cm->frame_buffers[0];
  int filtered = 0;
  RunPerFrame(state, [&] {
    for (int r = 0; r < kMbRows; ++r) {
      for (int c = 0; c < kMbCols; ++c) {
        const int at = r * 16 * src.y_stride + c * 16;
        // The filter takes the source block from thismb, packed with 16 bytes a row, so the rows
        // are gathered first; these copies count towards the measured time.
        for (int i = 0; i < 16; ++i) memcpy(mb->thismb + 16 * i, src.y_buffer + at + i * src.y_stride, 16);
        filtered += vp8_denoiser_filter(&compensated, &average, mb.get(), 40, at);
      }
    }
  });
  benchmark::DoNotOptimize(filtered);
}
BENCHMARK(BM_DenoiserFilter);

void BM_Sad16x16(benchmark::State& state) {
  RunMetricFrame(state, [](const uint8_t* a, int as, const uint8_t* b, int bs) {
    return vp8_sad_16x16(a, as, b, bs, kVp8SadNoLimit);
  });
}
BENCHMARK(BM_Sad16x16);

void BM_Sad16x16x4d(benchmark::State& state) {
  RunMetricFrame(state, [](const uint8_t* a, int as, const uint8_t* b, int bs) {
    // The candidates are the block itself and its right, lower and upper neighbours. In the top
    // macroblock row b - bs starts one line above the picture, which the filled border covers.
    const uint8_t* refs[4] = {b, b + 1, b + bs, b - bs};
    uint32_t sads[4];
    vp8_sad_16x16_x4d(a, as, refs, bs, sads);
    return sads[0] + sads[1] + sads[2] + sads[3];
  });
}
BENCHMARK(BM_Sad16x16x4d);

void BM_Sad16x16x8(benchmark::State& state) {
  RunMetricFrame(state, [](const uint8_t* a, int as, const uint8_t* b, int bs) {
    // 16 bits are enough for a 16x16 sum of absolute differences: 256 * 255 = 65,280.
    uint16_t sads[8];
    vp8_sad_16x16_x8(a, as, b, bs, sads);
    return static_cast<uint32_t>(sads[0] + sads[7]);
  });
}
BENCHMARK(BM_Sad16x16x8);

void BM_Variance16x16(benchmark::State& state) {
  RunMetricFrame(state, [](const uint8_t* a, int as, const uint8_t* b, int bs) {
    uint32_t sse;
    return vp8_variance_16x16(a, as, b, bs, &sse) + sse;
  });
}
BENCHMARK(BM_Variance16x16);

void BM_SubpixelVariance16x16(benchmark::State& state) {
  RunMetricFrame(state, [](const uint8_t* a, int as, const uint8_t* b, int bs) {
    uint32_t sse;
    // The block to be interpolated comes first, so b and its fractions precede a, the reverse of
    // the plain variance call.
    return vp8_subpixel_variance_16x16(b, bs, 3, 5, a, as, &sse) + sse;
  });
}
BENCHMARK(BM_SubpixelVariance16x16);

// Two 8x8 blocks per macroblock, as the real-time mode decision measures the
// U and V predictions of every candidate.
void BM_SubpixelVariance8x8Pair(benchmark::State& state) {
  RunMetricFrame(state, [](const uint8_t* a, int as, const uint8_t* b, int bs) {
    uint32_t sse_u, sse_v;
    return vp8_subpixel_variance_8x8(b, bs, 3, 5, a, as, &sse_u) +
           vp8_subpixel_variance_8x8(b + 8, bs, 5, 3, a + 8, as, &sse_v) + sse_u + sse_v;
  });
}
BENCHMARK(BM_SubpixelVariance8x8Pair);

void BM_BilinearPrediction(benchmark::State& state) {
  Frame& f = SharedFrame();
  const vp8_frame_buffer& ref = f.cm->frame_buffers[1];
  vp8_frame_buffer& dst = f.cm->frame_buffers[2];
  // Uses the same buffers and fractions as the luma part of PredictFrame, but predicts no chroma.
  RunPerFrame(state, [&] {
    for (int r = 0; r < kMbRows; ++r) {
      for (int c = 0; c < kMbCols; ++c) {
        const int y = r * 16 * ref.y_stride + c * 16;
        vp8_bilinear_predict_16x16(ref.y_buffer + y, ref.y_stride, 3, 5, dst.y_buffer + y,
                                   dst.y_stride);
      }
    }
  });
}
BENCHMARK(BM_BilinearPrediction);

std::vector<uint8_t>& CodedMegabyte() {
  static std::vector<uint8_t>* coded = [] {
    auto* out = new std::vector<uint8_t>(1 << 20);
    vp8_error_info error;
    vp8_bool_encoder w;
    w.error = &error;
    vp8_bool_encoder_start(&w, out->data(), out->data() + out->size());
    // One bit in four is set, close to what the probability 180 tells the coder: a zero in 180 of
    // 256 cases, about 70%.
    std::mt19937 rng(4);
    while (w.position + 8 < out->size()) vp8_write_bool(&w, rng() % 4 == 0, 180);
    // Writing stops within 8 bytes of the buffer's end, so the data is slightly shorter than 1 <<
    // 20 bytes; both users count data.size().
    out->resize(w.position);
    return out;
  }();
  return *coded;
}

void BM_BoolDecoderMegabyte(benchmark::State& state) {
  const std::vector<uint8_t>& data = CodedMegabyte();
  for (auto _ : state) {
    // A new decoder each time starts again at the first byte. It must read with the probability
    // used for writing, 180, or it falls out of step with the coded bits.
    vp8_bool_decoder d;
    vp8_bool_decoder_start(&d, data.data(), data.size());
    unsigned ones = 0;
    while (!vp8_bool_ran_out(&d)) ones += vp8_bool_read(&d, 180);
    benchmark::DoNotOptimize(ones);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_BoolDecoderMegabyte);

void BM_ByteSumMegabyte(benchmark::State& state) {
  const std::vector<uint8_t>& data = CodedMegabyte();
  for (auto _ : state) {
    // Cannot overflow 32 bits: 1,048,576 * 255 is about 267 million.
    unsigned sum = 0;
    for (uint8_t v : data) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ByteSumMegabyte);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // This call is why main is written out instead of using BENCHMARK_MAIN: the slots must be filled
  // before RunPerFrame takes its snapshot and before any benchmark calls through them.
  vp8_dispatch_setup_once();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
