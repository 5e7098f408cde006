// ARGB operation row kernels: the worked values of every rule, and a width
// sweep in which every SIMD form the processor offers gives the model of its
// own rule (the portable result where the forms agree) without touching a
// byte outside its row.
#include "pixan/argb_row.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pixan/cpuid.h"
#include "pixan/test_util.h"

namespace pixan {
namespace {

using testing_util::CanaryRows;
using Bytes = std::vector<uint8_t>;
using Pixel = std::vector<int>;

// Taking ints lets a test put loop variables in the braces without a narrowing error. Values must
// be 0..255, as the conversion keeps just the low byte. A temporary result lives until the end of
// the full expression, so its data() may be passed straight to a kernel.
Bytes Px(const Pixel& p) { return Bytes(p.begin(), p.end()); }

TEST(ARGBRowTest, ReciprocalTableEntries) {
  // The quotients are rounded down: 65536 / 3 = 21845 and 65536 / 254 = 258. The entry for alpha 1
  // needs 17 bits, which is why the SSE2 form, keeping 16, sees 0 there.
  const std::pair<int, uint32_t> cases[] = {{0, 256},   {1, 65536}, {2, 32768}, {3, 21845},
                                            {5, 13107}, {128, 512}, {254, 258}, {255, 256}};
  for (const auto& [a, r] : cases) EXPECT_EQ(kARGBReciprocalTable[a], r) << a;
}

TEST(ARGBRowTest, PortableWorkedValues) {
  Bytes out(4);
  ARGBBlendRow(Px({10, 20, 30, 0}).data(), Px({100, 100, 100, 255}).data(), out.data(), 1);
  EXPECT_EQ(out, Px({110, 120, 130, 255}));
  // Alpha 255 leaves the background a weight of 1, and 200 * 1 >> 8 = 0.
  ARGBBlendRow(Px({1, 2, 3, 255}).data(), Px({200, 200, 200, 9}).data(), out.data(), 1);
  EXPECT_EQ(out, Px({1, 2, 3, 255}));  // opaque foreground kept exactly

  const std::pair<Pixel, Pixel> attenuate[] = {{{200, 100, 50, 128}, {100, 50, 25, 128}},
                                               {{255, 7, 0, 255}, {255, 7, 0, 255}},
                                               {{9, 200, 255, 0}, {0, 0, 0, 0}}};
  for (const auto& [in, want] : attenuate) {
    ARGBAttenuateRow(Px(in).data(), out.data(), 1);
    EXPECT_EQ(out, Px(want));
  }
  // The second case saturates, 200 * 1024 >> 8 = 800. In the third, alpha 1 has the factor 65536,
  // so any colour above 0 reaches 255 and 0 stays 0.
  const std::pair<Pixel, Pixel> unattenuate[] = {{{100, 50, 25, 128}, {200, 50 * 2, 50, 128}},
                                                 {{200, 10, 0, 64}, {255, 40, 0, 64}},
                                                 {{1, 0, 9, 1}, {255, 0, 255, 1}},
                                                 {{7, 8, 9, 0}, {7, 8, 9, 0}}};
  for (const auto& [in, want] : unattenuate) {
    ARGBUnattenuateRow(Px(in).data(), out.data(), 1);
    EXPECT_EQ(out, Px(want));
  }

  // Blue alone gives 255 * 28 >> 8 = 27. White shows that the weights add up to exactly 256.
  const std::pair<Pixel, Pixel> grey[] = {{{0, 0, 255, 7}, {75, 75, 75, 7}},
                                          {{255, 0, 0, 1}, {27, 27, 27, 1}},
                                          {{255, 255, 255, 255}, {255, 255, 255, 255}}};
  for (const auto& [in, want] : grey) {
    Bytes p = Px(in);
    ARGBGrayRow(p.data(), 1);
    EXPECT_EQ(p, Px(want));
  }

  struct MatrixCase {
    int8_t diagonal;
    Pixel in, want;
  };
  // With -128 even an input of 1 gives -128 >> 7 = -1, which must clamp to 0 and not wrap to 255.
  const MatrixCase matrices[] = {{127, {255, 128, 0, 3}, {253, 127, 0, 3}},
                                 {-128, {255, 128, 1, 3}, {0, 0, 0, 3}}};
  for (const auto& c : matrices) {
    int8_t m[12] = {};
    // Entries 0, 5 and 10 are the own-channel weights of the B, G and R rows; the alpha column
    // stays 0.
    m[0] = m[5] = m[10] = c.diagonal;
    Bytes p = Px(c.in);
    ARGBColorMatrixRow(p.data(), m, 1);
    EXPECT_EQ(p, Px(c.want)) << int{c.diagonal};
  }

  Bytes table(1024);
  // Byte c of entry v is 3 * v + c modulo 256, so value 2 in channel 1 gives 7. A kernel that
  // mixed up the columns would be off by the difference in c.
  for (int i = 0; i < 1024; ++i) table[i] = static_cast<uint8_t>(i / 4 * 3 + i % 4);
  Bytes p = Px({1, 2, 3, 4});
  ARGBColorTableRow(p.data(), table.data(), 1);
  EXPECT_EQ(p, Px({3, 7, 11, 15}));  // every channel its own column, alpha too

  for (int v = 0; v < 64; ++v) {
    Bytes q = Px({v, v, v, 200});
    ARGBQuantizeRow(q.data(), 65536 / 32, 32, 16, 1);
    const int want = v < 32 ? 16 : 48;
    EXPECT_EQ(q, Px({want, want, want, 200})) << v;
  }
  // 200 * 8192 >> 16 = 25, and 816 - 3 * 256 = 48.
  Bytes q = Px({200, 200, 200, 9});
  ARGBQuantizeRow(q.data(), 8192, 32, 16, 1);
  EXPECT_EQ(q, Px({48, 48, 48, 9}));  // 25 * 32 + 16 modulo 256
}

TEST(ARGBRowTest, CumulativeSumAndBoxAverage) {
  const Bytes pixel = Px({1, 2, 3, 4});
  const int32_t zeros[8] = {};
  int32_t sum[4];
  // Over a row of zeros the table entry of the first pixel is the pixel itself.
  ComputeCumulativeSumRow(pixel.data(), sum, zeros, 1);
  EXPECT_EQ(std::vector<int32_t>(sum, sum + 4), (std::vector<int32_t>{1, 2, 3, 4}));

  // A uniform 7x7 box through a table of 8 columns (a zero column first):
  // both forms give the value back.
  for (int v : {1, 2, 100, 128, 200, 254, 255}) {
    std::vector<int32_t> top(32, 0), bottom(32);
    // Column x holds the sum of x columns of seven rows, 7 * x * v. The box is 28 entries, or
    // seven columns, wide, so its sum is 49 * v; for v = 100 that is 4900, divided by the area 49.
    for (int x = 0; x < 8; ++x) {
      for (int c = 0; c < 4; ++c) bottom[4 * x + c] = 7 * x * v;
    }
    Bytes out(4);
    CumulativeSumToAverage(top.data(), bottom.data(), 28, 49, out.data(), 1);
    EXPECT_EQ(out, Bytes(4, static_cast<uint8_t>(v))) << v;
#if defined(PIXAN_X86)
    if (TestCpuFlag(kCpuFlagSSE2)) {
      CumulativeSumToAverage_SSE2(top.data(), bottom.data(), 28, 49, out.data(), 1);
      EXPECT_EQ(out, Bytes(4, static_cast<uint8_t>(v))) << v;
    }
#endif
  }
}

#if defined(PIXAN_X86)

// ---- Models of the SIMD rules ----

void SaturatingBlendModel(const uint8_t* f, const uint8_t* k, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x, f += 4, k += 4, d += 4) {
    for (int c = 0; c < 3; ++c) {
      // Unlike the portable form this stops at 255: foreground 200 with alpha 0 over background
      // 200 gives 255, not 144.
      d[c] = static_cast<uint8_t>(std::min(255, f[c] + ((k[c] * (256 - f[3])) >> 8)));
    }
    d[3] = 255;
  }
}

void Sse2UnattenuateModel(const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x, s += 4, d += 4) {
    // Keeping 16 bits turns the alpha 1 factor 65536 into 0. Alpha 0 has the factor 256, so 7 *
    // 257 * 256 >> 16 = 7 and the colour survives without a special case.
    const uint32_t r16 = kARGBReciprocalTable[s[3]] & 0xffff;
    for (int c = 0; c < 3; ++c) {
      d[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (s[c] * 257u * r16) >> 16));
    }
    d[3] = s[3];
  }
}

void SaturatingMatrixModel(uint8_t* p, const int8_t* m, int width) {
  auto sat = [](int v) { return std::clamp(v, -32768, 32767); };
  for (int x = 0; x < width; ++x, p += 4) {
    int out[3];
    for (int c = 0; c < 3; ++c) {
      const int8_t* k = m + 4 * c;
      // The order of the limits matters. With weights 127 and 100, two channels at 255 give 57885,
      // cut to 32767 before the second pair is added; a negative second pair then lowers the cut
      // value, not the true sum.
      const int sum = sat(sat(p[0] * k[0] + p[1] * k[1]) + sat(p[2] * k[2] + p[3] * k[3]));
      out[c] = std::clamp(sum >> 7, 0, 255);
    }
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(out[c]);
  }
}

void Sse2QuantizeModel(uint8_t* p, int scale, int size, int offset, int width) {
  for (int x = 0; x < width; ++x, p += 4) {
    for (int c = 0; c < 3; ++c) {
      // A scale of 70000 counts as 70000 - 65536 = 4464 here.
      const uint32_t q = (p[c] * static_cast<uint32_t>(scale & 0xffff)) >> 16;
      // The low 16 bits are read as signed, so a sum of 40000 becomes -25536 and is stored as 0,
      // while one of 816 is stored as 255.
      const int16_t v = static_cast<int16_t>(q * (size & 0xffff) + (offset & 0xffff));
      p[c] = static_cast<uint8_t>(std::clamp<int>(v, 0, 255));
    }
  }
}

TEST(ARGBRowTest, SimdRulesWorkedValues) {
  if (TestCpuFlag(kCpuFlagSSE2)) {
    // Alpha 1 multiplies by 65536 mod 65536 = 0 in the SSE2 form.
    const uint8_t px[16] = {100, 50, 25, 128, 1, 0, 9, 1, 7, 8, 9, 0, 200, 10, 0, 64};
    alignas(16) uint8_t s[16], d[16];
    std::copy(px, px + 16, s);
    ARGBUnattenuateRow_SSE2(s, d, 4);
    EXPECT_EQ(Bytes(d, d + 16),
              Bytes({200, 100, 50, 128, 0, 0, 0, 1, 7, 8, 9, 0, 255, 40, 0, 64}));
    alignas(16) uint8_t q[16];
    std::fill(q, q + 16, 200);
    // The same input and settings give 48 in the portable form, which keeps the low byte of 816.
    ARGBQuantizeRow_SSE2(q, 8192, 32, 16, 4);
    EXPECT_EQ(q[0], 255);  // 816 saturated
    EXPECT_EQ(q[3], 200);
  }
}

// ---- Width sweep ----

template <typename Fn>
void ForEachCase(Fn fn) {
  // The seed is fixed and the sweep begins again for each kernel, so a failure repeats. The
  // generator goes to |fn| by reference so that each case draws fresh bytes; a copy would repeat
  // the same ones.
  std::mt19937 rng(1234);
  for (int offset : testing_util::kSweepOffsets) {
    for (int width = 1; width <= testing_util::kSweepMaxWidth; ++width) fn(width, offset, rng);
  }
}

// A one-row kernel from |src| to |dst| (|dst| may be |src|: in place).
using Apply = std::function<void(const uint8_t* src, uint8_t* dst, int width)>;

// One row of the sweep: |flag| is the processor feature the kernel needs and |step| the pixels it
// handles at a time. |simd| and |model| get the same source and must give the same bytes.
struct Case {
  const char* name;
  int flag, step;
  bool any_width, needs_alignment;
  Apply simd, model;
};

std::vector<Case> Cases() {
  const int S2 = kCpuFlagSSE2, S3 = kCpuFlagSSSE3;
  // The first row's 127 and 100, and the last row's 127 and 127, can push a pair sum past 32767,
  // so random pixels reach the saturation that sets the SIMD rule apart from the portable one.
  const int8_t matrix[12] = {127, 100, -90, 5, 20, 76, 38, 0, -128, 64, 127, 127};
  // Every entry distinct from its neighbours, so that a wrong pick shows.
  auto table = std::make_shared<std::array<uint8_t, 1024>>();
  // The second term is needed because i * 37 modulo 256 repeats every 256 bytes. Without it the
  // four quarters of the table would be equal, and a kernel reading the wrong quarter would pass.
  for (int i = 0; i < 1024; ++i) (*table)[i] = static_cast<uint8_t>(i * 37 + (i >> 8) * 101);
  // Gives an in-place kernel the two-buffer signature by copying the source first. The source
  // stays as it was for the model or kernel that runs next.
  auto in_place = [](auto kernel) {
    return [kernel](const uint8_t* s, uint8_t* d, int w) {
      std::copy(s, s + 4 * w, d);
      kernel(d, w);
    };
  };
  // Kernels that share the portable rule are compared with the portable form, the others with a
  // model above. The lambdas hold their own copy of the matrix and a share of the table, so they
  // stay valid after this function returns.
  std::vector<Case> cases = {
      {"Attenuate_SSE2", S2, 4, false, true, ARGBAttenuateRow_SSE2, ARGBAttenuateRow},
      {"Attenuate_SSSE3", S3, 4, false, true, ARGBAttenuateRow_SSSE3, ARGBAttenuateRow},
      {"Unattenuate_SSE2", S2, 4, false, true, ARGBUnattenuateRow_SSE2, Sse2UnattenuateModel},
      {"Gray_SSSE3", S3, 8, false, true,
       in_place([](uint8_t* r, int w) { ARGBGrayRow_SSSE3(r, w); }),
       in_place([](uint8_t* r, int w) { ARGBGrayRow(r, w); })},
      {"ColorMatrix_SSSE3", S3, 8, false, true,
       in_place([matrix](uint8_t* r, int w) { ARGBColorMatrixRow_SSSE3(r, matrix, w); }),
       in_place([matrix](uint8_t* r, int w) { SaturatingMatrixModel(r, matrix, w); })},
      {"ColorTable_AVX512VBMI", kCpuFlagAVX512VBMI, 16, false, false,
       in_place([table](uint8_t* r, int w) { ARGBColorTableRow_AVX512VBMI(r, table->data(), w); }),
       in_place([table](uint8_t* r, int w) { ARGBColorTableRow(r, table->data(), w); })},
      {"ColorMatrix_AVX2", kCpuFlagAVX2, 8, false, false,
       in_place([matrix](uint8_t* r, int w) { ARGBColorMatrixRow_AVX2(r, matrix, w); }),
       in_place([matrix](uint8_t* r, int w) { SaturatingMatrixModel(r, matrix, w); })},
      {"Quantize_SSE2", S2, 4, false, true,
       in_place([](uint8_t* r, int w) { ARGBQuantizeRow_SSE2(r, 70000, 37, 300, w); }),
       in_place([](uint8_t* r, int w) { Sse2QuantizeModel(r, 70000, 37, 300, w); })},
  };
  return cases;
}

TEST(ARGBRowSweepTest, OneRowKernelsMatchTheirRule) {
  for (const Case& c : Cases()) {
    // A kernel the processor lacks is passed over without a failure, since calling it would be an
    // illegal instruction.
    if (!TestCpuFlag(c.flag)) continue;
    ForEachCase([&](int width, int offset, std::mt19937& rng) {
      // Widths that are not whole steps, and offsets that break alignment, lie outside the
      // kernel's contract. Returning here leaves just this case, as does a failed assertion below,
      // and the sweep goes on.
      if (!c.any_width && width % c.step != 0) return;
      if (c.needs_alignment && offset != 0) return;
      CanaryRows src(4 * width, 1, offset), dst(4 * width, 1, offset);
      src.FillRandom(rng);
      Bytes want(4 * width);
      c.model(src.row(0), want.data(), width);
      c.simd(src.row(0), dst.row(0), width);
      ASSERT_EQ(dst.Contents(), want) << c.name << " width " << width;
      ASSERT_TRUE(dst.CanariesIntact() && src.CanariesIntact()) << c.name << " width " << width;
    });
  }
}

TEST(ARGBRowSweepTest, BlendFormsTakeAnyWidthAndAlignment) {
  using BlendFn = void (*)(const uint8_t*, const uint8_t*, uint8_t*, int);
  const std::pair<BlendFn, int> forms[] = {{ARGBBlendRow_SSE2, kCpuFlagSSE2},
                                           {ARGBBlendRow_SSSE3, kCpuFlagSSSE3}};
  for (const auto& form : forms) {
    const BlendFn fn = form.first;
    if (!TestCpuFlag(form.second)) continue;
    ForEachCase([&](int width, int offset, std::mt19937& rng) {
      // The foreground offset differs from the other two by 5 modulo 16, so it does not share
      // their alignment at any offset.
      CanaryRows fg(4 * width, 1, (offset + 5) % 16), bg(4 * width, 1, offset),
          dst(4 * width, 1, offset);
      fg.FillRandom(rng);
      bg.FillRandom(rng);
      Bytes want(4 * width), portable(4 * width);
      SaturatingBlendModel(fg.row(0), bg.row(0), want.data(), width);
      fn(fg.row(0), bg.row(0), dst.row(0), width);
      ASSERT_EQ(dst.Contents(), want) << "width " << width << " offset " << offset;
      ASSERT_TRUE(dst.CanariesIntact()) << "width " << width;
      // Premultiplied foregrounds: the forms agree with the portable one.
      for (int x = 0; x < width; ++x) {
        uint8_t* p = fg.row(0) + 4 * x;
        // Limiting colour to alpha makes the pixel premultiplied. The sum then stays within 255,
        // so wrapping and saturating give the same bytes.
        for (int ch = 0; ch < 3; ++ch) p[ch] = std::min(p[ch], p[3]);
      }
      ARGBBlendRow(fg.row(0), bg.row(0), portable.data(), width);
      fn(fg.row(0), bg.row(0), dst.row(0), width);
      ASSERT_EQ(dst.Contents(), portable) << "width " << width;
    });
    // Null pointers make any read or write at width 0 crash the test.
    fn(nullptr, nullptr, nullptr, 0);  // nothing to do, nothing read
  }
}

TEST(ARGBRowSweepTest, CumulativeSumAndAverageForms) {
  if (!TestCpuFlag(kCpuFlagSSE2)) return;
  ForEachCase([&](int width, int offset, std::mt19937& rng) {
    CanaryRows row(4 * width, 1, offset);
    row.FillRandom(rng);
    std::vector<int32_t> previous(4 * width), want(4 * width), got(4 * width);
    // Full-range values make many of the sums pass 32 bits, which both forms must wrap alike.
    for (auto& v : previous) v = static_cast<int32_t>(rng());  // wraps
    ComputeCumulativeSumRow(row.row(0), want.data(), previous.data(), width);
    ComputeCumulativeSumRow_SSE2(row.row(0), got.data(), previous.data(), width);
    ASSERT_EQ(got, want) << "width " << width;

    // Boxes of k pixels over a table of sums of 3 rows: rounding to nearest
    // of sum / area in the SSE2 form, truncation in the portable one.
    const int box = 1 + width % 5, count = width;
    // The last pixel reads the column |box| to its right, so the table needs that many columns
    // beyond |count|.
    const int columns = count + box;
    std::vector<int32_t> top(4 * columns), bottom(4 * columns);
    for (int x = 0; x < columns; ++x) {
      for (int c = 0; c < 4; ++c) {
        top[4 * x + c] = 0;
        // Each column rises by 765, three rows of 255, give or take up to 199. A one-column box
        // can reach 964, and 964 / 3 = 321: the portable form stores the low byte 65, the SSE2
        // form 255.
        bottom[4 * x + c] = static_cast<int32_t>(3 * 255 * x - static_cast<int>(rng() % 200));
      }
    }
    // Keep the columns non-decreasing so every box sum is a real one.
    for (int x = 1; x < columns; ++x) {
      for (int c = 0; c < 4; ++c) {
        bottom[4 * x + c] = std::max(bottom[4 * x + c], bottom[4 * (x - 1) + c]);
      }
    }
    const int area = 3 * box;
    CanaryRows portable(4 * count, 1, offset), simd(4 * count, 1, offset);
    CumulativeSumToAverage(top.data(), bottom.data(), 4 * box, area, portable.row(0), count);
    CumulativeSumToAverage_SSE2(top.data(), bottom.data(), 4 * box, area, simd.row(0), count);
    for (int i = 0; i < 4 * count; ++i) {
      // The top row is all zero, so the bottom row alone gives the box sum.
      const int sum = bottom[i + 4 * box] - bottom[i];
      ASSERT_EQ(portable.row(0)[i], static_cast<uint8_t>(sum / area)) << i;
      // The reciprocal is rounded to single precision before the product, as in the kernel's rule.
      // Dividing |sum| by |area| directly could round to a different value.
      const float rounded =
          std::nearbyint(static_cast<float>(sum) * (1.0f / static_cast<float>(area)));
      ASSERT_EQ(simd.row(0)[i], std::clamp(static_cast<int>(rounded), 0, 255)) << i;
    }
    ASSERT_TRUE(portable.CanariesIntact() && simd.CanariesIntact());
  });
}

#endif  // PIXAN_X86

}  // namespace
}  // namespace pixan
