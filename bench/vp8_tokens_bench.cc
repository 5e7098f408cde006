// The encoder's coefficient token packer on the tokens of 1280×720 frames
// of the moving pattern (frame driver held at Q 40, fixed speed 6): the
// packer's nanoseconds per token and per coded boolean, beside the same
// tokens written one tree branch at a time through the single-bool writer
// in the same run ("speed_ratio": that baseline's time over the packer's;
// the bytes of both must agree, else the benchmark fails).
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/vp8_bench_util.h"
#include "benchmark/benchmark.h"
#include "vpk/core/vp8_token_values.h"
#include "vpk/encoder/vp8_bitstream.h"
#include "vpk/testing/vp8_stream_builder.h"
#include "vpk/testing/vp8_test_encoder.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 6;

// One frame's tokens, the probabilities they were packed with, and the
// number of booleans they code.
struct FrameTokens {
  std::vector<vp8_token> tokens;
  vp8_coef_probs probs;
  size_t bools = 0;
};

size_t BoolsOf(const vp8_token& t) {
  int bits = 0;
  int length = 0;
  vp8_tree_leaf_path(vp8_coef_tree, t.token, &bits, &length, (t.row & kVp8TokenSkipEob) ? 2 : 0);
  size_t n = static_cast<size_t>(length);
  if (t.token != kVp8EobToken && t.token != kVp8ZeroToken) {
    n += 1 + (t.token >= 5 ? vp8_token_ranges[t.token][2] : 0);
  }
  return n;
}

const std::vector<FrameTokens>& Frames() {
  static const std::vector<FrameTokens>* frames = [] {
    auto* out = new std::vector<FrameTokens>();
    auto encoder = vp8_bench::PinnedQ40Encoder(kWidth, kHeight);
    if (encoder == nullptr) return out;
    std::vector<uint8_t> planes, packet;
    for (int i = 0; i < kFrames; ++i) {
      vp8_test_pattern_frame(kWidth, kHeight, i, &planes);
      const uint8_t* y = planes.data();
      const vp8_raw_picture raw{y, y + kWidth * kHeight, y + kWidth * kHeight * 5 / 4, kWidth,
                                kWidth / 2};
      if (encoder->Encode(raw, i == 0, 1 << 22, &packet) != VPK_STATUS_OK) break;
      vp8_compressor* cpi = encoder->cpi();
      FrameTokens f;
      for (int r = 0; r < cpi->common.mb_rows; ++r) {
        f.tokens.insert(f.tokens.end(), cpi->tplist[r].start, cpi->tplist[r].stop);
      }
      memcpy(f.probs, cpi->common.fc.coef_probs, sizeof(f.probs));
      for (const vp8_token& t : f.tokens) f.bools += BoolsOf(t);
      out->push_back(std::move(f));
    }
    return out;
  }();
  return *frames;
}

size_t PackWith(const FrameTokens& f, std::vector<uint8_t>* space, bool bool_by_bool) {
  vp8_bool_encoder w;
  vp8_bool_encoder_start(&w, space->data(), space->data() + space->size());
  if (!bool_by_bool) {
    vp8_pack_tokens(&w, f.probs, f.tokens.data(), f.tokens.data() + f.tokens.size());
  } else {
    vp8_test_write_tokens_bool_by_bool(&w, f.probs, f.tokens.data(),
                                       f.tokens.data() + f.tokens.size());
  }
  vp8_bool_encoder_stop(&w);
  return w.position;
}

void BM_PackTokens720(benchmark::State& state) {
  const auto& frames = Frames();
  if (frames.size() != kFrames) {
    state.SkipWithError("the encoder failed");
    return;
  }
  std::vector<uint8_t> ours(1 << 22), plain(1 << 22);
  double ours_seconds = 0;
  double plain_seconds = 0;
  size_t tokens = 0;
  size_t bools = 0;
  for (auto _ : state) {
    for (const FrameTokens& f : frames) {
      auto start = std::chrono::steady_clock::now();
      const size_t n = PackWith(f, &ours, false);
      ours_seconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      start = std::chrono::steady_clock::now();
      const size_t m = PackWith(f, &plain, true);
      plain_seconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (n != m || memcmp(ours.data(), plain.data(), n) != 0) {
        state.SkipWithError("the packer's bytes differ from the single-bool writer's");
        return;
      }
      tokens += f.tokens.size();
      bools += f.bools;
    }
  }
  state.counters["ns_per_token"] = 1e9 * ours_seconds / static_cast<double>(tokens);
  state.counters["ns_per_bool"] = 1e9 * ours_seconds / static_cast<double>(bools);
  state.counters["bools_per_token"] = static_cast<double>(bools) / static_cast<double>(tokens);
  state.counters["speed_ratio"] = ours_seconds > 0 ? plain_seconds / ours_seconds : 0;
}
BENCHMARK(BM_PackTokens720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
