// Reconstruction kernels: the tables, the dispatch, worked values of the
// transforms, predictors and filters, and SSE2 = plain on random blocks and
// edges for every slot that has an SSE2 form.
#include "webpdec/dsp.h"
#include "webpdec/testing/decoder_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace webpdec {
namespace {

using testing::NoFeatures;

// Installs the plain forms only (query answering 0), or the detected ones.
void InstallKernels(bool simd) {
  CpuFeatureQuery.store(simd ? CpuHasFeature : NoFeatures);
  InitDecoderDsp();
  CpuFeatureQuery.store(CpuHasFeature);
}

bool HasSse2() { return CpuHasFeature(0) != 0; }

// A work area: 8 rows of border above the block, the block at row 8,
// column 8.
struct Work {
  Work() : bytes(32 * 48) {}
  uint8_t* block() { return bytes.data() + 8 * kWorkStride + 8; }
  std::vector<uint8_t> bytes;
};

TEST(WebpDspTest, LookupTables) {
  EXPECT_EQ(AbsTable[-255], 255);
  EXPECT_EQ(AbsTable[255], 255);
  EXPECT_EQ(AbsTable[-7], 7);
  EXPECT_EQ(HalfAbsTable[-7], 3);
  EXPECT_EQ(HalfAbsTable[255], 127);
  EXPECT_EQ(ClampS8Table[-1020], -128);
  EXPECT_EQ(ClampS8Table[1020], 127);
  EXPECT_EQ(ClampS8Table[-5], -5);
  EXPECT_EQ(ClampS5Table[-112], -16);
  EXPECT_EQ(ClampS5Table[112], 15);
  EXPECT_EQ(ClampS5Table[-16], -16);
  EXPECT_EQ(ClampS5Table[15], 15);
  EXPECT_EQ(ClampU8Table[-255], 0);
  EXPECT_EQ(ClampU8Table[510], 255);
  EXPECT_EQ(ClampU8Table[77], 77);
}

TEST(WebpDspTest, DispatchIsStable) {
  InstallKernels(false);
  EXPECT_EQ(TransformBlocks.Get(), plain::TransformBlocks);
  EXPECT_EQ(FilterLumaH16Inner.Get(), plain::FilterLumaH16Inner);
  EXPECT_EQ(FilterChromaV8.Get(), plain::FilterChromaV8);
  EXPECT_EQ(InverseWht.Get(), plain::InverseWht);
  InstallKernels(true);
  const auto first_transform = TransformBlocks.Get();
  const auto first_filter = FilterSimpleH16.Get();
  InstallKernels(true);
  EXPECT_EQ(TransformBlocks.Get(), first_transform);
  EXPECT_EQ(FilterSimpleH16.Get(), first_filter);
  // The three transforms without an SSE2 form stay plain.
  EXPECT_EQ(TransformChroma.Get(), plain::TransformChroma);
  EXPECT_EQ(TransformDcOnly.Get(), plain::TransformDcOnly);
  EXPECT_EQ(TransformDcOnlyChroma.Get(), plain::TransformDcOnlyChroma);
  if (HasSse2()) {
    EXPECT_NE(first_transform, plain::TransformBlocks);
    EXPECT_NE(first_filter, plain::FilterSimpleH16);
  }
}

TEST(WebpDspTest, TransformsSse2EqualsPlainAndDcOnly) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coeff(-2047, 2047), pixel(0, 255);
  for (bool simd : {false, true}) {
    InstallKernels(simd);
    for (int trial = 0; trial < 400; ++trial) {
      int16_t coeffs[32];
      for (auto& c : coeffs) c = static_cast<int16_t>(coeff(rng));
      if (trial % 4 == 0) {
        for (int k = 1; k < 16; ++k) coeffs[k] = 0;  // sparse blocks too
      }
      Work a, b;
      for (auto& p : a.bytes) p = static_cast<uint8_t>(pixel(rng));
      b.bytes = a.bytes;
      const int two = trial % 2;
      TransformBlocks(coeffs, a.block(), two);
      plain::TransformBlocks(coeffs, b.block(), two);
      ASSERT_EQ(a.bytes, b.bytes) << "trial " << trial << " simd " << simd;
    }
  }
  // A block with only a DC: every pixel + ((dc + 4) >> 3), as the DC-only form.
  InstallKernels(true);
  for (int dc : {-2047, -100, -4, -5, 3, 4, 12, 2047}) {
    int16_t coeffs[16] = {static_cast<int16_t>(dc)};
    Work a, b;
    for (size_t i = 0; i < a.bytes.size(); ++i) a.bytes[i] = static_cast<uint8_t>(i * 7);
    b.bytes = a.bytes;
    TransformBlocks(coeffs, a.block(), 0);
    TransformDcOnly(coeffs, b.block());
    EXPECT_EQ(a.bytes, b.bytes) << dc;
    const uint8_t before = static_cast<uint8_t>((8 * kWorkStride + 8) * 7);
    EXPECT_EQ(b.block()[0], std::clamp(before + ((dc + 4) >> 3), 0, 255)) << dc;
  }
}

TEST(WebpDspTest, ChromaTransformsCoverTheirFourBlocks) {
  InstallKernels(true);
  int16_t coeffs[64] = {};
  coeffs[0] = 80;   // block 1
  coeffs[32] = -80;  // block 3; blocks 2 and 4 have a zero DC
  Work w;
  std::fill(w.bytes.begin(), w.bytes.end(), 100);
  TransformDcOnlyChroma(coeffs, w.block());
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int want = y < 4 && x < 4 ? 110 : y >= 4 && x < 4 ? 90 : 100;
      ASSERT_EQ(w.block()[y * kWorkStride + x], want) << x << "," << y;
    }
  }
  // TransformChroma: blocks 1-2 on the top rows, 3-4 four rows down.
  std::mt19937 rng(3);
  for (auto& c : coeffs) c = static_cast<int16_t>(static_cast<int>(rng() % 601) - 300);
  Work a, b;
  b.bytes = a.bytes;
  TransformChroma(coeffs, a.block());
  plain::TransformBlocks(coeffs, b.block(), 1);
  plain::TransformBlocks(coeffs + 32, b.block() + 4 * kWorkStride, 1);
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST(WebpDspTest, InverseWalshHadamard) {
  int16_t in[16] = {}, out[256];
  std::fill(std::begin(out), std::end(out), int16_t{-1});
  in[0] = 77;
  InverseWht(in, out);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(out[k], k % 16 == 0 ? (77 + 3) >> 3 : -1) << k;
  // One coefficient of the second column: + for columns 0 and 1 (blocks
  // 4j, 4j + 1), - for 2 and 3, in every row.
  std::fill(std::begin(in), std::end(in), int16_t{0});
  in[1] = 16;
  InverseWht(in, out);
  for (int b = 0; b < 16; ++b) EXPECT_EQ(out[16 * b], b % 4 < 2 ? 2 : -2) << b;
}

// Fills the borders of the block at |w|: row above (8 pixels for 4x4, |n|
// else), the corner and the left column.
void SetEdges(Work* w, int n, const std::vector<int>& top, int corner, const std::vector<int>& left) {
  uint8_t* b = w->block();
  for (int x = 0; x < static_cast<int>(top.size()); ++x) b[x - kWorkStride] = static_cast<uint8_t>(top[x]);
  b[-kWorkStride - 1] = static_cast<uint8_t>(corner);
  for (int y = 0; y < n; ++y) b[y * kWorkStride - 1] = static_cast<uint8_t>(left[y]);
}

int At(Work& w, int x, int y) { return w.block()[y * kWorkStride + x]; }

TEST(WebpDspTest, BlockPredictors) {
  for (int size : {16, 8}) {
    const PredictFn* modes = size == 16 ? PredictLuma16 : PredictChroma8;
    Work w;
    std::vector<int> top(size, 200), left(size, 40);
    top[0] = 201;  // sums with a remainder
    SetEdges(&w, size, top, 10, left);
    auto flat = [&](int value) {
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          if (At(w, x, y) != value) return false;
        }
      }
      return true;
    };
    const int top_sum = 200 * size + 1, left_sum = 40 * size;
    const int shift = size == 16 ? 4 : 3;
    modes[0](w.block());
    EXPECT_TRUE(flat((top_sum + left_sum + size) >> (shift + 1))) << size;
    modes[4](w.block());
    EXPECT_TRUE(flat((left_sum + size / 2) >> shift)) << size;
    modes[5](w.block());
    EXPECT_TRUE(flat((top_sum + size / 2) >> shift)) << size;
    modes[6](w.block());
    EXPECT_TRUE(flat(128)) << size;
    modes[2](w.block());
    EXPECT_EQ(At(w, 0, size - 1), 201);
    EXPECT_EQ(At(w, 1, size - 1), 200);
    modes[3](w.block());
    EXPECT_EQ(At(w, size - 1, 3), 40);
    // TM clamps: 200 + 40 - 10 = 230; a corner of 0 with top 250 saturates.
    modes[1](w.block());
    EXPECT_EQ(At(w, 1, 1), 230);
    SetEdges(&w, size, std::vector<int>(size, 250), 0, std::vector<int>(size, 250));
    modes[1](w.block());
    EXPECT_EQ(At(w, 3, 3), 255);
    SetEdges(&w, size, std::vector<int>(size, 5), 250, std::vector<int>(size, 5));
    modes[1](w.block());
    EXPECT_EQ(At(w, 3, 3), 0);
  }
}

TEST(WebpDspTest, SubBlockPredictors) {
  // A constant edge predicts itself in every mode.
  for (int mode = 0; mode < kNumLuma4Modes; ++mode) {
    Work w;
    SetEdges(&w, 4, std::vector<int>(8, 77), 77, std::vector<int>(4, 77));
    PredictLuma4[mode](w.block());
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) ASSERT_EQ(At(w, x, y), 77) << mode;
    }
  }
  // A ramp: top A[i] = 10 * (i + 1), corner 0, left L[y] = 5 * (y + 1).
  Work w;
  SetEdges(&w, 4, {10, 20, 30, 40, 50, 60, 70, 80}, 0, {5, 10, 15, 20});
  auto row = [&](int y) {
    return std::vector<int>{At(w, 0, y), At(w, 1, y), At(w, 2, y), At(w, 3, y)};
  };
  PredictLuma4[2](w.block());  // VE: avg3 with the corner and above-right
  EXPECT_EQ(row(3), (std::vector<int>{(0 + 20 + 20 + 2) >> 2, 20, 30, (30 + 80 + 50 + 2) >> 2}));
  PredictLuma4[3](w.block());  // HE: the last row (L2 + 3 L3 + 2) >> 2
  EXPECT_EQ(At(w, 0, 0), (0 + 10 + 10 + 2) >> 2);
  EXPECT_EQ(At(w, 2, 3), (15 + 60 + 2) >> 2);
  PredictLuma4[7](w.block());  // VL and its two exceptional pixels
  EXPECT_EQ(row(0), (std::vector<int>{15, 25, 35, 45}));
  EXPECT_EQ(row(2), (std::vector<int>{25, 35, 45, 60}));
  EXPECT_EQ(row(3), (std::vector<int>{30, 40, 50, 70}));
  PredictLuma4[6](w.block());  // LD: B[3][3] = avg3(A6, A7, A7)
  EXPECT_EQ(At(w, 0, 0), 20);
  EXPECT_EQ(At(w, 3, 3), (70 + 160 + 80 + 2) >> 2);
  PredictLuma4[4](w.block());  // RD: the diagonal through the corner
  EXPECT_EQ(At(w, 0, 0), (5 + 0 + 10 + 2) >> 2);
  EXPECT_EQ(At(w, 3, 3), (5 + 0 + 10 + 2) >> 2);
  EXPECT_EQ(At(w, 3, 0), (20 + 60 + 40 + 2) >> 2);
  PredictLuma4[9](w.block());  // HU fills with L3 at the bottom right
  EXPECT_EQ(row(3), (std::vector<int>{20, 20, 20, 20}));
  EXPECT_EQ(At(w, 0, 0), (5 + 10 + 1) >> 1);
  PredictLuma4[8](w.block());  // HD
  EXPECT_EQ(At(w, 0, 3), (20 + 15 + 1) >> 1);
  EXPECT_EQ(At(w, 3, 0), (10 + 40 + 30 + 2) >> 2);
  PredictLuma4[5](w.block());  // VR
  EXPECT_EQ(At(w, 0, 0), (0 + 10 + 1) >> 1);
  EXPECT_EQ(At(w, 3, 0), (30 + 40 + 1) >> 1);
  EXPECT_EQ(At(w, 0, 3), (15 + 20 + 5 + 2) >> 2);
}

// A 32 x 32 plane with the edge between rows (V) or columns (H) 8 and 9.
struct Plane {
  Plane() : bytes(32 * 32) {}
  uint8_t* at(int x, int y) { return bytes.data() + y * 32 + x; }
  std::vector<uint8_t> bytes;
};

// Positions across the edge at (8, 8): p3..q3 of |values| along column 8 (V).
void SetAcross(Plane* p, const int (&values)[8]) {
  for (int x = 0; x < 32; ++x) {
    for (int k = 0; k < 8; ++k) *p->at(x, 4 + k) = static_cast<uint8_t>(values[k]);
  }
}

std::vector<int> Across(Plane& p, int x) {
  std::vector<int> out;
  for (int k = 0; k < 8; ++k) out.push_back(*p.at(x, 4 + k));
  return out;
}

TEST(WebpDspTest, FilterWorkedValues) {
  for (bool simd : {false, true}) {
    InstallKernels(simd);
    SCOPED_TRACE(simd);
    // Simple filter: 2 * |p0 - q0| + (|p1 - q1| >> 1) = 2 * 10 + 7 = 27.
    for (int limit : {26, 27}) {
      Plane p;
      SetAcross(&p, {100, 100, 95, 100, 110, 110, 110, 110});
      FilterSimpleV16(p.at(0, 8), 32, limit);
      // a = 30 + clampS8(95 - 110) = 15: t1 = 19 >> 3 = 2, t2 = 18 >> 3 = 2.
      const std::vector<int> want =
          limit == 27 ? std::vector<int>{100, 100, 95, 102, 108, 110, 110, 110}
                      : std::vector<int>{100, 100, 95, 100, 110, 110, 110, 110};
      EXPECT_EQ(Across(p, 5), want) << limit;
    }
    // Macroblock edge without high variance: w = 20, a1 4, a2 3, a3 1.
    Plane mb;
    SetAcross(&mb, {100, 100, 100, 100, 110, 110, 110, 110});
    FilterLumaV16(mb.at(0, 8), 32, 40, 5, 5);
    EXPECT_EQ(Across(mb, 0), (std::vector<int>{100, 101, 103, 104, 106, 107, 109, 110}));
    // High variance (|p1 - p0| = 10 > 5): p0 and q0 only, with the outer taps.
    Plane hev;
    SetAcross(&hev, {90, 90, 90, 100, 110, 110, 110, 110});
    FilterLumaV16(hev.at(0, 8), 32, 60, 10, 5);
    EXPECT_EQ(Across(hev, 15), (std::vector<int>{90, 90, 90, 101, 109, 110, 110, 110}));
    // Inner edge without high variance: t1 = t2 = 4, a3 = 2.
    Plane inner;
    SetAcross(&inner, {100, 100, 100, 100, 110, 110, 110, 110});
    FilterLumaV16Inner(inner.at(0, 4), 32, 40, 5, 5);  // its edge at row 8
    EXPECT_EQ(Across(inner, 3), (std::vector<int>{100, 100, 102, 104, 106, 108, 110, 110}));
    // An interior step above the limit leaves the edge alone.
    Plane rough;
    SetAcross(&rough, {100, 120, 100, 100, 110, 110, 110, 110});
    FilterLumaV16(rough.at(0, 8), 32, 40, 5, 5);
    EXPECT_EQ(Across(rough, 0), (std::vector<int>{100, 120, 100, 100, 110, 110, 110, 110}));
  }
}

// Random planes whose rows are near each other, so that every path runs.
void FillNoisy(std::mt19937& rng, std::vector<uint8_t>* bytes) {
  const int base = static_cast<int>(rng() % 256);
  const int spread = 1 + static_cast<int>(rng() % 40);
  for (auto& b : *bytes) {
    b = static_cast<uint8_t>(std::clamp(base + static_cast<int>(rng() % (2 * spread + 1)) - spread, 0, 255));
  }
  if (rng() % 4 == 0) {
    for (auto& b : *bytes) b = static_cast<uint8_t>(rng());
  }
}

TEST(WebpDspTest, FiltersSse2EqualPlain) {
  if (!HasSse2()) GTEST_SKIP() << "no SSE2";
  InstallKernels(true);
  std::mt19937 rng(11);
  struct Luma {
    const KernelSlot<LumaFilterFn>* slot;
    LumaFilterFn plain_form;
    bool vertical;
  };
  const Luma luma[] = {{&FilterLumaV16, plain::FilterLumaV16, true},
                       {&FilterLumaH16, plain::FilterLumaH16, false},
                       {&FilterLumaV16Inner, plain::FilterLumaV16Inner, true},
                       {&FilterLumaH16Inner, plain::FilterLumaH16Inner, false}};
  struct Simple {
    const KernelSlot<SimpleFilterFn>* slot;
    SimpleFilterFn plain_form;
    bool vertical;
  };
  const Simple simple[] = {{&FilterSimpleV16, plain::FilterSimpleV16, true},
                           {&FilterSimpleH16, plain::FilterSimpleH16, false},
                           {&FilterSimpleV16Inner, plain::FilterSimpleV16Inner, true},
                           {&FilterSimpleH16Inner, plain::FilterSimpleH16Inner, false}};
  struct Chroma {
    const KernelSlot<ChromaFilterFn>* slot;
    ChromaFilterFn plain_form;
    bool vertical;
  };
  const Chroma chroma[] = {{&FilterChromaV8, plain::FilterChromaV8, true},
                           {&FilterChromaH8, plain::FilterChromaH8, false},
                           {&FilterChromaV8Inner, plain::FilterChromaV8Inner, true},
                           {&FilterChromaH8Inner, plain::FilterChromaH8Inner, false}};
  for (int trial = 0; trial < 300; ++trial) {
    const int interior = static_cast<int>(rng() % 64);
    const int limit = static_cast<int>(rng() % 256);
    const int hev = static_cast<int>(rng() % 41);
    Plane a, u, v;
    FillNoisy(rng, &a.bytes);
    FillNoisy(rng, &u.bytes);
    FillNoisy(rng, &v.bytes);
    for (size_t k = 0; k < std::size(luma); ++k) {
      Plane x = a, y = a;
      uint8_t* px = luma[k].vertical ? x.at(4, 8) : x.at(8, 4);
      uint8_t* py = luma[k].vertical ? y.at(4, 8) : y.at(8, 4);
      (*luma[k].slot)(px, 32, limit, interior, hev);
      luma[k].plain_form(py, 32, limit, interior, hev);
      ASSERT_EQ(x.bytes, y.bytes) << "luma " << k << " trial " << trial;
    }
    for (size_t k = 0; k < std::size(simple); ++k) {
      Plane x = a, y = a;
      uint8_t* px = simple[k].vertical ? x.at(4, 8) : x.at(8, 4);
      uint8_t* py = simple[k].vertical ? y.at(4, 8) : y.at(8, 4);
      (*simple[k].slot)(px, 32, limit);
      simple[k].plain_form(py, 32, limit);
      ASSERT_EQ(x.bytes, y.bytes) << "simple " << k << " trial " << trial;
    }
    for (size_t k = 0; k < std::size(chroma); ++k) {
      Plane xu = u, xv = v, yu = u, yv = v;
      const bool vert = chroma[k].vertical;
      (*chroma[k].slot)(vert ? xu.at(4, 8) : xu.at(8, 4), vert ? xv.at(4, 8) : xv.at(8, 4), 32,
                        limit, interior, hev);
      chroma[k].plain_form(vert ? yu.at(4, 8) : yu.at(8, 4), vert ? yv.at(4, 8) : yv.at(8, 4), 32,
                           limit, interior, hev);
      ASSERT_EQ(xu.bytes, yu.bytes) << "chroma " << k << " trial " << trial;
      ASSERT_EQ(xv.bytes, yv.bytes) << "chroma " << k << " trial " << trial;
    }
  }
}

}  // namespace
}  // namespace webpdec
