#include "vpk/dsp/vp8_simd.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_alignment.h"
#include "vpk/core/vp8_common.h"
#include "vpk/core/vp8_frame_buffer.h"
#include "vpk/core/vp8_macroblock.h"
#include "vpk/core/vp8_tables.h"
#include "vpk/dsp/vp8_dispatch_setup.h"
#include "vpk/dsp/vp8_fdct.h"
#include "vpk/dsp/vp8_loop_filter.h"
#include "vpk/dsp/vp8_mcomp.h"
#include "vpk/dsp/vp8_postproc.h"
#include "vpk/dsp/vp8_predict.h"
#include "vpk/dsp/vp8_variance.h"
#include "vpk/encoder/vp8_encode_mb.h"

namespace {

constexpr int kStride = 64;
constexpr int kRows = 64;
constexpr int kArea = kStride * kRows;
// Blocks start here so that filters may read two rows and columns before
// them and the searches up to 16 bytes beyond.
constexpr int kOrigin = 8 * kStride + 8;

enum Pattern { kRandom, kFlat255, kFlat0, kSixTapPeak, kSixTapPeakDown, kRandomExtremes };

struct Buffer {
  alignas(16) uint8_t pixels[kArea];
  uint8_t* at() { return pixels + kOrigin; }
};

void Fill(uint8_t* p, int size, int pattern, std::mt19937* rng) {
  static const uint8_t kPeak[6] = {255, 0, 255, 255, 0, 255};
  for (int i = 0; i < size; ++i) {
    switch (pattern) {
      case kRandom:
        p[i] = static_cast<uint8_t>((*rng)() & 255);
        break;
      case kFlat255:
        p[i] = 255;
        break;
      case kFlat0:
        p[i] = 0;
        break;
      case kSixTapPeak:  // along the rows: 255 * (taps 0, 2, 3, 5) saturates
        p[i] = kPeak[(i % kStride) % 6];
        break;
      case kSixTapPeakDown:  // the same down the columns
        p[i] = kPeak[(i / kStride) % 6];
        break;
      default:
        p[i] = ((*rng)() & 1) ? 255 : 0;
        break;
    }
  }
}

// Two inputs per case: the first against the second pattern.
const int kPatternPairs[][2] = {{kRandom, kRandom},         {kFlat255, kFlat0},
                                {kFlat0, kFlat255},         {kSixTapPeak, kRandom},
                                {kRandomExtremes, kRandomExtremes}, {kFlat255, kFlat255},
                                {kSixTapPeakDown, kRandom}};

class SimdCase {
 public:
  explicit SimdCase(uint32_t seed) : rng_(seed) {}
  // Fills a and b with the pair |pair|.
  void Fill2(int pair) {
    Fill(a_.pixels, kArea, kPatternPairs[pair][0], &rng_);
    Fill(b_.pixels, kArea, kPatternPairs[pair][1], &rng_);
  }
  Buffer a_, b_;
  std::mt19937 rng_;
};

constexpr int kPairs = sizeof(kPatternPairs) / sizeof(kPatternPairs[0]);
constexpr int kRounds = 4;  // random repetitions of every pair

template <typename F>
void Compare(F, F, const std::string& name) {
  ADD_FAILURE() << name << ": no differential check for this signature";
}

void Compare(vp8_subpix_predict_fn variant, vp8_subpix_predict_fn plain,
             const std::string& name) {
  SimdCase c(1);
  for (int pair = 0; pair < kPairs; ++pair) {
    c.Fill2(pair);
    for (int fx = 0; fx < 8; ++fx) {
      for (int fy = 0; fy < 8; ++fy) {
        Buffer want, got;
        Fill(want.pixels, kArea, kRandom, &c.rng_);
        memcpy(got.pixels, want.pixels, kArea);
        plain(c.a_.at(), kStride, fx, fy, want.at(), kStride);
        variant(c.a_.at(), kStride, fx, fy, got.at(), kStride);
        ASSERT_EQ(0, memcmp(want.pixels, got.pixels, kArea))
            << name << " pattern " << pair << " offsets " << fx << "," << fy;
      }
    }
  }
}

// The U and V blocks of one vector, each plane in a buffer of its own that
// ends where the six taps' reads end (rows -2..+10, columns -2..+10), at
// odd and even strides, against every pattern pair (U from the first
// pattern, V from the second) and offset pair; the two destinations share
// an odd stride and nothing beside the 8×8 blocks may change.
void Compare(vp8_subpix_predict_uv_fn variant, vp8_subpix_predict_uv_fn plain,
             const std::string& name) {
  constexpr int kReach = 13;  // pixels a row or column of taps reads
  constexpr int kDstStride = 11;
  constexpr int kDstSize = 7 * kDstStride + 8;
  std::mt19937 rng(9);
  for (int stride : {13, 37, 64}) {
    const int size = (kReach - 1) * stride + kReach;
    std::vector<uint8_t> u(size), v(size);
    // Row 0, column 0 of the block.
    const uint8_t* u_at = u.data() + 2 * stride + 2;
    const uint8_t* v_at = v.data() + 2 * stride + 2;
    for (int pair = 0; pair < kPairs; ++pair) {
      std::vector<uint8_t> pattern(kArea);
      Fill(pattern.data(), kArea, kPatternPairs[pair][0], &rng);
      for (int r = 0; r < kReach; ++r) memcpy(&u[r * stride], &pattern[r * kStride], kReach);
      Fill(pattern.data(), kArea, kPatternPairs[pair][1], &rng);
      for (int r = 0; r < kReach; ++r) memcpy(&v[r * stride], &pattern[r * kStride], kReach);
      for (int fx = 0; fx < 8; ++fx) {
        for (int fy = 0; fy < 8; ++fy) {
          std::vector<uint8_t> want_u(kDstSize), want_v(kDstSize);
          Fill(want_u.data(), kDstSize, kRandom, &rng);
          Fill(want_v.data(), kDstSize, kRandom, &rng);
          std::vector<uint8_t> got_u = want_u, got_v = want_v;
          plain(u_at, v_at, stride, fx, fy, want_u.data(), want_v.data(), kDstStride);
          variant(u_at, v_at, stride, fx, fy, got_u.data(), got_v.data(), kDstStride);
          ASSERT_TRUE(want_u == got_u && want_v == got_v)
              << name << " stride " << stride << " pattern " << pair << " offsets " << fx
              << "," << fy;
        }
      }
    }
  }
}

void Compare(vp8_copy_block_fn variant, vp8_copy_block_fn plain, const std::string& name) {
  SimdCase c(2);
  for (int pair = 0; pair < kPairs; ++pair) {
    c.Fill2(pair);
    Buffer got;
    memcpy(got.pixels, c.b_.pixels, kArea);
    plain(c.a_.at() + pair, kStride, c.b_.at(), kStride);
    variant(c.a_.at() + pair, kStride, got.at(), kStride);
    ASSERT_EQ(0, memcmp(c.b_.pixels, got.pixels, kArea)) << name << " pattern " << pair;
  }
}

void CompareBlend(vp8_mfqe_blend_fn variant, vp8_mfqe_blend_fn plain, const std::string& name);

void Compare(vp8_copy_32xn_fn variant, vp8_copy_32xn_fn plain, const std::string& name) {
  if (name.find("mfqe_blend") != std::string::npos) {
    CompareBlend(variant, plain, name);
    return;
  }
  SimdCase c(3);
  for (int n : {1, 16, 17, 32}) {
    c.Fill2(0);
    Buffer got;
    memcpy(got.pixels, c.b_.pixels, kArea);
    plain(c.a_.at() + n % 16, kStride, c.b_.at(), kStride, n);
    variant(c.a_.at() + n % 16, kStride, got.at(), kStride, n);
    ASSERT_EQ(0, memcmp(c.b_.pixels, got.pixels, kArea)) << name << " rows " << n;
  }
}

void Compare(vp8_sad_fn variant, vp8_sad_fn plain, const std::string& name) {
  SimdCase c(4);
  for (int pair = 0; pair < kPairs; ++pair) {
    for (int round = 0; round < kRounds; ++round) {
      c.Fill2(pair);
      for (int shift = 0; shift < 16; ++shift) {
        for (uint32_t limit : {kVp8SadNoLimit, 0u, 1000u, static_cast<uint32_t>(c.rng_() % 20000u)}) {
          uint32_t want = plain(c.a_.at(), kStride, c.b_.at() + shift, kStride, limit);
          uint32_t got = variant(c.a_.at(), kStride, c.b_.at() + shift, kStride, limit);
          // Exact at or below the limit, above it when the plain sum is.
          if (want <= limit) {
            ASSERT_EQ(want, got) << name << " pattern " << pair << " shift " << shift;
          } else {
            ASSERT_GT(got, limit) << name << " pattern " << pair << " shift " << shift;
          }
        }
      }
    }
  }
}

template <typename F, typename R, int N>
void CompareMulti(F variant, F plain, const std::string& name, uint32_t seed) {
  SimdCase c(seed);
  for (int pair = 0; pair < kPairs; ++pair) {
    for (int round = 0; round < kRounds; ++round) {
      c.Fill2(pair);
      for (int shift = 0; shift < 16; ++shift) {
        R want[N], got[N];
        memset(got, 0xa5, sizeof(got));
        plain(c.a_.at(), kStride, c.b_.at() + shift, kStride, want);
        variant(c.a_.at(), kStride, c.b_.at() + shift, kStride, got);
        for (int i = 0; i < N; ++i) {
          ASSERT_EQ(want[i], got[i]) << name << " pattern " << pair << " shift " << shift
                                     << " position " << i;
        }
      }
    }
  }
}

void Compare(vp8_sad_x3_fn variant, vp8_sad_x3_fn plain, const std::string& name) {
  CompareMulti<vp8_sad_x3_fn, uint32_t, 3>(variant, plain, name, 5);
}

void Compare(vp8_sad_x8_fn variant, vp8_sad_x8_fn plain, const std::string& name) {
  CompareMulti<vp8_sad_x8_fn, uint16_t, 8>(variant, plain, name, 6);
}

void Compare(vp8_sad_x4d_fn variant, vp8_sad_x4d_fn plain, const std::string& name) {
  SimdCase c(7);
  for (int pair = 0; pair < kPairs; ++pair) {
    for (int round = 0; round < kRounds; ++round) {
      c.Fill2(pair);
      for (int shift = 0; shift < 16; ++shift) {
        const uint8_t* refs[4] = {c.b_.at() + shift, c.b_.at() + 16 - shift,
                                  c.b_.at() + 3 * kStride + shift, c.a_.at() + 7};
        uint32_t want[4], got[4] = {};
        plain(c.a_.at(), kStride, refs, kStride, want);
        variant(c.a_.at(), kStride, refs, kStride, got);
        for (int i = 0; i < 4; ++i) {
          ASSERT_EQ(want[i], got[i]) << name << " pattern " << pair << " shift " << shift;
        }
      }
    }
  }
}

void Compare(vp8_variance_fn variant, vp8_variance_fn plain, const std::string& name) {
  SimdCase c(8);
  for (int pair = 0; pair < kPairs; ++pair) {
    for (int round = 0; round < kRounds; ++round) {
      c.Fill2(pair);
      uint32_t want_sse = 0, got_sse = 1;
      uint32_t want = plain(c.a_.at(), kStride, c.b_.at() + round, kStride, &want_sse);
      uint32_t got = variant(c.a_.at(), kStride, c.b_.at() + round, kStride, &got_sse);
      ASSERT_EQ(want, got) << name << " pattern " << pair;
      ASSERT_EQ(want_sse, got_sse) << name << " pattern " << pair;
      // A single row repeated (stride 0), as the fast mode choice measures
      // flat predictions.
      alignas(16) uint8_t flat[16];
      memset(flat, pair * 37 + round, sizeof(flat));
      want = plain(c.a_.at(), kStride, flat, 0, &want_sse);
      got = variant(c.a_.at(), kStride, flat, 0, &got_sse);
      ASSERT_EQ(want, got) << name << " pattern " << pair << " against one row";
      ASSERT_EQ(want_sse, got_sse) << name << " pattern " << pair << " against one row";
    }
  }
}

void Compare(vp8_subpixel_variance_fn variant, vp8_subpixel_variance_fn plain,
             const std::string& name) {
  SimdCase c(9);
  for (int pair = 0; pair < kPairs; ++pair) {
    c.Fill2(pair);
    for (int fx = 0; fx < 8; ++fx) {
      for (int fy = 0; fy < 8; ++fy) {
        uint32_t want_sse = 0, got_sse = 1;
        uint32_t want = plain(c.a_.at(), kStride, fx, fy, c.b_.at(), kStride, &want_sse);
        uint32_t got = variant(c.a_.at(), kStride, fx, fy, c.b_.at(), kStride, &got_sse);
        ASSERT_EQ(want, got) << name << " pattern " << pair << " offsets " << fx << "," << fy;
        ASSERT_EQ(want_sse, got_sse) << name << " pattern " << pair;
      }
    }
  }
}

void Compare(vp8_sum_squares_fn variant, vp8_sum_squares_fn plain, const std::string& name) {
  std::mt19937 rng(11);
  for (int round = 0; round < 8; ++round) {
    alignas(16) int16_t values[256];
    for (int i = 0; i < 256; ++i) {
      // Residuals: -255..255, the last rounds all at the extremes.
      values[i] = round < 6 ? static_cast<int16_t>(static_cast<int>(rng() % 511) - 255)
                            : (round == 6 ? 255 : -255);
    }
    ASSERT_EQ(plain(values), variant(values)) << name << " round " << round;
  }
}

void Compare(vp8_sse_4x4_fn variant, vp8_sse_4x4_fn plain, const std::string& name) {
  SimdCase c(12);
  for (int pair = 0; pair < kPairs; ++pair) {
    c.Fill2(pair);
    ASSERT_EQ(plain(c.a_.at(), kStride, c.b_.at(), kStride),
              variant(c.a_.at(), kStride, c.b_.at(), kStride))
        << name << " pattern " << pair;
  }
}

// Pictures for the loop filters: smooth areas with small noise and steps
// at the block edges (mode 0), full-range noise (1), steps of 255 between
// 4-pixel blocks (2), flat 255 (3).
void FillFilterPicture(uint8_t* p, int mode, std::mt19937* rng) {
  int steps[kRows / 4][kStride / 4];
  for (auto& row : steps) {
    for (int& step : row) {
      step = static_cast<int>((*rng)() % 81) - 40;
    }
  }
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kStride; ++c) {
      int v;
      switch (mode) {
        case 0:
          v = 128 + steps[r / 4][c / 4] + static_cast<int>((*rng)() % 9) - 4;
          break;
        case 1:
          v = static_cast<int>((*rng)() & 255);
          break;
        case 2:
          v = ((r / 4 + c / 4) & 1) ? 255 : 0;
          break;
        default:
          v = 255;
          break;
      }
      p[r * kStride + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

struct FilterLimits {
  alignas(16) uint8_t mb_edge[16];
  alignas(16) uint8_t block_edge[16];
  alignas(16) uint8_t interior[16];
  alignas(16) uint8_t hev[16];
  vp8_loop_filter_limits view() const {
    return {mb_edge, block_edge, interior, hev};
  }
  // Edge limits at most 254, interior limits at most 127.
  void Set(int mb, int block, int inner, int threshold) {
    memset(mb_edge, mb, 16);
    memset(block_edge, block, 16);
    memset(interior, inner, 16);
    memset(hev, threshold, 16);
  }
};

constexpr int kFilterRounds = 24;

void SetFilterLimits(FilterLimits* l, int mode, int round, std::mt19937* rng) {
  if (mode == 2 || round == 0) {
    l->Set(193, 193, 63, static_cast<int>((*rng)() % 4));  // the extreme limits
  } else if (round == 1) {
    l->Set(254, 254, 127, 0);
  } else {
    // Drawn one by one: the order of a call's arguments is the compiler's.
    const int threshold = static_cast<int>((*rng)() % 64);
    const int inner = static_cast<int>((*rng)() % 128);
    const int block = static_cast<int>((*rng)() % 255);
    const int mb = static_cast<int>((*rng)() % 255);
    l->Set(mb, block, inner, threshold);
  }
}

// |filter|(kernel, y, u, v, uv_stride, limits) with the plain and the
// variant kernel on the same pictures and limits.
template <typename Fn, typename Filter>
void CompareNormalFilters(Fn variant, Fn plain, const std::string& name, Filter filter) {
  std::mt19937 rng(13);
  int changed = 0;
  for (int mode = 0; mode < 4; ++mode) {
    for (int round = 0; round < kFilterRounds; ++round) {
      Buffer y[2], u[2], v[2];
      FillFilterPicture(y[0].pixels, mode, &rng);
      FillFilterPicture(u[0].pixels, mode, &rng);
      FillFilterPicture(v[0].pixels, mode, &rng);
      y[1] = y[0];
      u[1] = u[0];
      v[1] = v[0];
      const Buffer before = y[0];
      FilterLimits limits;
      SetFilterLimits(&limits, mode, round, &rng);
      vp8_loop_filter_limits view = limits.view();
      // Every third round filters the luma alone; odd rounds give the
      // chroma planes half the luma stride.
      bool chroma = round % 3 != 2;
      const int uv_stride = round % 2 == 1 ? kStride / 2 : kStride;
      filter(plain, y[0].at(), chroma ? u[0].at() : nullptr, chroma ? v[0].at() : nullptr,
             uv_stride, &view);
      filter(variant, y[1].at(), chroma ? u[1].at() : nullptr, chroma ? v[1].at() : nullptr,
             uv_stride, &view);
      ASSERT_EQ(0, memcmp(y[0].pixels, y[1].pixels, kArea))
          << name << " mode " << mode << " round " << round << " (luma)";
      ASSERT_EQ(0, memcmp(u[0].pixels, u[1].pixels, kArea)) << name << " mode " << mode;
      ASSERT_EQ(0, memcmp(v[0].pixels, v[1].pixels, kArea)) << name << " mode " << mode;
      changed += memcmp(before.pixels, y[0].pixels, kArea) != 0;
    }
  }
  EXPECT_GT(changed, kFilterRounds) << name << ": the pictures hardly reach the filter";
}

void Compare(vp8_loop_filter_fn variant, vp8_loop_filter_fn plain, const std::string& name) {
  CompareNormalFilters(variant, plain, name,
                       [](vp8_loop_filter_fn f, uint8_t* y, uint8_t* u, uint8_t* v,
                          int uv_stride, const vp8_loop_filter_limits* limits) {
                         f(y, u, v, kStride, uv_stride, limits);
                       });
}

// A macroblock's edges with and without its left and top edges, one after
// the other on the same picture: each combination reads what the one
// before wrote, above and left of the block as well.
void Compare(vp8_loop_filter_mb_edges_fn variant, vp8_loop_filter_mb_edges_fn plain,
             const std::string& name) {
  CompareNormalFilters(variant, plain, name,
                       [](vp8_loop_filter_mb_edges_fn f, uint8_t* y, uint8_t* u, uint8_t* v,
                          int uv_stride, const vp8_loop_filter_limits* limits) {
                         for (int edges : {VP8_LF_LEFT_EDGE | VP8_LF_TOP_EDGE, 0,
                                           VP8_LF_LEFT_EDGE, VP8_LF_TOP_EDGE}) {
                           f(y, u, v, kStride, uv_stride, limits, edges);
                         }
                       });
}

void Compare(vp8_loop_filter_simple_fn variant, vp8_loop_filter_simple_fn plain,
             const std::string& name) {
  std::mt19937 rng(14);
  int changed = 0;
  for (int mode = 0; mode < 4; ++mode) {
    for (int round = 0; round < kFilterRounds; ++round) {
      Buffer y[2];
      FillFilterPicture(y[0].pixels, mode, &rng);
      y[1] = y[0];
      const Buffer before = y[0];
      FilterLimits limits;
      SetFilterLimits(&limits, mode, round, &rng);
      plain(y[0].at(), kStride, limits.mb_edge);
      variant(y[1].at(), kStride, limits.mb_edge);
      ASSERT_EQ(0, memcmp(y[0].pixels, y[1].pixels, kArea))
          << name << " mode " << mode << " round " << round;
      changed += memcmp(before.pixels, y[0].pixels, kArea) != 0;
    }
  }
  EXPECT_GT(changed, kFilterRounds) << name << ": the pictures hardly reach the filter";
}

// Coefficients whose transform sums stay in 16 bits: random within
// +-2047 (mode 0), few low-frequency values (1), the DC at 32763 or -32768
// alone (2, 3), all zero (4). With |factors|, the dequantised values obey
// the same bounds.
constexpr int kCoeffModes = 5;

void FillCoeffs(int16_t* c, int mode, const int16_t* factors, std::mt19937* rng) {
  for (int i = 0; i < 16; ++i) {
    int bound = factors != nullptr ? 2047 / factors[i] : 2047;
    int v = static_cast<int>((*rng)() % (2 * bound + 1)) - bound;
    c[i] = static_cast<int16_t>(mode == 0 || (mode == 1 && i < 3) ? v : 0);
  }
  if (mode == 2 || mode == 3) {
    int dc = mode == 2 ? 32763 : -32768;
    c[0] = static_cast<int16_t>(factors != nullptr ? dc / factors[0] : dc);
  }
}

void FillFactors(int16_t* f, int mode, std::mt19937* rng) {
  for (int i = 0; i < 16; ++i) {
    f[i] = static_cast<int16_t>(mode >= 2 ? 1 : 1 + (*rng)() % 157);
  }
}

void Compare(vp8_idct_add_fn variant, vp8_idct_add_fn plain, const std::string& name) {
  SimdCase c(15);
  for (int mode = 0; mode < kCoeffModes; ++mode) {
    for (int pair = 0; pair < kPairs; ++pair) {
      c.Fill2(pair);
      alignas(16) int16_t coeffs[16];
      FillCoeffs(coeffs, mode, nullptr, &c.rng_);
      Buffer want = c.b_, got = c.b_;
      plain(coeffs, c.a_.at(), kStride, want.at(), kStride);
      variant(coeffs, c.a_.at(), kStride, got.at(), kStride);
      ASSERT_EQ(0, memcmp(want.pixels, got.pixels, kArea)) << name << " mode " << mode;
    }
  }
}

void Compare(vp8_dc_only_idct_add_fn variant, vp8_dc_only_idct_add_fn plain,
             const std::string& name) {
  SimdCase c(16);
  for (int pair = 0; pair < kPairs; ++pair) {
    c.Fill2(pair);
    for (int dc : {32763, -32768, 0, 4, -5, static_cast<int>(c.rng_() % 8191) - 4095}) {
      Buffer want = c.b_, got = c.b_;
      plain(static_cast<int16_t>(dc), c.a_.at(), kStride, want.at(), kStride);
      variant(static_cast<int16_t>(dc), c.a_.at(), kStride, got.at(), kStride);
      ASSERT_EQ(0, memcmp(want.pixels, got.pixels, kArea)) << name << " dc " << dc;
    }
  }
}

void Compare(vp8_iwalsh_fn variant, vp8_iwalsh_fn plain, const std::string& name) {
  std::mt19937 rng(17);
  for (int mode = 0; mode < kCoeffModes; ++mode) {
    for (int round = 0; round < kRounds; ++round) {
      alignas(16) int16_t y2[16];
      FillCoeffs(y2, mode, nullptr, &rng);
      alignas(16) int16_t want[256], got[256];
      for (int i = 0; i < 256; ++i) {
        want[i] = got[i] = static_cast<int16_t>(rng());
      }
      plain(y2, want);
      variant(y2, got);
      ASSERT_EQ(0, memcmp(want, got, sizeof(want))) << name << " mode " << mode;
    }
  }
}

void Compare(vp8_dequantize_fn variant, vp8_dequantize_fn plain, const std::string& name) {
  std::mt19937 rng(18);
  for (int round = 0; round < 16; ++round) {
    alignas(16) int16_t q[16], factors[16], want[16], got[16];
    for (int i = 0; i < 16; ++i) {
      // Any values: the product keeps its low 16 bits.
      q[i] = static_cast<int16_t>(rng());
      factors[i] = static_cast<int16_t>(rng() % 158);
    }
    vp8_block_desc d{};
    d.qcoeff = q;
    d.dqcoeff = want;
    plain(&d, factors);
    d.dqcoeff = got;
    variant(&d, factors);
    ASSERT_EQ(0, memcmp(want, got, sizeof(want))) << name;
  }
}

void Compare(vp8_dequant_idct_add_fn variant, vp8_dequant_idct_add_fn plain,
             const std::string& name) {
  SimdCase c(19);
  for (int mode = 0; mode < kCoeffModes; ++mode) {
    for (int pair = 0; pair < kPairs; ++pair) {
      c.Fill2(pair);
      alignas(16) int16_t factors[16], want_c[16], got_c[16];
      FillFactors(factors, mode, &c.rng_);
      FillCoeffs(want_c, mode, factors, &c.rng_);
      memcpy(got_c, want_c, sizeof(want_c));
      Buffer want = c.b_, got = c.b_;
      plain(want_c, factors, want.at(), kStride);
      variant(got_c, factors, got.at(), kStride);
      ASSERT_EQ(0, memcmp(want.pixels, got.pixels, kArea)) << name << " mode " << mode;
      ASSERT_EQ(0, memcmp(want_c, got_c, sizeof(want_c))) << name << " mode " << mode;
    }
  }
}

// The coefficients of |blocks| blocks and their end-of-block positions;
// a block with an end position of 0 or 1 has at most a DC; with unit
// factors half those hold a DC too large for the full transform's 16-bit
// rounding. |sparse| makes three blocks in four such, so that whole rows of
// them come up.
void FillMacroblockCoeffs(int16_t* coeffs, int8_t* eobs, int blocks, const int16_t* factors,
                          std::mt19937* rng, bool sparse = false) {
  for (int b = 0; b < blocks; ++b) {
    int mode = static_cast<int>((*rng)() % kCoeffModes);
    FillCoeffs(coeffs + 16 * b, mode, factors, rng);
    eobs[b] = static_cast<int8_t>((*rng)() % 17);
    if (sparse && (*rng)() % 4 != 0) eobs[b] = static_cast<int8_t>((*rng)() % 2);
    if (eobs[b] <= 1) {
      memset(coeffs + 16 * b + 1, 0, 15 * sizeof(int16_t));
      if (eobs[b] == 0) coeffs[16 * b] = 0;
      if (eobs[b] == 1 && factors[0] == 1 && (*rng)() % 2 == 0) {
        coeffs[16 * b] = static_cast<int16_t>(32764 + (*rng)() % 4);
      }
    }
  }
}

void Compare(vp8_dequant_idct_y_fn variant, vp8_dequant_idct_y_fn plain,
             const std::string& name) {
  SimdCase c(20);
  for (int round = 0; round < 8 * kRounds; ++round) {
    c.Fill2(round % kPairs);
    alignas(16) int16_t factors[16], want_c[256], got_c[256];
    int8_t eobs[16];
    FillFactors(factors, round % 3, &c.rng_);
    FillMacroblockCoeffs(want_c, eobs, 16, factors, &c.rng_, round % 2 == 1);
    memcpy(got_c, want_c, sizeof(want_c));
    Buffer want = c.b_, got = c.b_;
    plain(want_c, factors, want.at(), kStride, eobs);
    variant(got_c, factors, got.at(), kStride, eobs);
    ASSERT_EQ(0, memcmp(want.pixels, got.pixels, kArea)) << name << " round " << round;
    ASSERT_EQ(0, memcmp(want_c, got_c, sizeof(want_c))) << name << " round " << round;
  }
}

void Compare(vp8_dequant_idct_uv_fn variant, vp8_dequant_idct_uv_fn plain,
             const std::string& name) {
  SimdCase c(21);
  for (int round = 0; round < 8 * kRounds; ++round) {
    c.Fill2(round % kPairs);
    alignas(16) int16_t factors[16], want_c[128], got_c[128];
    int8_t eobs[8];
    FillFactors(factors, round % 3, &c.rng_);
    FillMacroblockCoeffs(want_c, eobs, 8, factors, &c.rng_, round % 2 == 1);
    memcpy(got_c, want_c, sizeof(want_c));
    Buffer want_u = c.a_, got_u = c.a_, want_v = c.b_, got_v = c.b_;
    plain(want_c, factors, want_u.at(), want_v.at(), kStride, eobs);
    variant(got_c, factors, got_u.at(), got_v.at(), kStride, eobs);
    ASSERT_EQ(0, memcmp(want_u.pixels, got_u.pixels, kArea)) << name << " round " << round;
    ASSERT_EQ(0, memcmp(want_v.pixels, got_v.pixels, kArea)) << name << " round " << round;
    ASSERT_EQ(0, memcmp(want_c, got_c, sizeof(want_c))) << name << " round " << round;
  }
}

void CompareQuantizeRuns(vp8_quantize_blocks_fn variant, vp8_quantize_blocks_fn plain,
                         const std::string& name);

// The runs of the fast quantiser share the signature.
void Compare(vp8_subtract_block_fn variant, vp8_subtract_block_fn plain,
             const std::string& name) {
  if (name.find("quantize_blocks") != std::string::npos) {
    CompareQuantizeRuns(variant, plain, name);
    return;
  }
  SimdCase c(22);
  for (int pair = 0; pair < kPairs; ++pair) {
    c.Fill2(pair);
    for (int pitch : {16, 32}) {
      uint8_t* base = c.a_.pixels;
      alignas(16) int16_t want[4 * 32], got[4 * 32];
      for (int i = 0; i < 4 * 32; ++i) want[i] = got[i] = static_cast<int16_t>(c.rng_());
      vp8_enc_block b;
      b.base_src = &base;
      b.src = kOrigin + pair;
      b.src_stride = kStride;
      vp8_block_desc d{};
      d.predictor = c.b_.at();
      b.residual = want;
      plain(&b, &d, pitch);
      b.residual = got;
      variant(&b, &d, pitch);
      ASSERT_EQ(0, memcmp(want, got, sizeof(want))) << name << " pattern " << pair;
    }
  }
}

void Compare(vp8_subtract_mby_fn variant, vp8_subtract_mby_fn plain, const std::string& name) {
  SimdCase c(23);
  for (int pair = 0; pair < kPairs; ++pair) {
    c.Fill2(pair);
    alignas(16) int16_t want[256], got[256];
    plain(want, c.a_.at(), kStride, c.b_.at() + pair, kStride);
    variant(got, c.a_.at(), kStride, c.b_.at() + pair, kStride);
    ASSERT_EQ(0, memcmp(want, got, sizeof(want))) << name << " pattern " << pair;
  }
}

void Compare(vp8_subtract_mbuv_fn variant, vp8_subtract_mbuv_fn plain,
             const std::string& name) {
  SimdCase c(24);
  for (int pair = 0; pair < kPairs; ++pair) {
    c.Fill2(pair);
    alignas(16) int16_t want[384] = {}, got[384] = {};
    plain(want, c.a_.at(), c.b_.at(), kStride, c.b_.at() + 8, c.a_.at() + 8, 16);
    variant(got, c.a_.at(), c.b_.at(), kStride, c.b_.at() + 8, c.a_.at() + 8, 16);
    ASSERT_EQ(0, memcmp(want, got, sizeof(want))) << name << " pattern " << pair;
  }
}

// |rows| rows of |width| pixels of |from| at |stride|, in an allocation
// that ends with the last row: a read beyond the block is caught there.
std::vector<uint8_t> BlockAtEnd(const uint8_t* from, int width, int rows, int stride) {
  std::vector<uint8_t> block(static_cast<size_t>((rows - 1) * stride + width));
  memcpy(block.data(), from, block.size());
  return block;
}

// The one-pass subtraction and transforms: the source at one stride, the
// prediction at others and at every offset of the patterns; the
// coefficients beyond the kernel's own must stay as they were.
void Compare(vp8_subtract_fdct_mby_fn variant, vp8_subtract_fdct_mby_fn plain,
             const std::string& name) {
  SimdCase c(31);
  for (int pair = 0; pair < kPairs; ++pair) {
    c.Fill2(pair);
    for (int pred_stride : {16, 40}) {
      const std::vector<uint8_t> pred = BlockAtEnd(c.b_.at() + pair, 16, 16, pred_stride);
      alignas(16) int16_t want[400], got[400];
      for (int i = 0; i < 400; ++i) want[i] = got[i] = static_cast<int16_t>(c.rng_());
      plain(c.a_.at() + pair, kStride, pred.data(), pred_stride, want);
      variant(c.a_.at() + pair, kStride, pred.data(), pred_stride, got);
      ASSERT_EQ(0, memcmp(want, got, sizeof(want)))
          << name << " pattern " << pair << " stride " << pred_stride;
    }
  }
}

void Compare(vp8_subtract_fdct_mbuv_fn variant, vp8_subtract_fdct_mbuv_fn plain,
             const std::string& name) {
  SimdCase c(32);
  for (int pair = 0; pair < kPairs; ++pair) {
    c.Fill2(pair);
    for (int pred_stride : {8, 24}) {
      const std::vector<uint8_t> u = BlockAtEnd(c.b_.at() + pair, 8, 8, pred_stride);
      const std::vector<uint8_t> v = BlockAtEnd(c.a_.at() + 8 + pair, 8, 8, pred_stride);
      alignas(16) int16_t want[400], got[400];
      for (int i = 0; i < 400; ++i) want[i] = got[i] = static_cast<int16_t>(c.rng_());
      plain(c.a_.at() + pair, c.b_.at() + 8, kStride, u.data(), v.data(), pred_stride, want);
      variant(c.a_.at() + pair, c.b_.at() + 8, kStride, u.data(), v.data(), pred_stride, got);
      ASSERT_EQ(0, memcmp(want, got, sizeof(want)))
          << name << " pattern " << pair << " stride " << pred_stride;
    }
  }
}

// Coefficients and their dequantised values within +-2048; the last rounds
// hold differences of 2048 everywhere (a macroblock's sum then still fits
// an int).
void FillErrorPair(int16_t* a, int16_t* b, int n, int round, std::mt19937* rng) {
  for (int i = 0; i < n; ++i) {
    if (round >= 6) {
      a[i] = static_cast<int16_t>(round == 6 ? 1024 : -1024);
      b[i] = static_cast<int16_t>(-a[i]);
    } else {
      a[i] = static_cast<int16_t>(static_cast<int>((*rng)() % 4097) - 2048);
      b[i] = static_cast<int16_t>(round % 2 ? a[i] + static_cast<int>((*rng)() % 33) - 16
                                           : static_cast<int>((*rng)() % 4097) - 2048);
    }
  }
}

void Compare(vp8_block_error_fn variant, vp8_block_error_fn plain, const std::string& name) {
  std::mt19937 rng(25);
  for (int round = 0; round < 8; ++round) {
    alignas(16) int16_t a[16], b[16];
    FillErrorPair(a, b, 16, round, &rng);
    ASSERT_EQ(plain(a, b), variant(a, b)) << name << " round " << round;
  }
}

struct ErrorMacroblock {
  explicit ErrorMacroblock(int round, std::mt19937* rng) {
    FillErrorPair(coeff, dqcoeff, 25 * 16, round, rng);
    for (int i = 0; i < 25; ++i) {
      mb->block[i].coeff = coeff + 16 * i;
      mb->e_mbd.block[i].dqcoeff = dqcoeff + 16 * i;
    }
  }
  std::unique_ptr<vp8_macroblock> mb = std::make_unique<vp8_macroblock>();
  alignas(16) int16_t coeff[25 * 16];
  alignas(16) int16_t dqcoeff[25 * 16];
};

void Compare(vp8_mb_error_fn variant, vp8_mb_error_fn plain, const std::string& name) {
  std::mt19937 rng(26);
  for (int round = 0; round < 8; ++round) {
    ErrorMacroblock m(round, &rng);
    for (int first : {0, 1}) {
      ASSERT_EQ(plain(m.mb.get(), first), variant(m.mb.get(), first))
          << name << " round " << round << " first " << first;
    }
  }
}

void Compare(vp8_mbuv_error_fn variant, vp8_mbuv_error_fn plain, const std::string& name) {
  std::mt19937 rng(27);
  for (int round = 0; round < 8; ++round) {
    ErrorMacroblock m(round, &rng);
    ASSERT_EQ(plain(m.mb.get()), variant(m.mb.get())) << name << " round " << round;
  }
}

// Every mode (and one the kernels ignore) with every availability of the
// above row and the left column.
template <typename Run>
void ForEachIntraCase(Run run) {
  for (int mode : {int{VP8_DC_PRED}, int{VP8_V_PRED}, int{VP8_H_PRED}, int{VP8_TM_PRED},
                   VP8_TM_PRED + 1}) {
    for (int up = 0; up < 2; ++up) {
      for (int left = 0; left < 2; ++left) {
        vp8_mode_info mi{};
        mi.mode = static_cast<decltype(mi.mode)>(mode);
        mi.uv_mode = static_cast<decltype(mi.uv_mode)>(mode);
        vp8_mb_context x{};
        x.mode_info_context = &mi;
        x.up_available = up;
        x.left_available = left;
        run(&x, mode);
      }
    }
  }
}

void Compare(vp8_intra_predict_16x16_fn variant, vp8_intra_predict_16x16_fn plain,
             const std::string& name) {
  SimdCase c(28);
  for (int pair = 0; pair < kPairs; ++pair) {
    c.Fill2(pair);
    ForEachIntraCase([&](vp8_mb_context* x, int mode) {
      Buffer want = c.b_, got = c.b_;
      const uint8_t* above = c.a_.at() - kStride;
      const uint8_t* left = c.a_.at() - 1;
      plain(x, above, left, kStride, want.at(), kStride);
      variant(x, above, left, kStride, got.at(), kStride);
      ASSERT_EQ(0, memcmp(want.pixels, got.pixels, kArea))
          << name << " mode " << mode << " pattern " << pair;
    });
  }
}

void Compare(vp8_intra_predict_uv_fn variant, vp8_intra_predict_uv_fn plain,
             const std::string& name) {
  SimdCase c(29);
  for (int pair = 0; pair < kPairs; ++pair) {
    c.Fill2(pair);
    ForEachIntraCase([&](vp8_mb_context* x, int mode) {
      Buffer want = c.b_, got = c.b_;
      const uint8_t* u = c.a_.at();
      const uint8_t* v = c.a_.at() + 24 * kStride;
      plain(x, u - kStride, v - kStride, u - 1, v - 1, kStride, want.at(),
            want.at() + 8 * kStride + 16, kStride);
      variant(x, u - kStride, v - kStride, u - 1, v - 1, kStride, got.at(),
              got.at() + 8 * kStride + 16, kStride);
      ASSERT_EQ(0, memcmp(want.pixels, got.pixels, kArea))
          << name << " mode " << mode << " pattern " << pair;
    });
  }
}

// Residual rows within -255..255 (the extremes in the first rounds), 16
// values per row.
void FillResidual(int16_t* r, int n, int round, std::mt19937* rng) {
  for (int i = 0; i < n; ++i) {
    switch (round) {
      case 0:
        r[i] = 255;
        break;
      case 1:
        r[i] = -255;
        break;
      case 2:
        r[i] = static_cast<int16_t>((i & 1) ? 255 : -255);
        break;
      default:
        r[i] = static_cast<int16_t>(static_cast<int>((*rng)() % 511) - 255);
    }
  }
}

void Compare(vp8_fdct_fn variant, vp8_fdct_fn plain, const std::string& name) {
  std::mt19937 rng(30);
  for (int round = 0; round < 16; ++round) {
    // Room for the four-block forms: 8 rows of 16.
    alignas(16) int16_t residual[128], want[64], got[64];
    FillResidual(residual, 128, round, &rng);
    if (name.find("fwalsh") != std::string::npos) {
      // The Walsh transform takes the luma DCs: -2040..2040.
      for (int16_t& v : residual) v = static_cast<int16_t>(v * 8);
    }
    for (int pitch : {32, 16}) {
      for (int i = 0; i < 64; ++i) want[i] = got[i] = static_cast<int16_t>(rng());
      plain(residual, want, pitch);
      variant(residual, got, pitch);
      ASSERT_EQ(0, memcmp(want, got, sizeof(want)))
          << name << " round " << round << " pitch " << pitch;
    }
  }
}

// Quantiser tables for a dequantisation factor of 4..157, and coefficients from the forward DCT of residuals plus
// values at the zero-bin boundaries.
struct QuantiseCase {
  explicit QuantiseCase(int factor, int round, std::mt19937* rng) {
    for (int i = 0; i < 16; ++i) {
      dequant[i] = static_cast<int16_t>(factor);
      mult_fast[i] = static_cast<int16_t>((1 << 16) / factor);
      rounding[i] = static_cast<int16_t>((factor * 48) >> 7);
      zero_bin[i] = static_cast<int16_t>((factor * 80 + 64) >> 7);
      mult[i] = static_cast<int16_t>((1 << 15) / factor);
      shift[i] = 0;
      if (round % 2 == 1) {
        // The improved tables: a multiplier of 17 significant bits (read as
        // negative in 16) and a shift by the factor's halvings.
        int halvings = 0;
        while ((2 << halvings) <= factor) ++halvings;
        mult[i] = static_cast<int16_t>(static_cast<uint16_t>((1 << (16 + halvings)) / factor + 1));
        shift[i] = static_cast<uint8_t>(halvings);
      }
      boost[i] = static_cast<int16_t>(i < 8 ? i * 2 : 16);
    }
    alignas(16) int16_t residual[16];
    FillResidual(residual, 16, round, rng);
    vp8_fdct_4x4_plain(residual, coeff, 8);
    if (round % 6 == 5) {
      // The largest magnitudes the forward DCT gives: flat residuals of 255
      // and -255, one sign per half.
      int16_t flat[16];
      for (int16_t& v : flat) v = round % 12 == 5 ? 255 : -255;
      vp8_fdct_4x4_plain(flat, coeff, 8);
      for (int i = 8; i < 16; ++i) coeff[i] = static_cast<int16_t>(-coeff[i - 8]);
    }
    if (round % 3 == 1) {
      for (int i = 0; i < 16; ++i) {
        // Just below, at and above the zero bin, either sign.
        int v = zero_bin[i] + static_cast<int>((*rng)() % 3) - 1;
        coeff[i] = static_cast<int16_t>((*rng)() & 1 ? v : -v);
      }
    }
    block.coeff = coeff;
    block.quant_mult = mult;
    block.quant_mult_fast = mult_fast;
    block.quant_rshift = shift;
    block.zero_bin = zero_bin;
    block.zero_run_boost = boost;
    block.rounding = rounding;
    block.zero_bin_extra = static_cast<int16_t>(round % 4);
  }
  alignas(16) int16_t coeff[16], dequant[16], mult[16], mult_fast[16], rounding[16];
  alignas(16) int16_t zero_bin[16], boost[16];
  alignas(16) uint8_t shift[16];
  vp8_enc_block block;
};

void Compare(vp8_quantize_fn variant, vp8_quantize_fn plain, const std::string& name) {
  std::mt19937 rng(31);
  for (int factor : {4, 8, 23, 60, 157}) {
    for (int round = 0; round < 12; ++round) {
      QuantiseCase c(factor, round, &rng);
      alignas(16) int16_t qc[2][16], dqc[2][16];
      int8_t eob[2] = {-1, -2};
      for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < 16; ++i) qc[k][i] = dqc[k][i] = static_cast<int16_t>(7 * i);
      }
      vp8_block_desc d[2];
      for (int k = 0; k < 2; ++k) {
        d[k] = vp8_block_desc{qc[k], dqc[k], nullptr, c.dequant, 0, &eob[k], {}};
      }
      plain(&c.block, &d[0]);
      variant(&c.block, &d[1]);
      ASSERT_EQ(0, memcmp(qc[0], qc[1], sizeof(qc[0]))) << name << " factor " << factor;
      ASSERT_EQ(0, memcmp(dqc[0], dqc[1], sizeof(dqc[0]))) << name << " factor " << factor;
      ASSERT_EQ(eob[0], eob[1]) << name << " factor " << factor << " round " << round;
    }
  }
}

// Runs of blocks, each with its own factor and tables, against the plain
// fast quantiser block by block: every block's coefficients and end, and
// nothing written past the run.
void CompareQuantizeRuns(vp8_quantize_blocks_fn variant, vp8_quantize_blocks_fn plain,
                         const std::string& name) {
  constexpr int kMost = 25;
  const int factors[] = {4, 8, 23, 60, 157};
  std::mt19937 rng(37);
  for (int count : {1, 2, 3, 16, 24, 25}) {
    for (int round = 0; round < 12; ++round) {
      std::vector<std::unique_ptr<QuantiseCase>> cases;
      std::vector<vp8_enc_block> blocks;
      for (int k = 0; k < kMost; ++k) {
        cases.push_back(
            std::make_unique<QuantiseCase>(factors[(k + round) % 5], round + k, &rng));
        blocks.push_back(cases.back()->block);
      }
      // Three results: block by block, the slot's plain run, the variant.
      alignas(16) int16_t qc[3][kMost][16], dqc[3][kMost][16];
      int8_t eob[3][kMost];
      memset(qc, 0x5a, sizeof(qc));
      memset(dqc, 0x5a, sizeof(dqc));
      memset(eob, -3, sizeof(eob));
      std::vector<vp8_block_desc> d[3];
      for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < kMost; ++k) {
          d[r].push_back(
              vp8_block_desc{qc[r][k], dqc[r][k], nullptr, cases[k]->dequant, 0, &eob[r][k], {}});
        }
      }
      for (int k = 0; k < count; ++k) vp8_quantize_block_fast_plain(&blocks[k], &d[0][k]);
      plain(blocks.data(), d[1].data(), count);
      variant(blocks.data(), d[2].data(), count);
      for (int r = 1; r < 3; ++r) {
        ASSERT_EQ(0, memcmp(qc[0], qc[r], sizeof(qc[0])))
            << name << " run " << r << " of " << count;
        ASSERT_EQ(0, memcmp(dqc[0], dqc[r], sizeof(dqc[0])))
            << name << " run " << r << " of " << count;
        ASSERT_EQ(0, memcmp(eob[0], eob[r], sizeof(eob[0])))
            << name << " run " << r << " of " << count << " round " << round;
      }
    }
  }
  // The end of block at every zigzag position: block 0 all zero, block k
  // one coefficient of either sign at zigzag position k - 1.
  std::mt19937 unused(41);
  QuantiseCase tables(8, 0, &unused);
  constexpr int kEnds = 17;
  alignas(16) int16_t coeff[kEnds][16] = {};
  alignas(16) int16_t qc[2][kEnds][16], dqc[2][kEnds][16];
  int8_t eob[2][kEnds];
  std::vector<vp8_enc_block> blocks(kEnds, tables.block);
  std::vector<vp8_block_desc> d[2];
  for (int k = 0; k < kEnds; ++k) {
    if (k > 0) coeff[k][vp8_zigzag[k - 1]] = static_cast<int16_t>(k % 2 ? 40 : -40);
    blocks[k].coeff = coeff[k];
    for (int r = 0; r < 2; ++r) {
      d[r].push_back(vp8_block_desc{qc[r][k], dqc[r][k], nullptr, tables.dequant, 0, &eob[r][k], {}});
    }
  }
  plain(blocks.data(), d[0].data(), kEnds);
  variant(blocks.data(), d[1].data(), kEnds);
  for (int k = 0; k < kEnds; ++k) {
    ASSERT_EQ(k, eob[0][k]) << name;
    ASSERT_EQ(eob[0][k], eob[1][k]) << name << " end " << k;
  }
  ASSERT_EQ(0, memcmp(qc[0], qc[1], sizeof(qc[0]))) << name;
  ASSERT_EQ(0, memcmp(dqc[0], dqc[1], sizeof(dqc[0]))) << name;
}

// The blends share the 32-wide copy's signature: the last argument is the
// weight (0..16) there.
void CompareBlend(vp8_mfqe_blend_fn variant, vp8_mfqe_blend_fn plain, const std::string& name) {
  SimdCase c(32);
  for (int pair = 0; pair < kPairs; ++pair) {
    c.Fill2(pair);
    for (int weight = 0; weight <= 16; ++weight) {
      Buffer want = c.b_, got = c.b_;
      plain(c.a_.at() + pair, kStride, want.at(), kStride, weight);
      variant(c.a_.at() + pair, kStride, got.at(), kStride, weight);
      ASSERT_EQ(0, memcmp(want.pixels, got.pixels, kArea)) << name << " weight " << weight;
    }
  }
}

void Compare(vp8_postproc_down_across_fn variant, vp8_postproc_down_across_fn plain,
             const std::string& name) {
  std::mt19937 rng(33);
  for (int mode = 0; mode < 4; ++mode) {
    Buffer src;
    FillFilterPicture(src.pixels, mode, &rng);
    for (int cols : {1, 16, 23, 40}) {
      for (int rows : {1, 16, 40}) {
        // Deblocking levels below 5 give negative limits: nothing is
        // smoothed.
        for (int limit : {-8, -1, 0, 3, 16, 60, 255, 400}) {
          Buffer want, got;
          Fill(want.pixels, kArea, kRandom, &rng);
          got = want;
          plain(src.at(), want.at(), kStride, kStride, rows, cols, limit);
          variant(src.at(), got.at(), kStride, kStride, rows, cols, limit);
          ASSERT_EQ(0, memcmp(want.pixels, got.pixels, kArea))
              << name << " mode " << mode << " " << cols << "x" << rows << " limit " << limit;
        }
      }
    }
  }
}

// The denoiser filter over every motion class: sources against compensated
// pictures close to them (noise), far from them, and one holding every
// absolute difference 0..255; the running average, the source copy and the
// verdict must agree.
void Compare(vp8_denoiser_filter_fn variant, vp8_denoiser_filter_fn plain,
             const std::string& name) {
  std::mt19937 rng(34);
  std::unique_ptr<vp8_macroblock> mb[2] = {std::make_unique<vp8_macroblock>(),
                                           std::make_unique<vp8_macroblock>()};
  for (unsigned magnitude = 0; magnitude < 16400; magnitude += 8) {
    for (unsigned extra : {0u, 7u}) {
      const unsigned m = magnitude >= 16392 ? 0xffffffffu - extra : magnitude + extra;
      const int mode = static_cast<int>((magnitude / 8) % 4);
      Buffer compensated, average[2];
      Fill(compensated.pixels, kArea, kRandom, &rng);
      Fill(average[0].pixels, kArea, kRandom, &rng);
      average[1] = average[0];
      uint8_t source[256];
      for (int i = 0; i < 256; ++i) {
        const int noise = static_cast<int>(rng() % 9) - 4;
        const int pixel = static_cast<int>(rng() & 255);
        switch (mode) {
          case 0:  // every difference once
            source[i] = static_cast<uint8_t>(i);
            compensated.at()[(i / 16) * kStride + i % 16] = 0;
            break;
          case 1:  // small noise
            source[i] = static_cast<uint8_t>(std::clamp(pixel + noise, 0, 255));
            compensated.at()[(i / 16) * kStride + i % 16] = static_cast<uint8_t>(pixel);
            break;
          case 2:  // unrelated
            source[i] = static_cast<uint8_t>(pixel);
            compensated.at()[(i / 16) * kStride + i % 16] = static_cast<uint8_t>(rng() & 255);
            break;
          default:  // 255 against 0 and back
            source[i] = static_cast<uint8_t>((i & 1) ? 255 : 0);
            compensated.at()[(i / 16) * kStride + i % 16] = static_cast<uint8_t>(255 - source[i]);
        }
      }
      int result[2];
      for (int k = 0; k < 2; ++k) {
        memcpy(mb[k]->thismb, source, sizeof(source));
        vp8_frame_buffer mc_buffer, avg_buffer;
        mc_buffer.y_buffer = compensated.pixels;
        mc_buffer.y_stride = kStride;
        avg_buffer.y_buffer = average[k].pixels;
        avg_buffer.y_stride = kStride;
        result[k] = (k == 0 ? plain : variant)(&mc_buffer, &avg_buffer, mb[k].get(), m, kOrigin);
      }
      ASSERT_EQ(result[0], result[1]) << name << " magnitude " << m << " mode " << mode;
      ASSERT_EQ(0, memcmp(average[0].pixels, average[1].pixels, kArea))
          << name << " magnitude " << m << " mode " << mode;
      ASSERT_EQ(0, memcmp(mb[0]->thismb, mb[1]->thismb, 256))
          << name << " magnitude " << m << " mode " << mode;
    }
  }
}

// A 112x112 reference (32-pixel borders) and a source macroblock for the
// whole-pixel searches: a cone with noise (the searches travel), flat (every
// candidate ties) or noise; limits that cut the search windows.
class SearchCase {
 public:
  SearchCase(int mode, std::mt19937* rng) {
    vp8_block_fn_table_init(&table_);
    x_ = std::make_unique<vp8_macroblock>();
    x_->ss = sites_;
    EXPECT_EQ(vp8_frame_buffer_alloc(&ref_, 112, 112, 32), 0);
    for (int y = 0; y < 112; ++y) {
      for (int c = 0; c < 112; ++c) {
        const double cone = 2.2 * std::hypot(y - 60, c - 50);
        const int noise = static_cast<int>((*rng)() % 5);
        uint8_t v = mode == 0   ? static_cast<uint8_t>(20 + cone + noise)
                    : mode == 1 ? 90
                                : static_cast<uint8_t>((*rng)() & 255);
        ref_.y_buffer[y * ref_.y_stride + c] = v;
      }
    }
    vp8_frame_buffer_extend_borders(&ref_);
    x_->e_mbd.pre = ref_;
    x_->e_mbd.pre.y_buffer += 48 * ref_.y_stride + 48;
    x_->e_mbd.mb_to_left_edge = -48 * 8;
    x_->e_mbd.mb_to_right_edge = (112 - 48 - 16) * 8;
    x_->e_mbd.mb_to_top_edge = -48 * 8;
    x_->e_mbd.mb_to_bottom_edge = (112 - 48 - 16) * 8;
    for (int i = 0; i < 256; ++i) {
      src_[i] = mode == 1 ? 90 : x_->e_mbd.pre.y_buffer[(5 + i / 16) * ref_.y_stride + i % 16 - 7];
    }
    x_->src_y = src_;
    x_->src_y_stride = 16;
    x_->src_uv_stride = 8;
    vp8_macroblock_setup_blocks(x_.get());
    vp8_block_setup_offsets(&x_->e_mbd);
    x_->mv_row_min = -40;
    x_->mv_row_max = 37;
    x_->mv_col_min = -43;
    x_->mv_col_max = 40;
    x_->errorperbit = 40;
    vp8_init_mv_sad_costs(x_.get());
    for (int v = -kVp8MvMaxValue; v <= kVp8MvMaxValue; ++v) {
      cost_table_[v + kVp8MvMaxValue] = 20 + 4 * std::abs(v);
    }
    mvcost_[0] = mvcost_[1] = cost_table_ + kVp8MvMaxValue;
  }
  ~SearchCase() { vp8_frame_buffer_free(&ref_); }

  vp8_block_fn_table table_;
  std::unique_ptr<vp8_macroblock> x_;
  vp8_search_site sites_[kVp8SearchSiteCount] = {};
  vp8_frame_buffer ref_;
  alignas(16) uint8_t src_[256];
  int cost_table_[2 * kVp8MvMaxValue + 1];
  int* mvcost_[2];
};

// Starts inside, next to and beyond the limits.
const vp8_mv kSearchStarts[] = {{0, 0}, {3, -2}, {-39, 0}, {36, 39}, {0, -50}, {-60, 60}};

void Compare(vp8_diamond_search_fn variant, vp8_diamond_search_fn plain,
             const std::string& name) {
  std::mt19937 rng(35);
  for (int mode = 0; mode < 3; ++mode) {
    SearchCase c(mode, &rng);
    for (int sites : {4, 8}) {
      if (sites == 4) {
        vp8_init_search_sites_4(c.x_.get(), c.ref_.y_stride);
      } else {
        vp8_init_search_sites_8(c.x_.get(), c.ref_.y_stride);
      }
      for (int size = 0; size < VP8_BLOCK_SIZES; ++size) {
        for (const vp8_mv& from : kSearchStarts) {
          for (int step = 0; step < 4; ++step) {
            vp8_mv start[2] = {from, from}, best[2] = {}, center{8, -16};
            int num00[2] = {-1, -1}, cost[2];
            for (int k = 0; k < 2; ++k) {
              cost[k] = (k == 0 ? plain : variant)(c.x_.get(), &c.x_->block[0],
                                                   &c.x_->e_mbd.block[0], &start[k], &best[k],
                                                   step, 8 + 8 * mode, &num00[k],
                                                   &c.table_.fn[size], c.mvcost_, &center);
            }
            ASSERT_TRUE(cost[0] == cost[1] && num00[0] == num00[1] &&
                        best[0].row == best[1].row && best[0].col == best[1].col &&
                        start[0].row == start[1].row && start[0].col == start[1].col)
                << name << " mode " << mode << " sites " << sites << " size " << size
                << " start " << from.row << "," << from.col << " step " << step;
          }
        }
      }
    }
  }
}

// The exhaustive and the refining search share the signature.
void Compare(vp8_full_search_fn variant, vp8_full_search_fn plain, const std::string& name) {
  std::mt19937 rng(36);
  for (int mode = 0; mode < 3; ++mode) {
    SearchCase c(mode, &rng);
    for (int size = 0; size < VP8_BLOCK_SIZES; ++size) {
      for (const vp8_mv& from : kSearchStarts) {
        // Window widths of every remainder by 8 and by 3.
        for (int range : {1, 2, 3, 4, 5, 7, 8, 11, 12, 16}) {
          vp8_mv start[2] = {from, from}, best[2] = {}, center{-8, 24};
          int cost[2];
          for (int k = 0; k < 2; ++k) {
            cost[k] = (k == 0 ? plain : variant)(c.x_.get(), &c.x_->block[0],
                                                 &c.x_->e_mbd.block[0], &start[k], &best[k],
                                                 range, 8 + 8 * mode, &c.table_.fn[size],
                                                 c.mvcost_, &center);
          }
          ASSERT_TRUE(cost[0] == cost[1] && best[0].row == best[1].row &&
                      best[0].col == best[1].col)
              << name << " mode " << mode << " size " << size << " start " << from.row << ","
              << from.col << " range " << range;
        }
      }
    }
  }
}

// A model of the flat-area filter, each window summed afresh: along the
// rows (|down| false) or down the columns, |dither|(line position, column)
// added to a flat pixel's sum.
template <typename Dither>
void FlatModel(uint8_t* plane, int stride, int rows, int cols, int limit, bool down,
               Dither dither) {
  std::vector<uint8_t> copy(plane, plane + (rows - 1) * stride + cols);
  const int lines = down ? cols : rows;
  const int count = down ? rows : cols;
  for (int line = 0; line < lines; ++line) {
    auto at = [&](int k) {
      k = std::clamp(k, 0, count - 1);
      return static_cast<int>(down ? copy[k * stride + line] : copy[line * stride + k]);
    };
    for (int k = 0; k < count; ++k) {
      int sum = 0, sumsq = 0;
      for (int i = -7; i <= 7; ++i) {
        sum += at(k + i);
        sumsq += at(k + i) * at(k + i);
      }
      if (15 * sumsq - sum * sum < limit) {
        uint8_t& out = down ? plane[k * stride + line] : plane[line * stride + k];
        out = static_cast<uint8_t>((dither(k, down ? line : k) + sum + at(k)) >> 4);
      }
    }
  }
}

// Flat and near-flat pictures with edges for the flat-area filters, and
// pixels of 0 and 255 at random, whose windows' flatness measures and
// their changes from one position to the next take their largest values.
constexpr int kFlatPictures = 5;
void FlatPicture(int mode, std::mt19937* rng, Buffer* picture) {
  for (int i = 0; i < kArea; ++i) {
    const int base = (i % kStride) < 20 ? 60 : 200;  // an edge at column 20
    picture->pixels[i] = mode == 0   ? static_cast<uint8_t>(base + (*rng)() % 3)
                         : mode == 1 ? static_cast<uint8_t>(base)
                         : mode == 2 ? static_cast<uint8_t>((*rng)() & 255)
                         : mode == 3 ? static_cast<uint8_t>(((i / kStride) & 8) ? 255 : 0)
                                     : static_cast<uint8_t>(((*rng)() & 1) * 255);
  }
}

// Calls |check|(picture, cols, rows, limit, where) for every picture of
// FlatPicture and every size and limit of the flat-area filters' tables:
// every remainder of the column count by the group widths, and widths that
// end a few columns into, just short of and at the end of a group of 16
// after none, one and two whole ones (AVX2 turns 16 columns at a time into
// vectors).
template <typename Check>
void ForEachFlatCase(std::mt19937* rng, const std::string& name, Check check) {
  for (int mode = 0; mode < kFlatPictures; ++mode) {
    Buffer picture;
    FlatPicture(mode, rng, &picture);
    for (int cols : {1, 5, 8, 13, 16, 23, 40, 47}) {
      for (int rows : {1, 9, 16, 40}) {
        for (int limit : {0, 50, 700, 1452, 1 << 30}) {
          const std::string where = name + " mode " + std::to_string(mode) + " " +
                                    std::to_string(cols) + "x" + std::to_string(rows) +
                                    " limit " + std::to_string(limit);
          check(picture, cols, rows, limit, where);
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

// The flat-area filter along the rows against the plain version, in place
// and from a source into another buffer (the source left as it was, and
// nothing of the destination written outside the picture).
void Compare(vp8_postproc_across_fn variant, vp8_postproc_across_fn plain,
             const std::string& name) {
  std::mt19937 rng(36);
  ForEachFlatCase(&rng, name, [&](const Buffer& picture, int cols, int rows, int limit,
                                  const std::string& where) {
    Buffer want = picture, got = picture;
    variant(got.at(), kStride, got.at(), kStride, rows, cols, limit);
    plain(want.at(), kStride, want.at(), kStride, rows, cols, limit);
    ASSERT_EQ(0, memcmp(want.pixels, got.pixels, kArea)) << where << " in place";
    // Into another buffer: the picture of the filter in place there,
    // and nothing else.
    Buffer expect;
    memset(expect.pixels, 0x5a, kArea);
    for (int r = 0; r < rows; ++r) {
      memcpy(expect.at() + r * kStride, want.at() + r * kStride, static_cast<size_t>(cols));
    }
    for (auto fn : {plain, variant}) {
      Buffer source = picture, to;
      memset(to.pixels, 0x5a, kArea);
      fn(source.at(), kStride, to.at(), kStride, rows, cols, limit);
      const std::string form = where + (fn == plain ? " (plain)" : "");
      ASSERT_EQ(0, memcmp(picture.pixels, source.pixels, kArea)) << form << " source";
      ASSERT_EQ(0, memcmp(expect.pixels, to.pixels, kArea)) << form << " into another";
    }
  });
}

// The flat-area filter down the columns against the model of its dither
// rule (the plain rule checked against the model first), on the pictures
// of the filter along the rows.
void Compare(vp8_postproc_mb_fn variant, vp8_postproc_mb_fn plain, const std::string& name) {
  const int group = variant == &vp8_postproc_mb_down_mmx ? 4 : 8;
  std::mt19937 rng(37);
  ForEachFlatCase(&rng, name, [&](const Buffer& picture, int cols, int rows, int limit,
                                  const std::string& where) {
    Buffer want = picture, got = picture;
    const unsigned seed = rng();
    srand(seed);
    variant(got.at(), kStride, rows, cols, limit);
    Buffer model = picture;
    srand(seed);
    const int start = rand() & 63;
    FlatModel(model.at(), kStride, rows, cols, limit, true, [start](int k, int c) {
      return vp8_postproc_rv[start + ((17 * c) & 127) + (k & 127)];
    });
    srand(seed);
    plain(want.at(), kStride, rows, cols, limit);
    ASSERT_EQ(0, memcmp(want.pixels, model.pixels, kArea)) << where << " (plain rule)";
    model = picture;
    FlatModel(model.at(), kStride, rows, cols, limit, true, [group](int k, int c) {
      return vp8_postproc_rv[(k & 127) + c % group];
    });
    ASSERT_EQ(0, memcmp(model.pixels, got.pixels, kArea)) << where;
  });
}

// The added noise: clamps at 0, 2 and 40, rows wider than the rest of the
// table (the plain row start is rand() & 255), the same rand() sequence.
void Compare(vp8_postproc_add_noise_fn variant, vp8_postproc_add_noise_fn plain,
             const std::string& name) {
  std::mt19937 rng(38);
  std::vector<int8_t> noise(3072);
  for (int8_t& n : noise) n = static_cast<int8_t>(static_cast<int>(rng() % 81) - 40);
  for (int clamp : {0, 2, 40}) {
    int8_t black[16], white[16], both[16];
    memset(black, clamp, 16);
    memset(white, clamp, 16);
    memset(both, 2 * clamp, 16);
    for (int width : {1, 7, 8, 16, 33, 64}) {
      std::vector<uint8_t> picture(static_cast<size_t>(3200) * 4);
      for (uint8_t& p : picture) p = static_cast<uint8_t>(rng() % 4 == 0 ? (rng() & 1) * 255
                                                                         : rng() & 255);
      // 3200 wide reaches past the table's end from every start.
      for (int w : {width, 3200}) {
        std::vector<uint8_t> want = picture, got = picture;
        const unsigned seed = rng();
        srand(seed);
        plain(want.data(), noise.data(), black, white, both, w, 4, 3200);
        srand(seed);
        variant(got.data(), noise.data(), black, white, both, w, 4, 3200);
        ASSERT_EQ(want, got) << name << " clamp " << clamp << " width " << w;
      }
    }
  }
}

// Checks |variant| against the plain version of |slot|.
void CompareSlot(int slot, void (*variant)(), const std::string& name) {
  void (*plain)() = vp8_plain_kernel(slot);
  ASSERT_NE(plain, nullptr) << name;
  switch (slot) {
#define VP8_COMPARE_CASE(slot_name, type)                                                  \
  case VP8_SLOT_##slot_name:                                                              \
    Compare(reinterpret_cast<type>(variant), reinterpret_cast<type>(plain), name);       \
    break;
    VP8_DISPATCH_SLOTS(VP8_COMPARE_CASE)
#undef VP8_COMPARE_CASE
    default:
      ADD_FAILURE() << "unknown slot " << slot;
  }
}

// Compares every slot holding a variant against its plain version; false
// when a slot is empty.
bool CheckInstalledSlots() {
  bool ok = true;
#define VP8_SLOT_CHECK(slot_name, type)                                        \
  if (slot_name == nullptr) {                                                  \
    fprintf(stderr, "%s empty\n", #slot_name);                                 \
    ok = false;                                                                \
  } else if (reinterpret_cast<void (*)()>(slot_name) !=                        \
             vp8_plain_kernel(VP8_SLOT_##slot_name)) {                         \
    CompareSlot(VP8_SLOT_##slot_name, reinterpret_cast<void (*)()>(slot_name), \
                #slot_name);                                                   \
  }
  VP8_DISPATCH_SLOTS(VP8_SLOT_CHECK)
#undef VP8_SLOT_CHECK
  return ok;
}

// The table of variants itself: known slots and flags, names of the
// variant's flag, no variant twice.
TEST(Vp8SimdTest, VariantListIsConsistent) {
  int count = 0;
  const vp8_simd_variant* variants = vp8_simd_variants(&count);
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; ++i) {
    const vp8_simd_variant& v = variants[i];
    ASSERT_GE(v.slot, 0);
    ASSERT_LT(v.slot, VP8_DISPATCH_SLOT_COUNT);
    const char* expected = v.flag == VP8_CPU_MMX     ? "mmx"
                           : v.flag == VP8_CPU_SSE2  ? "sse2"
                           : v.flag == VP8_CPU_SSE3  ? "sse3"
                           : v.flag == VP8_CPU_SSSE3 ? "ssse3"
                           : v.flag == VP8_CPU_SSE41 ? "sse41"
                           : v.flag == VP8_CPU_AVX2  ? "avx2"
                                                     : "";
    EXPECT_STREQ(expected, v.variant) << vp8_dispatch_slot_name(v.slot);
    EXPECT_NE(v.function, nullptr);
    for (int j = 0; j < i; ++j) {
      EXPECT_FALSE(variants[j].slot == v.slot && variants[j].flag == v.flag)
          << vp8_dispatch_slot_name(v.slot) << " " << v.variant << " listed twice";
    }
  }
}

// Every variant the processor can run gives the plain results bit for bit.
TEST(Vp8SimdTest, EveryVariantEqualsPlain) {
  // Some plain versions call other slots.
  vp8_dispatch_setup_once();
  int detected = vp8_cpu_detected_caps();
  int count = 0;
  const vp8_simd_variant* variants = vp8_simd_variants(&count);
  int run = 0;
  for (int i = 0; i < count; ++i) {
    if ((detected & variants[i].flag) == 0) {
      continue;
    }
    std::string name = std::string(vp8_dispatch_slot_name(variants[i].slot)) + "_" +
                       variants[i].variant;
    CompareSlot(variants[i].slot, variants[i].function, name);
    ++run;
  }
  RecordProperty("variants_checked", run);
}

// The AVX2 six-tap blocks in buffers that end where the taps' reads end
// (rows -2..h + 2, columns -2..w + 2 of the block), at odd and even
// strides, every pattern and offset pair: equal to the plain filter, and
// under the address checker reading nothing beyond the buffer.
TEST(Vp8SimdTest, SixTapBlocksReadOnlyTheirTaps) {
  if ((vp8_cpu_detected_caps() & VP8_CPU_AVX2) == 0) GTEST_SKIP() << "no AVX2";
  struct Block {
    vp8_subpix_predict_fn avx2, plain;
    int w, h;
  };
  const Block blocks[] = {
      {vp8_sixtap_predict_16x16_avx2, vp8_sixtap_predict_16x16_plain, 16, 16},
      {vp8_sixtap_predict_8x8_avx2, vp8_sixtap_predict_8x8_plain, 8, 8},
      {vp8_sixtap_predict_8x4_avx2, vp8_sixtap_predict_8x4_plain, 8, 4}};
  std::mt19937 rng(11);
  for (const Block& b : blocks) {
    const int reach_x = b.w + 5, reach_y = b.h + 5;
    const int dst_stride = b.w + 3;
    const int dst_size = (b.h - 1) * dst_stride + b.w;
    for (int stride : {reach_x, reach_x + 10, 64}) {
      std::vector<uint8_t> src((reach_y - 1) * stride + reach_x);
      const uint8_t* at = src.data() + 2 * stride + 2;
      for (int pair = 0; pair < kPairs; ++pair) {
        std::vector<uint8_t> pattern(kArea);
        Fill(pattern.data(), kArea, kPatternPairs[pair][0], &rng);
        for (int r = 0; r < reach_y; ++r) {
          memcpy(&src[r * stride], &pattern[r * kStride], static_cast<size_t>(reach_x));
        }
        for (int fx = 0; fx < 8; ++fx) {
          for (int fy = 0; fy < 8; ++fy) {
            std::vector<uint8_t> want(dst_size);
            Fill(want.data(), dst_size, kRandom, &rng);
            std::vector<uint8_t> got = want;
            b.plain(at, stride, fx, fy, want.data(), dst_stride);
            b.avx2(at, stride, fx, fy, got.data(), dst_stride);
            ASSERT_TRUE(want == got) << b.w << "x" << b.h << " stride " << stride << " pattern "
                                     << pair << " offsets " << fx << "," << fy;
          }
        }
      }
    }
  }
}

// The eight-position SADs at the end of a searched area in a 32-byte-stride
// buffer: the last row ends where the reads from the first position end,
// the block at the last position plus at most kVp8SearchReadRoom bytes.
// Every variant equals the plain version there and, under the address
// checker, reads nothing beyond the buffer.
TEST(Vp8SimdTest, EightPositionSadsStayInsideTheReadRoom) {
  constexpr int kSearchStride = 32;
  static const struct {
    int slot, width, height;
  } kSizes[] = {{VP8_SLOT_vp8_sad_16x16_x8, 16, 16},
                {VP8_SLOT_vp8_sad_16x8_x8, 16, 8},
                {VP8_SLOT_vp8_sad_8x16_x8, 8, 16},
                {VP8_SLOT_vp8_sad_8x8_x8, 8, 8},
                {VP8_SLOT_vp8_sad_4x4_x8, 4, 4}};
  vp8_dispatch_setup_once();
  const int detected = vp8_cpu_detected_caps();
  int count = 0;
  const vp8_simd_variant* variants = vp8_simd_variants(&count);
  std::mt19937 rng(31);
  for (const auto& size : kSizes) {
    const int reads = vp8_sad_x8_row_read_bytes(size.width);
    ASSERT_LE(reads, size.width + 7 + kVp8SearchReadRoom);
    ASSERT_LE(reads, kSearchStride);
    std::vector<vp8_sad_x8_fn> forms = {
        reinterpret_cast<vp8_sad_x8_fn>(vp8_plain_kernel(size.slot))};
    for (int i = 0; i < count; ++i) {
      if (variants[i].slot == size.slot && (detected & variants[i].flag) != 0) {
        forms.push_back(reinterpret_cast<vp8_sad_x8_fn>(variants[i].function));
      }
    }
    const size_t bytes = static_cast<size_t>(size.height - 1) * kSearchStride + reads;
    for (int pattern : {kRandom, kRandomExtremes, kFlat255}) {
      // Exactly the bytes the reads need, so that one more is outside.
      std::unique_ptr<uint8_t[]> ref(new uint8_t[bytes]);
      Fill(ref.get(), static_cast<int>(bytes), pattern, &rng);
      alignas(16) uint8_t src[16 * 16];
      Fill(src, static_cast<int>(sizeof(src)), pattern == kFlat255 ? kFlat0 : kRandom, &rng);
      alignas(16) uint16_t want[8];
      forms[0](src, 16, ref.get(), kSearchStride, want);
      for (size_t f = 1; f < forms.size(); ++f) {
        alignas(16) uint16_t got[8] = {};
        forms[f](src, 16, ref.get(), kSearchStride, got);
        for (int k = 0; k < 8; ++k) {
          ASSERT_EQ(want[k], got[k]) << vp8_dispatch_slot_name(size.slot) << " form " << f
                                     << " pattern " << pattern << " position " << k;
        }
      }
      if (pattern == kFlat255 && size.width == 16 && size.height == 16) {
        EXPECT_EQ(want[7], 65280);  // 255 against 0, stored in 16 bits
      }
    }
  }
}

// The one-pass AVX2 flat filters give the bytes of the two AVX2 passes
// (each checked against the plain form above), from a plane into another
// (the source kept, nothing outside the picture written) and in place, on
// rows that start off every vector boundary, with a tail of columns past
// the last group of 16 and a last strip of 16 rows cut short. The filter
// keeps its working rows and window sums per thread and grows them with
// the width: each new thread and each wider plane allocates them anew, at
// whatever addresses the heap gives, which must serve the filter's vector
// loads and stores.
TEST(Vp8SimdTest, OnePassFlatFiltersEqualTheTwoPasses) {
  if ((vp8_cpu_detected_caps() & VP8_CPU_AVX2) == 0) GTEST_SKIP() << "no AVX2";
  for (int run = 0; run < 3; ++run) {
    std::thread([run] {
      std::mt19937 rng(40 + static_cast<uint32_t>(run));
      // Each width needs more window sums than the vector held before.
      for (int groups : {1, 2, 3, 5, 9, 17, 33, 65}) {
        const int cols = 16 * groups + (7 * run) % 16;  // tails of 0, 7 and 14 columns
        const int stride = cols + 37;
        for (int rows : {20, 45}) {
          const int offset = 1 + run;  // the first row 1, 2 or 3 bytes into the buffer
          const size_t size = static_cast<size_t>(rows) * stride + 64;
          std::vector<uint8_t> picture(size);
          for (size_t i = 0; i < size; ++i) {
            const int r = static_cast<int>(i / stride), c = static_cast<int>(i % stride);
            // Flat steps with small noise, and a band of noise: both filters
            // smooth some pixels and keep others.
            picture[i] = static_cast<uint8_t>(
                (c / 24) % 4 == 3 ? rng() & 255 : 100 + 20 * ((r / 16 + c / 16) % 3) + rng() % 5);
          }
          for (int limit : {0, 50, 1452, 1 << 30}) {
            const std::string where = std::to_string(cols) + "x" + std::to_string(rows) +
                                      " limit " + std::to_string(limit);
            std::vector<uint8_t> want = picture;
            vp8_postproc_mb_across_avx2(want.data() + offset, stride, want.data() + offset,
                                        stride, rows, cols, limit);
            vp8_postproc_mb_down_avx2(want.data() + offset, stride, rows, cols, limit);
            std::vector<uint8_t> source = picture, into(size, 0x5a), expect(size, 0x5a);
            for (int r = 0; r < rows; ++r) {
              const size_t at = static_cast<size_t>(r) * stride + offset;
              std::copy_n(want.begin() + static_cast<ptrdiff_t>(at), cols,
                          expect.begin() + static_cast<ptrdiff_t>(at));
            }
            vp8_postproc_flatten_avx2(source.data() + offset, stride, into.data() + offset,
                                      stride, rows, cols, limit);
            EXPECT_TRUE(source == picture) << where << " source";
            EXPECT_TRUE(into == expect) << where << " into another";
            std::vector<uint8_t> in_place = picture;
            vp8_postproc_flatten_avx2(in_place.data() + offset, stride, in_place.data() + offset,
                                      stride, rows, cols, limit);
            EXPECT_TRUE(in_place == want) << where << " in place";
          }
        }
      }
    }).join();
  }
}

// Smoothing a plane into another strip by strip with the one-pass flat
// filters (vp8_postproc_smooth_and_flatten_avx2) gives the bytes of the
// smoothing over the whole plane, margins included, then the one-pass
// filters in place, with the AVX2 smoothing and the plain one, at
// smoothing limits that leave the picture as it is and that smooth: the
// source kept, nothing written but the rows and their margins, on widths
// with and without a tail past the last group of 16 columns and heights
// of one strip, a short one and several with a short last one.
TEST(Vp8SimdTest, StripSmoothingBeforeTheFlatFiltersEqualsTheWholePlane) {
  if ((vp8_cpu_detected_caps() & VP8_CPU_AVX2) == 0) GTEST_SKIP() << "no AVX2";
  const struct {
    vp8_postproc_down_across_fn smooth;
    const char* name;
  } kSmoothings[] = {{vp8_postproc_down_and_across_avx2, "avx2"},
                     {vp8_postproc_down_and_across_plain, "plain"}};
  std::mt19937 rng(43);
  for (const auto& smoothing : kSmoothings) {
    for (int cols : {9, 32, 45, 200}) {
      // 8 margin columns each side of the rows, 2 rows above and below the
      // source's for the smoothing to read.
      const int stride = cols + 40;
      for (int rows : {16, 7, 45}) {
        const size_t size = static_cast<size_t>(rows + 4) * stride;
        const size_t origin = 2 * static_cast<size_t>(stride) + 16;
        std::vector<uint8_t> source(size);
        for (size_t i = 0; i < size; ++i) {
          const int c = static_cast<int>(i % stride);
          // Flat bands of two levels with small noise, and bands of noise.
          const int band = c / 12;
          source[i] = static_cast<uint8_t>(band % 3 == 2 ? rng() & 255
                                                         : 90 + 40 * (band % 2) + rng() % 6);
        }
        for (int smooth_limit : {0, 9, 40}) {
          for (int flat_limit : {50, 1452}) {
            const std::string where = std::string(smoothing.name) + " " + std::to_string(cols) +
                                      "x" + std::to_string(rows) + " limits " +
                                      std::to_string(smooth_limit) + ", " +
                                      std::to_string(flat_limit);
            std::vector<uint8_t> want(size, 0x5a);
            smoothing.smooth(source.data() + origin, want.data() + origin, stride, stride, rows,
                             cols, smooth_limit);
            vp8_postproc_flatten_avx2(want.data() + origin, stride, want.data() + origin, stride,
                                      rows, cols, flat_limit);
            const std::vector<uint8_t> before = source;
            std::vector<uint8_t> got(size, 0x5a);
            vp8_postproc_smooth_and_flatten_avx2(smoothing.smooth, source.data() + origin, stride,
                                                 got.data() + origin, stride, rows, cols,
                                                 smooth_limit, flat_limit);
            EXPECT_TRUE(source == before) << where << " source";
            ASSERT_TRUE(got == want) << where;
          }
        }
      }
    }
  }
}

// The AVX2 flat filters pass blocks of 8 columns (along the rows) and runs
// of 8 rows (down the columns) whose every line spans enough values for no
// window holding them to be flat, and sum the windows afresh after them.
// Tiles of 8 × 8 around a common middle value with, in each row and each
// column, one pixel a below it and one b above (a + b the tile's spread),
// their spreads around the least one that no window can smooth at each
// limit (r with 15 r² ≥ 2 limit: the windows of one extreme pixel each way
// have a measure of r² + 13 (a² + b²)): a spread one short still lets
// windows be flat, and kept and filtered blocks alternate. Against the
// model of both filters, along the rows and the two passes at once, into
// another plane and in place, with and without a tail of columns.
TEST(Vp8SimdTest, FlatFiltersPassSpreadBlocksAsTheModelDoes) {
  if ((vp8_cpu_detected_caps() & VP8_CPU_AVX2) == 0) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(44);
  for (int limit : {56, 243, 341, 1452, 487687}) {
    int least = 0;
    while (15 * least * least < 2 * limit) ++least;
    const int spreads[] = {0, 1, least - 1, least, std::min(least + 3, 255)};
    for (int cols : {96, 87}) {
      for (int rows : {48, 45}) {
        const int stride = cols + 32;
        std::vector<uint8_t> picture(static_cast<size_t>(rows) * stride, 0);
        for (int tr = 0; tr < rows; tr += 8) {
          for (int tc = 0; tc < cols; tc += 8) {
            const int spread = spreads[rng() % 5];
            const int low = 127 - spread / 2, high = low + spread;
            const int shift = 1 + static_cast<int>(rng() % 7);  // the high pixel's offset
            for (int r = tr; r < std::min(tr + 8, rows); ++r) {
              for (int c = tc; c < std::min(tc + 8, cols); ++c) {
                const int at = (c - tc + r - tr) % 8;  // each row and column once at 0
                picture[static_cast<size_t>(r) * stride + c] =
                    static_cast<uint8_t>(at == 0 ? low : at == shift ? high : 127);
              }
            }
          }
        }
        const std::string where = std::to_string(cols) + "x" + std::to_string(rows) +
                                  " limit " + std::to_string(limit);
        std::vector<uint8_t> across = picture;
        FlatModel(across.data(), stride, rows, cols, limit, false, [](int, int) { return 8; });
        std::vector<uint8_t> both = across;
        FlatModel(both.data(), stride, rows, cols, limit, true,
                  [](int k, int c) { return vp8_postproc_rv[(k & 127) + c % 8]; });
        ASSERT_TRUE(across != picture && both != across) << where << ": nothing filtered";
        std::vector<uint8_t> got = picture;
        vp8_postproc_mb_across_avx2(got.data(), stride, got.data(), stride, rows, cols, limit);
        EXPECT_TRUE(got == across) << where << " along the rows";
        std::vector<uint8_t> source = picture, into(picture.size(), 0);
        vp8_postproc_flatten_avx2(source.data(), stride, into.data(), stride, rows, cols, limit);
        for (int r = 0; r < rows; ++r) {
          ASSERT_EQ(0, memcmp(into.data() + static_cast<size_t>(r) * stride,
                              both.data() + static_cast<size_t>(r) * stride,
                              static_cast<size_t>(cols)))
              << where << " both filters, row " << r;
        }
        got = picture;
        vp8_postproc_flatten_avx2(got.data(), stride, got.data(), stride, rows, cols, limit);
        EXPECT_TRUE(got == both) << where << " both filters in place";
      }
    }
  }
}

// In a fresh process with the mask set to one instruction set alone: each
// slot holds the plain version or that set's variant, and every slot gives
// the plain results.
TEST(Vp8SimdTest, EachInstructionSetAloneEqualsPlain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const struct {
    int flag;
    const char* name;
  } kSets[] = {{VP8_CPU_MMX, "mmx"},
               {VP8_CPU_SSE2, "sse2"},
               {VP8_CPU_SSE3, "sse3"},
               {VP8_CPU_SSSE3, "ssse3"},
               {VP8_CPU_SSE41, "sse41"},
               {VP8_CPU_AVX2, "avx2"}};
  for (const auto& set : kSets) {
    if ((vp8_cpu_detected_caps() & set.flag) == 0) {
      continue;
    }
    EXPECT_EXIT(
        {
          unsetenv("VPK_SIMD_CAPS");
          setenv("VPK_SIMD_CAPS_MASK", std::to_string(set.flag).c_str(), 1);
          vp8_common cm{};
          vp8_machine_setup(&cm);
          bool ok = true;
          for (int slot = 0; slot < VP8_DISPATCH_SLOT_COUNT; ++slot) {
            const char* v = vp8_dispatch_slot_variant(slot);
            if (strcmp(v, "plain") != 0 && strcmp(v, set.name) != 0) {
              fprintf(stderr, "%s holds %s\n", vp8_dispatch_slot_name(slot), v);
              ok = false;
            }
          }
          ok = CheckInstalledSlots() && ok;
          ok = ok && !testing::Test::HasFailure();
          _exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << set.name;
  }
}

// "VPK_SIMD_CAPS" 0 leaves every slot plain; the mask 0x5 installs MMX and
// SSE2 variants only, and the last present variant wins.
TEST(Vp8SimdTest, CapsAndMaskSelectVariants) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VPK_SIMD_CAPS", "0", 1);
        vp8_common cm{};
        vp8_machine_setup(&cm);
        bool ok = true;
        for (int slot = 0; slot < VP8_DISPATCH_SLOT_COUNT; ++slot) {
          ok = ok && strcmp(vp8_dispatch_slot_variant(slot), "plain") == 0;
        }
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        unsetenv("VPK_SIMD_CAPS");
        setenv("VPK_SIMD_CAPS_MASK", "0x5", 1);
        vp8_common cm{};
        vp8_machine_setup(&cm);
        bool ok = true;
        int count = 0;
        const vp8_simd_variant* variants = vp8_simd_variants(&count);
        for (int slot = 0; slot < VP8_DISPATCH_SLOT_COUNT; ++slot) {
          const char* v = vp8_dispatch_slot_variant(slot);
          // The expected holder: the SSE2 variant, else the MMX one, else plain.
          const char* expected = "plain";
          for (int flag : {VP8_CPU_MMX, VP8_CPU_SSE2}) {
            for (int i = 0; i < count; ++i) {
              if (variants[i].slot == slot && variants[i].flag == flag &&
                  (vp8_cpu_detected_caps() & flag) != 0) {
                expected = variants[i].variant;
              }
            }
          }
          if (strcmp(v, expected) != 0) {
            fprintf(stderr, "%s holds %s, expected %s\n", vp8_dispatch_slot_name(slot), v,
                    expected);
            ok = false;
          }
        }
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
