/*
 * Checks ConvertToI420 by building samples of known pictures and comparing the planes that come
 * back. From writes a picture in a given code and To converts a sample into a picture of the
 * wanted size, so many tests run one after the other. Where the source picture itself cannot serve
 * as the expected result, a second conversion or I420Rotate supplies it. Bad input is judged by
 * the return value.
 */
#include "pixan/convert_to_i420.h"
#include "pixan/test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pixan/fourcc.h"
#include "pixan/from_i420.h"
#include "pixan/jpeg_test_util.h"
#include "pixan/rotate.h"
#include "pixan/yuv_to_i420.h"

namespace pixan {
namespace {

using Bytes = std::vector<uint8_t>;

using testing_util::I420;

// Converts a whole sample (or the window at |cx|, |cy| of the destination's
// size) into |out|.
int To(const Bytes& sample, I420& out, int src_w, int src_h, uint32_t fourcc, int cx = 0,
       int cy = 0, int rotation = 0, int dst_h_sign = 1) {
  // |out| has the size after the turn, so a quarter turn swaps its sides to get the window: a 6 by
  // 8 picture comes from an 8 by 6 window.
  const bool quarter = rotation == 90 || rotation == 270;
  const int w = quarter ? out.h : out.w, h = quarter ? out.w : out.h;
  return ConvertToI420(sample.data(), static_cast<int64_t>(sample.size()), out.y.data(), out.w,
                       out.u.data(), out.cw, out.v.data(), out.cw, cx, cy, src_w, src_h, w,
                       dst_h_sign * h, rotation, fourcc);
}

// The buffer is larger than the codes used here need, so its size never trips the short sample
// check. An ASSERT cannot be used in a function that returns a value, hence the EXPECT.
Bytes From(const I420& im, uint32_t fourcc) {
  Bytes sample(16 * im.w * im.h + 4096);
  EXPECT_EQ(ConvertFromI420(im.y.data(), im.w, im.u.data(), im.cw, im.v.data(), im.cw,
                            sample.data(), 0, im.w, im.h, fourcc),
            0);
  return sample;
}

TEST(ConvertToI420Test, I420CropReadsItsWindow) {
  // An 8 by 8 I420 sample takes 64 + 16 + 16 bytes. Each byte holds its own offset, so a value in
  // the result names the address it was read from.
  Bytes sample(96);
  for (int i = 0; i < 96; ++i) sample[i] = static_cast<uint8_t>(i);
  I420 out(4, 4);
  ASSERT_EQ(To(sample, out, 8, 8, FOURCC_I420, 2, 2), 0);
  // Luma row 2, column 2 is at 2 * 8 + 2 = 18. Chroma row 1, column 1 of the 4 by 4 planes is at
  // 64 + 4 + 1 = 69 for U and 80 + 4 + 1 = 85 for V.
  EXPECT_EQ(out.y[0], 18);
  EXPECT_EQ(out.u[0], 69);
  EXPECT_EQ(out.v[0], 85);
}

TEST(ConvertToI420Test, ExactRoundTrips) {
  // The widths vary the end of a row: 24 fills whole V210 groups of six, 32 leaves two pixels
  // over, and 13 leaves one, which also has a chroma column to itself.
  for (int w : {32, 24, 13}) {
    I420 src(w, 10);
    src.Randomize(w);
    for (uint32_t code : {FOURCC_I420, FOURCC_YV12, FOURCC_I422, FOURCC_YV16, FOURCC_YUY2,
                          FOURCC_UYVY, FOURCC_V210}) {
      I420 back(w, 10);
      ASSERT_EQ(To(From(src, code), back, w, 10, code), 0) << code;
      EXPECT_TRUE(back == src) << "width " << w << " code " << code;
    }
  }
}

// Two Y rows and a U,V row per pair (M420); a Y row and a YUY2 row per pair
// (Q420): both carry an I420 picture exactly; an odd last Q420 row repeats
// the chroma above it.
TEST(ConvertToI420Test, InterleavedRowFormats) {
  for (int h : {6, 5}) {
    const int w = 8, cw = 4, ch = (h + 1) / 2;
    I420 src(w, h);
    src.Randomize(h);
    Bytes m420, q420;
    for (int r = 0; r < h; r += 2) {
      const int n = r + 1 < h ? 2 : 1;
      for (int k = 0; k < n; ++k) {
        m420.insert(m420.end(), src.y.begin() + (r + k) * w, src.y.begin() + (r + k + 1) * w);
      }
      // Every group keeps the place of its second Y row.
      if (n == 1) m420.insert(m420.end(), w, 0);
      for (int x = 0; x < cw; ++x) {
        m420.push_back(src.u[(r / 2) * cw + x]);
        m420.push_back(src.v[(r / 2) * cw + x]);
      }
      q420.insert(q420.end(), src.y.begin() + r * w, src.y.begin() + (r + 1) * w);
      // The second row carries the chroma as Y U Y V. With n = 1 there is no such row, so the last
      // chroma row never enters the sample.
      for (int x = 0; x < cw && n == 2; ++x) {
        q420.push_back(src.y[(r + 1) * w + 2 * x]);
        q420.push_back(src.u[(r / 2) * cw + x]);
        q420.push_back(src.y[(r + 1) * w + 2 * x + 1]);
        q420.push_back(src.v[(r / 2) * cw + x]);
      }
    }
    m420.resize(w * (h + 1) * 3 / 2, 0);
    // To passes the vector's size, so this padding matters: at height 5 the loop wrote 24 + 24 + 8
    // = 56 bytes, but the size check asks for 24 * 3 = 72.
    q420.resize((w + 2 * w) * ch + w, 0);
    I420 m(w, h), q(w, h);
    ASSERT_EQ(To(m420, m, w, h, FOURCC_M420), 0);
    ASSERT_EQ(To(q420, q, w, h, FOURCC_Q420), 0);
    EXPECT_TRUE(m == src) << h;
    EXPECT_EQ(q.y, src.y) << h;
    if (h % 2 == 0) {
      EXPECT_TRUE(q == src);
    } else {
      EXPECT_EQ(Bytes(q.u.end() - cw, q.u.end()), Bytes(src.u.end() - 2 * cw, src.u.end() - cw));
    }
  }
}

// A window of a sample converts like the same window made into a sample of
// its own, for every code that can be written.
TEST(ConvertToI420Test, EveryCodeCropsItsWindow) {
  I420 full(24, 12);
  full.Randomize(3);
  // The start column is a multiple of 6, 4 and 2, so the window splits no V210 group, I411 block
  // or chroma pair; the even start row keeps row pairs and the Bayer pattern in step.
  const int cx = 12, cy = 4, w = 12, h = 6;
  I420 window(w, h);
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x) window.y[r * w + x] = full.y[(cy + r) * 24 + cx + x];
  }
  for (int r = 0; r < h / 2; ++r) {
    for (int x = 0; x < w / 2; ++x) {
      window.u[r * 6 + x] = full.u[(cy / 2 + r) * 12 + cx / 2 + x];
      window.v[r * 6 + x] = full.v[(cy / 2 + r) * 12 + cx / 2 + x];
    }
  }
  for (uint32_t code :
       {FOURCC_I420, FOURCC_YV12, FOURCC_I422, FOURCC_YV16, FOURCC_I444, FOURCC_YV24,
        FOURCC_I411, FOURCC_I400, FOURCC_YUY2, FOURCC_UYVY, FOURCC_V210, FOURCC_ARGB,
        FOURCC_BGRA, FOURCC_ABGR, FOURCC_24BG, FOURCC_RAW, FOURCC_RGBP, FOURCC_RGBO,
        FOURCC_R444, FOURCC_BGGR, FOURCC_GBRG, FOURCC_GRBG, FOURCC_RGGB}) {
    I420 cropped(w, h), own(w, h);
    ASSERT_EQ(To(From(full, code), cropped, 24, 12, code, cx, cy), 0) << code;
    Bytes own_sample = From(window, code);
    if (code == FOURCC_I444 || code == FOURCC_YV24) {
      // Their chroma is scaled up from the whole picture: cut the window out
      // of the full sample's three planes instead.
      const Bytes whole = From(full, code);
      own_sample.clear();
      for (int p = 0; p < 3; ++p) {
        for (int r = 0; r < h; ++r) {
          // Plane p starts at p * 288, so the first byte cut from plane 1 is at 288 + 4 * 24 + 12
          // = 396. The plane order is kept, so the same code reads the cut.
          const uint8_t* row = whole.data() + p * 24 * 12 + (cy + r) * 24 + cx;
          own_sample.insert(own_sample.end(), row, row + w);
        }
      }
    }
    ASSERT_EQ(To(own_sample, own, w, h, code), 0) << code;
    if (code == FOURCC_BGGR || code == FOURCC_GBRG || code == FOURCC_GRBG ||
        code == FOURCC_RGGB || code == FOURCC_I411) {
      // Their neighbours at the window's edges lie outside it in the full
      // sample: compare the inside.
      for (int r = 1; r < h - 1; ++r) {
        // Only luma is compared for these codes, in rows 1 to 4 and columns 1 to 10.
        for (int x = 1; x < w - 1; ++x) {
          EXPECT_EQ(cropped.y[r * w + x], own.y[r * w + x]) << code;
        }
      }
    } else {
      EXPECT_TRUE(cropped == own) << "code " << code;
    }
  }
}

TEST(ConvertToI420Test, FlipsRotationsAndInPlace) {
  I420 src(8, 6);
  src.Randomize(5);
  const Bytes yuy2 = From(src, FOURCC_YUY2);
  // A bottom-up source: the picture upside down.
  I420 up(8, 6), down(8, 6);
  ASSERT_EQ(To(yuy2, up, 8, 6, FOURCC_YUY2), 0);
  ASSERT_EQ(To(yuy2, down, 8, -6, FOURCC_YUY2), 0);
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(Bytes(up.y.begin() + 8 * r, up.y.begin() + 8 * r + 8),
              Bytes(down.y.begin() + 8 * (5 - r), down.y.begin() + 8 * (6 - r)));
  }
  // Turned: the upright picture turned, for a code that converts first and
  // one that turns while converting.
  for (int rotation : {90, 180, 270}) {
    const bool quarter = rotation != 180;
    I420 turned(quarter ? 6 : 8, quarter ? 8 : 6), want(turned.w, turned.h);
    ASSERT_EQ(To(yuy2, turned, 8, 6, FOURCC_YUY2, 0, 0, rotation), 0);
    // The expected picture is the upright one turned by I420Rotate, so this tests that
    // ConvertToI420 turns once and by the right angle, not the turning itself.
    ASSERT_EQ(I420Rotate(up.y.data(), 8, up.u.data(), 4, up.v.data(), 4, want.y.data(), want.w,
                         want.u.data(), want.cw, want.v.data(), want.cw, 8, 6, rotation),
              0);
    EXPECT_TRUE(turned == want) << rotation;
    I420 nv(turned.w, turned.h);
    // A tight 8 by 6 NV12 sample of the same picture: 48 luma bytes, then 12 U,V pairs. YUY2
    // carries the picture without loss, so the same |want| fits both.
    Bytes nv12(8 * 6 + 8 * 3);
    for (int i = 0; i < 48; ++i) nv12[i] = src.y[i];
    for (int i = 0; i < 12; ++i) nv12[48 + 2 * i] = src.u[i], nv12[49 + 2 * i] = src.v[i];
    ASSERT_EQ(To(nv12, nv, 8, 6, FOURCC_NV12, 0, 0, rotation), 0);
    EXPECT_TRUE(nv == want) << rotation;
    // NV21: the first byte of each pair is V.
    ASSERT_EQ(To(nv12, nv, 8, 6, FOURCC_NV21, 0, 0, rotation), 0);
    EXPECT_EQ(nv.v, want.u) << rotation;
  }
  // In place: the sample is the destination; the picture is turned once.
  Bytes in_place(96 + 64, 0);
  // The 8 by 6 picture and its 6 by 8 turn both take 48 + 12 + 12 bytes, so their planes begin at
  // the same offsets: 0, 48 and 60.
  std::copy(src.y.begin(), src.y.end(), in_place.begin());
  std::copy(src.u.begin(), src.u.end(), in_place.begin() + 48);
  std::copy(src.v.begin(), src.v.end(), in_place.begin() + 60);
  I420 want(6, 8);
  ASSERT_EQ(I420Rotate(src.y.data(), 8, src.u.data(), 4, src.v.data(), 4, want.y.data(), 6,
                       want.u.data(), 3, want.v.data(), 3, 8, 6, 90),
            0);
  // The sample pointer equals |dst_y|, which sends I420 through the temporary image although it
  // can turn while converting.
  ASSERT_EQ(ConvertToI420(in_place.data(), 72, in_place.data(), 6, in_place.data() + 48, 3,
                          in_place.data() + 60, 3, 0, 0, 8, 6, 8, 6, 90, FOURCC_I420),
            0);
  EXPECT_EQ(Bytes(in_place.begin(), in_place.begin() + 48), want.y);
  EXPECT_EQ(Bytes(in_place.begin() + 48, in_place.begin() + 60), want.u);
}

TEST(ConvertToI420Test, I422HeightFiveAveragesPairs) {
  // Chroma rows (0, 1) and (2, 3) averaged, row 4 alone.
  const Bytes y(10 * 5, 1);
  Bytes u(5 * 5), v(5 * 5, 9);
  for (int r = 0; r < 5; ++r) {
    for (int x = 0; x < 5; ++x) u[r * 5 + x] = static_cast<uint8_t>(10 * r);
  }
  I420 out(10, 5);
  ASSERT_EQ(I422ToI420(y.data(), 10, u.data(), 5, v.data(), 5, out.y.data(), 10, out.u.data(),
                       5, out.v.data(), 5, 10, 5),
            0);
  // (0 + 10) / 2 = 5 and (20 + 30) / 2 = 25; row 4 has no partner and stays 40.
  EXPECT_EQ(out.u, Bytes({5, 5, 5, 5, 5, 25, 25, 25, 25, 25, 40, 40, 40, 40, 40}));
}

TEST(ConvertToI420Test, RefusesBadSamples) {
  I420 src(8, 6);
  src.Randomize(7);
  const Bytes argb = From(src, FOURCC_ARGB);
  // One refused call. A |size| of 0 turns the size check off, so that a case is refused for the
  // reason in its name and not for a short sample.
  struct Case {
    const char* name;
    int64_t size;
    int cx, cy, src_w, src_h, dst_w, dst_h, rotation;
    uint32_t code;
  };
  // Some refusals come from deeper down. The V210 width of 2561 passes the checks in
  // ConvertToI420, so that -1 is the converter's own; the angle 45 is refused by I420Rotate, for
  // ARGB only after the conversion into the temporary image.
  const Case cases[] = {
      {"unknown code", 0, 0, 0, 8, 6, 8, 6, 0, MakeFourCC('H', '2', '6', '4')},
      {"unknown code turned", 0, 0, 0, 8, 6, 8, 6, 90, MakeFourCC('H', '2', '6', '4')},
      {"destination not a source", 0, 0, 0, 8, 6, 8, 6, 0, FOURCC_RGGB + 1},
      {"short sample", 8 * 6 * 4 - 1, 0, 0, 8, 6, 8, 6, 0, FOURCC_ARGB},
      {"window past the right edge", 0, 2, 0, 8, 6, 8, 6, 0, FOURCC_ARGB},
      {"window past the bottom", 0, 0, 1, 8, 6, 8, 6, 0, FOURCC_ARGB},
      {"negative crop", 0, -2, 0, 8, 6, 4, 4, 0, FOURCC_ARGB},
      {"rotation 45", 0, 0, 0, 8, 6, 8, 6, 45, FOURCC_ARGB},
      {"rotation 45 while converting", 0, 0, 0, 8, 6, 8, 6, 45, FOURCC_I420},
      {"zero width", 0, 0, 0, 0, 6, 0, 6, 0, FOURCC_ARGB},
      {"V210 too wide", 0, 0, 0, 2561, 2, 2561, 2, 0, FOURCC_V210},
      {"V210 window inside a group", 0, 4, 0, 24, 6, 12, 6, 0, FOURCC_V210},
  };
  Bytes big(2561 * 2 * 8 + 4096);
  for (const Case& c : cases) {
    // A case of width 0 still gets planes one pixel wide: empty vectors may give null pointers,
    // and the call would then be refused for those instead.
    I420 out(c.dst_w > 0 ? c.dst_w : 1, 6, 0x5a);
    const Bytes& sample = c.src_w > 8 ? big : argb;
    EXPECT_EQ(ConvertToI420(sample.data(), c.size, out.y.data(), out.w, out.u.data(), out.cw,
                            out.v.data(), out.cw, c.cx, c.cy, c.src_w, c.src_h, c.dst_w,
                            c.dst_h, c.rotation, c.code),
              -1)
        << c.name;
    if (c.rotation == 0) {
      EXPECT_EQ(out.y, Bytes(out.y.size(), 0x5a)) << c.name;
    }
  }
  I420 out(8, 6);
  EXPECT_EQ(ConvertToI420(nullptr, 0, out.y.data(), 8, out.u.data(), 4, out.v.data(), 4, 0, 0,
                          8, 6, 8, 6, 0, FOURCC_ARGB),
            -1);
}

// An odd-width M420 sample's last U,V row holds a whole pair: a sample that
// ends at the width is short.
TEST(ConvertToI420Test, OddWidthM420NeedsItsLastPair) {
  for (int w : {1, 3}) {
    // One Y row, the kept place of a second and the U,V pairs: 3 + 3 + 4 = 10 bytes for w = 3, and
    // 1 + 1 + 2 = 4 for w = 1.
    const size_t needed = static_cast<size_t>(3 * w + 1);
    for (size_t size : {needed - 1, needed}) {
      Bytes sample(size, 100);  // exactly this long, so a read past it is caught
      I420 out(w, 1);
      EXPECT_EQ(ConvertToI420(sample.data(), static_cast<int64_t>(size), out.y.data(), out.w,
                              out.u.data(), out.cw, out.v.data(), out.cw, 0, 0, w, 1, w, 1, 0,
                              FOURCC_M420),
                size == needed ? 0 : -1)
          << w << " " << size;
    }
  }
}

TEST(ConvertToI420Test, MotionJpegPassesItsResultsOn) {
  const Bytes jpeg = testing_util::MakeJpeg({.width = 64, .height = 48});
  I420 out(64, 48), turned(48, 64), want(48, 64);
  ASSERT_EQ(To(jpeg, out, 64, 48, FOURCC_MJPG), 0);
  ASSERT_EQ(To(jpeg, turned, 64, 48, FOURCC_MJPG, 0, 0, 90), 0);
  I420Rotate(out.y.data(), 64, out.u.data(), 32, out.v.data(), 32, want.y.data(), 48,
             want.u.data(), 24, want.v.data(), 24, 64, 48, 90);
  EXPECT_TRUE(turned == want);
  // The window check is skipped for this code, so a stated height of 36 for a frame of 48 rows
  // reaches the converter, whose 1 comes back unchanged.
  EXPECT_EQ(To(jpeg, out, 64, 36, FOURCC_MJPG), 1);
  EXPECT_EQ(ConvertToI420(jpeg.data(), -1, out.y.data(), 64, out.u.data(), 32, out.v.data(), 32,
                          0, 0, 64, 48, 64, 48, 0, FOURCC_MJPG),
            -1);
  // A bottom-up source yields no picture.
  EXPECT_EQ(To(jpeg, out, 64, -48, FOURCC_MJPG), -1);
}

}  // namespace
}  // namespace pixan
