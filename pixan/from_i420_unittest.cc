/*
 * Checks ConvertFromI420 against values worked out from the source samples. PlanesImage supplies
 * seeded random planes, and From passes them on with the stride and height a test picks. The YUV
 * tests look each expected byte up in the source planes, while the RGB test takes the ARGB output
 * as its reference and narrows it to the other formats. Hand-computed offsets assume tight rows,
 * which planar layouts use anyway and packed ones get from a stride of 0.
 */
#include "pixan/from_i420.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pixan/argb_convert.h"
#include "pixan/bayer.h"
#include "pixan/fourcc.h"
#include "pixan/test_util.h"

namespace pixan {
namespace {

using Bytes = std::vector<uint8_t>;

// An I420 image in 16-byte aligned planes fenced by canaries.
struct PlanesImage {
  // Chroma sizes round up so that an odd last column or row still has a sample: a 5 by 3 image has
  // 3 by 2 chroma.
  PlanesImage(int w, int h, uint32_t seed)
      : w(w), h(h), cw((w + 1) / 2), ch((h + 1) / 2), y(w, h, 0), u(cw, ch, 0), v(cw, ch, 0) {
    ys = y.stride();
    cs = u.stride();
    // One generator runs on through the three planes, so they hold different bytes and a swap of U
    // and V shows, while the same seed repeats the same image.
    std::mt19937 rng(seed);
    y.FillRandom(rng);
    u.FillRandom(rng);
    v.FillRandom(rng);
  }
  const uint8_t* Y() const { return y.row(0); }
  const uint8_t* U() const { return u.row(0); }
  const uint8_t* V() const { return v.row(0); }
  // Coordinates count samples of the plane itself, so the chroma of pixel (x, r) is at (x / 2, r /
  // 2).
  uint8_t YAt(int x, int r) const { return y.row(r)[x]; }
  uint8_t UAt(int x, int r) const { return u.row(r)[x]; }
  uint8_t VAt(int x, int r) const { return v.row(r)[x]; }
  // These stay declared ahead of the planes: members are initialised in declaration order, and u
  // and v are sized from cw and ch.
  int w, h, cw, ch;
  testing_util::CanaryRows y, u, v;
  int ys = 0, cs = 0;
};

// The height is separate from im.h so that a test can pass 0 or a negative one.
int From(const PlanesImage& im, uint8_t* dst, int stride, int height, uint32_t fourcc) {
  return ConvertFromI420(im.Y(), im.ys, im.U(), im.cs, im.V(), im.cs, dst, stride, im.w, height,
                         fourcc);
}

TEST(FromI420Test, RefusesWhatItCannotWrite) {
  const PlanesImage im(8, 4, 1);
  Bytes dst(1024, 0);
  EXPECT_EQ(From(im, dst.data(), 0, 4, FOURCC_NV12), -1);
  EXPECT_EQ(From(im, dst.data(), 0, 4, FOURCC_MJPG), -1);
  EXPECT_EQ(From(im, dst.data(), 0, 0, FOURCC_ARGB), -1);
  EXPECT_EQ(From(im, nullptr, 0, 4, FOURCC_ARGB), -1);
  EXPECT_EQ(ConvertFromI420(im.Y(), im.ys, im.U(), im.cs, im.V(), im.cs, dst.data(), 0, 0, 4,
                            FOURCC_ARGB),
            -1);
  EXPECT_EQ(dst, Bytes(1024, 0));
  // Rows wider than the intermediate rows: refused, nothing written.
  const PlanesImage wide(2561, 2, 2), v210(3841, 2, 3);
  // Has room for two rows of each format tried, so a converter that failed to refuse would leave
  // marks here rather than overrun.
  Bytes big(3841 * 16, 0);
  for (uint32_t code : {FOURCC_24BG, FOURCC_RAW, FOURCC_RGBP, FOURCC_RGBO, FOURCC_R444}) {
    EXPECT_EQ(From(wide, big.data(), 0, 2, code), -1) << code;
  }
  EXPECT_EQ(From(v210, big.data(), 0, 2, FOURCC_V210), -1);
  EXPECT_EQ(big, Bytes(3841 * 16, 0));
  // ARGB needs no intermediate row, so the same width passes. This call writes to the buffer and
  // must follow the comparison above.
  EXPECT_EQ(From(wide, big.data(), 0, 1, FOURCC_ARGB), 0);
}

TEST(FromI420Test, PlanarLayoutsInOneBuffer) {
  // 3 by 3 YV12: Y at 0, V at 9, U at 13.
  const PlanesImage im(3, 3, 4);
  Bytes out(9 + 8);
  // The stride of 99 must have no effect. Chroma is 2 by 2, so V sample (1, 1) is byte 3 of its
  // plane and U sample (0, 1) byte 2.
  ASSERT_EQ(From(im, out.data(), 99, 3, FOURCC_YV12), 0);
  EXPECT_EQ(out[4], im.YAt(1, 1));
  EXPECT_EQ(out[9 + 3], im.VAt(1, 1));
  EXPECT_EQ(out[13 + 2], im.UAt(0, 1));

  // I422 doubles the chroma rows; I444 of uniform chroma stays uniform;
  // I411 chroma is (w + 3) / 4 wide; I400 is the luma alone.
  const PlanesImage big(10, 5, 5);
  Bytes i422(10 * 5 + 2 * 5 * 5);
  // YV16 also stores V first: luma fills 50 bytes, V starts at 50 and U at 75. The five chroma
  // rows come from source rows 0, 0, 1, 1, 2.
  ASSERT_EQ(From(big, i422.data(), 0, 5, FOURCC_YV16), 0);
  for (int r = 0; r < 5; ++r) {
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(i422[50 + r * 5 + x], big.VAt(x, r / 2));
      EXPECT_EQ(i422[75 + r * 5 + x], big.UAt(x, r / 2));
    }
  }
  Bytes flat_u(16 * 3, 77), flat_v(16 * 3, 33), i444(3 * 10 * 5), i411(10 * 5 + 2 * 3 * 5);
  ASSERT_EQ(ConvertFromI420(big.Y(), big.ys, flat_u.data(), 16, flat_v.data(), 16, i444.data(),
                            0, 10, 5, FOURCC_I444),
            0);
  EXPECT_EQ(Bytes(i444.begin() + 50, i444.begin() + 100), Bytes(50, 77));
  EXPECT_EQ(Bytes(i444.begin() + 100, i444.end()), Bytes(50, 33));
  ASSERT_EQ(ConvertFromI420(big.Y(), big.ys, flat_u.data(), 16, flat_v.data(), 16, i411.data(),
                            0, 10, 5, FOURCC_I411),
            0);
  EXPECT_EQ(Bytes(i411.begin() + 50, i411.begin() + 65), Bytes(15, 77));
  EXPECT_EQ(Bytes(i411.begin() + 65, i411.end()), Bytes(15, 33));
  Bytes grey(50);
  // With the height negated, output row 0 is source row 4, and the last byte is the end of source
  // row 0.
  ASSERT_EQ(From(big, grey.data(), 0, -5, FOURCC_I400), 0);
  EXPECT_EQ(grey[0], big.YAt(0, 4));
  EXPECT_EQ(grey[49], big.YAt(9, 0));
}

TEST(FromI420Test, PackedYuvRows) {
  // Width 5: rows of 12 bytes (the default stride holds whole pairs), the
  // last pair Y4, U2, Y4, V2.
  const PlanesImage five(5, 2, 6);
  Bytes yuy2(24);
  ASSERT_EQ(From(five, yuy2.data(), 0, 2, FOURCC_YUY2), 0);
  EXPECT_EQ(Bytes(yuy2.begin() + 8, yuy2.begin() + 12),
            Bytes({five.YAt(4, 0), five.UAt(2, 0), five.YAt(4, 0), five.VAt(2, 0)}));
  // Byte 14 is Y1 of the second row, and byte 13 its U0, which comes from chroma row 0 because
  // both luma rows share it.
  EXPECT_EQ(yuy2[12 + 2], five.YAt(1, 1));
  EXPECT_EQ(yuy2[12 + 1], five.UAt(0, 0));

  // Every width, SIMD where the rows allow it, against the byte order.
  for (int w = 1; w <= 40; ++w) {
    const PlanesImage im(w, 3, 7 + w);
    for (uint32_t code : {FOURCC_YUY2, FOURCC_UYVY}) {
      testing_util::CanaryRows out(4 * ((w + 1) / 2), 3, 0);
      ASSERT_EQ(ConvertFromI420(im.Y(), im.ys, im.U(), im.cs, im.V(), im.cs, out.row(0),
                                out.stride(), w, 3, code),
                0);
      bool same = true;
      for (int r = 0; r < 3; ++r) {
        // Even pixels sit beside U and odd ones beside V. At an odd width the loop stops halfway
        // through the last pair; its repeated luma and V are covered by the width 5 case above.
        for (int x = 0; x < w; ++x) {
          const uint8_t* px = out.row(r) + 2 * x;
          const uint8_t luma = code == FOURCC_YUY2 ? px[0] : px[1];
          const uint8_t chroma = code == FOURCC_YUY2 ? px[1] : px[0];
          same &= luma == im.YAt(x, r);
          same &= chroma == (x % 2 == 0 ? im.UAt(x / 2, r / 2) : im.VAt(x / 2, r / 2));
        }
      }
      EXPECT_TRUE(same) << "width " << w << " code " << code;
      EXPECT_TRUE(out.CanariesIntact());
    }
  }

  // V210: 48 pixels a row of 128 bytes; each word three widened samples.
  const PlanesImage v(48, 2, 8);
  // 48 pixels are 96 UYVY bytes, or 8 groups of 12, and each group becomes 16 bytes: 128 a row.
  Bytes v210(2 * 128, 0xee);
  ASSERT_EQ(From(v, v210.data(), 0, 2, FOURCC_V210), 0);
  // Repeats the top two bits at the bottom so that the full range is reached: 255 becomes 1023 and
  // 128 becomes 514.
  auto widen = [](uint32_t b) { return (b << 2) | (b >> 6); };
  uint32_t word;
  memcpy(&word, v210.data() + 128, 4);
  EXPECT_EQ(word, widen(v.UAt(0, 0)) | widen(v.YAt(0, 1)) << 10 | widen(v.VAt(0, 0)) << 20);
  // The last word of the row takes the last three UYVY bytes, 93 to 95: Y46, V23 and Y47.
  memcpy(&word, v210.data() + 128 + 124, 4);
  EXPECT_EQ(word, widen(v.YAt(46, 1)) | widen(v.VAt(23, 0)) << 10 | widen(v.YAt(47, 1)) << 20);
}

TEST(FromI420Test, RgbFormatsNarrowTheARGBPixels) {
  struct Case {
    uint32_t code;
    int bytes;
  };
  const Case cases[] = {{FOURCC_ARGB, 4}, {FOURCC_BGRA, 4}, {FOURCC_ABGR, 4},
                        {FOURCC_24BG, 3}, {FOURCC_RAW, 3},  {FOURCC_RGBP, 2},
                        {FOURCC_RGBO, 2}, {FOURCC_R444, 2}};
  // The destination pixel from the ARGB bytes B, G, R, A.
  auto expect = [](uint32_t code, const uint8_t* p, uint8_t* out) {
    const int b = p[0], g = p[1], r = p[2], a = p[3];
    uint16_t word = 0;
    switch (code) {
      case FOURCC_ARGB:
        out[0] = b, out[1] = g, out[2] = r, out[3] = a;
        return;
      case FOURCC_BGRA:
        out[0] = a, out[1] = r, out[2] = g, out[3] = b;
        return;
      case FOURCC_ABGR:
        out[0] = r, out[1] = g, out[2] = b, out[3] = a;
        return;
      case FOURCC_24BG:
        out[0] = b, out[1] = g, out[2] = r;
        return;
      case FOURCC_RAW:
        out[0] = r, out[1] = g, out[2] = b;
        return;
      case FOURCC_RGBP:
        // Low bits are dropped, not rounded: r 255, g 128, b 8 give 31 << 11 | 32 << 5 | 1, which
        // is 64513.
        word = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
        break;
      case FOURCC_RGBO:
        // Only the top bit of alpha survives, so 128 and above set bit 15.
        word = static_cast<uint16_t>((a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
        break;
      default:
        word = static_cast<uint16_t>((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
        break;
    }
    memcpy(out, &word, 2);
  };
  // The widths fall on and around multiples of 8 and 16, where the kernel choice can change; 2560
  // is kMaxRowBufferPixels, the widest row the narrowing converters accept.
  for (int w : {1, 5, 7, 8, 15, 16, 17, 24, 33, 64, 2560}) {
    const int h = w == 2560 ? 2 : 3;
    const PlanesImage im(w, h, 20 + w);
    Bytes argb(4 * w * h);
    ASSERT_EQ(From(im, argb.data(), 0, h, FOURCC_ARGB), 0);
    for (const Case& c : cases) {
      // Offset 1 moves the destination off 16-byte alignment, and the pixels must not depend on
      // that.
      for (int offset : {0, 1}) {
        testing_util::CanaryRows out(c.bytes * w, h, offset);
        ASSERT_EQ(From(im, out.row(0), out.stride(), h, c.code), 0);
        Bytes want(c.bytes * w * h);
        for (int i = 0; i < w * h; ++i) expect(c.code, &argb[4 * i], &want[c.bytes * i]);
        EXPECT_EQ(out.Contents(), want) << "width " << w << " code " << c.code;
        EXPECT_TRUE(out.CanariesIntact()) << "width " << w << " code " << c.code;
      }
    }
  }
  // A stride of 0 is 4 * width; a negative height puts the first source row
  // last.
  const PlanesImage im(6, 4, 30);
  Bytes up(4 * 6 * 4), down(4 * 6 * 4);
  ASSERT_EQ(From(im, up.data(), 0, 4, FOURCC_ARGB), 0);
  ASSERT_EQ(From(im, down.data(), 0, -4, FOURCC_ARGB), 0);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(Bytes(up.begin() + 24 * r, up.begin() + 24 * (r + 1)),
              Bytes(down.begin() + 24 * (3 - r), down.begin() + 24 * (4 - r)));
  }
}

TEST(FromI420Test, BayerCodesReachTheMosaic) {
  const PlanesImage im(8, 4, 40);
  for (uint32_t code : {FOURCC_BGGR, FOURCC_GBRG, FOURCC_GRBG, FOURCC_RGGB}) {
    Bytes a(32), b(32);
    ASSERT_EQ(From(im, a.data(), 0, 4, code), 0);
    // Bayer has one byte a pixel, so the stride of 0 above must act like the 8 given here.
    ASSERT_EQ(I420ToBayer(im.Y(), im.ys, im.U(), im.cs, im.V(), im.cs, b.data(), 8, 8, 4, code),
              0);
    EXPECT_EQ(a, b);
  }
}

}  // namespace
}  // namespace pixan
