/*
 * Holds a picture of four bytes a pixel, in blue, green, red, alpha order, and edits it in place
 * or by way of a scratch buffer that then changes places with it. Rows are packed without gaps, so
 * whole-picture filters treat the pixels as one row of padded_count, the pixel count rounded up to
 * a multiple of 16. An alpha state records whether the colours are multiplied by alpha, and
 * operations that need one form convert to it first. The composites premultiply A, work out where
 * it overlaps B and blend just that part.
 */
#include "vesk/effects/effectimage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "pixan/argb_ops.h"
#include "pixan/argb_scale.h"
#include "pixan/fourcc.h"
#include "pixan/planes.h"
#include "pixan/scale_position.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/videoframe.h"

namespace vesk_effects {

namespace {

// New blue, green and red, each weighing (B, G, R, A) in 128ths.
constexpr int8_t kImageSepiaMatrix[12] = {17, 68, 35, 0, 22, 88, 45, 0, 24, 98, 50, 0};
// The alpha term supplies the full value from which the colour is subtracted, 127 being the
// largest weight an int8_t holds. For an opaque pixel, blue 100 gives (-128 * 100 + 127 * 255) /
// 128, about 153.
constexpr int8_t kImageNegationMatrix[12] = {-128, 0, 0, 127, 0, -128, 0, 127, 0, 0, -128, 127};

// The warm table's blue, green and red columns, entries 0 to 255.
constexpr const char* kImageWarmColumns[3] = {
    "0001010203030405050607070809090a0b0b0c0d0d0e0f0f1011111213131415"
    "1516171718191a1a1b1c1c1d1e1e1f20202122232324252526272828292a2b2b"
    "2c2d2d2e2f303031323333343536373738393a3a3b3c3d3e3e3f404142424344"
    "4546474748494a4b4c4c4d4e4f50515252535455565758595a5a5b5c5d5e5f60"
    "616263646565666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
    "808182838485868788898a8b8c8e8f909192939495969798999a9c9d9e9fa0a1"
    "a2a3a4a5a7a8a9aaabacadaeafb1b2b3b4b5b6b7b8babbbcbdbebfc0c2c3c4c5"
    "c6c7c8cacbcccdcecfd1d2d3d4d5d6d7d9dadbdcdddee0e1e2e3e4e5e7e8e9ea",
    "0001020303040506070809090a0b0c0d0e0f10101112131415161718191a1b1c"
    "1d1e1f20212122232425262728292a2b2c2d2e2f303132333435363738393a3b"
    "3c3d3e3f40414142434445464748494a4b4c4c4d4e4f50515253535455565758"
    "58595a5b5c5c5d5e5f5f606162636364656666676869696a6b6c6c6d6e6f6f70"
    "7172727374757576777879797a7b7c7c7d7e7f80808182838484858687888989"
    "8a8b8c8d8e8f9090919293949596979899999a9b9c9d9e9fa0a1a2a3a4a5a6a7"
    "a8a9aaababacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c3c4c5c6c7"
    "c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddfe0e1e2e3e4e5e6e7e8",
    "00010304050608090a0c0d0e0f111213141617181a1b1c1d1f20212224252627"
    "292a2b2c2e2f30313234353637383a3b3c3d3e4041424344464748494a4b4c4e"
    "4f5051525354555657595a5b5c5d5e5f606162636465666768696a6b6c6d6e6f"
    "70717172737475767778797a7a7b7c7d7e7f808081828384858586878889898a"
    "8b8c8d8d8e8f909091929394949596979798999a9a9b9c9d9d9e9fa0a0a1a2a3"
    "a3a4a5a6a6a7a8a8a9aaababacadaeaeafb0b1b1b2b3b4b4b5b6b7b8b8b9babb"
    "bbbcbdbebfbfc0c1c2c3c3c4c5c6c7c7c8c9cacbcccdcdcecfd0d1d2d3d3d4d5"
    "d6d7d8d9dadadbdcdddedfe0e1e2e3e3e4e5e6e7e8e9eaebecededeeeff0f1f2",
};

// Accepts digits and lower-case letters alone, which is all the strings above contain. An
// upper-case letter would give a wrong value, not an error: b gives 98 - 97 + 10 = 11.
int ImageHexDigit(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// The table is built on the first call and kept for the life of the program; C++ runs the
// initialiser once even when several threads arrive together. An entry takes four bytes: three
// from the columns and a constant 255 in the alpha place.
const uint8_t* ImageWarmTable() {
  static const std::array<uint8_t, 1024> table = [] {
    std::array<uint8_t, 1024> t{};
    for (int i = 0; i < 256; ++i) {
      for (int c = 0; c < 3; ++c) {
        // An entry is two digits, so entry i starts at character 2 * i: entry 10 is read from
        // characters 20 and 21.
        const char* hex = kImageWarmColumns[c] + 2 * i;
        t[4 * i + c] = static_cast<uint8_t>(ImageHexDigit(hex[0]) * 16 + ImageHexDigit(hex[1]));
      }
      t[4 * i + 3] = 255;
    }
    return t;
  }();
  return table.data();
}

// The composites keep one row of this many pixels.
constexpr int kImageRowBufferPixels = 2560;
// A rotated composite refuses an A wider or higher than this, with an error.
constexpr int kImageMaxRotatedSide = 2048;

// An inclusive rectangle intersected with a width by height image.
struct ImageClip {
  // Both ends are inclusive, so these defaults, with x1 before x0, describe an empty rectangle.
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool empty() const { return x1 < x0 || y1 < y0; }
  // Has meaning only when the clip is not empty; x0 = 3 and x1 = 5 make 3 pixels.
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

// A rectangle wholly outside comes back with its end before its start, so callers must ask empty()
// before using the sizes. In an image 10 wide, -2 to 4 becomes 0 to 4, while 12 to 20 becomes 12
// to 9, which is empty.
ImageClip ClipToImage(ImagePoint top_left, ImagePoint bottom_right, int width, int height) {
  ImageClip c;
  c.x0 = std::max(0, top_left.x);
  c.y0 = std::max(0, top_left.y);
  c.x1 = std::min(bottom_right.x, width - 1);
  c.y1 = std::min(bottom_right.y, height - 1);
  return c;
}

// Narrows [*first, *last] to the k with 0 <= a + k * d < limit (limit > 0);
// the products are taken in 128 bits.
void ClipToInside(int64_t a, int64_t d, int64_t limit, int64_t* first, int64_t* last) {
  // Integer division truncates towards zero, so negative numerators are rounded down by hand: -7
  // over 3 gives -((7 + 2) / 3) = -3.
  auto floor_div = [](__int128 n, __int128 m) {  // m > 0
    return n >= 0 ? n / m : -((-n + m - 1) / m);
  };
  auto ceil_div = [&](__int128 n, __int128 m) { return -floor_div(-n, m); };
  // An empty result is stored as last = first - 1, however far apart the bounds have crossed, so
  // callers need only compare the two.
  __int128 lo = *first, hi = *last;
  // Without a step, k makes no difference: the range stays whole or becomes empty.
  if (d == 0) {
    if (a < 0 || a >= limit) hi = lo - 1;
  } else if (d > 0) {
    // Rising values: a = -5, d = 2 and limit = 10 give k from ceil(5 / 2) = 3 to floor(14 / 2) =
    // 7, that is values 1 to 9.
    lo = std::max<__int128>(lo, ceil_div(-static_cast<__int128>(a), d));
    hi = std::min<__int128>(hi, floor_div(static_cast<__int128>(limit) - 1 - a, d));
  } else {
    // Falling values swap the roles of the two limits: a = 12, d = -3 and limit = 10 give k from
    // ceil(3 / 3) = 1 to floor(12 / 3) = 4, that is values 9 down to 0.
    lo = std::max<__int128>(
        lo, ceil_div(static_cast<__int128>(a) - (limit - 1), -static_cast<__int128>(d)));
    hi = std::min<__int128>(hi, floor_div(a, -static_cast<__int128>(d)));
  }
  *first = static_cast<int64_t>(lo);
  *last = static_cast<int64_t>(std::max<__int128>(hi, lo - 1));
}

// Converting a double that does not fit the integer type is undefined behaviour, so the value is
// held between -2^62 and 2^62 first.
int64_t TruncateToInt64(double value) {
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  // The comparison is negated so that NaN, for which it is false, also ends here and gives the
  // lower limit.
  if (!(value > -kLimit)) return -static_cast<int64_t>(kLimit);
  if (value > kLimit) return static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(value);
}

// Four channels at once (the compiler's vector types).
using ImageFloat4 = float __attribute__((vector_size(16)));
using ImageInt4 = int32_t __attribute__((vector_size(16)));
using ImageByte4 = uint8_t __attribute__((vector_size(4)));

}  // namespace

// The area is computed only after both sides have passed their own limits, which keeps the product
// small. Zero and negative sides are refused.
bool ImageSizeWithinBound(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

// The 2^30 limit leaves callers room to negate the result in an int, as the composites do with
// negative offsets. The fraction is dropped towards zero, so 2.9 gives 2 and -2.9 gives -2; NaN
// gives -2^30.
int TruncateToInt(double value) {
  constexpr double kLimit = 1073741824.0;  // 2^30
  if (!(value > -kLimit)) return -static_cast<int>(kLimit);
  if (value > kLimit) return static_cast<int>(kLimit);
  return static_cast<int>(value);
}

// The 256 differences have their storage from the start; the much larger map waits for the first
// Backlight.
EffectImage::EffectImage() : backlight_table_(new int32_t[256]()) {}

EffectImage::~EffectImage() = default;

// Keeps the present block when it is large enough, so the old pixels stay in it and callers must
// overwrite them. A new block does not receive the old pixels. Size limits are the callers'
// business: Create and CreateTemp test them before coming here.
bool EffectImage::Allocate(PixelBuffer* buffer, int width, int height) {
  // Rounds up to a multiple of 16 pixels, so 5 by 5, which is 25, becomes 32. Filters that run
  // over padded_count rely on the block having that much room.
  const int32_t padded = static_cast<int32_t>((int64_t{width} * height + 15) & ~int64_t{15});
  if (buffer->data == nullptr || buffer->capacity < padded) {
    // The 16 extra pixels, 64 bytes, leave room to move the start forward to a 16-byte boundary.
    const size_t bytes = (static_cast<size_t>(padded) + 16) * 4;
    // Not cleared: a large block is only committed as it is written, so a
    // header that names a large picture costs little when its data fails.
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes]);
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block.get()) + 15) & ~uintptr_t{15};
    // This address can lie up to 15 bytes into the block, so it is not one that may be freed;
    // allocation keeps the real one.
    buffer->data = reinterpret_cast<uint8_t*>(aligned);
    buffer->capacity = padded;
    buffer->allocation = std::move(block);
  }
  buffer->width = width;
  buffer->height = height;
  buffer->padded_count = padded;
  return true;
}

// Sets the size and leaves the contents unspecified. When the size is refused, the present picture
// stays as it was.
bool EffectImage::Create(int width, int height) {
  if (width <= 0 || height <= 0) {
    LOG(LS_ERROR) << "Create has a non-positive height or width.";
    return false;
  }
  if (!ImageSizeWithinBound(width, height)) {
    LOG(LS_ERROR) << "Create has a height or width beyond the bound: " << width << " x " << height;
    return false;
  }
  return Allocate(&current_, width, height);
}

bool EffectImage::CreateTemp(int width, int height) {
  if (width <= 0 || height <= 0) {
    LOG(LS_ERROR) << "CreateTemp has a non-positive height or width.";
    return false;
  }
  // Unlike Create, this limits the area and not the single side, because Blur and Convolve lay out
  // the scratch buffer as a few long rows: blurring a region 1000 wide asks for a width of 4000.
  if (int64_t{width} * height > kMaxImagePixels) {
    LOG(LS_ERROR) << "CreateTemp has a height or width beyond the bound: " << width << " x "
                  << height;
    return false;
  }
  return Allocate(&temp_, width, height);
}

bool EffectImage::CreateBlank(int width, int height) {
  if (width <= 0 || height <= 0) {
    LOG(LS_ERROR) << "Non-positive height or width.";
    return false;
  }
  if (!Create(width, height)) return false;
  const int n = current_.padded_count;
  // Fills the padding as well, by treating the picture as one row; colour 0 is transparent black.
  pixan::ARGBRect(current_.data, n * 4, 0, 0, n, 1, 0);
  return true;
}

bool EffectImage::CreateFromFrame(const phone::VideoFrame* frame) {
  if (frame == nullptr) {
    LOG(LS_ERROR) << "Frame cannot be NULL.";
    // A null frame makes the image uninitialized, whereas an empty or oversized frame leaves the
    // earlier picture in place.
    current_.width = 0;
    current_.height = 0;
    return false;
  }
  const size_t width = frame->GetWidth(), height = frame->GetHeight();
  if (width == 0 || height == 0) {
    LOG(LS_ERROR) << "Frame has a non-positive height or width.";
    return false;
  }
  // The sizes are capped before the narrowing cast, so that a huge one cannot wrap round to a
  // small number on its way to Create.
  if (!Create(static_cast<int>(std::min<size_t>(width, INT32_MAX)),
              static_cast<int>(std::min<size_t>(height, INT32_MAX)))) {
    return false;
  }
  const size_t size = width * height * 4;
  // Any other byte count means failure. The image then already has the frame's size, with whatever
  // the conversion wrote.
  return frame->ConvertToRgbBuffer(pixan::FOURCC_ARGB, current_.data, size,
                                   static_cast<int>(width * 4)) == size;
}

bool EffectImage::SetVideoFrame(phone::VideoFrame* frame) {
  if (!Usable("Cannot SetVideoFrame an uninitialized image.")) return false;
  if (frame == nullptr) {
    LOG(LS_ERROR) << "Frame cannot be NULL.";
    return false;
  }
  const int w = current_.width, h = current_.height;
  // The frame's own times and rotation are read and handed back to it, so that the call replaces
  // the picture and its size while keeping those.
  return frame->Reset(pixan::FOURCC_ARGB, w, h, w, h, current_.data, size_t{4} * w * h, 1, 1,
                      frame->GetElapsedTime(), frame->GetTimeStamp(), frame->GetRotation());
}

void EffectImage::CopyFrom(const EffectImage* source) {
  if (source == nullptr) {
    LOG(LS_ERROR) << "Cannot CopyFrom a NULL image.";
    return;
  }
  if (source == this) return;
  if (!source->initialized()) {
    // An uninitialized source makes this image uninitialized too. The block is kept, so a later
    // Create can reuse it.
    current_.width = 0;
    current_.height = 0;
    current_.padded_count = 0;
    return;
  }
  if (!Create(source->width(), source->height())) return;
  const int n = current_.padded_count;
  // Equal sizes give equal padded counts, so the copy can run as one row, padding included.
  pixan::ARGBCopy(source->current_.data, n * 4, current_.data, n * 4, n, 1);
}

void EffectImage::Swap(EffectImage* other) {
  if (other == nullptr) {
    LOG(LS_ERROR) << "Cannot Swap with a NULL image.";
    return;
  }
  // Exchanges pointers, sizes and alpha states; no pixel is copied.
  std::swap(current_, other->current_);
  std::swap(temp_, other->temp_);
  std::swap(backlight_table_, other->backlight_table_);
  std::swap(backlight_map_, other->backlight_map_);
  // The table goes with the strength it was built for, so the parameter is
  // exchanged too: kept, it would make a later Backlight of the same strength
  // use the other image's table, built for another strength.
  std::swap(backlight_parameter_, other->backlight_parameter_);
}

// A zero size is enough to make an image unusable, even with a block still attached;
// CreateFromFrame and CopyFrom count on this.
bool EffectImage::initialized() const {
  return current_.data != nullptr && current_.width > 0 && current_.height > 0;
}

// Gives 0 for a point outside the picture or for an image without one. That is also the value of a
// transparent black pixel, so the result alone does not tell the two apart.
uint32_t EffectImage::Pixel(int x, int y) const {
  if (!initialized() || x < 0 || y < 0 || x >= current_.width || y >= current_.height) return 0;
  uint32_t value;
  // The four bytes are read in the machine's order: on a little-endian machine blue is the lowest
  // byte and alpha the highest.
  std::memcpy(&value, current_.data + (static_cast<size_t>(y) * current_.width + x) * 4, 4);
  return value;
}

// Called at the head of an operation with that operation's own message, so the log names the call
// that was refused.
bool EffectImage::Usable(const char* message) const {
  if (initialized()) return true;
  LOG(LS_ERROR) << message;
  return false;
}

// Makes the scratch buffer the picture and keeps the old picture's block as the next scratch
// buffer. The alpha state describes the picture and not the block, so it is carried across;
// otherwise the result would take on whatever state the scratch buffer had last.
void EffectImage::ExchangeWithTemp() {
  const int32_t state = current_.alpha_state;
  std::swap(current_, temp_);
  current_.alpha_state = state;
}

void EffectImage::Grayscale() {
  if (!Usable("Cannot Grayscale an uninitialized image.")) return;
  // The padding is filtered along with the picture. It is never shown, and including it gives one
  // row whose length is a multiple of 16, with no row ends to handle.
  const int n = current_.padded_count;
  pixan::ARGBGray(current_.data, n * 4, 0, 0, n, 1);
}

void EffectImage::Sepia() {
  if (!Usable("Cannot Sepia an uninitialized image.")) return;
  const int n = current_.padded_count;
  // The weights for blue, green and red add up to 120, 155 and 172, so a grey of 100 becomes
  // roughly 93, 121 and 134, darker in blue and brighter in red.
  pixan::ARGBColorMatrix(current_.data, n * 4, kImageSepiaMatrix, 0, 0, n, 1);
}

void EffectImage::Warmify() {
  if (!Usable("Cannot Warmify an uninitialized image.")) return;
  const int n = current_.padded_count;
  pixan::ARGBColorTable(current_.data, n * 4, ImageWarmTable(), 0, 0, n, 1);
}

void EffectImage::Negate() {
  if (!Usable("Cannot negate an unintialized image.")) return;
  // The matrix subtracts the colour from alpha itself, so the colours must be straight here. A
  // premultiplied picture is converted and stays straight afterwards.
  Unattenuate();
  const int n = current_.padded_count;
  pixan::ARGBColorMatrix(current_.data, n * 4, kImageNegationMatrix, 0, 0, n, 1);
}

void EffectImage::ColorTransform(const std::vector<float>& matrix) {
  if (!Usable("Cannot apply color transformation on an uninitialized image.")) return;
  // Three output colours with four weights each.
  if (matrix.size() != 12) {
    LOG(LS_ERROR) << "The size of color matrix is incorrect.";
    return;
  }
  Unattenuate();
  int8_t m[12];
  for (int i = 0; i < 12; ++i) {
    // Turns a factor into 128ths, with the half added for rounding: 0.5 becomes 64. The int8_t
    // range ends at 127, so 1.0, which would be 128, is held to 127.
    m[i] = static_cast<int8_t>(std::clamp(TruncateToInt(matrix[i] * 128.0f + 0.5f), -128, 127));
  }
  const int n = current_.padded_count;
  pixan::ARGBColorMatrix(current_.data, n * 4, m, 0, 0, n, 1);
}

void EffectImage::Quantize(int interval) {
  if (!Usable("Cannot Quantize an uninitialized image.")) return;
  // An interval of 1 would change nothing, and 0 would divide by zero below.
  if (interval <= 1) return;
  const int n = current_.padded_count;
  // The first number is the interval's reciprocal in 65536ths, rounded: for 50 it is (25 + 65536)
  // / 50 = 1311, and 1311 / 65536 is about 1 / 50. Half the interval is passed as the offset.
  pixan::ARGBQuantize(current_.data, n * 4, (interval / 2 + 65536) / interval, interval,
                      interval / 2, 0, 0, n, 1);
}

void EffectImage::Preattenuate() {
  if (!Usable("Cannot Preattenuate an uninitialized image.")) return;
  // The state guards against multiplying twice, so repeated calls do no harm. A picture marked
  // kAlphaNone is left as it is.
  if (current_.alpha_state != kAlphaStraight) return;
  const int n = current_.padded_count;
  pixan::ARGBAttenuate(current_.data, n * 4, current_.data, n * 4, n, 1);
  current_.alpha_state = kAlphaPremultiplied;
}

void EffectImage::Unattenuate() {
  if (!Usable("Cannot Unattenuate an uninitialized image.")) return;
  // Acts only on premultiplied colours, so it too can be repeated. Going to premultiplied and back
  // loses precision in 8 bits, and a pixel with alpha 0 cannot regain its colour.
  if (current_.alpha_state != kAlphaPremultiplied) return;
  const int n = current_.padded_count;
  pixan::ARGBUnattenuate(current_.data, n * 4, current_.data, n * 4, n, 1);
  current_.alpha_state = kAlphaStraight;
}

void EffectImage::Backlight(float strength) {
  if (!Usable("Cannot Backlight an uninitialized image.")) return;
  int32_t* table = backlight_table_.get();
  // Both tables depend on the strength alone, so pictures processed one after another with the
  // same strength share them. A NaN strength is unequal to itself and rebuilds them on each call.
  if (strength != backlight_parameter_ || backlight_map_ == nullptr) {
    // d is a gain and g an exponent. Strength 0 makes both 1, which leaves values nearly
    // unchanged; strength 1 makes d about 3.33 and g about 0.38, a strong brightening.
    const float d = 1.0f / ((1.0f - strength) * 0.7f + 0.3f);
    const float g = 1.0f / (d * 0.7f + 0.3f);
    for (int i = 0; i < 256; ++i) {
      const float p = std::min(256.0f, std::pow(d * static_cast<float>(i) * 0.003921569f, g));
      // Stores the change and not the new value, so that it can be scaled by darkness below. The
      // cap on p keeps an infinite power within range.
      table[i] = TruncateToInt(std::floor(p * 255.0f)) - i;
    }
    // Every (luma, value) pair's result, so that a pixel takes three look-ups.
    if (backlight_map_ == nullptr) backlight_map_.reset(new uint8_t[256 * 256]);
    for (int l = 0; l < 256; ++l) {
      // The darker the pixel, the more of the change it gets: nearly all at luma 0, none at 255.
      // At luma 127, u is 128 * 256 = 32768, so a change of 40 becomes 40 * 32768 / 65536 = 20.
      const int64_t u = (255 - l) << 8;
      for (int v = 0; v < 256; ++v) {
        backlight_map_[l * 256 + v] =
            static_cast<uint8_t>(std::min<int64_t>(255, v + ((table[v] * u) >> 16)));
      }
    }
    backlight_parameter_ = strength;
  }
  const uint8_t* map = backlight_map_.get();
  uint8_t* p = current_.data;
  const int64_t count = int64_t{current_.width} * current_.height;
  for (int64_t i = 0; i < count; ++i, p += 4) {
    // Luma is taken as (B + 2G + R) / 4, before any of the three bytes is changed. Blue 40, green
    // 80 and red 120 give 320 / 4 = 80, and row 80 of the map then serves all three colours.
    const uint8_t* row = map + ((p[0] + 2 * p[1] + p[2]) >> 2) * 256;
    p[0] = row[p[0]];
    p[1] = row[p[1]];
    p[2] = row[p[2]];
  }
}

void EffectImage::Flip(bool horizontal, bool vertical) {
  if (!Usable("Cannot flip an unintialized image.")) return;
  const int w = current_.width, h = current_.height;
  // Written to the scratch buffer, because a flip in place would overwrite pixels still to be
  // read.
  if (!CreateTemp(w, h)) return;
  // A negative row count asks the colour library for the rows in reverse order. With both flags
  // set, the picture ends up turned by 180 degrees.
  const int rows = vertical ? -h : h;
  if (horizontal) {
    pixan::ARGBMirror(current_.data, w * 4, temp_.data, w * 4, w, rows);
  } else {
    pixan::ARGBCopy(current_.data, w * 4, temp_.data, w * 4, w, rows);
  }
  ExchangeWithTemp();
}

void EffectImage::Crop(int x, int y, int width, int height) {
  if (!Usable("Cannot Crop an uninitialized image.")) return;
  const int w = current_.width, h = current_.height;
  // The rectangle has to touch the picture; what hangs over is cut off below. The sums are taken
  // in 64 bits so that a large x plus width does not wrap.
  if (!(x < w && y < h && int64_t{x} + width > 0 && int64_t{y} + height > 0)) {
    LOG(LS_ERROR) << "Crop region is out of image.";
    return;
  }
  const int left = std::max(0, std::min(x, w - 1));
  const int top = std::max(0, std::min(y, h - 1));
  // With a width of 100, x = -10 and width = 30 keep columns 0 to 19: left is 0 and right is 20.
  const int64_t right = std::min<int64_t>(int64_t{x} + width, w);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + height, h);
  const int64_t new_width = right - left, new_height = bottom - top;
  // A negative width can pass the first test: x = 50 with width -10 gives left 50 and right 40.
  if (new_width <= 0 || new_height <= 0) {
    LOG(LS_ERROR) << "Cannot Crop to an empty image.";
    return;
  }
  const int32_t padded = static_cast<int32_t>((new_width * new_height + 15) & ~int64_t{15});
  uint8_t* base = current_.data;
  // Rows are moved with memmove: the kept rectangle overlaps where it goes.
  if (new_width == w) {
    const int64_t dropped = int64_t{top} * w;
    // When whole rows are kept, dropping rows from the top can be done by moving the start pointer
    // alone. The step must be a multiple of 4 pixels, which is 16 bytes, and the padded count must
    // still fit. At width 10, 4 dropped rows are 40 pixels and qualify; 3 rows are 30 and do not.
    if (dropped % 4 == 0 && padded <= current_.capacity - dropped) {
      // The view starts further into the block, still 16-byte aligned.
      current_.data += dropped * 4;
      // Capacity is counted from data, so it shrinks with the move; otherwise Allocate would later
      // believe there was room past the end of the block.
      current_.capacity -= static_cast<int32_t>(dropped);
    } else {
      std::memmove(base, base + dropped * 4, static_cast<size_t>(new_width * new_height * 4));
    }
  } else {
    // Rows go from the top down. A row's new place ends no later than the next row's old place
    // begins, so no row is overwritten before it has been moved.
    for (int64_t r = 0; r < new_height; ++r) {
      std::memmove(base + r * new_width * 4, base + ((top + r) * w + left) * 4,
                   static_cast<size_t>(new_width * 4));
    }
  }
  current_.width = static_cast<int32_t>(new_width);
  current_.height = static_cast<int32_t>(new_height);
  current_.padded_count = padded;
}

void EffectImage::Resize(int width, int height) {
  if (!Usable("Cannot Resize an uninitialized image.")) return;
  if (width <= 0 || height <= 0) {
    LOG(LS_ERROR) << "Non-positive height or width.";
    return;
  }
  const int w = current_.width, h = current_.height;
  if (width == w && height == h) return;
  if (!ImageSizeWithinBound(width, height)) {
    LOG(LS_ERROR) << "Resize has a height or width beyond the bound: " << width << " x " << height;
    return;
  }
  if (width > w || height > h) {
    // If either side grows, the result can run over source pixels not yet read, so it goes through
    // the scratch buffer.
    if (!CreateTemp(width, height)) return;
    pixan::ARGBScale(current_.data, w * 4, w, h, temp_.data, width * 4, width, height, 0);
    ExchangeWithTemp();
    return;
  }
  // The colour library's reductions may shrink in place.
  pixan::ARGBScale(current_.data, w * 4, w, h, current_.data, width * 4, width, height, 0);
  // The block and its capacity stay as they were; only the description of what it holds changes.
  current_.width = width;
  current_.height = height;
  current_.padded_count = static_cast<int32_t>((int64_t{width} * height + 15) & ~int64_t{15});
}

void EffectImage::ResizeTo(EffectImage* target) const {
  if (!Usable("Cannot ResizeTo from an uninitialized image.")) return;
  if (target == nullptr || !target->initialized()) {
    LOG(LS_ERROR) << "Cannot ResizeTo to an uninitialized image.";
    return;
  }
  if (target == this) return;
  // The target's pixels are replaced as a whole, so it takes the source's alpha state. Its size is
  // kept, and the picture is stretched to fit without regard to proportions.
  target->current_.alpha_state = current_.alpha_state;
  const int w = current_.width, h = current_.height;
  const int tw = target->width(), th = target->height();
  pixan::ARGBScale(current_.data, w * 4, w, h, target->current_.data, tw * 4, tw, th, 0);
}

void EffectImage::ResizeRegionTo(ImagePoint source_top_left, ImagePoint source_bottom_right,
                                 ImagePoint target_top_left, ImagePoint target_bottom_right,
                                 EffectImage* target) const {
  if (!Usable("Cannot ResizeRegionTo from an uninitialized image.")) return;
  if (target == nullptr || !target->initialized() || target == this) {
    LOG(LS_ERROR) << "Cannot ResizeRegionTo to an uninitialized image.";
    return;
  }
  const int w = current_.width, h = current_.height;
  const int tw = target->width(), th = target->height();
  const ImageClip s = ClipToImage(source_top_left, source_bottom_right, w, h);
  if (s.empty()) {
    LOG(LS_WARNING) << "Clipped region in source image is not valid.";
    return;
  }
  // The two rectangles are clipped independently, so cutting one changes the scale instead of
  // cutting the other to match. A source 10 wide, sent to 20 columns of which 10 lie inside, is
  // drawn at its own size.
  const ImageClip t = ClipToImage(target_top_left, target_bottom_right, tw, th);
  if (t.empty()) {
    LOG(LS_WARNING) << "Clipped region in destination image is not valid.";
    return;
  }
  target->current_.alpha_state = current_.alpha_state;
  pixan::ARGBScale(current_.data + (static_cast<size_t>(s.y0) * w + s.x0) * 4, w * 4, s.width(),
                   s.height(), target->current_.data + (static_cast<size_t>(t.y0) * tw + t.x0) * 4,
                   tw * 4, t.width(), t.height(), 0);
}

void EffectImage::ResizeAlphaTo(EffectImage* target) const {
  if (!Usable("Cannot ResizeAlphaTo from an uninitialized image.")) return;
  if (target == nullptr || !target->initialized()) {
    LOG(LS_ERROR) << "Cannot ResizeAlphaTo to an uninitialized image.";
    return;
  }
  // Premultiplied colours belong to the alpha they were multiplied by, so they are made straight
  // before that alpha is replaced.
  target->Unattenuate();
  const int w = current_.width, h = current_.height;
  const int tw = target->width(), th = target->height();
  // Positions have 16 fractional bits. The whole part picks a single source pixel, so alpha values
  // are taken over unmixed.
  const pixan::ScaleSteps xs = pixan::PositionSteps(w, tw);
  const pixan::ScaleSteps ys = pixan::PositionSteps(h, th);
  // Read all the source rows a target row needs before writing it, so that
  // an image may take its own alpha.
  int64_t y = ys.start;
  for (int ty = 0; ty < th; ++ty, y += ys.step) {
    // Held to the last row, in case the position reaches past the edge.
    const int sy = std::min(static_cast<int>(y >> 16), h - 1);
    const uint8_t* src = current_.data + static_cast<size_t>(sy) * w * 4;
    uint8_t* dst = target->current_.data + static_cast<size_t>(ty) * tw * 4;
    int64_t x = xs.start;
    for (int tx = 0; tx < tw; ++tx, x += xs.step) {
      dst[tx * 4 + 3] = src[std::min(static_cast<int>(x >> 16), w - 1) * 4 + 3];
    }
  }
  // The new alpha has not been multiplied into the colours, even if the target had no alpha state
  // before.
  target->current_.alpha_state = kAlphaStraight;
}

void EffectImage::DrawFilledRectangle(ImagePoint top_left, ImagePoint bottom_right,
                                      uint32_t colour) {
  if (!Usable("Cannot DrawFilledRectangle to an uninitialized image.")) return;
  const int w = current_.width;
  const ImageClip c = ClipToImage(top_left, bottom_right, w, current_.height);
  if (c.empty()) return;
  // Full-width rows lie back to back, so the band is filled as one long row: 10 by 3 becomes one
  // row of 30.
  if (c.x0 == 0 && c.x1 == w - 1) {
    const int64_t count = int64_t{w} * c.height();
    pixan::ARGBRect(current_.data + static_cast<size_t>(c.y0) * w * 4, static_cast<int>(count * 4),
                    0, 0, static_cast<int>(count), 1, colour);
  } else {
    pixan::ARGBRect(current_.data, w * 4, c.x0, c.y0, c.width(), c.height(), colour);
  }
}

void EffectImage::Blur(int window, ImagePoint top_left, ImagePoint bottom_right) {
  if (!Usable("Cannot Blur an uninitialized image.")) return;
  const int w = current_.width;
  const ImageClip c = ClipToImage(top_left, bottom_right, w, current_.height);
  if (c.empty()) return;
  const int rw = c.width(), rh = c.height();
  // The window may not exceed the region's shorter side, and one below 2 leaves nothing to
  // average.
  window = std::min({window, rw, rh});
  if (window < 2) return;
  // An odd window and the even one below it give the same radius: 4 and 5 both give 2, with 6 rows
  // of sums.
  const int radius = window / 2;
  // The cumulative-sum rows: 4 entries a pixel, 2 * radius + 2 of them.
  if (!CreateTemp(rw * 4, (window & ~1) + 2)) return;
  uint8_t* region = current_.data + (static_cast<size_t>(c.y0) * w + c.x0) * 4;
  pixan::ARGBBlur(region, w * 4, region, w * 4, reinterpret_cast<int32_t*>(temp_.data), rw * 4, rw,
                  rh, radius);
}

bool EffectImage::Convolve(const std::vector<float>& kernel, int kernel_width, int kernel_height,
                           float divisor, float bias, ImagePoint top_left,
                           ImagePoint bottom_right) {
  if (!Usable("Cannot Convolve an uninitialized image.")) return false;
  if (kernel_width < 1 || kernel_height < 1 || kernel_width % 2 == 0 || kernel_height % 2 == 0) {
    LOG(LS_ERROR) << "Invalid kernel width or kernel height.";
    return false;
  }
  if (static_cast<int64_t>(kernel.size()) != int64_t{kernel_width} * kernel_height) {
    LOG(LS_ERROR) << "Size of kernel matrix is invalid.";
    return false;
  }
  const int w = current_.width, h = current_.height;
  // A region wholly outside the picture counts as success with nothing to do, and returns before
  // the divisor is looked at.
  if (top_left.x >= w || top_left.y >= h || bottom_right.x < 0 || bottom_right.y < 0) {
    return true;
  }
  if (std::fabs(divisor) < 0.00001f) {
    LOG(LS_WARNING) << "The divisor is close to zero. Reset to be one.";
    divisor = 1;
  }
  const ImageClip c = ClipToImage(top_left, bottom_right, w, h);
  if (c.empty()) return true;
  // Every read comes from the picture as it was: each source row is turned
  // into a float row (edge pixels repeated past the sides) before any output
  // row that could overwrite it is written, and a ring of kernel_height such
  // rows holds what one output row reads. The temporary buffer holds the
  // ring, then the factors row after row (each in all four lanes), then the
  // ring rows of the output row.
  const int kw = kernel_width, kh = kernel_height;
  // A source row needs kw / 2 pixels more on either side than the output, so width 10 with a
  // kernel 3 wide takes 12.
  const int64_t row_length = int64_t{c.width()} + kw - 1;
  // Counted in elements of 16 bytes: the factors, then the row pointers at two to an element,
  // rounded up to whole rows. For 3 by 3 and a row length of 12 that is 9 + 2 = 11 elements, so
  // one row; CreateTemp is then asked for 48 by 4 pixels.
  const int64_t factor_rows = (int64_t{kh} * kw + (kh + 1) / 2 + row_length - 1) / row_length;
  if (row_length * 4 > INT32_MAX || kh + factor_rows > INT32_MAX ||
      !CreateTemp(static_cast<int>(row_length * 4), static_cast<int>(kh + factor_rows))) {
    return false;
  }
  ImageFloat4* ring = reinterpret_cast<ImageFloat4*>(temp_.data);
  ImageFloat4* factors = ring + static_cast<int64_t>(kh) * row_length;
  const ImageFloat4** rows = reinterpret_cast<const ImageFloat4**>(factors + kernel.size());
  const ImageFloat4 zero = {0, 0, 0, 0}, top = {255, 255, 255, 255};
  for (int r = 0; r < kh; ++r) {
    for (int q = 0; q < kw; ++q) {
      // The caller's kernel is stored column by column. It is laid out again row by row here, so
      // that the inner loops can read the factors straight through.
      factors[static_cast<int64_t>(r) * kw + q] = zero + kernel[static_cast<size_t>(q) * kh + r];
    }
  }
  // Can be negative near the top; slot works with the distance from it, which never is.
  const int first_row = c.y0 - kh / 2;
  auto slot = [&](int row) {
    // A new row takes the place of the one just gone out of use: with kh = 3, row first_row + 3
    // lands in slot 0, where first_row was.
    return ring + static_cast<int64_t>((row - first_row) % kh) * row_length;
  };
  auto load = [&](int row) {
    // Rows above or below the picture repeat its first or last row.
    const uint8_t* src = current_.data + static_cast<size_t>(std::clamp(row, 0, h - 1)) * w * 4;
    ImageFloat4* out = slot(row);
    for (int64_t i = 0; i < row_length; ++i) {
      ImageByte4 bytes;
      std::memcpy(&bytes, src + std::clamp<int64_t>(c.x0 - kw / 2 + i, 0, w - 1) * 4, 4);
      out[i] = __builtin_convertvector(bytes, ImageFloat4);
    }
  };
  const ImageFloat4 scale = zero + 1.0f / divisor, offset = zero + bias;
  auto store = [&](ImageFloat4 sum, uint8_t* out) {
    ImageFloat4 value = sum * scale + offset;
    value = value > zero ? value : zero;  // also for NaN
    value = value < top ? value : top;
    // The conversion drops the fraction, so 99.9 is stored as 99. The range was limited just
    // before, so the bytes cannot wrap.
    const ImageInt4 bytes = __builtin_convertvector(value, ImageInt4);
    // The fourth byte is not written: alpha is summed along with the rest, but the picture keeps
    // its own.
    out[0] = static_cast<uint8_t>(bytes[0]);
    out[1] = static_cast<uint8_t>(bytes[1]);
    out[2] = static_cast<uint8_t>(bytes[2]);
  };
  // Loads all rows of the first window but its last; the main loop adds one more for each output
  // row.
  for (int row = first_row; row < first_row + kh - 1; ++row) load(row);
  const int n = c.width();
  for (int y = c.y0; y <= c.y1; ++y) {
    // Has to come before row y is written. The row read, even when held to the last row of the
    // picture, is y or below it, and so far only rows above y have been changed.
    load(y + kh / 2);
    for (int r = 0; r < kh; ++r) rows[r] = slot(y - kh / 2 + r);
    uint8_t* out = current_.data + (static_cast<size_t>(y) * w + c.x0) * 4;
    int x = 0;
    // Four pixels at once keep four sums apart; each adds its products in
    // the same order as a single pixel's.
    for (; x + 4 <= n; x += 4) {
      ImageFloat4 s0 = zero, s1 = zero, s2 = zero, s3 = zero;
      const ImageFloat4* factor = factors;
      for (int r = 0; r < kh; ++r) {
        // The furthest read, src[q + 3], stays in the row: x + 3 is at most n - 1 and q at most kw
        // - 1, which add up to row_length - 1.
        const ImageFloat4* src = rows[r] + x;
        for (int q = 0; q < kw; ++q, ++factor) {
          s0 += *factor * src[q];
          s1 += *factor * src[q + 1];
          s2 += *factor * src[q + 2];
          s3 += *factor * src[q + 3];
        }
      }
      store(s0, out + 4 * x);
      store(s1, out + 4 * x + 4);
      store(s2, out + 4 * x + 8);
      store(s3, out + 4 * x + 12);
    }
    // Handles the last pixels, three at most, and a region narrower than four entirely.
    for (; x < n; ++x) {
      ImageFloat4 sum = zero;
      const ImageFloat4* factor = factors;
      for (int r = 0; r < kh; ++r) {
        const ImageFloat4* src = rows[r] + x;
        for (int q = 0; q < kw; ++q) sum += *factor++ * src[q];
      }
      store(sum, out + 4 * x);
    }
  }
  return true;
}

void EffectImage::CreateVignetteMask(float radius, uint32_t colour) {
  if (!Usable("Cannot create vignette mask on an uninitialized image.")) return;
  Unattenuate();
  const int w = current_.width, h = current_.height;
  DrawFilledRectangle({0, 0}, {w - 1, h - 1}, colour);
  const int cx = w >> 1, cy = h >> 1;
  // The distance from the centre to the far corner, which makes the radius relative to the
  // picture's size.
  const double diagonal = std::sqrt(static_cast<double>(cx) * cx + static_cast<double>(cy) * cy);
  // k measures distances in twentieths of the diagonal, and s puts the radius on the same scale,
  // so the mask is half way at radius times the diagonal. A 1 by 1 picture has no diagonal and
  // gets 0 in place of a division by zero.
  const double k = diagonal > 0 ? 1.0 / (diagonal * 0.05) : 0.0;
  const double s = std::max(radius, 0.0f) * 20.0;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = current_.data + static_cast<size_t>(y) * w * 4;
    const double dy = y - cy;
    for (int x = 0; x < w; ++x) {
      const double dx = x - cx;
      // t runs from 1024 at most, well inside the radius, down towards 154 far outside, so alpha
      // rises outwards from about 0 to 217. At the radius itself t is 154 + 435 = 589, 589 * 255 /
      // 1024 is 146, and alpha is 109.
      const int t =
          TruncateToInt(154.0 + 870.0 / (1.0 + std::exp(std::sqrt(dx * dx + dy * dy) * k - s)));
      row[x * 4 + 3] = static_cast<uint8_t>(255 - std::min(255, (t * 255) >> 10));
    }
  }
  // The colour is not multiplied by the alpha just written.
  current_.alpha_state = kAlphaStraight;
}

void EffectImage::TemporalBlur(EffectImage* a, EffectImage* b, EffectImage* destination,
                               float weight) {
  if (a == nullptr || b == nullptr || !a->initialized() || !b->initialized()) {
    LOG(LS_ERROR) << "Cannot TemporalBlur from an uninitialized image.";
    return;
  }
  if (destination == nullptr || !destination->initialized()) {
    LOG(LS_ERROR) << "Cannot TemporalBlur to an uninitialized image.";
    return;
  }
  if (a->width() != b->width() || a->height() != b->height() ||
      a->width() != destination->width() || a->height() != destination->height()) {
    LOG(LS_ERROR) << "Cannot TemporalBlur images of difference dimensions.";
    return;
  }
  // Straight and premultiplied colours cannot be mixed with each other, so the straight input is
  // converted. This changes the caller's own image, which is why a and b are not const.
  if (a->alpha_state() == kAlphaStraight && b->alpha_state() == kAlphaPremultiplied) {
    a->Preattenuate();
  } else if (b->alpha_state() == kAlphaStraight && a->alpha_state() == kAlphaPremultiplied) {
    b->Preattenuate();
  }
  destination->current_.alpha_state =
      a->alpha_state() != kAlphaNone ? a->alpha_state() : b->alpha_state();
  // Passes 1 - weight in 256ths: a weight of 0.75 gives 64 and 1 gives 0. A weight of 0 would give
  // 256 and is held to 255.
  const int fraction = std::clamp(TruncateToInt((1.0f - weight) * 256.0f), 0, 255);
  const int n = a->padded_count();
  pixan::ARGBInterpolate(a->current_.data, n * 4, b->current_.data, n * 4,
                         destination->current_.data, n * 4, n, 1, fraction);
}

void EffectImage::CompositeAOverB(EffectImage* a, const EffectImage* b, EffectImage* d, float x,
                                  float y) {
  if (a == nullptr || !a->initialized()) {
    LOG(LS_ERROR) << "Cannot CompositeAOverB from an uninitialized image.";
    return;
  }
  if (b == nullptr || d == nullptr || !b->initialized() || !d->initialized()) {
    LOG(LS_ERROR) << "Cannot CompositeAOverB to an uninitialized image.";
    return;
  }
  // Converts the caller's A in place, so a straight image stays premultiplied afterwards and later
  // calls skip the work.
  a->Preattenuate();
  const int ix = TruncateToInt(x), iy = TruncateToInt(y);
  // A negative offset skips that many pixels of A and starts at the edge of B: x = -3.7 is cut to
  // -3, so ax is 3 and bx is 0.
  const int ax = ix < 0 ? -ix : 0, ay = iy < 0 ? -iy : 0;
  const int bx = std::max(ix, 0), by = std::max(iy, 0);
  // The overlap has to fit in all three images. An A 100 wide placed at x = 630 on images 640 wide
  // leaves min(100, 10, 10) = 10 columns.
  const int64_t w =
      std::min({int64_t{a->width()} - ax, int64_t{d->width()} - bx, int64_t{b->width()} - bx});
  const int64_t h =
      std::min({int64_t{a->height()} - ay, int64_t{d->height()} - by, int64_t{b->height()} - by});
  if (w <= 0 || h <= 0) return;
  auto at = [](const EffectImage* image, int px, int py) {
    return image->current_.data + (static_cast<size_t>(py) * image->width() + px) * 4;
  };
  // The result lands in d at the same place as in b, and d may be b itself. When they differ, b is
  // not copied outside the overlap.
  pixan::ARGBBlend(at(a, ax, ay), a->width() * 4, at(b, bx, by), b->width() * 4,
                   d->current_.data + (static_cast<size_t>(by) * d->width() + bx) * 4,
                   d->width() * 4, static_cast<int>(w), static_cast<int>(h));
}

void EffectImage::CompositeAOverB(EffectImage* a, EffectImage* b) {
  CompositeAOverB(a, b, b, 0, 0);
}

void EffectImage::CompositeAOverB(EffectImage* a, EffectImage* b,
                                  const PlacementTransform* transform) {
  if (a == nullptr || !a->initialized()) {
    LOG(LS_ERROR) << "Cannot CompositeAOverB from an uninitialized image.";
    return;
  }
  if (b == nullptr || !b->initialized()) {
    LOG(LS_ERROR) << "Cannot CompositeAOverB to an uninitialized image.";
    return;
  }
  if (transform == nullptr) {
    CompositeAOverB(a, b, b, 0, 0);
  } else if (std::fabs(transform->angle) > 0.000001f) {
    CompositeAOverBRotate(a, b, *transform);
  } else if (std::fabs(transform->scale - 1.0f) > 0.000001f) {
    CompositeScaled(a, b, *transform);
  } else {
    CompositeAOverB(a, b, b, transform->x, transform->y);
  }
}

// Builds one scaled row at a time in a stack buffer and blends it onto B, so no scaled copy of A
// is ever made.
void EffectImage::CompositeScaled(EffectImage* a, EffectImage* b, const PlacementTransform& t) {
  a->Preattenuate();
  const int aw = a->width(), ah = a->height();
  // The half rounds to the nearest pixel: 101 at scale 0.5 gives 50.5 + 0.5 = 51.
  const int scaled_w = TruncateToInt(aw * static_cast<double>(t.scale) + 0.5);
  const int scaled_h = TruncateToInt(ah * static_cast<double>(t.scale) + 0.5);
  const int ix = TruncateToInt(t.x), iy = TruncateToInt(t.y);
  const int skip_x = ix < 0 ? -ix : 0, skip_y = iy < 0 ? -iy : 0;
  const int bx = std::max(ix, 0), by = std::max(iy, 0);
  const int64_t w = std::min<int64_t>(int64_t{scaled_w} - skip_x, int64_t{b->width()} - bx);
  const int64_t h = std::min<int64_t>(int64_t{scaled_h} - skip_y, int64_t{b->height()} - by);
  // A zero or negative scale ends here, before the steps are worked out. A visible part wider than
  // the row buffer is not drawn, since a row has to fit in it whole.
  if (w < 1 || h < 1 || w > kImageRowBufferPixels) return;
  const pixan::ScaleSteps xs = pixan::PositionSteps(aw, scaled_w);
  const pixan::ScaleSteps ys = pixan::PositionSteps(ah, scaled_h);
  const pixan::ARGBBlendRowFn blend = pixan::GetARGBBlend();
  alignas(16) uint8_t buffer[kImageRowBufferPixels * 4];
  for (int64_t i = 0; i < h; ++i) {
    // Counts from the top of the scaled picture, rows cut off above B included, and converts to a
    // row of A by dropping the 16 fractional bits.
    const int64_t sy = (ys.start + (skip_y + i) * ys.step) >> 16;
    const uint8_t* src =
        a->current_.data + static_cast<size_t>(std::min<int64_t>(sy, ah - 1)) * aw * 4;
    // Starts as many steps in as there are columns cut off at the left.
    int64_t x = xs.start + int64_t{skip_x} * xs.step;
    for (int64_t j = 0; j < w; ++j, x += xs.step) {
      std::memcpy(buffer + j * 4, src + std::min<int64_t>(x >> 16, aw - 1) * 4, 4);
    }
    uint8_t* row = b->current_.data + (static_cast<size_t>(by + i) * b->width() + bx) * 4;
    blend(buffer, row, row, static_cast<int>(w));
  }
}

// Works backwards: for pixels of B in the box around the turned A, it finds the point of A they
// come from. Going forwards from A would leave holes when enlarging.
void EffectImage::CompositeAOverBRotate(EffectImage* a, EffectImage* b,
                                        const PlacementTransform& t) {
  if (a->width() > kImageMaxRotatedSide) {
    LOG(LS_ERROR) << "CompositeAOverBRotate width is beyond maximum " << kImageMaxRotatedSide;
    return;
  }
  if (a->height() > kImageMaxRotatedSide) {
    LOG(LS_ERROR) << "CompositeAOverBRotate height is beyond maximum " << kImageMaxRotatedSide;
    return;
  }
  a->Preattenuate();
  const int aw = a->width(), ah = a->height();
  const int bw = b->width(), bh = b->height();
  const double tx = t.x, ty = t.y, s = t.scale;
  const double m00 = t.m00, m01 = t.m01, m10 = t.m10, m11 = t.m11;
  // A's top left corner lands on (tx, ty), so the bounds start there and the loop adds the other
  // three corners.
  double min_x = tx, max_x = tx, min_y = ty, max_y = ty;
  for (const auto& [u, v] : {std::pair<double, double>{aw, 0}, {0, ah}, {aw, ah}}) {
    const double px = tx + s * (m00 * u + m01 * v), py = ty + s * (m10 * u + m11 * v);
    min_x = std::min(min_x, px);
    max_x = std::max(max_x, px);
    min_y = std::min(min_y, py);
    max_y = std::max(max_y, py);
  }
  // The box is rounded outwards and then cut to B. It may hold points outside A; the row loop
  // sorts those out.
  const int x0 = std::max(0, TruncateToInt(min_x));
  const int x1 = std::min(bw - 1, TruncateToInt(std::ceil(max_x)));
  const int y0 = std::max(0, TruncateToInt(min_y));
  const int y1 = std::min(bh - 1, TruncateToInt(std::ceil(max_y)));
  // A zero scale leaves here, ahead of the divisions by it.
  if (x0 > x1 || y0 > y1 || !(s != 0)) return;
  constexpr double kOne = 1048576.0;  // 20-bit fixed point
  // The movement in A for one pixel to the right in B. Scale 2 without rotation gives du = 524288,
  // half a pixel.
  const int64_t du = TruncateToInt64(m00 / s * kOne + 0.5);
  const int64_t dv = TruncateToInt64(-m10 / s * kOne + 0.5);
  const int64_t u_limit = int64_t{aw} << 20, v_limit = int64_t{ah} << 20;
  const pixan::ARGBBlendRowFn blend = pixan::GetARGBBlend();
  alignas(16) uint8_t buffer[kImageRowBufferPixels * 4];
  for (int y = y0; y <= y1; ++y) {
    const double ex = x0 - tx, ey = y - ty;
    // The inverse is written for a pure rotation, where m00 equals m11 and m01 equals -m10, so the
    // transform's matrix has to be one.
    const int64_t u0 = TruncateToInt64((ex * m00 - ey * m01) / s * kOne + 0.5);
    const int64_t v0 = TruncateToInt64((ey * m11 - ex * m10) / s * kOne + 0.5);
    // The span's points whose source points lie inside A.
    int64_t first = 0, last = x1 - x0;
    ClipToInside(u0, du, u_limit, &first, &last);
    ClipToInside(v0, dv, v_limit, &first, &last);
    // The row crosses the box but misses A.
    if (first > last) continue;
    uint8_t* row = b->current_.data + static_cast<size_t>(y) * bw * 4;
    // Inside points on both ends leave every point between them inside; a
    // step from an inside point cannot overflow.
    int64_t u = static_cast<int64_t>(u0 + static_cast<__int128>(first) * du);
    int64_t v = static_cast<int64_t>(v0 + static_cast<__int128>(first) * dv);
    // A span longer than the buffer is blended in pieces, with u and v running on between them:
    // 3000 pixels take one piece of 2560 and one of 440.
    for (int64_t k = first; k <= last; k += kImageRowBufferPixels) {
      const int n = static_cast<int>(std::min<int64_t>(kImageRowBufferPixels, last - k + 1));
      for (int i = 0; i < n; ++i) {
        // Needs no bounds test, because the span was narrowed to points inside A.
        std::memcpy(buffer + i * 4, a->current_.data + ((v >> 20) * aw + (u >> 20)) * 4, 4);
        u += du;
        v += dv;
      }
      uint8_t* dst = row + (x0 + k) * 4;
      blend(buffer, dst, dst, n);
    }
  }
}

}  // namespace vesk_effects
