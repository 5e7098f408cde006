// The 32-bit image every video kernel of the effects works on.
//
// Pixels are 4 bytes in memory order blue, green, red, alpha (the media
// layer's "ARGB", a little-endian word 0xAARRGGBB) in packed rows: the stride
// is always width * 4. Pixel memory is 16-byte aligned and padded to a
// multiple of 16 pixels (plus 16 more), so that the colour library's SIMD
// rows can run over whole rows; the whole-image colour operations run over
// the padded count of pixels as one row. A second, temporary buffer serves
// the operations that write a new image and then exchange the two.
//
// The alpha state tells what the alpha bytes mean: kAlphaNone (nothing to
// care for: opaque or unknown), kAlphaPremultiplied (colour multiplied by
// alpha) or kAlphaStraight.
//
// Every operation checks its images first and, when one is null or
// uninitialised (no pixels), logs one line and changes nothing. Sizes are
// bounded before anything is allocated: at most kMaxImageSide pixels a side
// and kMaxImagePixels pixels (256 MiB).
#ifndef VESK_EFFECTS_EFFECTIMAGE_H_
#define VESK_EFFECTS_EFFECTIMAGE_H_

#include <cstdint>
#include <memory>
#include <vector>

namespace phone {
class VideoFrame;
}  // namespace phone

namespace vesk_effects {

constexpr int kAlphaNone = 0;
constexpr int kAlphaPremultiplied = 1;
constexpr int kAlphaStraight = 2;

// Images are refused beyond these sides and pixels (256 MiB of ARGB), where
// any positive size could be created: a resource or a command gives the
// size, and the padded count, the (count + 16) x 4 bytes and the kernels'
// int offsets would overflow, or the process run out of memory.
constexpr int kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t{256} * 1024 * 1024 / 4;

// True when a width by height image is within the bound (both positive).
bool ImageSizeWithinBound(int64_t width, int64_t height);

// |value| truncated toward zero, limited to +-2^30 first (NaN gives the
// lower limit), so that no conversion of an outside number is undefined.
int TruncateToInt(double value);

// A pixel position.
struct ImagePoint {
  int x = 0;
  int y = 0;
};

// Where and how an overlay lands on an image: a point (u, v) of the overlay
// maps to (x + scale * (m00 u + m01 v), y + scale * (m10 u + m11 v)); the
// matrix is the rotation by |angle| radians.
struct PlacementTransform {
  float x = 0;
  float y = 0;
  float angle = 0;
  float m00 = 1;
  float m01 = 0;
  float m10 = 0;
  float m11 = 1;
  float scale = 1;
};

class EffectImage {
 public:
  EffectImage();
  ~EffectImage();
  EffectImage(const EffectImage&) = delete;
  EffectImage& operator=(const EffectImage&) = delete;

  // Allocation and copies. Memory only grows; existing pixels are kept when
  // the block is kept and not cleared.
  bool Create(int width, int height);
  bool CreateTemp(int width, int height);
  // Create, then every padded pixel 0.
  bool CreateBlank(int width, int height);
  // The frame's picture converted to ARGB.
  bool CreateFromFrame(const phone::VideoFrame* frame);
  // Writes this image into |frame|, keeping the frame's times and rotation.
  bool SetVideoFrame(phone::VideoFrame* frame);
  // The pixels and size of |source| (not its alpha state); a source without
  // pixels makes this image 0 by 0 and keeps the memory.
  void CopyFrom(const EffectImage* source);
  // Exchanges both buffers and the backlight table with |other|.
  void Swap(EffectImage* other);

  // Colour operations in place over the padded count of pixels.
  void Grayscale();
  void Sepia();
  // Also sets alpha to 255.
  void Warmify();
  void Negate();
  // |matrix|: 12 numbers, rows for blue, green and red weighing (B, G, R, A),
  // 1.0 = 128 of the colour library's matrix.
  void ColorTransform(const std::vector<float>& matrix);
  void Quantize(int interval);
  void Preattenuate();
  void Unattenuate();
  // |strength| in -1..1: positive lifts dark areas, negative darkens them.
  void Backlight(float strength);

  // Geometry.
  void Flip(bool horizontal, bool vertical);
  void Crop(int x, int y, int width, int height);
  void Resize(int width, int height);
  // The whole of this image scaled into the whole of |target|.
  void ResizeTo(EffectImage* target) const;
  // Rectangles with inclusive corners, each clipped to its image.
  void ResizeRegionTo(ImagePoint source_top_left, ImagePoint source_bottom_right,
                      ImagePoint target_top_left, ImagePoint target_bottom_right,
                      EffectImage* target) const;
  // Only the alpha bytes, nearest neighbour, into |target|'s alpha bytes;
  // |target| becomes straight.
  void ResizeAlphaTo(EffectImage* target) const;
  void DrawFilledRectangle(ImagePoint top_left, ImagePoint bottom_right, uint32_t colour);

  // Filters over inclusive regions clipped to the image.
  void Blur(int window, ImagePoint top_left, ImagePoint bottom_right);
  // |kernel| holds |kernel_width| * |kernel_height| factors column after
  // column. True on success or when there is nothing to do.
  bool Convolve(const std::vector<float>& kernel, int kernel_width, int kernel_height,
                float divisor, float bias, ImagePoint top_left, ImagePoint bottom_right);
  // Turns the image into a vignette of |colour| (straight alpha).
  void CreateVignetteMask(float radius, uint32_t colour);

  // |destination| = about weight * a + (1 - weight) * b.
  static void TemporalBlur(EffectImage* a, EffectImage* b, EffectImage* destination, float weight);
  // |a| (premultiplied first) over |b| into |d| with a's top-left pixel at
  // the position (truncated); |d| may be |b|.
  static void CompositeAOverB(EffectImage* a, const EffectImage* b, EffectImage* d, float x,
                              float y);
  static void CompositeAOverB(EffectImage* a, EffectImage* b);
  // Into |b| by the transform: plain, scaled or rotated; none: at (0, 0).
  static void CompositeAOverB(EffectImage* a, EffectImage* b, const PlacementTransform* transform);

  bool initialized() const;
  int width() const { return current_.width; }
  int height() const { return current_.height; }
  int alpha_state() const { return current_.alpha_state; }
  void set_alpha_state(int state) { current_.alpha_state = state; }
  int padded_count() const { return current_.padded_count; }
  // Pixels the memory holds from data() on.
  int capacity() const { return current_.capacity; }
  uint8_t* data() { return current_.data; }
  const uint8_t* data() const { return current_.data; }
  uint32_t Pixel(int x, int y) const;

 private:
  struct PixelBuffer {
    int32_t width = 0;
    int32_t height = 0;
    int32_t alpha_state = kAlphaNone;
    int32_t padded_count = 0;
    uint8_t* data = nullptr;
    int32_t capacity = 0;
    std::unique_ptr<uint8_t[]> allocation;
  };

  static bool Allocate(PixelBuffer* buffer, int width, int height);
  bool Usable(const char* message) const;
  // The temporary buffer becomes the image; the alpha state stays.
  void ExchangeWithTemp();
  static void CompositeScaled(EffectImage* a, EffectImage* b, const PlacementTransform& t);
  static void CompositeAOverBRotate(EffectImage* a, EffectImage* b, const PlacementTransform& t);

  PixelBuffer current_;
  PixelBuffer temp_;
  std::unique_ptr<int32_t[]> backlight_table_;
  // The table applied to each luma: 256 rows of 256 results, made with it.
  std::unique_ptr<uint8_t[]> backlight_map_;
  float backlight_parameter_ = -100.0f;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_EFFECTIMAGE_H_
