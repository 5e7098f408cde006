#include "vpk/dsp/vp8_postproc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_dispatch.h"
#include "vpk/core/vp8_tables.h"
#include "vpk/dsp/vp8_dispatch_setup.h"

namespace {

// A plane with a 32-pixel border, filled with |value|.
struct Plane {
  Plane(int w, int h, uint8_t value)
      : width(w), height(h), stride(w + 64), bytes(static_cast<size_t>(stride) * (h + 64), value) {}
  uint8_t* at(int r, int c) { return bytes.data() + (r + 32) * stride + 32 + c; }
  int width, height, stride;
  std::vector<uint8_t> bytes;
};

// Shared state of |mb_cols| × |mb_rows| macroblocks with the frame to show
// in buffer 0.
struct PostprocFixture : ::testing::Test {
  void Make(int width, int height) {
    vp8_machine_setup(&cm);
    vp8_common_create(&cm);
    ASSERT_EQ(vp8_common_alloc_frame_buffers(&cm, width, height), 0);
    cm.width = width;
    cm.height = height;
    cm.frame_to_show = &cm.frame_buffers[0];
    cm.show_frame = 1;
  }
  void TearDown() override { vp8_common_remove(&cm); }
  void Fill(vp8_frame_buffer* fb, uint8_t y, uint8_t uv) {
    for (int r = 0; r < fb->y_height; ++r) memset(fb->y_buffer + r * fb->y_stride, y, fb->y_width);
    for (int r = 0; r < fb->uv_height; ++r) {
      memset(fb->u_buffer + r * fb->uv_stride, uv, fb->uv_width);
      memset(fb->v_buffer + r * fb->uv_stride, uv, fb->uv_width);
    }
    vp8_frame_buffer_extend_borders(fb);
  }
  vp8_common cm;
};

TEST(Vp8PostprocTest, LimitsOfStrengthAndLevel) {
  struct Case {
    int q, limit;
  } limits[] = {{0, 0}, {1, 0}, {2, 1}, {20, 4}, {63, 8}};
  for (const Case& c : limits) EXPECT_EQ(vp8_postproc_limit(c.q), c.limit) << c.q;
  struct Flat {
    int level, flat;
  } flats[] = {
      {-50, 56}, {0, 56}, {19, 56}, {20, 56},
      {40, 38 * 38 / 3},  // (−50 × 2) / 8 truncates to −12
      {63, 66 * 66 / 3},  // 130 / 8 = 16
  };
  for (const Flat& f : flats) EXPECT_EQ(vp8_postproc_flat_limit(f.level), f.flat) << f.level;
  for (uint32_t x : {0u, 1u, 2u, 3u, 6u, 7u, 12u, 13u, 255u, 4000000000u}) {
    const double root = std::sqrt(static_cast<double>(x));
    EXPECT_EQ(vp8_int_sqrt_rounded(x), static_cast<int>(root + 0.5)) << x;
  }
}

// The two passes written over whole planes: vertical into a copy, then
// horizontal with the row's ends repeated.
std::vector<uint8_t> DownAcrossReference(Plane& src, int limit) {
  auto smooth = [limit](int a, int b, int p, int c, int d) {
    for (int n : {a, b, c, d}) {
      if (std::abs(n - p) > limit) return p;
    }
    return (a + b + 4 * p + c + d + 4) / 8;
  };
  std::vector<int> vertical(static_cast<size_t>(src.width) * src.height);
  for (int r = 0; r < src.height; ++r) {
    for (int c = 0; c < src.width; ++c) {
      vertical[r * src.width + c] = smooth(*src.at(r - 2, c), *src.at(r - 1, c), *src.at(r, c),
                                           *src.at(r + 1, c), *src.at(r + 2, c));
    }
  }
  std::vector<uint8_t> out(vertical.size());
  for (int r = 0; r < src.height; ++r) {
    auto v = [&](int c) { return vertical[r * src.width + std::clamp(c, 0, src.width - 1)]; };
    for (int c = 0; c < src.width; ++c) {
      out[r * src.width + c] = static_cast<uint8_t>(smooth(v(c - 2), v(c - 1), v(c), v(c + 1), v(c + 2)));
    }
  }
  return out;
}

TEST(Vp8PostprocTest, DownAndAcrossMatchesTheTwoPassesOverWholePlanes) {
  vp8_dispatch_setup_once();
  for (int limit : {0, 3, 12, 255}) {
    Plane src(24, 10, 0), dst(24, 10, 0);
    uint32_t seed = 7u + static_cast<uint32_t>(limit);
    for (auto& b : src.bytes) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(100 + ((seed >> 16) % 16));
    }
    const std::vector<uint8_t> want = DownAcrossReference(src, limit);
    vp8_postproc_down_and_across(src.at(0, 0), dst.at(0, 0), src.stride, dst.stride, src.height,
                                 src.width, limit);
    for (int r = 0; r < src.height; ++r) {
      for (int c = 0; c < src.width; ++c) {
        ASSERT_EQ(*dst.at(r, c), want[r * src.width + c]) << limit << " " << r << "," << c;
        if (limit == 0) {
          ASSERT_EQ(*dst.at(r, c), *src.at(r, c));
        }
      }
    }
  }
}

TEST(Vp8PostprocTest, FlatAreasAreSmoothedAndEdgesKept) {
  vp8_dispatch_setup_once();
  // Across: one bump in a flat row is spread; the window sees unfiltered
  // values only.
  Plane across(32, 1, 100);
  *across.at(0, 10) = 104;
  // 15 × sum of squares − sum² = 224 for the windows holding it.
  vp8_postproc_mb_across(across.at(0, 0), across.stride, across.at(0, 0), across.stride, 1, 32,
                         vp8_postproc_flat_limit(40));
  for (int c = 0; c < 32; ++c) {
    const bool near = c >= 3 && c <= 17;  // windows holding the bump
    const int sum = 15 * 100 + (near ? 4 : 0);
    const int p = c == 10 ? 104 : 100;
    EXPECT_EQ(*across.at(0, c), (8 + sum + p) >> 4) << c;
  }
  // A step of 60 is far from flat: left alone, across and down.
  for (bool down : {false, true}) {
    Plane step(16, 16, 40);
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) *step.at(r, c) = (down ? r : c) < 8 ? 40 : 100;
    }
    const std::vector<uint8_t> before = step.bytes;
    if (down) {
      vp8_postproc_mb_down(step.at(0, 0), step.stride, 16, 16, vp8_postproc_flat_limit(0));
    } else {
      vp8_postproc_mb_across(step.at(0, 0), step.stride, step.at(0, 0), step.stride, 16, 16,
                             vp8_postproc_flat_limit(0));
    }
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) {
        const size_t i = static_cast<size_t>((r + 32) * step.stride + 32 + c);
        ASSERT_EQ(step.bytes[i], before[i]) << down << " " << r << "," << c;
      }
    }
  }
  // Down on a flat plane: the dither (0..15) never lifts a pixel.
  Plane flat(16, 40, 77);
  vp8_postproc_mb_down(flat.at(0, 0), flat.stride, 40, 16, vp8_postproc_flat_limit(0));
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 16; ++c) ASSERT_EQ(*flat.at(r, c), 77);
  }
}

TEST(Vp8PostprocTest, NoiseNeverWrapsAndCoversWideRows) {
  vp8_dispatch_setup_once();
  for (int level : {0, 3, 16}) {
    vp8_postproc_state state;
    vp8_postproc_make_noise(&state, 63 - 20, level);
    const int clamp = state.black_clamp[0];
    ASSERT_GT(clamp, 0);
    EXPECT_EQ(state.both_clamp[0], 2 * clamp);
    for (int8_t n : state.noise) ASSERT_TRUE(n >= -clamp && n < 32) << level;
    // Rows wider than the noise table, black and white.
    Plane plane(4096, 2, 0);
    memset(plane.at(1, 0), 255, 4096);
    vp8_postproc_add_noise(plane.at(0, 0), state.noise, state.black_clamp, state.white_clamp,
                           state.both_clamp, 4096, 2, plane.stride);
    for (int c = 0; c < 4096; ++c) {
      ASSERT_LE(*plane.at(0, c), 2 * clamp + 31) << c;
      ASSERT_GE(*plane.at(1, c), 255 - 2 * clamp - 32) << c;
    }
  }
}

TEST(Vp8PostprocTest, BlendWeights) {
  vp8_dispatch_setup_once();
  for (int weight : {0, 1, 8, 16}) {
    uint8_t src[16 * 16], dst[16 * 16], small[8 * 8];
    memset(src, 200, sizeof(src));
    memset(dst, 100, sizeof(dst));
    memset(small, 100, sizeof(small));
    vp8_mfqe_blend_16x16(src, 16, dst, 16, weight);
    vp8_mfqe_blend_8x8(src, 16, small, 8, weight);
    const int want = (weight * 200 + (16 - weight) * 100 + 8) >> 4;
    EXPECT_EQ(dst[0], want);
    EXPECT_EQ(dst[255], want);
    EXPECT_EQ(small[63], want);
  }
}

TEST_F(PostprocFixture, NoFlagsHandsOutTheFrameItself) {
  Make(32, 32);
  cm.width = 30;
  cm.height = 27;
  vp8_frame_buffer out;
  EXPECT_EQ(vp8_postproc_frame(&cm, &out, nullptr), 0);
  EXPECT_EQ(out.y_buffer, cm.frame_buffers[0].y_buffer);
  EXPECT_EQ(out.y_width, 30);
  EXPECT_EQ(out.y_height, 27);
  EXPECT_EQ(out.uv_height, 14);
  EXPECT_EQ(cm.postproc_state.last_frame_valid, 1);
  cm.frame_to_show = nullptr;
  EXPECT_EQ(vp8_postproc_frame(&cm, &out, nullptr), -1);
}

TEST_F(PostprocFixture, DeblockingWritesThePostprocessingBuffer) {
  Make(32, 32);
  Fill(cm.frame_to_show, 90, 60);
  *(cm.frame_to_show->y_buffer + 5 * cm.frame_to_show->y_stride + 5) = 94;
  cm.filter_level = 40;  // q 66, limited to 63
  vp8_postproc_request request;
  request.flags = VP8_PP_DEBLOCK;
  vp8_frame_buffer out;
  ASSERT_EQ(vp8_postproc_frame(&cm, &out, &request), 0);
  EXPECT_EQ(out.y_buffer, cm.post_proc_buffer.y_buffer);
  // 94 averaged vertically then horizontally with 90s: (4 × 94 + 4 × 90 + 4) / 8 = 92,
  // then (4 × 92 + 90 + 90 + 91 + 91 + 4) / 8 = 91.
  EXPECT_EQ(out.y_buffer[5 * out.y_stride + 5], 91);
  EXPECT_EQ(out.u_buffer[3], 60);
  // Noise with the same q and level reuses the table.
  request.flags = VP8_PP_ADDNOISE;
  ASSERT_EQ(vp8_postproc_frame(&cm, &out, &request), 0);
  std::vector<int8_t> table(cm.postproc_state.noise, cm.postproc_state.noise + 3072);
  ASSERT_EQ(vp8_postproc_frame(&cm, &out, &request), 0);
  EXPECT_TRUE(std::equal(table.begin(), table.end(), cm.postproc_state.noise));
  EXPECT_EQ(cm.postproc_state.last_strength, 0);
}

TEST_F(PostprocFixture, QualityEnhancementWhenTheQualityDropsAndThePictureStands) {
  Make(32, 16);
  vp8_postproc_request request;
  request.flags = VP8_PP_MFQE;
  vp8_frame_buffer out;
  // The first frame: never enhanced, becomes the previous output.
  Fill(cm.frame_to_show, 100, 100);
  cm.current_video_frame = 1;
  cm.base_qindex = 20;
  ASSERT_EQ(vp8_postproc_frame(&cm, &out, &request), 0);
  EXPECT_EQ(cm.postproc_state.last_base_qindex, 20);
  // A worse inter frame, 2 brighter: left macroblock zero vector, right
  // macroblock split with (−3, 0) in its last quarter.
  cm.frame_type = 1;
  Fill(cm.frame_to_show, 102, 100);
  cm.current_video_frame = 2;
  struct Step {
    int base_q;
    bool enhanced;
  } steps[] = {{29, false}, {39, true}};
  for (const Step& s : steps) {
    Fill(&cm.post_proc_buffer, 100, 100);
    cm.postproc_state.last_base_qindex = 20;
    cm.base_qindex = s.base_q;
    vp8_mode_info* left = cm.mi;
    vp8_mode_info* right = cm.mi + 1;
    *left = vp8_mode_info{};
    left->mode = VP8_ZEROMV;
    left->ref_frame = VP8_LAST_FRAME;
    *right = vp8_mode_info{};
    right->mode = VP8_SPLITMV;
    right->ref_frame = VP8_LAST_FRAME;
    for (int b : {10, 11, 14, 15}) right->bmi[b].mv = vp8_mv{-3, 0};
    ASSERT_EQ(vp8_postproc_frame(&cm, &out, &request), 0);
    const uint8_t* y = out.y_buffer;
    if (!s.enhanced) {
      EXPECT_EQ(cm.postproc_state.last_base_qindex, s.base_q);
      EXPECT_EQ(y[0], 102);
      continue;
    }
    EXPECT_EQ(cm.postproc_state.last_base_qindex, (3 * 20 + 39) >> 2);
    // thr = 19 >> 3 = 2 (activity 0, log4(20) = 2) gives 4; sad (4 × 256 + 128) >> 8 = 4
    // (8×8: (4 × 64 + 32) >> 6 = 4); weight sqrt(4) × 16 / 4 = 8:
    // (8 × 102 + 8 × 100 + 8) >> 4 = 101.
    EXPECT_EQ(y[0], 101);
    EXPECT_EQ(y[16], 101);                     // split quarter with small vectors
    EXPECT_EQ(y[8 * out.y_stride + 24], 102);  // the (−3, 0) quarter is copied
  }
}

// Deblocking and demacroblocking of a frame give the bytes of the passes
// over whole planes one after the other (smoothing every plane into the
// output, then the flat filters along the luma rows and down its columns in
// place), margins included: where the smoothing limit leaves the picture as
// it is (levels up to 0) and where it smooths, with the installed kernels
// and with the plain ones, on pictures that end inside their last
// macroblocks, narrower than 16 columns, a strip of 16 rows and more than
// two.
TEST_F(PostprocFixture, DemacroblockingGivesThePassesOverWholePlanes) {
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{197, 117}, Size{16, 9}, Size{9, 20}, Size{45, 16}, Size{200, 33}}) {
    for (bool plain : {false, true}) {
      for (int level : {-30, 0, 1, 2, 40}) {
        Make((size.width + 15) & ~15, (size.height + 15) & ~15);
        vp8_frame_buffer* src = cm.frame_to_show;
        std::srand(static_cast<unsigned>(level + 100));
        for (uint8_t* p = src->buffer_alloc; p < src->buffer_alloc + src->frame_size; ++p) {
          const size_t i = static_cast<size_t>(p - src->buffer_alloc);
          *p = static_cast<uint8_t>(100 + 30 * ((i / 24) % 2) + std::rand() % 4);
        }
        // A picture that ends inside its last macroblocks.
        src->y_width = size.width;
        src->y_height = size.height;
        src->uv_width = (size.width + 1) / 2;
        src->uv_height = (size.height + 1) / 2;
        const auto saved = std::make_tuple(vp8_postproc_down_and_across, vp8_postproc_mb_across,
                                           vp8_postproc_mb_down);
        if (plain) {
          vp8_postproc_down_and_across = vp8_postproc_down_and_across_plain;
          vp8_postproc_mb_across = vp8_postproc_mb_across_plain;
          vp8_postproc_mb_down = vp8_postproc_mb_down_plain;
        }
        vp8_frame_buffer* dst = &cm.post_proc_buffer;
        memset(dst->buffer_alloc, 7, dst->frame_size);
        std::srand(5);
        vp8_postproc_deblock_and_demacroblock(src, dst, level);
        const std::vector<uint8_t> got(dst->buffer_alloc, dst->buffer_alloc + dst->frame_size);

        memset(dst->buffer_alloc, 7, dst->frame_size);
        std::srand(5);
        const int limit = vp8_postproc_limit(level);
        const int flat = vp8_postproc_flat_limit(level);
        vp8_postproc_down_and_across(src->y_buffer, dst->y_buffer, src->y_stride, dst->y_stride,
                                     src->y_height, src->y_width, limit);
        vp8_postproc_down_and_across(src->u_buffer, dst->u_buffer, src->uv_stride, dst->uv_stride,
                                     src->uv_height, src->uv_width, limit);
        vp8_postproc_down_and_across(src->v_buffer, dst->v_buffer, src->uv_stride, dst->uv_stride,
                                     src->uv_height, src->uv_width, limit);
        vp8_postproc_mb_across(dst->y_buffer, dst->y_stride, dst->y_buffer, dst->y_stride,
                               src->y_height, src->y_width, flat);
        vp8_postproc_mb_down(dst->y_buffer, dst->y_stride, src->y_height, src->y_width, flat);
        const std::vector<uint8_t> want(dst->buffer_alloc, dst->buffer_alloc + dst->frame_size);
        std::tie(vp8_postproc_down_and_across, vp8_postproc_mb_across, vp8_postproc_mb_down) =
            saved;
        EXPECT_TRUE(got == want) << size.width << "x" << size.height << " level " << level
                                 << (plain ? " plain" : "");
        vp8_common_remove(&cm);
      }
    }
  }
  Make(16, 16);  // for the fixture's tear-down
}

// Runs the parts one after the other, last part first.
void RunPartsBackwards(void* context, void (*job)(void*, int, int), void* arg) {
  const int parts = *static_cast<const int*>(context);
  for (int part = parts - 1; part >= 0; --part) job(arg, part, parts);
}

// Deblocking and demacroblocking in parts (bands of rows, then slices of
// columns) give the bytes of one call, with the installed kernels and with
// the plain ones (whose filter down the columns then stays one part).
TEST_F(PostprocFixture, PartsGiveTheResultOfOneCall) {
  struct Case {
    int width, height, parts;
    bool demacroblock, plain;
  } cases[] = {{200, 120, 2, true, false}, {200, 120, 3, true, false},
               {208, 48, 5, true, false},  {56, 40, 8, true, false},
               {200, 120, 3, false, false}, {200, 120, 3, true, true},
               {120, 72, 4, false, true}};
  for (const Case& c : cases) {
    Make(c.width, c.height);
    vp8_frame_buffer* src = cm.frame_to_show;
    std::srand(static_cast<unsigned>(c.width * 7 + c.parts));
    for (int r = 0; r < src->y_height; ++r) {
      for (int x = 0; x < src->y_width; ++x) {
        // Flat steps with small noise: both filters have work.
        src->y_buffer[r * src->y_stride + x] =
            static_cast<uint8_t>(100 + 20 * ((r / 16 + x / 16) % 3) + std::rand() % 5);
      }
    }
    for (int r = 0; r < src->uv_height; ++r) {
      for (int x = 0; x < src->uv_width; ++x) {
        src->u_buffer[r * src->uv_stride + x] = static_cast<uint8_t>(std::rand() % 9 + 120);
        src->v_buffer[r * src->uv_stride + x] = static_cast<uint8_t>(std::rand() % 9 + 60);
      }
    }
    vp8_frame_buffer_extend_borders(src);
    const auto saved = std::make_tuple(vp8_postproc_down_and_across, vp8_postproc_mb_across,
                                       vp8_postproc_mb_down);
    if (c.plain) {
      vp8_postproc_down_and_across = vp8_postproc_down_and_across_plain;
      vp8_postproc_mb_across = vp8_postproc_mb_across_plain;
      vp8_postproc_mb_down = vp8_postproc_mb_down_plain;
    }
    vp8_frame_buffer* dst = &cm.post_proc_buffer;
    auto run = [&](const vp8_postproc_runner* runner) {
      memset(dst->buffer_alloc, 0, dst->frame_size);
      std::srand(5);
      if (c.demacroblock) {
        vp8_postproc_deblock_and_demacroblock(src, dst, 40, runner);
      } else {
        vp8_postproc_deblock(src, dst, 40, runner);
      }
      return std::vector<uint8_t>(dst->buffer_alloc, dst->buffer_alloc + dst->frame_size);
    };
    const std::vector<uint8_t> whole = run(nullptr);
    int parts = c.parts;
    const vp8_postproc_runner runner{RunPartsBackwards, &parts, c.parts};
    const std::vector<uint8_t> in_parts = run(&runner);
    std::tie(vp8_postproc_down_and_across, vp8_postproc_mb_across, vp8_postproc_mb_down) = saved;
    EXPECT_TRUE(whole == in_parts) << c.width << "x" << c.height << " in " << c.parts;
    vp8_common_remove(&cm);
  }
  Make(16, 16);  // for the fixture's tear-down
}

}  // namespace
