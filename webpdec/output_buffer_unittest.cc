// Output buffers: external memory checked and never freed, private blocks
// per colourspace, crop and scale, and sizes beyond 32 bits refused.
#include "webpdec/output_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace webpdec {
namespace {

// Runs the buffer functions on small pictures whose sizes can be checked by hand. External memory
// comes from a vector that this helper sizes and wraps as a BGRA buffer, so the vector must
// outlive the buffer, and resizing it again may leave an older buffer's pointer stale. Private
// blocks are made in each colourspace and their plane offsets compared with worked values. A table
// of crops and scales then checks both the status and the resulting size.
WebPOutputBuffer ExternalBgra(std::vector<uint8_t>* pixels, int w, int h, int stride,
                              int64_t size) {
  WebPOutputBuffer b{};
  b.colourspace = kWebPBGRA;
  b.external_memory = 1;
  b.width = w;
  b.height = h;
  pixels->resize(static_cast<size_t>(std::max<int64_t>(size, 1)));
  b.planes.rgba = {pixels->data(), stride, static_cast<int32_t>(size)};
  return b;
}

TEST(WebpOutputBufferTest, ExternalMemory) {
  std::vector<uint8_t> pixels;
  // An exact fit: 10 pixels of 4 bytes give a stride of 40, and 7 rows take 280 bytes. The next
  // buffer is one byte short.
  WebPOutputBuffer b = ExternalBgra(&pixels, 10, 7, 40, 280);
  EXPECT_EQ(PrepareOutputBuffer(10, 7, nullptr, &b), kWebPOk);
  EXPECT_EQ(b.private_memory, nullptr);
  b = ExternalBgra(&pixels, 10, 7, 40, 279);
  EXPECT_EQ(PrepareOutputBuffer(10, 7, nullptr, &b), kWebPInvalidParameter);
  // Here 39 * 7 = 273 fits in 400, so the refusal can only come from a stride below 40.
  b = ExternalBgra(&pixels, 10, 7, 39, 400);
  EXPECT_EQ(PrepareOutputBuffer(10, 7, nullptr, &b), kWebPInvalidParameter);
  // Release leaves external memory alone.
  b = ExternalBgra(&pixels, 10, 7, 40, 280);
  // This pointer belongs to the vector, not to malloc, so the release must clear it without
  // freeing it.
  b.private_memory = pixels.data();
  ReleaseOutputBuffer(&b);
  EXPECT_EQ(b.private_memory, nullptr);
  EXPECT_EQ(b.planes.rgba.pixels, pixels.data());
  ReleaseOutputBuffer(nullptr);
  // A stride times height that wraps at 32 bits is refused, not trusted.
  b = ExternalBgra(&pixels, 16, 4096, 1 << 20, 64);
  // 2^20 * 4096 is 2^32, which would wrap to 0 in 32 bits and pass against a size of 64.
  EXPECT_EQ(CheckOutputBuffer(&b), kWebPInvalidParameter);
  // Stride and size are now right for 16 x 4096, which leaves the null pointer as the one reason
  // to refuse.
  b.planes.rgba.pixels = nullptr;
  b.planes.rgba.stride = 64;
  b.planes.rgba.size = 64 * 4096;
  EXPECT_EQ(CheckOutputBuffer(&b), kWebPInvalidParameter);
}

TEST(WebpOutputBufferTest, PrivateBlocks) {
  for (int mode = 0; mode < kWebPNumColourspaces; ++mode) {
    WebPOutputBuffer b{};
    b.colourspace = mode;
    ASSERT_EQ(PrepareOutputBuffer(5, 3, nullptr, &b), kWebPOk) << mode;
    ASSERT_NE(b.private_memory, nullptr);
    if (WebPIsPacked(mode)) {
      EXPECT_EQ(b.planes.rgba.stride, 5 * kWebPBytesPerPixel[mode]);
      EXPECT_EQ(b.planes.rgba.size, 15 * kWebPBytesPerPixel[mode]);
    } else {
      const WebPYuvaPlanes& p = b.planes.yuva;
      // The planes lie back to back: 5 * 3 luma bytes, then chroma rounded up to 3 x 2, and alpha,
      // if present, straight after V.
      EXPECT_EQ(p.u - p.y, 15);
      EXPECT_EQ(p.v - p.u, 3 * 2);
      EXPECT_EQ(p.u_stride, 3);
      EXPECT_EQ(p.a_size, mode == kWebPYUVA ? 15 : 0);
      EXPECT_EQ(p.a == nullptr, mode == kWebPYUV);
      if (p.a) {
        EXPECT_EQ(p.a - p.v, 6);
      }
    }
    ReleaseOutputBuffer(&b);
    EXPECT_EQ(b.private_memory, nullptr);
  }
  WebPOutputBuffer b{};
  // The size is valid, so the refusal rests on the colourspace alone.
  b.colourspace = 9;
  EXPECT_EQ(PrepareOutputBuffer(5, 3, nullptr, &b), kWebPInvalidParameter);
  // 50000 x 50000 BGRA is beyond 32 bits: refused before any allocation.
  b.colourspace = kWebPBGRA;
  // The stride of 200000 is fine by itself; times 50000 rows it makes 10^10 bytes, above the limit
  // of 2^31 - 1.
  EXPECT_EQ(PrepareOutputBuffer(50000, 50000, nullptr, &b), kWebPInvalidParameter);
  EXPECT_EQ(b.private_memory, nullptr);
  EXPECT_EQ(PrepareOutputBuffer(0, 3, nullptr, &b), kWebPInvalidParameter);
  EXPECT_EQ(PrepareOutputBuffer(3, 3, nullptr, nullptr), kWebPInvalidParameter);
}

TEST(WebpOutputBufferTest, CropAndScale) {
  struct Case {
    int use_crop, left, top, cw, ch, use_scale, sw, sh;
    WebPStatus status;
    int w, h;
  };
  // Each row is applied to an 11 x 10 picture. In the third, left 4 is already even and 4 + 9 = 13
  // passes the right edge. The last row has both steps on, and the scaled size wins.
  const Case cases[] = {
      {1, 3, 1, 7, 9, 0, 0, 0, kWebPOk, 7, 9},            // 3, 1 round to 2, 0
      {1, 3, 0, 9, 10, 0, 0, 0, kWebPOk, 9, 10},          // 2 + 9 = 11 fits
      {1, 4, 0, 9, 10, 0, 0, 0, kWebPInvalidParameter, 0, 0},
      {1, -2, 0, 4, 4, 0, 0, 0, kWebPInvalidParameter, 0, 0},
      {1, 0, 0, 0, 4, 0, 0, 0, kWebPInvalidParameter, 0, 0},
      {0, 0, 0, 0, 0, 1, 33, 2, kWebPOk, 33, 2},
      {0, 0, 0, 0, 0, 1, 0, 2, kWebPInvalidParameter, 0, 0},
      {1, 0, 0, 4, 4, 1, 8, 8, kWebPOk, 8, 8},
  };
  for (const Case& c : cases) {
    WebPDecodeOptions o{};
    o.use_cropping = c.use_crop;
    o.crop_left = c.left, o.crop_top = c.top, o.crop_width = c.cw, o.crop_height = c.ch;
    o.use_scaling = c.use_scale;
    o.scaled_width = c.sw, o.scaled_height = c.sh;
    WebPOutputBuffer b{};
    b.colourspace = kWebPRGB;
    EXPECT_EQ(PrepareOutputBuffer(11, 10, &o, &b), c.status) << c.left << " " << c.cw;
    // Refused rows carry zeros as their size, so only accepted ones are compared.
    if (c.status == kWebPOk) {
      EXPECT_EQ(b.width, c.w);
      EXPECT_EQ(b.height, c.h);
    }
    // Also runs after a refusal, when private_memory is still null from the initialiser and
    // nothing is freed.
    ReleaseOutputBuffer(&b);
  }
}

}  // namespace
}  // namespace webpdec
