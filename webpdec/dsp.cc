// Plain forms of the reconstruction kernels, the constant tables, the CPU
// query and the slot set-up.
#include "webpdec/dsp.h"

#include <cstring>

#include "platform/sysinfo.h"

namespace webpdec {

namespace {

// Rebuilds blocks of pixels: a predictor fills a block from the pixels bordering it, an inverse
// transform adds the residual on top of what is already there, and the loop filters later smooth
// block edges in place. Prediction therefore has to run before the transform of the same block.
// Callers enter through process-wide slots, which apart from the Walsh-Hadamard one hold null
// until InitDecoderDsp has stored the plain kernels and, where the processor allows, the SSE2 ones
// over them. The two chroma transforms call other slots in turn, so they pick up whatever those
// hold. Predictors are reached through fixed arrays instead, and the clamp and absolute-value
// tables they share with the filters are built at compile time.
template <typename T, int kLow, int kHigh, typename F>
constexpr std::array<T, kHigh - kLow + 1> MakeTable(F f) {
  std::array<T, kHigh - kLow + 1> t{};
  // Entry 0 holds f(kLow), so the value v sits at index v - kLow; the public pointers further down
  // add -kLow to undo this shift.
  for (int v = kLow; v <= kHigh; ++v) t[v - kLow] = static_cast<T>(f(v));
  return t;
}

// Accepts any int, unlike the clamp tables, which may only be indexed within their built range.
constexpr int ClampTo(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// Differences of two bytes span -255..255, which is exactly the range covered here.
constexpr auto kAbs = MakeTable<uint8_t, -255, 255>([](int v) { return v < 0 ? -v : v; });
constexpr auto kHalfAbs =
    MakeTable<uint8_t, -255, 255>([](int v) { return (v < 0 ? -v : v) >> 1; });
// The largest sums the filters look up are 3 * 255 + 127 = 892 and -3 * 255 - 128 = -893, both
// inside the range.
constexpr auto kClampS8 =
    MakeTable<int8_t, -1020, 1020>([](int v) { return ClampTo(v, -128, 127); });
// The range follows from FilterCommon: its sum lies in -893..892, so (892 + 4) >> 3 = 112 and
// (-893 + 3) >> 3 = -112 are the extreme indices.
constexpr auto kClampS5 = MakeTable<int8_t, -112, 112>([](int v) { return ClampTo(v, -16, 15); });
// TrueMotion sets the range: left + top - corner is at least 0 + 0 - 255 and at most 255 + 255 - 0
// = 510. The filters stay well inside it, since they move a pixel by at most 27.
constexpr auto kClampU8 = MakeTable<uint8_t, -255, 510>([](int v) { return ClampTo(v, 0, 255); });

// ---- transforms ----

// The products in 64 bits: the vertical pass's 32-bit sums, which streams
// with large coefficients push past 16 bits, would overflow an int product
// in the horizontal pass.
constexpr int Mul1(int x) { return x + static_cast<int>((int64_t{x} * 20091) >> 16); }
// The shift floors, also for negative products: 100 gives 3546800 >> 16 = 54, and -1 gives -1
// rather than 0. The SSE2 form has to floor in the same way to match.
constexpr int Mul2(int x) { return static_cast<int>((int64_t{x} * 35468) >> 16); }

// Two passes of the same butterfly, columns first and then rows, with the result added to the
// prediction in |dst|. With only in[0] = 20 set, the first pass puts 20 at the start of each row
// of tmp and the second adds (20 + 4) >> 3 = 3 to all 16 pixels, the same as TransformDcOnly.
void TransformOne(const int16_t* in, uint8_t* dst) {
  int tmp[16];
  for (int i = 0; i < 4; ++i) {
    // Column i holds coefficients i, 4 + i, 8 + i and 12 + i. Inputs 0 and 2 form the even half
    // s0, s1 and inputs 1 and 3 the odd half s2, s3; the outputs are their sums and differences.
    const int s0 = in[i] + in[8 + i];
    const int s1 = in[i] - in[8 + i];
    const int s2 = Mul2(in[4 + i]) - Mul1(in[12 + i]);
    const int s3 = Mul1(in[4 + i]) + Mul2(in[12 + i]);
    tmp[0 + i] = s0 + s3;
    tmp[4 + i] = s1 + s2;
    tmp[8 + i] = s1 - s2;
    tmp[12 + i] = s0 - s3;
  }
  for (int j = 0; j < 4; ++j) {
    const int* t = tmp + 4 * j;
    // The rounding term for the final shift by 3 is added once, here, because t[0] enters all four
    // outputs of the row through s0 and s1.
    const int dc = t[0] + 4;
    const int s0 = dc + t[2];
    const int s1 = dc - t[2];
    const int s2 = Mul2(t[1]) - Mul1(t[3]);
    const int s3 = Mul1(t[1]) + Mul2(t[3]);
    uint8_t* row = dst + j * kWorkStride;
    // The sums stay within the clamp table for coefficients of the format.
    row[0] = static_cast<uint8_t>(ClampTo(row[0] + ((s0 + s3) >> 3), 0, 255));
    // ClampTo is used rather than ClampU8Table because it has no index range to respect, however
    // large the residual gets.
    row[1] = static_cast<uint8_t>(ClampTo(row[1] + ((s1 + s2) >> 3), 0, 255));
    row[2] = static_cast<uint8_t>(ClampTo(row[2] + ((s1 - s2) >> 3), 0, 255));
    row[3] = static_cast<uint8_t>(ClampTo(row[3] + ((s0 - s3) >> 3), 0, 255));
  }
}

// ---- predictors ----

uint8_t Avg2(int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); }
// Weights 1, 2, 1 with rounding: 10, 20, 40 gives (10 + 40 + 40 + 2) >> 2 = 23.
uint8_t Avg3(int a, int b, int c) { return static_cast<uint8_t>((a + 2 * b + c + 2) >> 2); }

// |value| must already be a pixel value, as memset keeps only its low byte.
void Fill(uint8_t* dst, int size, int value) {
  for (int y = 0; y < size; ++y) memset(dst + y * kWorkStride, value, size);
}

int SumTop(const uint8_t* dst, int size) {
  int sum = 0;
  for (int x = 0; x < size; ++x) sum += dst[x - kWorkStride];
  return sum;
}

int SumLeft(const uint8_t* dst, int size) {
  int sum = 0;
  for (int y = 0; y < size; ++y) sum += dst[y * kWorkStride - 1];
  return sum;
}

// Each pixel is left + top - corner, clamped to a byte. With left 200, top 180 and corner 100 the
// sum 280 becomes 255.
void TrueMotion(uint8_t* dst, int size) {
  const uint8_t* top = dst - kWorkStride;
  const int corner = top[-1];
  for (int y = 0; y < size; ++y) {
    // The row's constant part, left - corner, is folded into the table pointer, so that the inner
    // loop needs one lookup per pixel. The pointer alone may lie outside the useful entries;
    // adding top[x] brings the index back into -255..510.
    const uint8_t* clamp = ClampU8Table + dst[y * kWorkStride - 1] - corner;
    for (int x = 0; x < size; ++x) dst[y * kWorkStride + x] = clamp[top[x]];
  }
}

void Vertical(uint8_t* dst, int size) {
  // The row above lies outside the block, so the source stays unchanged while the rows are
  // written.
  for (int y = 0; y < size; ++y) memcpy(dst + y * kWorkStride, dst - kWorkStride, size);
}

void Horizontal(uint8_t* dst, int size) {
  for (int y = 0; y < size; ++y) memset(dst + y * kWorkStride, dst[y * kWorkStride - 1], size);
}

// log2 of the block size: 4 for 16x16, 3 for 8x8.
template <int kSize, int kShift>
void DcBoth(uint8_t* dst) {
  // There are 2 * kSize border pixels, hence a shift of kShift + 1 and kSize as half the divisor.
  // For 8x8 with 100 all along the top and 50 down the left: (800 + 400 + 8) >> 4 = 75.
  Fill(dst, kSize, (SumTop(dst, kSize) + SumLeft(dst, kSize) + kSize) >> (kShift + 1));
}
template <int kSize, int kShift>
void DcLeft(uint8_t* dst) {
  // One border of kSize pixels, so the divisor is kSize itself and the rounding term half of it.
  // The row above is not read, which lets this form serve where it has no valid content.
  Fill(dst, kSize, (SumLeft(dst, kSize) + kSize / 2) >> kShift);
}
template <int kSize, int kShift>
void DcTop(uint8_t* dst) {
  // The mirror of DcLeft: the left column is not read.
  Fill(dst, kSize, (SumTop(dst, kSize) + kSize / 2) >> kShift);
}
template <int kSize>
void DcNone(uint8_t* dst) {
  // Reads no border at all and uses the middle grey level.
  Fill(dst, kSize, 128);
}
template <int kSize>
void Tm(uint8_t* dst) {
  TrueMotion(dst, kSize);
}
template <int kSize>
void Ve(uint8_t* dst) {
  Vertical(dst, kSize);
}
template <int kSize>
void He(uint8_t* dst) {
  Horizontal(dst, kSize);
}

// The 4x4 edge: A[0..7] above (and above-right), P the corner, L[0..3] left.
struct Edge4 {
  // Copies the border into ints before a predictor writes anything. All eight pixels above are
  // read even when the mode does not use the last four, so dst[-28 .. -25] must be readable for
  // each predictor that builds an Edge4.
  explicit Edge4(const uint8_t* dst) {
    for (int i = 0; i < 8; ++i) a[i] = dst[i - kWorkStride];
    p = dst[-kWorkStride - 1];
    for (int i = 0; i < 4; ++i) l[i] = dst[i * kWorkStride - 1];
    // E: L3 L2 L1 L0 P A0 .. A7.
    for (int i = 0; i < 4; ++i) e[i] = l[3 - i];
    // The corner sits in the middle at index 4, making e one continuous line from the bottom of
    // the left column, round the corner, to the above-right end. Diagonal modes can then cross the
    // corner without a special case.
    e[4] = p;
    for (int i = 0; i < 8; ++i) e[5 + i] = a[i];
  }
  int a[8], p, l[4], e[13];
};

void Put4(uint8_t* dst, int r, int c, uint8_t v) { dst[r * kWorkStride + c] = v; }

void Dc4(uint8_t* dst) { Fill(dst, 4, (SumTop(dst, 4) + SumLeft(dst, 4) + 4) >> 3); }

void Tm4(uint8_t* dst) { TrueMotion(dst, 4); }

// Unlike the larger vertical mode, the row above is smoothed first with weights 1, 2, 1. Column 0
// takes the corner as its left neighbour and column 3 reaches a[4], the first above-right pixel.
void Ve4(uint8_t* dst) {
  const Edge4 k(dst);
  for (int c = 0; c < 4; ++c) {
    const uint8_t v = Avg3(c == 0 ? k.p : k.a[c - 1], k.a[c], k.a[c + 1]);
    for (int r = 0; r < 4; ++r) Put4(dst, r, c, v);
  }
}

void He4(uint8_t* dst) {
  const Edge4 k(dst);
  for (int r = 0; r < 4; ++r) {
    // Row 0 takes the corner as its upper neighbour. Nothing lies below l[3] in the edge, so row 3
    // uses it twice: (l[2] + 3 * l[3] + 2) >> 2.
    const uint8_t v = Avg3(r == 0 ? k.p : k.l[r - 1], k.l[r], k.l[r == 3 ? 3 : r + 1]);
    for (int c = 0; c < 4; ++c) Put4(dst, r, c, v);
  }
}

void Ld4(uint8_t* dst) {
  const Edge4 k(dst);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const int i = r + c;
      // Pixels with equal r + c share one value, running down and to the left. The last one, i =
      // 6, would need a[8], so a[7] is repeated.
      Put4(dst, r, c, i < 6 ? Avg3(k.a[i], k.a[i + 1], k.a[i + 2]) : Avg3(k.a[6], k.a[7], k.a[7]));
    }
  }
}

void Rd4(uint8_t* dst) {
  const Edge4 k(dst);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Pixels with equal c - r share one value. The main diagonal averages e[3], e[4], e[5], that
      // is L0, P and A0; the bottom-left pixel starts at e[0] and the top-right one ends at e[8].
      Put4(dst, r, c, Avg3(k.e[3 - r + c], k.e[4 - r + c], k.e[5 - r + c]));
    }
  }
}

// A steep down-right direction: going down two rows moves one column right, so pixel (2, 1)
// repeats (0, 0) and (3, 1) repeats (1, 0). Row 0 lies half way between edge pixels and takes
// Avg2, row 1 takes Avg3. L3, which is e[0], is not used.
void Vr4(uint8_t* dst) {
  const Edge4 k(dst);
  const int* e = k.e;
  Put4(dst, 3, 0, Avg3(e[1], e[2], e[3]));
  Put4(dst, 2, 0, Avg3(e[2], e[3], e[4]));
  Put4(dst, 3, 1, Avg3(e[3], e[4], e[5]));
  Put4(dst, 1, 0, Avg3(e[3], e[4], e[5]));
  Put4(dst, 2, 1, Avg2(e[4], e[5]));
  Put4(dst, 0, 0, Avg2(e[4], e[5]));
  Put4(dst, 3, 2, Avg3(e[4], e[5], e[6]));
  Put4(dst, 1, 1, Avg3(e[4], e[5], e[6]));
  Put4(dst, 2, 2, Avg2(e[5], e[6]));
  Put4(dst, 0, 1, Avg2(e[5], e[6]));
  Put4(dst, 3, 3, Avg3(e[5], e[6], e[7]));
  Put4(dst, 1, 2, Avg3(e[5], e[6], e[7]));
  Put4(dst, 2, 3, Avg2(e[6], e[7]));
  Put4(dst, 0, 2, Avg2(e[6], e[7]));
  Put4(dst, 1, 3, Avg3(e[6], e[7], e[8]));
  Put4(dst, 0, 3, Avg2(e[7], e[8]));
}

// A steep down-left direction using only the pixels above: (2, 0) repeats (0, 1) and (3, 0)
// repeats (1, 1). Even rows take Avg2 and odd rows Avg3, apart from the end of row 2.
void Vl4(uint8_t* dst) {
  const Edge4 k(dst);
  const int* a = k.a;
  Put4(dst, 0, 0, Avg2(a[0], a[1]));
  Put4(dst, 1, 0, Avg3(a[0], a[1], a[2]));
  Put4(dst, 2, 0, Avg2(a[1], a[2]));
  Put4(dst, 0, 1, Avg2(a[1], a[2]));
  Put4(dst, 1, 1, Avg3(a[1], a[2], a[3]));
  Put4(dst, 3, 0, Avg3(a[1], a[2], a[3]));
  Put4(dst, 2, 1, Avg2(a[2], a[3]));
  Put4(dst, 0, 2, Avg2(a[2], a[3]));
  Put4(dst, 3, 1, Avg3(a[2], a[3], a[4]));
  Put4(dst, 1, 2, Avg3(a[2], a[3], a[4]));
  Put4(dst, 2, 2, Avg2(a[3], a[4]));
  Put4(dst, 0, 3, Avg2(a[3], a[4]));
  Put4(dst, 3, 2, Avg3(a[3], a[4], a[5]));
  Put4(dst, 1, 3, Avg3(a[3], a[4], a[5]));
  // These two break the pattern.
  Put4(dst, 2, 3, Avg3(a[4], a[5], a[6]));
  // Continuing the pattern would give Avg2(a[4], a[5]) for (2, 3) and Avg3(a[4], a[5], a[6]) here.
  // Decoded pixels depend on these exact taps, so do not fold them into a loop.
  Put4(dst, 3, 3, Avg3(a[5], a[6], a[7]));
}

// A shallow down-right direction: one row down moves two columns right, so (1, 2) repeats (0, 0)
// and (3, 3) repeats (2, 1). The last two pixels of row 0 have passed the corner and average the
// top row instead. A3, which is e[8], is not used.
void Hd4(uint8_t* dst) {
  const Edge4 k(dst);
  const int* e = k.e;
  Put4(dst, 3, 0, Avg2(e[0], e[1]));
  Put4(dst, 3, 1, Avg3(e[0], e[1], e[2]));
  Put4(dst, 2, 0, Avg2(e[1], e[2]));
  Put4(dst, 3, 2, Avg2(e[1], e[2]));
  Put4(dst, 2, 1, Avg3(e[1], e[2], e[3]));
  Put4(dst, 3, 3, Avg3(e[1], e[2], e[3]));
  Put4(dst, 2, 2, Avg2(e[2], e[3]));
  Put4(dst, 1, 0, Avg2(e[2], e[3]));
  Put4(dst, 2, 3, Avg3(e[2], e[3], e[4]));
  Put4(dst, 1, 1, Avg3(e[2], e[3], e[4]));
  Put4(dst, 1, 2, Avg2(e[3], e[4]));
  Put4(dst, 0, 0, Avg2(e[3], e[4]));
  Put4(dst, 1, 3, Avg3(e[3], e[4], e[5]));
  Put4(dst, 0, 1, Avg3(e[3], e[4], e[5]));
  Put4(dst, 0, 2, Avg3(e[4], e[5], e[6]));
  Put4(dst, 0, 3, Avg3(e[5], e[6], e[7]));
}

// A shallow upward direction fed by the left column alone: (1, 0) repeats (0, 2) and (1, 1)
// repeats (0, 3).
void Hu4(uint8_t* dst) {
  const Edge4 k(dst);
  const int* l = k.l;
  Put4(dst, 0, 0, Avg2(l[0], l[1]));
  Put4(dst, 0, 1, Avg3(l[0], l[1], l[2]));
  Put4(dst, 0, 2, Avg2(l[1], l[2]));
  Put4(dst, 1, 0, Avg2(l[1], l[2]));
  Put4(dst, 0, 3, Avg3(l[1], l[2], l[3]));
  Put4(dst, 1, 1, Avg3(l[1], l[2], l[3]));
  Put4(dst, 1, 2, Avg2(l[2], l[3]));
  Put4(dst, 2, 0, Avg2(l[2], l[3]));
  Put4(dst, 1, 3, Avg3(l[2], l[3], l[3]));
  Put4(dst, 2, 1, Avg3(l[2], l[3], l[3]));
  // From here the direction runs past the bottom of the left column, so the remaining six pixels
  // just repeat l[3].
  const uint8_t last = static_cast<uint8_t>(l[3]);
  Put4(dst, 2, 2, last);
  Put4(dst, 2, 3, last);
  for (int c = 0; c < 4; ++c) Put4(dst, 3, c, last);
}

// ---- loop filters ----

int At(const uint8_t* p, int offset) { return p[offset]; }

// Tests how big the step over the edge is; a large one is taken for picture content and left
// alone. With p1, p0, q0, q1 = 100, 104, 112, 115 the measure is 2 * 8 + (15 >> 1) = 23, so a
// limit of 23 filters and 22 does not.
bool NeedsFilter(const uint8_t* p, int step, int limit) {
  const int p1 = At(p, -2 * step), p0 = At(p, -step), q0 = p[0], q1 = At(p, step);
  return 2 * AbsTable[p0 - q0] + HalfAbsTable[p1 - q1] <= limit;
}

// Adds to the edge test that all six neighbouring differences on the two sides are at most
// |interior|. Four pixels on each side of the edge must be readable.
bool NeedsFilterNormal(const uint8_t* p, int step, int limit, int interior) {
  if (!NeedsFilter(p, step, limit)) return false;
  const int p3 = At(p, -4 * step), p2 = At(p, -3 * step), p1 = At(p, -2 * step);
  const int p0 = At(p, -step), q0 = p[0], q1 = At(p, step), q2 = At(p, 2 * step);
  const int q3 = At(p, 3 * step);
  return AbsTable[p3 - p2] <= interior && AbsTable[p2 - p1] <= interior &&
         AbsTable[p1 - p0] <= interior && AbsTable[q1 - q0] <= interior &&
         AbsTable[q2 - q1] <= interior && AbsTable[q3 - q2] <= interior;
}

// Strictly greater than the threshold on either side of the edge. NormalEdge then changes only p0
// and q0, which keeps detail close to the edge.
bool HighEdgeVariance(const uint8_t* p, int step, int threshold) {
  const int p1 = At(p, -2 * step), p0 = At(p, -step), q0 = p[0], q1 = At(p, step);
  return AbsTable[p1 - p0] > threshold || AbsTable[q1 - q0] > threshold;
}

// p0 and q0 from the common adjustment with the outer taps.
void FilterCommon(uint8_t* p, int step) {
  const int p1 = At(p, -2 * step), p0 = At(p, -step), q0 = p[0], q1 = At(p, step);
  const int a = 3 * (q0 - p0) + ClampS8Table[p1 - q1];
  // The different rounding of t1 and t2 splits an odd correction: a = 4 gives t1 = 1 and t2 = 0,
  // so only q0 moves. For 100, 104, 112, 115, a = 24 - 15 = 9, both are 1, and p0, q0 become 105,
  // 111.
  const int t1 = ClampS5Table[(a + 4) >> 3];
  const int t2 = ClampS5Table[(a + 3) >> 3];
  p[-step] = ClampU8Table[p0 + t2];
  p[0] = ClampU8Table[q0 - t1];
}

// Inner edge without high variance: p1 .. q1, no outer taps.
void FilterInner(uint8_t* p, int step) {
  const int p1 = At(p, -2 * step), p0 = At(p, -step), q0 = p[0], q1 = At(p, step);
  const int a = 3 * (q0 - p0);
  const int t1 = ClampS5Table[(a + 4) >> 3];
  const int t2 = ClampS5Table[(a + 3) >> 3];
  // The outer pixels move by half of t1, rounded. For 100, 104, 112, 115, a = 24, t1 = t2 = 3 and
  // a3 = 2, giving 102, 107, 109, 113.
  const int a3 = (t1 + 1) >> 1;
  p[-2 * step] = ClampU8Table[p1 + a3];
  p[-step] = ClampU8Table[p0 + t2];
  p[0] = ClampU8Table[q0 - t1];
  p[step] = ClampU8Table[q1 - a3];
}

// Macroblock edge without high variance: p2 .. q2 with weights 27, 18, 9.
void FilterMacroblock(uint8_t* p, int step) {
  const int p2 = At(p, -3 * step), p1 = At(p, -2 * step), p0 = At(p, -step);
  const int q0 = p[0], q1 = At(p, step), q2 = At(p, 2 * step);
  // The sum is clamped once more before weighting, which bounds the largest step a1 to 27. For p1,
  // p0, q0, q1 = 100, 104, 112, 115, w = 9 and the steps a1, a2, a3 are 2, 1, 1, so p0 and q0
  // become 106 and 110.
  const int w = ClampS8Table[3 * (q0 - p0) + ClampS8Table[p1 - q1]];
  const int a1 = (27 * w + 63) >> 7;
  const int a2 = (18 * w + 63) >> 7;
  const int a3 = (9 * w + 63) >> 7;
  p[-3 * step] = ClampU8Table[p2 + a3];
  p[-2 * step] = ClampU8Table[p1 + a2];
  p[-step] = ClampU8Table[p0 + a1];
  p[0] = ClampU8Table[q0 - a1];
  p[step] = ClampU8Table[q1 - a2];
  p[2 * step] = ClampU8Table[q2 - a3];
}

// |count| positions |along| apart, |across| the step over the edge.
void SimpleEdge(uint8_t* p, int across, int along, int count, int limit) {
  // A position reads and writes only its own line across the edge, so the positions are
  // independent and the SSE2 forms can take them all at once.
  for (int i = 0; i < count; ++i, p += along) {
    if (NeedsFilter(p, across, limit)) FilterCommon(p, across);
  }
}

// Chooses one filter per position: none when the differences are too large, the p0/q0 filter at
// high variance, and otherwise the inner or the macroblock filter as |inner| says.
void NormalEdge(uint8_t* p, int across, int along, int count, int limit, int interior, int hev,
                bool inner) {
  for (int i = 0; i < count; ++i, p += along) {
    if (!NeedsFilterNormal(p, across, limit, interior)) continue;
    if (HighEdgeVariance(p, across, hev)) {
      FilterCommon(p, across);
    } else if (inner) {
      FilterInner(p, across);
    } else {
      FilterMacroblock(p, across);
    }
  }
}

}  // namespace

// The added offset is minus the low end of each table, so a negative index down to that bound is
// valid. It has to change together with the range given to MakeTable.
const uint8_t* const AbsTable = kAbs.data() + 255;
const uint8_t* const HalfAbsTable = kHalfAbs.data() + 255;
const int8_t* const ClampS8Table = kClampS8.data() + 1020;
const int8_t* const ClampS5Table = kClampS5.data() + 112;
const uint8_t* const ClampU8Table = kClampU8.data() + 255;

namespace plain {

// The second block's coefficients follow directly after the first 16, and its pixels lie just
// right of the first block's.
void TransformBlocks(const int16_t* coeffs, uint8_t* dst, int two) {
  TransformOne(coeffs, dst);
  if (two) TransformOne(coeffs + 16, dst + 4);
}

void TransformChroma(const int16_t* coeffs, uint8_t* dst) {
  // The qualified name selects the slot, not the plain function beside it. That is how chroma gets
  // the SSE2 transform without a kernel of its own, and why the TransformBlocks slot must be
  // filled before this runs.
  webpdec::TransformBlocks(coeffs, dst, 1);
  webpdec::TransformBlocks(coeffs + 32, dst + 4 * kWorkStride, 1);
}

// The shortcut for TransformOne when coefficients 1 to 15 are zero; they are not looked at, so the
// caller has to know. A DC from -4 to 3 rounds to 0 and leaves the pixels as they are.
void TransformDcOnly(const int16_t* coeffs, uint8_t* dst) {
  const int dc = (coeffs[0] + 4) >> 3;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      uint8_t& pixel = dst[y * kWorkStride + x];
      pixel = static_cast<uint8_t>(ClampTo(pixel + dc, 0, 255));
    }
  }
}

void TransformDcOnlyChroma(const int16_t* coeffs, uint8_t* dst) {
  static constexpr int kOffsets[4] = {0, 4, 4 * kWorkStride, 4 * kWorkStride + 4};
  for (int k = 0; k < 4; ++k) {
    // Blocks are skipped on a zero DC alone, and the others go through the slot. The offsets 0, 4,
    // 128 and 132 are the corners of the four 4x4 blocks.
    if (coeffs[16 * k] != 0) webpdec::TransformDcOnly(coeffs + 16 * k, dst + kOffsets[k]);
  }
}

// Columns first, then rows, using only sums and differences. A lone in[0] = 13 gives (13 + 3) >> 3
// = 2 in all 16 outputs; the rounding term is 3 here, not the 4 of the other transforms.
void InverseWht(const int16_t* in, int16_t* out) {
  int tmp[16];
  for (int i = 0; i < 4; ++i) {
    const int a0 = in[0 + i] + in[12 + i];
    const int a1 = in[4 + i] + in[8 + i];
    const int a2 = in[4 + i] - in[8 + i];
    const int a3 = in[0 + i] - in[12 + i];
    tmp[0 + i] = a0 + a1;
    tmp[8 + i] = a0 - a1;
    tmp[4 + i] = a3 + a2;
    tmp[12 + i] = a3 - a2;
  }
  for (int j = 0; j < 4; ++j) {
    const int* t = tmp + 4 * j;
    const int a0 = t[0] + t[3];
    const int a1 = t[1] + t[2];
    const int a2 = t[1] - t[2];
    const int a3 = t[0] - t[3];
    // Row j serves luma blocks 4 * j to 4 * j + 3, whose coefficients lie 16 apart, hence a step
    // of 64 per row and writes up to out[240].
    int16_t* o = out + 64 * j;
    o[0] = static_cast<int16_t>((a0 + a1 + 3) >> 3);
    o[16] = static_cast<int16_t>((a3 + a2 + 3) >> 3);
    o[32] = static_cast<int16_t>((a0 - a1 + 3) >> 3);
    o[48] = static_cast<int16_t>((a3 - a2 + 3) >> 3);
  }
}

// V filters step over the edge by |stride| and walk along it by 1; H filters swap the two.
void FilterSimpleV16(uint8_t* p, int stride, int limit) { SimpleEdge(p, stride, 1, 16, limit); }
void FilterSimpleH16(uint8_t* p, int stride, int limit) { SimpleEdge(p, 1, stride, 16, limit); }
void FilterSimpleV16Inner(uint8_t* p, int stride, int limit) {
  // The edges inside the macroblock lie at 4, 8 and 12; the one at 0 belongs to the outer filter.
  for (int k = 4; k < 16; k += 4) webpdec::plain::FilterSimpleV16(p + k * stride, stride, limit);
}
void FilterSimpleH16Inner(uint8_t* p, int stride, int limit) {
  for (int k = 4; k < 16; k += 4) webpdec::plain::FilterSimpleH16(p + k, stride, limit);
}

void FilterLumaV16(uint8_t* p, int stride, int limit, int interior, int hev) {
  NormalEdge(p, stride, 1, 16, limit, interior, hev, false);
}
void FilterLumaH16(uint8_t* p, int stride, int limit, int interior, int hev) {
  NormalEdge(p, 1, stride, 16, limit, interior, hev, false);
}
void FilterLumaV16Inner(uint8_t* p, int stride, int limit, int interior, int hev) {
  // The order matters: the edge at 4 changes rows 2 to 5, and the edge at 8 then reads rows 4 to
  // 11, so it must see the filtered values.
  for (int k = 4; k < 16; k += 4) {
    NormalEdge(p + k * stride, stride, 1, 16, limit, interior, hev, true);
  }
}
void FilterLumaH16Inner(uint8_t* p, int stride, int limit, int interior, int hev) {
  for (int k = 4; k < 16; k += 4) NormalEdge(p + k, 1, stride, 16, limit, interior, hev, true);
}

void FilterChromaV8(uint8_t* u, uint8_t* v, int stride, int limit, int interior, int hev) {
  NormalEdge(u, stride, 1, 8, limit, interior, hev, false);
  NormalEdge(v, stride, 1, 8, limit, interior, hev, false);
}
void FilterChromaH8(uint8_t* u, uint8_t* v, int stride, int limit, int interior, int hev) {
  NormalEdge(u, 1, stride, 8, limit, interior, hev, false);
  NormalEdge(v, 1, stride, 8, limit, interior, hev, false);
}
void FilterChromaV8Inner(uint8_t* u, uint8_t* v, int stride, int limit, int interior, int hev) {
  // An 8x8 chroma block has a single inner edge, at 4. U and V share the limits but are filtered
  // independently.
  NormalEdge(u + 4 * stride, stride, 1, 8, limit, interior, hev, true);
  NormalEdge(v + 4 * stride, stride, 1, 8, limit, interior, hev, true);
}
void FilterChromaH8Inner(uint8_t* u, uint8_t* v, int stride, int limit, int interior, int hev) {
  NormalEdge(u + 4, 1, stride, 8, limit, interior, hev, true);
  NormalEdge(v + 4, 1, stride, 8, limit, interior, hev, true);
}

}  // namespace plain

// Null until InitDecoderDsp stores a kernel, and calling an empty slot calls through a null
// pointer.
KernelSlot<TransformFn> TransformBlocks;
KernelSlot<TransformOneFn> TransformChroma;
KernelSlot<TransformOneFn> TransformDcOnly;
KernelSlot<TransformOneFn> TransformDcOnlyChroma;
KernelSlot<SimpleFilterFn> FilterSimpleV16;
KernelSlot<SimpleFilterFn> FilterSimpleH16;
KernelSlot<SimpleFilterFn> FilterSimpleV16Inner;
KernelSlot<SimpleFilterFn> FilterSimpleH16Inner;
KernelSlot<LumaFilterFn> FilterLumaV16;
KernelSlot<LumaFilterFn> FilterLumaH16;
KernelSlot<LumaFilterFn> FilterLumaV16Inner;
KernelSlot<LumaFilterFn> FilterLumaH16Inner;
KernelSlot<ChromaFilterFn> FilterChromaV8;
KernelSlot<ChromaFilterFn> FilterChromaH8;
KernelSlot<ChromaFilterFn> FilterChromaV8Inner;
KernelSlot<ChromaFilterFn> FilterChromaH8Inner;
// Holds its kernel from the start, as there is only the one form and InitDecoderDsp does not store
// it.
KernelSlot<WhtFn> InverseWht{plain::InverseWht};

// The position in the array is the mode number, so the order is fixed by the values the caller
// indexes with.
const PredictFn PredictLuma4[kNumLuma4Modes] = {Dc4, Tm4, Ve4, He4, Rd4,
                                                Vr4, Ld4, Vl4, Hd4, Hu4};
const PredictFn PredictLuma16[kNumBlockModes] = {DcBoth<16, 4>, Tm<16>,        Ve<16>,
                                                 He<16>,        DcLeft<16, 4>, DcTop<16, 4>,
                                                 DcNone<16>};
const PredictFn PredictChroma8[kNumBlockModes] = {DcBoth<8, 3>, Tm<8>,        Ve<8>,
                                                  He<8>,        DcLeft<8, 3>, DcTop<8, 3>,
                                                  DcNone<8>};

int CpuHasFeature(int feature) {
  // Only feature 0 is known; other numbers report as absent.
  if (feature != 0) return 0;
  platform::CpuIdRegisters regs;
  if (!platform::CpuId(1, &regs)) return 0;
  // Bit 26 of EDX from CPUID leaf 1 is the SSE2 flag.
  return (regs.edx >> 26) & 1;
}

std::atomic<CpuFeatureFn> CpuFeatureQuery{CpuHasFeature};

void InitDecoderDsp() {
  // The plain forms go in first because the SSE2 set-up replaces only some of the slots; those it
  // skips keep these. A repeated call briefly puts plain forms back, which is harmless to a
  // running decode only as long as both forms give equal pixels.
  TransformBlocks.Store(plain::TransformBlocks);
  TransformChroma.Store(plain::TransformChroma);
  TransformDcOnly.Store(plain::TransformDcOnly);
  TransformDcOnlyChroma.Store(plain::TransformDcOnlyChroma);
  FilterSimpleV16.Store(plain::FilterSimpleV16);
  FilterSimpleH16.Store(plain::FilterSimpleH16);
  FilterSimpleV16Inner.Store(plain::FilterSimpleV16Inner);
  FilterSimpleH16Inner.Store(plain::FilterSimpleH16Inner);
  FilterLumaV16.Store(plain::FilterLumaV16);
  FilterLumaH16.Store(plain::FilterLumaH16);
  FilterLumaV16Inner.Store(plain::FilterLumaV16Inner);
  FilterLumaH16Inner.Store(plain::FilterLumaH16Inner);
  FilterChromaV8.Store(plain::FilterChromaV8);
  FilterChromaH8.Store(plain::FilterChromaH8);
  FilterChromaV8Inner.Store(plain::FilterChromaV8Inner);
  FilterChromaH8Inner.Store(plain::FilterChromaH8Inner);
  // Relaxed order is enough, since the pointer refers to code and publishes no other data. A null
  // query leaves the plain forms in place.
  const CpuFeatureFn query = CpuFeatureQuery.load(std::memory_order_relaxed);
  if (query != nullptr && query(0) != 0) InitDecoderDspSse2();
}

}  // namespace webpdec
