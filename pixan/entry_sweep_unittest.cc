// Every entry point of the plane operations, the ARGB conversions, the packed
// YUV and the RGB to I420 conversions at every width 1..67, planes 0, 1, 3
// and 15 bytes past a 16-byte boundary, heights 3 and -3: the result with the
// detected feature word equals the result with "PIXAN_DISABLE_ASM" (for the
// RGB to YUV arithmetic: the model of its SIMD rule where a SIMD kernel is
// chosen), and no canary byte around any row changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pixan/argb_convert.h"
#include "pixan/cpuid.h"
#include "pixan/planes.h"
#include "pixan/rgb_to_i420.h"
#include "pixan/row.h"
#include "pixan/test_util.h"
#include "pixan/yuv_to_i420.h"

namespace pixan {
namespace {

using testing_util::CanaryRows;
using Bytes = std::vector<uint8_t>;

// Three rows leave the last 4:2:0 chroma row with a single luma row to serve; the negative value
// asks for the flipped image.
constexpr int kHeights[] = {3, -3};

// What one run leaves behind: the return code, the output planes in the order the runner lists
// them, and whether the guard bytes around outputs and inputs survived.
struct Outcome {
  int result = 0;
  std::vector<Bytes> planes;
  bool canaries_intact = true;
};

// Runs one entry point on fresh random planes made from |seed|.
using Runner = std::function<Outcome(int width, int height, int offset, uint32_t seed)>;

// Draws from the caller's generator, so planes made one after another differ, while the same seed
// and the same order of calls give the same bytes again.
CanaryRows RandomPlane(int row_bytes, int rows, int offset, std::mt19937& rng) {
  CanaryRows plane(row_bytes, rows, offset);
  plane.FillRandom(rng);
  return plane;
}

// Only the outputs are copied for comparison; the inputs are looked at just for their canaries,
// which would show a write around a source row.
Outcome Collect(int result, std::initializer_list<const CanaryRows*> outputs,
                std::initializer_list<const CanaryRows*> inputs) {
  Outcome out;
  out.result = result;
  for (const CanaryRows* p : outputs) {
    out.planes.push_back(p->Contents());
    out.canaries_intact = out.canaries_intact && p->CanariesIntact();
  }
  for (const CanaryRows* p : inputs) out.canaries_intact = out.canaries_intact && p->CanariesIntact();
  return out;
}

using I420Op = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*,
                       int, uint8_t*, int, uint8_t*, int, int, int);
Runner I420Run(I420Op op) {
  return [op](int w, int h, int offset, uint32_t seed) {
    // A new generator for each run gives the plain run and the SIMD run of one case identical
    // sources.
    std::mt19937 rng(seed);
    // The buffers are sized by the magnitude of the height, while the operation below gets the
    // signed value. Chroma rounds up: 5 by 3 luma has 3 by 2 chroma.
    const int rows = std::abs(h), cw = (w + 1) / 2, ch = (rows + 1) / 2;
    CanaryRows sy = RandomPlane(w, rows, offset, rng), su = RandomPlane(cw, ch, offset, rng),
               sv = RandomPlane(cw, ch, offset, rng);
    CanaryRows dy(w, rows, offset), du(cw, ch, offset), dv(cw, ch, offset);
    const int r = op(sy.row(0), sy.stride(), su.row(0), su.stride(), sv.row(0), sv.stride(),
                     dy.row(0), dy.stride(), du.row(0), du.stride(), dv.row(0), dv.stride(), w, h);
    return Collect(r, {&dy, &du, &dv}, {&sy, &su, &sv});
  };
}

using PackedOp = int (*)(const uint8_t*, int, uint8_t*, int, int, int);
Runner PackedRun(PackedOp op, int src_bpp, int dst_bpp) {
  // Captured by value, because the returned runner outlives the parameters of this call.
  return [=](int w, int h, int offset, uint32_t seed) {
    std::mt19937 rng(seed);
    const int rows = std::abs(h);
    CanaryRows src = RandomPlane(src_bpp * w, rows, offset, rng);
    CanaryRows dst(dst_bpp * w, rows, offset);
    const int r = op(src.row(0), src.stride(), dst.row(0), dst.stride(), w, h);
    return Collect(r, {&dst}, {&src});
  };
}

// Packed 4:2:2 pixels (four bytes per two, an odd width rounded up) to I420.
using PackedToI420Op = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, uint8_t*, int,
                               int, int);
Runner PackedToI420Run(PackedToI420Op op) {
  return [op](int w, int h, int offset, uint32_t seed) {
    std::mt19937 rng(seed);
    const int rows = std::abs(h), cw = (w + 1) / 2, ch = (rows + 1) / 2;
    // The source holds whole pixel pairs: width 5 takes three pairs, 12 bytes, although the luma
    // plane gets only 5 bytes a row.
    CanaryRows src = RandomPlane(4 * cw, rows, offset, rng);
    CanaryRows y(w, rows, offset), u(cw, ch, offset), v(cw, ch, offset);
    const int r = op(src.row(0), src.stride(), y.row(0), y.stride(), u.row(0), u.stride(),
                     v.row(0), v.stride(), w, h);
    return Collect(r, {&y, &u, &v}, {&src});
  };
}

using PlanarToArgbOp = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int,
                               uint8_t*, int, int, int);
// Chroma planes of w >> |chroma_shift| by rows >> |vertical_shift|, rounded up.
Runner PlanarToArgbRun(PlanarToArgbOp op, int chroma_shift, int vertical_shift = 0) {
  return [=](int w, int h, int offset, uint32_t seed) {
    std::mt19937 rng(seed);
    const int rows = std::abs(h);
    // Adding one less than the step before the shift rounds up: width 5 with a shift of 2 gives (5
    // + 3) >> 2 = 2.
    const int cw = (w + (1 << chroma_shift) - 1) >> chroma_shift;
    const int ch = (rows + (1 << vertical_shift) - 1) >> vertical_shift;
    CanaryRows sy = RandomPlane(w, rows, offset, rng), su = RandomPlane(cw, ch, offset, rng),
               sv = RandomPlane(cw, ch, offset, rng);
    CanaryRows dst(4 * w, rows, offset);
    const int r = op(sy.row(0), sy.stride(), su.row(0), su.stride(), sv.row(0), sv.stride(),
                     dst.row(0), dst.stride(), w, h);
    return Collect(r, {&dst}, {&sy, &su, &sv});
  };
}

// Gives the portable result of a case. The scoped override has to stay alive across the run, since
// the entry point chooses its kernel inside it; the callers' other runs count on the detected word
// being back.
Outcome Disabled(const Runner& run, int w, int h, int offset, uint32_t seed) {
  testing_util::ScopedCpuEnv no_simd("PIXAN_DISABLE_ASM", true);
  return run(w, h, offset, seed);
}

// The ASSERT macros need a void function. The result is compared before the planes, so a refused
// call is reported as such and not as a difference in pixels.
void ExpectSame(const Outcome& want, const Outcome& got, const std::string& where) {
  ASSERT_EQ(want.result, got.result) << where;
  ASSERT_EQ(want.planes, got.planes) << where;
  ASSERT_TRUE(got.canaries_intact) << where;
}

std::string Where(const char* name, int w, int h, int offset) {
  return std::string(name) + " width " + std::to_string(w) + " height " + std::to_string(h) +
         " offset " + std::to_string(offset);
}

// These operations must give the same bytes whichever kernel runs, so the portable outcome serves
// directly as the expected one.
TEST(EntrySweepTest, ExactOperations) {
  const struct {
    const char* name;
    Runner run;
  } kOps[] = {
      {"I420Copy", I420Run(I420Copy)},
      {"I420Mirror", I420Run(I420Mirror)},
      {"ARGBCopy", PackedRun(ARGBCopy, 4, 4)},
      {"ARGBMirror", PackedRun(ARGBMirror, 4, 4)},
      {"I444ToARGB", PlanarToArgbRun(I444ToARGB, 0)},
      {"I422ToARGB", PlanarToArgbRun(I422ToARGB, 1)},
      {"I411ToARGB", PlanarToArgbRun(I411ToARGB, 2)},
      {"I420ToARGB", PlanarToArgbRun(I420ToARGB, 1, 1)},
      {"I420ToBGRA", PlanarToArgbRun(I420ToBGRA, 1, 1)},
      {"I420ToABGR", PlanarToArgbRun(I420ToABGR, 1, 1)},
      {"I400ToARGB", PackedRun(I400ToARGB, 1, 4)},
      {"ABGRToARGB", PackedRun(ABGRToARGB, 4, 4)},
      {"RAWToARGB", PackedRun(RAWToARGB, 3, 4)},
      {"YUY2ToI420", PackedToI420Run(YUY2ToI420)},
      {"UYVYToI420", PackedToI420Run(UYVYToI420)},
      {"I420Rect",
       [](int w, int h, int offset, uint32_t seed) {
         std::mt19937 rng(seed);
         // A rectangle of w by |h| at (1, 2) inside a plane one larger.
         const int pw = w + 1, ph = std::abs(h) + 2, cw = (pw + 1) / 2, ch = (ph + 1) / 2;
         // The planes are input and output at once: random bytes around the rectangle make a
         // kernel that writes outside it differ from the plain run or from the canaries.
         CanaryRows y = RandomPlane(pw, ph, offset, rng), u = RandomPlane(cw, ch, offset, rng),
                    v = RandomPlane(cw, ch, offset, rng);
         // The rectangle ends exactly at the right and bottom edges of the luma plane: for width 5
         // the plane is 6 by 5, and columns 1 to 5 of rows 2 to 4 are filled. The height is passed
         // as a magnitude, so -3 repeats the shape on other random bytes.
         const int r = I420Rect(y.row(0), y.stride(), u.row(0), u.stride(), v.row(0), v.stride(),
                                1, 2, w, std::abs(h), 16, 128, 240);
         return Collect(r, {&y, &u, &v}, {});
       }},
      {"ARGBRect",
       [](int w, int h, int offset, uint32_t seed) {
         std::mt19937 rng(seed);
         // One spare column on the left and one spare row on top stay outside the rectangle at (1,
         // 1), which again reaches the right and bottom edges.
         CanaryRows dst = RandomPlane(4 * (w + 1), std::abs(h) + 1, offset, rng);
         const int r = ARGBRect(dst.row(0), dst.stride(), 1, 1, w, std::abs(h), 0x80112233);
         return Collect(r, {&dst}, {});
       }},
  };
  for (const auto& op : kOps) {
    for (int w = 1; w <= testing_util::kSweepMaxWidth; ++w) {
      for (int h : kHeights) {
        for (int offset : testing_util::kSweepOffsets) {
          // The seed follows from width, offset and the sign of the height alone, so a failing
          // case can be repeated with the same pixels.
          const uint32_t seed = static_cast<uint32_t>(w * 131 + offset * 7 + (h > 0));
          const Outcome want = Disabled(op.run, w, h, offset, seed);
          const std::string where = Where(op.name, w, h, offset);
          // Two runs that both fail would compare equal, so the plain run has to succeed before it
          // can serve as the reference.
          ASSERT_EQ(0, want.result) << where;
          ASSERT_TRUE(want.canaries_intact) << where;
          ExpectSame(want, op.run(w, h, offset, seed), where);
        }
      }
    }
  }
}

// ---- RGB sources into luma and I420 ----

// Byte positions of blue, green and red in a 4-byte pixel.
struct Layout {
  int b, g, r;
};

using ToI420Op = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, uint8_t*, int, int,
                         int);
using WidenFn = void (*)(const uint8_t*, uint8_t*, int);

// One source format of the test table. The layout describes the pixel after widening, which is why
// the formats of two and three bytes all carry the ARGB layout.
struct RgbSource {
  const char* name;
  ToI420Op op;
  int bpp;
  WidenFn widen;  // to ARGB; null for the 32-bit layouts
  Layout layout;
};

// The image as 4-byte pixels of |layout| in top-to-bottom order of the
// conversion (after a flip).
std::vector<Bytes> PixelRows(const RgbSource& s, const CanaryRows& src, int w, int h) {
  std::vector<Bytes> rows;
  const int n = std::abs(h);
  for (int r = 0; r < n; ++r) {
    // A negative height reads the source from the bottom up: with -3, output row 0 comes from
    // source row 2.
    const uint8_t* row = src.row(h < 0 ? n - 1 - r : r);
    Bytes out(4 * w);
    if (s.widen) {
      s.widen(row, out.data(), w);
    } else {
      out.assign(row, row + 4 * w);
    }
    rows.push_back(out);
  }
  return rows;
}

// The SIMD and the portable arithmetic may round differently, so the plain outcome is only a
// starting point: where a SIMD kernel is expected, its bytes are overwritten with those of the
// model, and the rest of the plain result stays as the expectation.
TEST(EntrySweepTest, RgbToI420FollowsTheChosenRule) {
  const Layout argb = {0, 1, 2};
  const RgbSource kSources[] = {
      {"ARGBToI420", ARGBToI420, 4, nullptr, argb},
      {"BGRAToI420", BGRAToI420, 4, nullptr, {3, 2, 1}},
      {"ABGRToI420", ABGRToI420, 4, nullptr, {2, 1, 0}},
      {"RGB24ToI420", RGB24ToI420, 3, RGB24ToARGBRow, argb},
      {"RAWToI420", RAWToI420, 3, RAWToARGBRow, argb},
      {"RGB565ToI420", RGB565ToI420, 2, RGB565ToARGBRow, argb},
      {"ARGB1555ToI420", ARGB1555ToI420, 2, ARGB1555ToARGBRow, argb},
      {"ARGB4444ToI420", ARGB4444ToI420, 2, ARGB4444ToARGBRow, argb},
  };
  // Read outside the override of Disabled, so it tells what the normal run has to choose from.
  const bool ssse3 = TestCpuFlag(kCpuFlagSSSE3);
  for (const RgbSource& s : kSources) {
    for (int w = 1; w <= testing_util::kSweepMaxWidth; ++w) {
      for (int h : kHeights) {
        for (int offset : testing_util::kSweepOffsets) {
          const uint32_t seed = static_cast<uint32_t>(w * 31 + offset + 1000 * (h > 0));
          // PackedRun and its kin keep no source, but the model needs one. This runner appends the
          // pixel rows after the Y, U and V planes, so planes[3 + r] is the pixel row behind
          // output row r.
          Runner run = [&](int rw, int rh, int ro, uint32_t rs) {
            std::mt19937 rng(rs);
            const int rows = std::abs(rh), cw = (rw + 1) / 2, ch = (rows + 1) / 2;
            CanaryRows src = RandomPlane(s.bpp * rw, rows, ro, rng);
            CanaryRows y(rw, rows, ro), u(cw, ch, ro), v(cw, ch, ro);
            const int r = s.op(src.row(0), src.stride(), y.row(0), y.stride(), u.row(0),
                               u.stride(), v.row(0), v.stride(), rw, rh);
            Outcome out = Collect(r, {&y, &u, &v}, {&src});
            // Keep the pixels for the model.
            for (const Bytes& row : PixelRows(s, src, rw, rh)) out.planes.push_back(row);
            return out;
          };
          Outcome want = Disabled(run, w, h, offset, seed);
          const Outcome got = run(w, h, offset, seed);
          const std::string where = Where(s.name, w, h, offset);
          ASSERT_EQ(0, want.result) << where;
          // Holds from width 16 on. Below that both tests are false and the plain result stands
          // for luma and chroma alike, at all offsets.
          if (ssse3 && (w > 16 || w % 16 == 0)) {
            // SIMD luma everywhere; SIMD chroma on the whole steps of 16.
            const int rows = std::abs(h), cw = (w + 1) / 2;
            const Layout& l = s.layout;
            for (int r = 0; r < rows; ++r) {
              const Bytes& px = want.planes[3 + r];
              for (int x = 0; x < w; ++x) {
                // Collected planes hold their rows without padding, so row r begins at r * w
                // whatever the stride was.
                want.planes[0][r * w + x] =
                    testing_util::SimdLuma(px[4 * x + l.b], px[4 * x + l.g], px[4 * x + l.r]);
              }
            }
            for (int cr = 0; cr < (rows + 1) / 2; ++cr) {
              const Bytes& p0 = want.planes[3 + 2 * cr];
              // An odd last row is paired with itself: with three rows, chroma row 1 takes rows 2
              // and min(3, 2) = 2.
              const Bytes& p1 = want.planes[3 + std::min(2 * cr + 1, rows - 1)];
              // Counts chroma samples, one for two pixels. Width 35 has 18 of them; the first 32
              // pixels give 16 from the model, and the last two keep the plain result.
              for (int k = 0; k < (w & ~15) / 2; ++k) {
                // A sample covers two pixels of four bytes in both rows, hence the step of 8
                // bytes.
                testing_util::SimdChroma(p0.data() + 8 * k, p1.data() + 8 * k, l.b, l.g, l.r,
                                         &want.planes[1][cr * cw + k],
                                         &want.planes[2][cr * cw + k]);
              }
            }
          }
          // The appended pixel rows are compared as well, which confirms that both runs started
          // from the same source.
          ExpectSame(want, got, where);
        }
      }
    }
  }
}

// The luma-only conversion is held to a narrower condition than the I420 ones: the model applies
// just to widths that are multiples of 16 at offset 0, and other cases must equal the portable
// result.
TEST(EntrySweepTest, ARGBToI400FollowsTheChosenRule) {
  const Runner run = PackedRun(ARGBToI400, 4, 1);
  const bool ssse3 = TestCpuFlag(kCpuFlagSSSE3);
  for (int w = 1; w <= testing_util::kSweepMaxWidth; ++w) {
    for (int h : kHeights) {
      for (int offset : testing_util::kSweepOffsets) {
        const uint32_t seed = static_cast<uint32_t>(w + 100 * offset + 7 * (h > 0));
        Outcome want = Disabled(run, w, h, offset, seed);
        const Outcome got = run(w, h, offset, seed);
        if (ssse3 && w % 16 == 0 && offset == 0) {
          // The same source again, for the model.
          std::mt19937 rng(seed);
          // PackedRun fills its source with the first draw from a generator of this seed, so the
          // same call here yields the same pixels. Another draw before it would break the match.
          const CanaryRows src = RandomPlane(4 * w, std::abs(h), offset, rng);
          const int rows = std::abs(h);
          for (int r = 0; r < rows; ++r) {
            // The expected plane is in output order, so for a negative height the source is read
            // from its last row up.
            const uint8_t* px = src.row(h < 0 ? rows - 1 - r : r);
            for (int x = 0; x < w; ++x) {
              want.planes[0][r * w + x] =
                  testing_util::SimdLuma(px[4 * x], px[4 * x + 1], px[4 * x + 2]);
            }
          }
        }
        ExpectSame(want, got, Where("ARGBToI400", w, h, offset));
      }
    }
  }
}

}  // namespace
}  // namespace pixan
