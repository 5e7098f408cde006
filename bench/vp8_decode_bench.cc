// Decoding speed: a 1280×720 stream of 60 built frames (a key frame of
// mixed intra modes, then inter frames of mostly zero-vector macroblocks
// with some intra ones, all with residual tokens) decoded through the codec
// interface, in frames per second ("fps"), beside memcpy of 1,382,400-byte
// frames in the same run ("memcpy_fps") and their ratio.
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "vpk/testing/vp8_stream_builder.h"
#include "vpk/vp8_tables.h"
#include "vpk/vpk_codec.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kCols = kWidth / 16;
constexpr int kRows = kHeight / 16;
constexpr int kFrames = 60;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;

struct MbPlan {
  int mode;  // intra luma mode, or VP8_ZEROMV
  int16_t coeffs[25][16];
};

// Modes and coefficients of one frame.
std::vector<MbPlan> PlanFrame(bool key, std::mt19937* rng) {
  std::vector<MbPlan> plan(kCols * kRows);
  for (int i = 0; i < kCols * kRows; ++i) {
    MbPlan& mb = plan[i];
    const bool intra = key || (*rng)() % 7 == 0;
    mb.mode = intra ? static_cast<int>((*rng)() % 5) : VP8_ZEROMV;
    memset(mb.coeffs, 0, sizeof(mb.coeffs));
    auto value = [&]() { return static_cast<int16_t>(static_cast<int>((*rng)() % 9) - 4); };
    for (int b = 0; b < 25; ++b) {
      const int count = b == 24 ? 2 : static_cast<int>((*rng)() % 2);
      const int first = (b < 16 && mb.mode != VP8_B_PRED) ? 1 : 0;
      for (int k = 0; k < count; ++k) mb.coeffs[b][first + (*rng)() % 5] = value();
    }
  }
  return plan;
}

std::vector<uint8_t> BuildFrame(bool key, const std::vector<MbPlan>& plan) {
  vp8_test_frame f;
  f.key_frame = key;
  f.width = kWidth;
  f.height = kHeight;
  f.base_q = 40;
  f.filter_level = 20;
  f.partition_code = 2;
  f.modes = [key, &plan](vp8_bool_encoder* w) {
    if (key) {
      vp8_write_bool(w, 0, 128);  // no skip flags: every macroblock has tokens
    } else {
      vp8_test_write_inter_mode_header(w, 220);
    }
    auto at = [&](int r, int c) -> const MbPlan* {
      return r < 0 || c < 0 || c >= kCols ? nullptr : &plan[r * kCols + c];
    };
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        const MbPlan& mb = plan[r * kCols + c];
        if (key) {
          vp8_write_tree(w, vp8_kf_ymode_tree, vp8_kf_ymode_probs, mb.mode);
          if (mb.mode == VP8_B_PRED) {
            // All sub-blocks B_DC; neighbours give their implied modes.
            auto implied = [](const MbPlan* n) {
              return n == nullptr || n->mode == VP8_B_PRED ? 0 : vp8_implied_bmode[n->mode];
            };
            for (int b = 0; b < 16; ++b) {
              const int a = b < 4 ? implied(at(r - 1, c)) : 0;
              const int l = (b & 3) == 0 ? implied(at(r, c - 1)) : 0;
              vp8_write_tree(w, vp8_bmode_tree, vp8_kf_bmode_probs[a][l], VP8_B_DC_PRED);
            }
          }
          vp8_write_tree(w, vp8_uv_mode_tree, vp8_kf_uv_mode_probs, mb.mode % 4);
          continue;
        }
        vp8_write_bool(w, 0, 128);  // not skipped
        const bool inter = mb.mode == VP8_ZEROMV;
        vp8_write_bool(w, inter, 220);
        if (!inter) {
          vp8_write_tree(w, vp8_ymode_tree, vp8_default_ymode_probs, mb.mode);
          if (mb.mode == VP8_B_PRED) {
            for (int b = 0; b < 16; ++b) {
              vp8_write_tree(w, vp8_bmode_tree, vp8_inter_bmode_probs, VP8_B_TM_PRED);
            }
          }
          vp8_write_tree(w, vp8_uv_mode_tree, vp8_default_uv_mode_probs, mb.mode % 4);
          continue;
        }
        vp8_write_bool(w, 0, 128);  // last frame
        int zero = 0;  // inter neighbours, all with zero vectors
        const MbPlan* n[3] = {at(r - 1, c), at(r, c - 1), at(r - 1, c - 1)};
        const int weight[3] = {2, 2, 1};
        for (int k = 0; k < 3; ++k) {
          if (n[k] != nullptr && n[k]->mode == VP8_ZEROMV) zero += weight[k];
        }
        vp8_write_bool(w, 0, vp8_mode_contexts[zero][0]);
      }
    }
  };
  f.tokens = [&plan](vp8_bool_encoder* w, int partition) {
    std::vector<uint8_t> above(kCols * 9, 0);
    for (int r = partition; r < kRows; r += 4) {
      // Above contexts run down the rows of the frame, not of a partition:
      // rebuild them from the row above.
      if (r > 0) {
        std::fill(above.begin(), above.end(), 0);
        for (int c = 0; c < kCols; ++c) {
          const MbPlan& up = plan[(r - 1) * kCols + c];
          const bool y2 = up.mode != VP8_B_PRED;
          for (int i = 0; i < 4; ++i) {
            bool any = false;
            for (int k = y2 ? 1 : 0; k < 16; ++k) any |= up.coeffs[12 + i][k] != 0;
            above[c * 9 + i] = any;
          }
          for (int i = 0; i < 2; ++i) {
            bool u = false, v = false;
            for (int k = 0; k < 16; ++k) {
              u |= up.coeffs[18 + i][k] != 0;
              v |= up.coeffs[22 + i][k] != 0;
            }
            above[c * 9 + 4 + i] = u;
            above[c * 9 + 6 + i] = v;
          }
          // The Y2 context comes from the nearest macroblock above with Y2.
          int y2_above = 0;
          for (int rr = r - 1; rr >= 0; --rr) {
            const MbPlan& m = plan[rr * kCols + c];
            if (m.mode == VP8_B_PRED) continue;
            for (int k = 0; k < 16; ++k) y2_above |= m.coeffs[24][k] != 0;
            break;
          }
          above[c * 9 + 8] = static_cast<uint8_t>(y2_above);
        }
      }
      uint8_t left[9] = {};
      for (int c = 0; c < kCols; ++c) {
        const MbPlan& mb = plan[r * kCols + c];
        uint8_t* a = &above[c * 9];
        const bool has_y2 = mb.mode != VP8_B_PRED;
        int first = 0;
        int y_type = 3;
        if (has_y2) {
          a[8] = left[8] = static_cast<uint8_t>(
              vp8_write_block_tokens(w, vp8_default_coef_probs[1], 0, a[8] + left[8], mb.coeffs[24]));
          first = 1;
          y_type = 0;
        }
        for (int b = 0; b < 16; ++b) {
          uint8_t& ab = a[b & 3];
          uint8_t& lb = left[b >> 2];
          ab = lb = static_cast<uint8_t>(
              vp8_write_block_tokens(w, vp8_default_coef_probs[y_type], first, ab + lb, mb.coeffs[b]));
        }
        for (int b = 16; b < 24; ++b) {
          const int j = (b - 16) & 3;
          uint8_t& ab = a[(b < 20 ? 4 : 6) + (j & 1)];
          uint8_t& lb = left[(b < 20 ? 4 : 6) + (j >> 1)];
          ab = lb = static_cast<uint8_t>(
              vp8_write_block_tokens(w, vp8_default_coef_probs[2], 0, ab + lb, mb.coeffs[b]));
        }
      }
    }
  };
  return vp8_build_frame(f).bytes;
}

const std::vector<std::vector<uint8_t>>& Stream() {
  static const std::vector<std::vector<uint8_t>>* stream = [] {
    auto* frames = new std::vector<std::vector<uint8_t>>();
    std::mt19937 rng(7);
    for (int i = 0; i < kFrames; ++i) frames->push_back(BuildFrame(i == 0, PlanFrame(i == 0, &rng)));
    return frames;
  }();
  return *stream;
}

double MemcpyFps() {
  std::vector<uint8_t> a(kFrameBytes, 1), b(kFrameBytes);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    a[i] = static_cast<uint8_t>(i);
    memcpy(b.data(), a.data(), kFrameBytes);
    benchmark::DoNotOptimize(b.data());
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return kFrames / s;
}

void BM_Decode720p(benchmark::State& state) {
  const auto& stream = Stream();
  size_t bytes = 0;
  for (const auto& f : stream) bytes += f.size();
  double decode_seconds = 0;
  double memcpy_fps = 0;
  int corrupt = 0;
  for (auto _ : state) {
    vpk_codec_context ctx;
    vpk_codec_dec_init_ver(&ctx, vpk_codec_vp8_dx(), nullptr, 0, VPK_DECODER_ABI_VERSION);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& f : stream) {
      if (vpk_codec_decode(&ctx, f.data(), static_cast<unsigned>(f.size()), nullptr, 0) != 0) {
        ++corrupt;
      }
      vpk_codec_iter iter = nullptr;
      benchmark::DoNotOptimize(vpk_codec_get_frame(&ctx, &iter));
      int flag = 0;
      vpk_codec_control_(&ctx, VP8_CTRL_GET_FRAME_CORRUPTED, &flag);
      corrupt += flag;
    }
    decode_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    vpk_codec_destroy(&ctx);
    memcpy_fps += MemcpyFps();
  }
  const double fps = kFrames * state.iterations() / decode_seconds;
  state.counters["fps"] = fps;
  state.counters["memcpy_fps"] = memcpy_fps / state.iterations();
  state.counters["fps_per_memcpy_fps"] = fps / (memcpy_fps / state.iterations());
  state.counters["bits_per_pixel"] = 8.0 * bytes / (double(kWidth) * kHeight * kFrames);
  state.counters["bad_frames"] = corrupt;
}
BENCHMARK(BM_Decode720p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
