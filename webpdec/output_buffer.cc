// Output buffer set-up, allocation and checks.
#include "webpdec/output_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace webpdec {

namespace {

// Works out the final picture size, lays the planes out in memory and checks that layout.
// PrepareOutputBuffer applies crop, then scale, stores the size in the buffer and hands over to
// AllocateOutputBuffer. That one mallocs a single block if the buffer has neither external nor
// private memory, and points the planes into it. Both kinds of memory then pass through
// CheckOutputBuffer, whose status is the result. ReleaseOutputBuffer frees through private_memory,
// so the plane pointers never own anything.
constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();

// Rounds up, so an odd size keeps a chroma sample for its last column or row: 5 gives 3.
int64_t Half(int64_t v) { return (v + 1) / 2; }

bool ValidColourspace(int colourspace) {
  return colourspace >= 0 && colourspace < kWebPNumColourspaces;
}

}  // namespace

WebPStatus PrepareOutputBuffer(int width, int height, const WebPDecodeOptions* options,
                               WebPOutputBuffer* buffer) {
  if (buffer == nullptr || width <= 0 || height <= 0) return kWebPInvalidParameter;
  if (options != nullptr && options->use_cropping) {
    // Clearing the low bit also takes -1 to -2, so negative offsets still fail the test below. The
    // fit is tested with the rounded offset: left 3 becomes 2, and 2 + 9 fits a width of 11.
    const int left = options->crop_left & ~1, top = options->crop_top & ~1;
    const int w = options->crop_width, h = options->crop_height;
    if (left < 0 || top < 0 || w <= 0 || h <= 0 || int64_t{left} + w > width ||
        int64_t{top} + h > height) {
      return kWebPInvalidParameter;
    }
    width = w;
    height = h;
  }
  // The scaled size replaces the cropped one outright; a 4 x 4 crop scaled to 8 x 8 gives an 8 x 8
  // buffer.
  if (options != nullptr && options->use_scaling) {
    if (options->scaled_width <= 0 || options->scaled_height <= 0) return kWebPInvalidParameter;
    width = options->scaled_width;
    height = options->scaled_height;
  }
  buffer->width = width;
  buffer->height = height;
  return AllocateOutputBuffer(buffer);
}

WebPStatus AllocateOutputBuffer(WebPOutputBuffer* buffer) {
  const int64_t w = buffer->width, h = buffer->height;
  const int mode = buffer->colourspace;
  if (w <= 0 || h <= 0 || !ValidColourspace(mode)) return kWebPInvalidParameter;
  // A private block from an earlier call is kept, not resized; the check at the end decides
  // whether its planes still suit the new size.
  if (!buffer->external_memory && buffer->private_memory == nullptr) {
    const int64_t stride = w * kWebPBytesPerPixel[mode];
    const int64_t luma = stride * h;
    const bool planar = !WebPIsPacked(mode);
    const int64_t chroma_stride = planar ? Half(w) : 0;
    const int64_t chroma = chroma_stride * Half(h);
    const int64_t alpha_stride = mode == kWebPYUVA ? w : 0;
    const int64_t alpha = alpha_stride * h;
    // For 5 x 3 YUVA: luma 15, two chroma planes of 3 * 2 = 6 and alpha 15, 42 bytes in all.
    const int64_t total = luma + 2 * chroma + alpha;
    // The int32_t casts below rely on this limit.
    if (stride > kMaxSize || total > kMaxSize) return kWebPInvalidParameter;
    uint8_t* block = static_cast<uint8_t*>(malloc(static_cast<size_t>(total)));
    if (block == nullptr) return kWebPOutOfMemory;
    buffer->private_memory = block;
    if (!planar) {
      buffer->planes.rgba = {block, static_cast<int32_t>(stride), static_cast<int32_t>(luma)};
    } else {
      WebPYuvaPlanes& p = buffer->planes.yuva;
      p.y = block;
      p.u = block + luma;
      p.v = p.u + chroma;
      p.a = mode == kWebPYUVA ? p.v + chroma : nullptr;
      p.y_stride = static_cast<int32_t>(stride);
      p.u_stride = p.v_stride = static_cast<int32_t>(chroma_stride);
      p.a_stride = static_cast<int32_t>(alpha_stride);
      p.y_size = static_cast<int32_t>(luma);
      p.u_size = p.v_size = static_cast<int32_t>(chroma);
      p.a_size = static_cast<int32_t>(alpha);
    }
  }
  return CheckOutputBuffer(buffer);
}

WebPStatus CheckOutputBuffer(const WebPOutputBuffer* buffer) {
  const int mode = buffer->colourspace;
  if (!ValidColourspace(mode)) return kWebPInvalidParameter;
  const int64_t w = buffer->width, h = buffer->height;
  if (w <= 0 || h <= 0) return kWebPInvalidParameter;
  if (WebPIsPacked(mode)) {
    const WebPRgbaPlane& p = buffer->planes.rgba;
    const int64_t stride = p.stride;
    // The last row needs its full stride too: stride 40 and height 7 take 280 bytes.
    const bool ok = p.pixels != nullptr && stride >= w * kWebPBytesPerPixel[mode] &&
                    p.size >= stride * h;
    return ok ? kWebPOk : kWebPInvalidParameter;
  }
  const WebPYuvaPlanes& p = buffer->planes.yuva;
  bool ok = p.y != nullptr && p.u != nullptr && p.v != nullptr;
  ok = ok && p.y_size >= int64_t{p.y_stride} * h && p.u_size >= int64_t{p.u_stride} * Half(h) &&
       p.v_size >= int64_t{p.v_stride} * Half(h) && p.a_size >= int64_t{p.a_stride} * h &&
       p.y_stride >= w && p.u_stride >= Half(w) && p.v_stride >= Half(w);
  // A null alpha plane is accepted, though its size must still cover a_stride * h.
  if (p.a != nullptr) ok = ok && p.a_stride >= w;
  return ok ? kWebPOk : kWebPInvalidParameter;
}

void ReleaseOutputBuffer(WebPOutputBuffer* buffer) {
  if (buffer == nullptr) return;
  if (!buffer->external_memory) free(buffer->private_memory);
  // Makes a second release harmless, as free(nullptr) does nothing. The plane pointers keep their
  // old values and must not be used once a private block is gone.
  buffer->private_memory = nullptr;
}

}  // namespace webpdec
