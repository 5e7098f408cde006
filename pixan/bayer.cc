/*
 * Converts between one-byte colour mosaics and I420 in both directions, with ARGB rows on the
 * stack as the intermediate form. Towards I420, the code selects two demosaic functions, one for
 * even and one for odd rows; a pair of rows is expanded, then reduced to two luma rows and one
 * chroma row. Towards the mosaic, each I420 row is expanded and one byte per pixel is picked by a
 * selector built from the code. Arguments are checked before a plane is touched, flips are applied
 * next, and row kernels are chosen once per call, after the flip.
 */
#include "pixan/bayer.h"

#include <cstring>

#include "pixan/fourcc.h"
#include "pixan/kernel_choice.h"
#include "pixan/row.h"

#if defined(PIXAN_X86)
#include <tmmintrin.h>
#endif

namespace pixan {

namespace {

// Byte positions inside a 4-byte ARGB pixel; byte 3 is alpha.
constexpr int kBlue = 0, kGreen = 1, kRed = 2;

// Truncating average of the left and right neighbours of column |x|.
int NeighbourAverage(const uint8_t* s, int x, int width) {
  // At an edge the one existing neighbour is used for both sides, so column 0 gets s[1] unchanged.
  // Inside the row, 100 and 61 give 80. Neighbours have the opposite column parity, which is what
  // makes them carry the other channel.
  const bool has_left = x > 0, has_right = x + 1 < width;
  const int left = has_left ? s[x - 1] : has_right ? s[x + 1] : s[x];
  const int right = has_right ? s[x + 1] : has_left ? s[x - 1] : s[x];
  return (left + right) >> 1;
}

// One mosaic row whose even columns carry channel |kEven| and odd columns
// |kOdd|; the other row carries channel |kMissing| at columns of parity
// |kMissingParity|.
template <int kEven, int kOdd, int kMissing, int kMissingParity>
void DemosaicRow(const uint8_t* src, int other_row, uint8_t* dst, int width) {
  // The offset is signed: positive for the row after, negative for the row before, and 0 makes the
  // row its own partner.
  const uint8_t* other = src + other_row;
  for (int x = 0; x < width; ++x) {
    uint8_t* px = dst + 4 * static_cast<ptrdiff_t>(x);
    const bool odd = x & 1;
    px[odd ? kOdd : kEven] = src[x];
    px[odd ? kEven : kOdd] = static_cast<uint8_t>(NeighbourAverage(src, x, width));
    // In columns of parity kMissingParity the other row has the wanted channel at the same column;
    // elsewhere it is in the columns to the left and right. In rows of two or more pixels the
    // green of the other row is therefore never read.
    px[kMissing] = static_cast<uint8_t>((x & 1) == kMissingParity
                                            ? other[x]
                                            : NeighbourAverage(other, x, width));
    px[3] = 255;
  }
}

using DemosaicFn = void (*)(const uint8_t*, int, uint8_t*, int);

// Channel of a pattern letter, or -1.
int LetterChannel(uint32_t letter, int blue, int green, int red) {
  switch (letter) {
    case 'B':
      return blue;
    case 'G':
      return green;
    case 'R':
      return red;
    default:
      return -1;
  }
}

// MakeSelectors asks this first, so LetterChannel meets only B, G and R there and its -1 never
// enters a selector.
bool BayerCodeKnown(uint32_t code) {
  return code == FOURCC_BGGR || code == FOURCC_GBRG || code == FOURCC_GRBG ||
         code == FOURCC_RGGB;
}

}  // namespace

void BayerRowBG(const uint8_t* src, int other_row, uint8_t* dst, int width) {
  // A row B G B G is paired with G R G R, so red is in the odd columns of the other row. The R G
  // row below is the same with blue and red exchanged.
  DemosaicRow<kBlue, kGreen, kRed, 1>(src, other_row, dst, width);
}
void BayerRowRG(const uint8_t* src, int other_row, uint8_t* dst, int width) {
  DemosaicRow<kRed, kGreen, kBlue, 1>(src, other_row, dst, width);
}
void BayerRowGB(const uint8_t* src, int other_row, uint8_t* dst, int width) {
  // A row G B G B is paired with R G R G, so red is in the even columns of the other row, and
  // likewise blue for a G R row.
  DemosaicRow<kGreen, kBlue, kRed, 0>(src, other_row, dst, width);
}
void BayerRowGR(const uint8_t* src, int other_row, uint8_t* dst, int width) {
  DemosaicRow<kGreen, kRed, kBlue, 0>(src, other_row, dst, width);
}

void ARGBToBayerRow(const uint8_t* src_argb, uint8_t* dst_bayer, uint32_t selector,
                    int width) {
  // Only the low two selector bytes are used, since the pattern repeats every two pixels.
  // Selectors from MakeSelectors keep the first index below 4 when the channel positions are 0 to
  // 3, so with an odd width the last pixel reads only its own 4 bytes.
  const int first = selector & 0xff, second = (selector >> 8) & 0xff;
  for (int x = 0; x < width; ++x) {
    const uint8_t* pair = src_argb + 8 * static_cast<ptrdiff_t>(x / 2);
    dst_bayer[x] = pair[x & 1 ? second : first];
  }
}

#if defined(PIXAN_X86)
__attribute__((target("ssse3"))) void ARGBToBayerRow_SSSE3(const uint8_t* src_argb,
                                                           uint8_t* dst_bayer,
                                                           uint32_t selector, int width) {
  const __m128i shuffle = _mm_cvtsi32_si128(static_cast<int>(selector));
  // Only the low 4 bytes of the shuffle matter. The others are set to -1, whose high bit makes
  // _mm_shuffle_epi8 write zero there.
  const __m128i mask = _mm_or_si128(shuffle, _mm_set_epi32(-1, -1, -1, 0));
  // Each step reads 16 bytes and writes 4, so the width must be a multiple of 4; a width of 5
  // would write 8 mosaic bytes.
  for (int x = 0; x < width; x += 4) {
    const __m128i pixels =
        _mm_load_si128(reinterpret_cast<const __m128i*>(src_argb + 4 * static_cast<ptrdiff_t>(x)));
    const uint32_t four = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(pixels, mask)));
    memcpy(dst_bayer + x, &four, 4);
  }
}
#endif

int MakeSelectors(int blue_index, int green_index, int red_index, uint32_t code,
                  uint32_t* even_selector, uint32_t* odd_selector) {
  // Leaves both outputs as they were when the code is unknown.
  if (!BayerCodeKnown(code)) return -1;
  uint32_t selectors[2] = {0, 0};
  for (int row = 0; row < 2; ++row) {
    for (int k = 0; k < 4; ++k) {
      // The first letter of the code is its lowest byte: letters 0 and 1 describe even rows, 2 and
      // 3 odd rows, and k & 1 repeats them over four pixels. For RGGB with positions 0, 1, 2 the
      // even row gives 2, 4 + 1 = 5, 8 + 2 = 10 and 12 + 1 = 13.
      const uint32_t letter = (code >> (8 * (2 * row + (k & 1)))) & 0xff;
      const int index = 4 * k + LetterChannel(letter, blue_index, green_index, red_index);
      selectors[row] |= static_cast<uint32_t>(index) << (8 * k);
    }
  }
  *even_selector = selectors[0];
  *odd_selector = selectors[1];
  return 0;
}

int BayerToI420(const uint8_t* src_bayer, int src_stride_bayer, uint8_t* dst_y,
                int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v,
                int dst_stride_v, int width, int height, uint32_t code) {
  // Null planes are refused (here and in the other direction), and so is a
  // width past the row buffers the conversion goes through: written through
  // a null pointer or past those buffers otherwise.
  if (!src_bayer || !dst_y || !dst_u || !dst_v || width < 0 || width > kMaxRowBufferPixels) {
    return -1;
  }
  DemosaicFn even = nullptr, odd = nullptr;
  // The code is examined before the empty-image return, so an unknown one is refused even for a 0
  // by 0 image.
  switch (code) {
    case FOURCC_BGGR:
      even = BayerRowBG, odd = BayerRowGR;
      break;
    case FOURCC_GBRG:
      even = BayerRowGB, odd = BayerRowRG;
      break;
    case FOURCC_GRBG:
      even = BayerRowGR, odd = BayerRowBG;
      break;
    case FOURCC_RGGB:
      even = BayerRowRG, odd = BayerRowGB;
      break;
    default:
      return -1;
  }
  if (width == 0 || height == 0) return 0;  // an empty image: nothing to write
  const int rows = FlipIfNegative(dst_y, dst_stride_y, height);
  // The chroma planes have their own number of rows, so each is flipped by HalfRows(rows) and not
  // by the luma count.
  if (height < 0) {
    FlipPlane(dst_u, dst_stride_u, HalfRows(rows));
    FlipPlane(dst_v, dst_stride_v, HalfRows(rows));
  }
  const KernelChoice choice;
  void (*to_y)(const uint8_t*, uint8_t*, int) = ARGBToYRow;
  void (*to_uv)(const uint8_t*, int, uint8_t*, uint8_t*, int) = ARGBToUVRow;
#if defined(PIXAN_X86)
  // The chroma kernel needs only the width condition, while the luma kernel also needs an aligned
  // destination. The test comes after the flip so that it sees the pointer and stride the loop
  // will use.
  if (choice.Has(kCpuFlagSSSE3) && KernelChoice::Multiple(width, 16)) {
    to_uv = ARGBToUVRow_SSSE3;
    if (KernelChoice::Aligned(dst_y, dst_stride_y)) to_y = ARGBToYRow_SSSE3;
  }
#endif
  alignas(16) uint8_t argb[2][kRowBufferBytes];
  // The chroma kernel finds its second row at this distance from the first, so both rows have to
  // lie in one array.
  const int pair_stride = static_cast<int>(argb[1] - argb[0]);
  int y = 0;
  for (; y + 1 < rows; y += 2) {
    // The even row looks down and the odd row looks up, so a pair reads nothing outside its own
    // two mosaic rows, even at the top and bottom of the image.
    even(src_bayer, src_stride_bayer, argb[0], width);
    odd(src_bayer + src_stride_bayer, -src_stride_bayer, argb[1], width);
    to_uv(argb[0], pair_stride, dst_u, dst_v, width);
    to_y(argb[0], dst_y, width);
    to_y(argb[1], dst_y + dst_stride_y, width);
    // The casts make the doubling happen in pointer width, where twice a large int stride still
    // fits.
    src_bayer += 2 * static_cast<ptrdiff_t>(src_stride_bayer);
    dst_y += 2 * static_cast<ptrdiff_t>(dst_stride_y);
    dst_u += dst_stride_u;
    dst_v += dst_stride_v;
  }
  if (y < rows) {
    // The last row of an odd height pairs with the row above it; a mosaic
    // of one row with itself, as it has no row above: taken from the row
    // before the first, its missing channels would be read from outside
    // the sample.
    even(src_bayer, rows == 1 ? 0 : -src_stride_bayer, argb[0], width);
    // A row distance of 0 makes the chroma kernel use this row for both of its rows, so the last
    // chroma row comes from it alone.
    to_uv(argb[0], 0, dst_u, dst_v, width);
    to_y(argb[0], dst_y, width);
  }
  return 0;
}

int I420ToBayer(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
                const uint8_t* src_v, int src_stride_v, uint8_t* dst_bayer,
                int dst_stride_bayer, int width, int height, uint32_t code) {
  uint32_t selectors[2];
  // Positions 0, 1, 2 are blue, green and red in the ARGB row built below. This call is also the
  // code check, which therefore precedes the empty-image return here too.
  if (MakeSelectors(0, 1, 2, code, &selectors[0], &selectors[1]) != 0) return -1;
  if (!src_y || !src_u || !src_v || !dst_bayer || width < 0 || width > kMaxRowBufferPixels) {
    return -1;
  }
  if (width == 0 || height == 0) return 0;  // an empty image: nothing to write
  const int rows = FlipIfNegative(src_y, src_stride_y, height);
  if (height < 0) {
    FlipPlane(src_u, src_stride_u, HalfRows(rows));
    FlipPlane(src_v, src_stride_v, HalfRows(rows));
  }
  const KernelChoice choice;
  void (*to_argb)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int) =
      I422ToARGBRow;
  void (*to_bayer)(const uint8_t*, uint8_t*, uint32_t, int) = ARGBToBayerRow;
#if defined(PIXAN_X86)
  // The two kernels are chosen independently: a width of 12 takes the portable ARGB conversion and
  // the SSSE3 mosaic step. The aligned row buffer below meets the aligned load of the latter.
  if (choice.Has(kCpuFlagSSSE3) && KernelChoice::Multiple(width, 8)) {
    to_argb = I422ToARGBRow_SSSE3;
  }
  if (choice.Has(kCpuFlagSSSE3) && KernelChoice::Multiple(width, 4)) {
    to_bayer = ARGBToBayerRow_SSSE3;
  }
#endif
  alignas(16) uint8_t argb[kRowBufferBytes];
  for (int y = 0; y < rows; ++y) {
    to_argb(src_y, src_u, src_v, argb, width);
    to_bayer(argb, dst_bayer, selectors[y & 1], width);
    src_y += src_stride_y;
    dst_bayer += dst_stride_bayer;
    // Two luma rows share a chroma row, so the chroma pointers move only after odd rows. Three
    // rows use chroma rows 0, 0 and 1.
    if (y & 1) {
      src_u += src_stride_u;
      src_v += src_stride_v;
    }
  }
  return 0;
}

// The pattern name is pasted into both function names and the FOURCC_ constant, so a new pattern
// needs that constant, a case in BayerToI420 and an entry in BayerCodeKnown.
#define PIXAN_DEFINE_BAYER_PATTERN(PATTERN)                                                  \
  int Bayer##PATTERN##ToI420(const uint8_t* src_bayer, int src_stride_bayer, uint8_t* dst_y, \
                             int dst_stride_y, uint8_t* dst_u, int dst_stride_u,             \
                             uint8_t* dst_v, int dst_stride_v, int width, int height) {      \
    return BayerToI420(src_bayer, src_stride_bayer, dst_y, dst_stride_y, dst_u, dst_stride_u, \
                       dst_v, dst_stride_v, width, height, FOURCC_##PATTERN);                \
  }                                                                                          \
  int I420ToBayer##PATTERN(const uint8_t* src_y, int src_stride_y, const uint8_t* src_u,     \
                           int src_stride_u, const uint8_t* src_v, int src_stride_v,         \
                           uint8_t* dst_bayer, int dst_stride_bayer, int width, int height) { \
    return I420ToBayer(src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v,        \
                       dst_bayer, dst_stride_bayer, width, height, FOURCC_##PATTERN);        \
  }

PIXAN_DEFINE_BAYER_PATTERN(BGGR)
PIXAN_DEFINE_BAYER_PATTERN(GBRG)
PIXAN_DEFINE_BAYER_PATTERN(GRBG)
PIXAN_DEFINE_BAYER_PATTERN(RGGB)

#undef PIXAN_DEFINE_BAYER_PATTERN

}  // namespace pixan
