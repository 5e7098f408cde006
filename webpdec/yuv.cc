// Conversion tables, the plain row converters and their tables.
#include "webpdec/yuv.h"

#include <array>

#include "webpdec/yuv_writers.h"

namespace webpdec {

namespace {

// Builds the table at compile time, passing f the chroma centred on zero: entry 0 holds f(-128),
// entry 128 holds f(0) and entry 255 holds f(127).
template <typename T, typename F>
constexpr std::array<T, 256> ChromaTable(F f) {
  std::array<T, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<T>(f(i - 128));
  return t;
}

// Range of luma plus chroma offset. Blue has the widest offsets, -222 and 220, so for y, u and v
// in 0 .. 255 the sums in PutPixel run from -222 to 475 and can index the table without a check.
constexpr int kClipLow = -227, kClipHigh = 481;

template <int kBits>
constexpr std::array<uint8_t, kClipHigh - kClipLow + 1> ClipTable() {
  std::array<uint8_t, kClipHigh - kClipLow + 1> t{};
  for (int x = kClipLow; x <= kClipHigh; ++x) {
    // Luma scaling is applied to the sum here, so the chroma tables hold offsets in unscaled luma
    // units. x = 16 gives 0 and x = 235 gives (219 * 76283 + 32768) >> 16 = 255.
    const int k = ((x - 16) * 76283 + 32768) >> 16;
    // The 4-bit form rounds to nearest, so k = 255 becomes 263 >> 4 = 16 and relies on the clamp
    // below to return to 15.
    const int v = kBits == 8 ? k : (k + 8) >> 4;
    const int top = (1 << kBits) - 1;
    t[x - kClipLow] = static_cast<uint8_t>(v < 0 ? 0 : v > top ? top : v);
  }
  return t;
}

constexpr auto kVToRedTable = ChromaTable<int16_t>([](int c) { return (89858 * c + 32768) >> 16; });
constexpr auto kUToBlueTable =
    ChromaTable<int16_t>([](int c) { return (113618 * c + 32768) >> 16; });
// The green terms keep their 16 fraction bits, hence int32_t: PutPixel adds both and shifts once.
// The rounding half is in the U table alone, so it counts once.
constexpr auto kUToGreenTable = ChromaTable<int32_t>([](int c) { return -22014 * c + 32768; });
constexpr auto kVToGreenTable = ChromaTable<int32_t>([](int c) { return -45773 * c; });
constexpr auto kClip8 = ClipTable<8>();
constexpr auto kClip4 = ClipTable<4>();

// U in bits 0..15, V in bits 16..31.
uint32_t PackUv(int u, int v) { return static_cast<uint32_t>(u) | (static_cast<uint32_t>(v) << 16); }

// The shifts in FancyPlain move low bits of V into the top of the U half; the masks drop them.
template <int kLayout, bool kKeep>
void PutPacked(int y, uint32_t uv, uint8_t* dst) {
  PutPixel<kLayout, kKeep>(y, uv & 0xff, (uv >> 16) & 0xff, dst);
}

template <int kLayout, bool kKeep>
void FancyPlain(const uint8_t* top_y, const uint8_t* bottom_y, const uint8_t* top_u,
                const uint8_t* top_v, const uint8_t* cur_u, const uint8_t* cur_v,
                uint8_t* top_dst, uint8_t* bottom_dst, int width) {
  constexpr int kBytes = LayoutBytes(kLayout);
  // Number of pixel pairs after pixel 0. Width 5 gives 2 (pixels 1 to 4); width 6 also gives 2 and
  // leaves pixel 5 to the end of the function. Widths 1 and 2 skip the loop.
  const int last_pair = (width - 1) >> 1;
  uint32_t tl = PackUv(top_u[0], top_v[0]);
  uint32_t l = PackUv(cur_u[0], cur_v[0]);
  if (top_y) PutPacked<kLayout, kKeep>(top_y[0], (3 * tl + l + 0x00020002u) >> 2, top_dst);
  if (bottom_y) {
    PutPacked<kLayout, kKeep>(bottom_y[0], (3 * l + tl + 0x00020002u) >> 2, bottom_dst);
  }
  for (int x = 1; x <= last_pair; ++x) {
    const uint32_t t = PackUv(top_u[x], top_v[x]);
    const uint32_t s = PackUv(cur_u[x], cur_v[x]);
    // U and V are interpolated together in one word. A half reaches at most 2048 before the shift,
    // so U never carries into V. The halving steps lose nothing against a single division: with tl
    // = l = 100 and t = s = 200, sum is 608, diag12 is 151 and (151 + 100) >> 1 = 125, the same as
    // (9 * 100 + 3 * 200 + 3 * 100 + 200 + 8) >> 4.
    const uint32_t sum = tl + t + l + s + 0x00080008u;
    const uint32_t diag12 = (sum + 2 * (t + l)) >> 3;
    const uint32_t diag03 = (sum + 2 * (tl + s)) >> 3;
    if (top_y) {
      PutPacked<kLayout, kKeep>(top_y[2 * x - 1], (diag12 + tl) >> 1,
                                top_dst + (2 * x - 1) * kBytes);
      PutPacked<kLayout, kKeep>(top_y[2 * x], (diag03 + t) >> 1, top_dst + 2 * x * kBytes);
    }
    if (bottom_y) {
      PutPacked<kLayout, kKeep>(bottom_y[2 * x - 1], (diag03 + l) >> 1,
                                bottom_dst + (2 * x - 1) * kBytes);
      PutPacked<kLayout, kKeep>(bottom_y[2 * x], (diag12 + s) >> 1, bottom_dst + 2 * x * kBytes);
    }
    tl = t;
    l = s;
  }
  // An even width leaves one pixel beyond the last pair. tl and l already hold the last chroma
  // column, so no further sample is read.
  if (!(width & 1)) {
    if (top_y) {
      PutPacked<kLayout, kKeep>(top_y[width - 1], (3 * tl + l + 0x00020002u) >> 2,
                                top_dst + (width - 1) * kBytes);
    }
    if (bottom_y) {
      PutPacked<kLayout, kKeep>(bottom_y[width - 1], (3 * l + tl + 0x00020002u) >> 2,
                                bottom_dst + (width - 1) * kBytes);
    }
  }
}

template <int kLayout, bool kKeep>
void PointSample(const uint8_t* top_y, const uint8_t* bottom_y, const uint8_t* u,
                 const uint8_t* v, uint8_t* top_dst, uint8_t* bottom_dst, int width) {
  constexpr int kBytes = LayoutBytes(kLayout);
  for (int i = 0; i < width; ++i) {
    // Pixels 2k and 2k + 1 share chroma sample k; with an odd width the last sample serves one
    // pixel.
    PutPixel<kLayout, kKeep>(top_y[i], u[i >> 1], v[i >> 1], top_dst + i * kBytes);
    PutPixel<kLayout, kKeep>(bottom_y[i], u[i >> 1], v[i >> 1], bottom_dst + i * kBytes);
  }
}

template <int kLayout>
void Convert444(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
  for (int i = 0; i < width; ++i) {
    PutPixel<kLayout, false>(y[i], u[i], v[i], dst + i * LayoutBytes(kLayout));
  }
}

template <bool kKeep>
constexpr std::array<FancyUpsamplerFn, 7> kPlainFancy = {
    FancyPlain<0, kKeep>, FancyPlain<1, kKeep>, FancyPlain<2, kKeep>, FancyPlain<3, kKeep>,
    FancyPlain<4, kKeep>, FancyPlain<5, kKeep>, FancyPlain<6, kKeep>};

}  // namespace

const int16_t* const kVToRed = kVToRedTable.data();
const int16_t* const kUToBlue = kUToBlueTable.data();
const int32_t* const kUToGreen = kUToGreenTable.data();
const int32_t* const kVToGreen = kVToGreenTable.data();
const uint8_t* const kClipRgb = kClip8.data() - kClipLow;
const uint8_t* const kClipRgb4 = kClip4.data() - kClipLow;

Rgb YuvToRgb(int y, int u, int v) {
  uint8_t rgb[3];
  PutPixel<kLayoutRGB, false>(y, u, v, rgb);
  return {rgb[0], rgb[1], rgb[2]};
}

KernelSlot<FancyUpsamplerFn> FancyUpsamplers[kNumLayouts];
KernelSlot<FancyUpsamplerFn> FancyUpsamplersKeepAlpha[kNumLayouts];

const PointSamplerFn PointSamplers[kNumLayouts] = {
    PointSample<0, false>, PointSample<1, false>, PointSample<2, false>,
    PointSample<3, false>, PointSample<4, false>, PointSample<5, false>,
    PointSample<6, false>, nullptr,               nullptr};
const PointSamplerFn PointSamplersKeepAlpha[kNumLayouts] = {
    PointSample<0, true>, PointSample<1, true>, PointSample<2, true>,
    PointSample<3, true>, PointSample<4, true>, PointSample<5, true>,
    PointSample<6, true>, nullptr,              nullptr};
const Yuv444Fn Yuv444Converters[kNumLayouts] = {Convert444<0>, Convert444<1>, Convert444<2>,
                                                Convert444<3>, Convert444<4>, Convert444<5>,
                                                Convert444<6>, nullptr,       nullptr};

FancyUpsamplerFn PlainFancyUpsampler(int layout, bool keep_alpha) {
  // kPlainFancy has only seven entries, so the planar layouts 7 and 8 must not reach the look-up.
  if (layout < 0 || layout > kLayoutRGB565) return nullptr;
  return keep_alpha ? kPlainFancy<true>[layout] : kPlainFancy<false>[layout];
}

void InitUpsamplers() {
  // The plain forms go in first because InitUpsamplersSse2 replaces only some of them; the reverse
  // order would overwrite the SSE2 forms.
  for (int layout = 0; layout <= kLayoutRGB565; ++layout) {
    FancyUpsamplers[layout].Store(kPlainFancy<false>[layout]);
    FancyUpsamplersKeepAlpha[layout].Store(kPlainFancy<true>[layout]);
  }
  // Without a query function the plain forms stay in place.
  const CpuFeatureFn query = CpuFeatureQuery.load(std::memory_order_relaxed);
  if (query != nullptr && query(0) != 0) InitUpsamplersSse2();
}

}  // namespace webpdec
