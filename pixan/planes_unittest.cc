/*
 * Checks the plane copy, mirror and fill calls on tiny images whose bytes are known, so that a
 * misplaced row or pixel shows up in the comparison. The usual course is to build a source and a
 * target, make one call and compare buffers with bytes worked out by hand. Refused calls must
 * return -1 and leave the compared targets as they were. Where writing too far matters, the tests
 * look at the bytes beyond a row's width or ask CanaryRows whether its canaries are intact.
 */
#include "pixan/planes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "pixan/test_util.h"

namespace pixan {
namespace {

using Bytes = std::vector<uint8_t>;

// A 5 by 3 I420 image whose bytes count up from |first|.
struct SmallI420 {
  // With first = 1, Y holds 1 to 15, U 101 to 106 and V 151 to 156. No value occurs in two planes,
  // so bytes from the wrong plane would show. The casts wrap the start value to a byte.
  explicit SmallI420(uint8_t first) {
    std::iota(y.begin(), y.end(), first);
    std::iota(u.begin(), u.end(), static_cast<uint8_t>(first + 100));
    std::iota(v.begin(), v.end(), static_cast<uint8_t>(first + 150));
  }
  // These initializers run before the constructor body, so the buffers have their full size when
  // iota fills them. The rows are packed: strides are 5 for Y and 3 for chroma.
  Bytes y = Bytes(15), u = Bytes(6), v = Bytes(6);
};

TEST(PlanesTest, I420CopyFlipsTheSource) {
  SmallI420 src(1), dst(0);
  ASSERT_EQ(0, I420Copy(src.y.data(), 5, src.u.data(), 3, src.v.data(), 3, dst.y.data(), 5,
                        dst.u.data(), 3, dst.v.data(), 3, 5, -3));
  // Y rows 2, 1, 0 become rows 0, 1, 2; chroma rows 1, 0 become 0, 1.
  EXPECT_EQ(Bytes({11, 12, 13, 14, 15, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5}), dst.y);
  // Chroma has (3 + 1) / 2 = 2 rows, so the flip exchanges 101 to 103 with 104 to 106.
  EXPECT_EQ(Bytes({104, 105, 106, 101, 102, 103}), dst.u);
  EXPECT_EQ(Bytes({154, 155, 156, 151, 152, 153}), dst.v);
}

TEST(PlanesTest, BadArgumentsWriteNothing) {
  SmallI420 src(1), dst(0);
  // Built from the same first value as dst, so equality at the end means that none of the refused
  // calls changed the planes compared.
  const SmallI420 untouched(0);
  auto copy = [&](uint8_t* dst_v, int width, int height) {
    return I420Copy(src.y.data(), 5, src.u.data(), 3, src.v.data(), 3, dst.y.data(), 5,
                    dst.u.data(), 3, dst_v, 3, width, height);
  };
  EXPECT_EQ(-1, copy(dst.v.data(), 0, 3));
  EXPECT_EQ(-1, copy(dst.v.data(), 5, 0));
  // V is the last plane in the argument list; the null must be found before Y is written.
  EXPECT_EQ(-1, copy(nullptr, 5, 3));
  EXPECT_EQ(-1, I420Mirror(src.y.data(), 5, src.u.data(), 3, src.v.data(), 3, dst.y.data(), 5,
                           dst.u.data(), 3, nullptr, 3, 5, 3));
  EXPECT_EQ(-1, ARGBCopy(src.y.data(), 4, nullptr, 4, 1, 1));
  EXPECT_EQ(-1, ARGBMirror(src.y.data(), 4, dst.y.data(), 4, -1, 1));
  EXPECT_EQ(-1, ARGBMirror(src.y.data(), 4, dst.y.data(), 4, 1, 0));
  EXPECT_EQ(untouched.y, dst.y);
  EXPECT_EQ(untouched.v, dst.v);
}

TEST(PlanesTest, CopyPlaneAlignedWidth36UsesEveryKernelAlike) {
  // Width 36 takes the string copy; without "PIXAN_DISABLE_X86" and with it
  // (the byte copy) the same bytes arrive, and ARGBRect fills alike.
  for (bool string_instructions_off : {false, true}) {
    testing_util::ScopedCpuEnv env("PIXAN_DISABLE_X86", string_instructions_off);
    // A stride of 48 keeps both rows 16-byte aligned, so alignment does not rule out the SSE2
    // copy. The width does: 36 is a multiple of 4 but not of 32.
    alignas(16) uint8_t src[2 * 48], dst[2 * 48];
    std::iota(src, src + sizeof(src), 0);
    memset(dst, 0, sizeof(dst));
    CopyPlane(src, 48, dst, 48, 36, 2);
    EXPECT_EQ(0, memcmp(src, dst, 36));
    EXPECT_EQ(0, memcmp(src + 48, dst + 48, 36));
    // Bytes 36 to 47 of a row lie beyond the width. The source holds 36 at this place, so a copy
    // rounded up to a larger step would replace the 0.
    EXPECT_EQ(0, dst[36]);
    EXPECT_EQ(0, dst[48 + 36]);
    testing_util::CanaryRows argb(4 * 3, 2, 4);
    ASSERT_EQ(0, ARGBRect(argb.row(0), argb.stride(), 0, 0, 3, 2, 0x01020304));
    // The low byte of 0x01020304 is stored first, giving 4, 3, 2, 1. Looking at row 1 also shows
    // that the stride was applied.
    EXPECT_EQ(Bytes({4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1}), Bytes(argb.row(1), argb.row(1) + 12));
    EXPECT_TRUE(argb.CanariesIntact());
  }
}

TEST(PlanesTest, MirrorKeepsTheMiddleAndFlips) {
  const uint8_t src[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  uint8_t dst[10];
  MirrorPlane(src, 5, dst, 5, 5, 2);
  EXPECT_EQ(Bytes({5, 4, 3, 2, 1, 10, 9, 8, 7, 6}), Bytes(dst, dst + 10));
  // Three ARGB pixels over two rows, flipped and mirrored.
  uint8_t argb[24], out[24];
  std::iota(argb, argb + 24, 0);
  // The height of -2 makes source row 1, bytes 12 to 23, the first output row. Its pixels change
  // order, but the four bytes inside each pixel do not.
  ASSERT_EQ(0, ARGBMirror(argb, 12, out, 12, 3, -2));
  EXPECT_EQ(Bytes({20, 21, 22, 23, 16, 17, 18, 19, 12, 13, 14, 15}), Bytes(out, out + 12));
  SmallI420 img(1), mirrored(0);
  ASSERT_EQ(0, I420Mirror(img.y.data(), 5, img.u.data(), 3, img.v.data(), 3, mirrored.y.data(),
                          5, mirrored.u.data(), 3, mirrored.v.data(), 3, 5, 3));
  EXPECT_EQ(Bytes({5, 4, 3, 2, 1, 10, 9, 8, 7, 6, 15, 14, 13, 12, 11}), mirrored.y);
  EXPECT_EQ(Bytes({103, 102, 101, 106, 105, 104}), mirrored.u);
}

TEST(PlanesTest, I420Rect) {
  Bytes y(36, 0), u(9, 0), v(9, 0);
  // The U value of 256 is out of range and must be refused before Y is filled, as the comparison
  // below confirms.
  EXPECT_EQ(-1, I420Rect(y.data(), 6, u.data(), 3, v.data(), 3, 0, 0, 2, 2, 1, 256, 1));
  EXPECT_EQ(-1, I420Rect(y.data(), 6, u.data(), 3, v.data(), 3, -1, 0, 2, 2, 1, 1, 1));
  EXPECT_EQ(-1, I420Rect(y.data(), 6, u.data(), 3, v.data(), 3, 0, -1, 2, 2, 1, 1, 1));
  EXPECT_EQ(-1, I420Rect(y.data(), 6, u.data(), 3, v.data(), 3, 0, 0, 2, 0, 1, 1, 1));
  EXPECT_EQ(-1, I420Rect(y.data(), 6, nullptr, 3, v.data(), 3, 0, 0, 2, 2, 1, 1, 1));
  EXPECT_EQ(Bytes(36, 0), y);
  EXPECT_EQ(Bytes(9, 0), u);
  ASSERT_EQ(0, I420Rect(y.data(), 6, u.data(), 3, v.data(), 3, 3, 3, 2, 2, 7, 8, 9));
  Bytes want_y(36, 0);
  // Luma rows 3 and 4, columns 3 and 4; the first of them is index 6 * 3 + 3 = 21.
  for (int r = 3; r < 5; ++r) want_y[6 * r + 3] = want_y[6 * r + 4] = 7;
  EXPECT_EQ(want_y, y);
  // The chroma rectangle is 1 by 1 at (1, 1).
  Bytes want_u(9, 0), want_v(9, 0);
  // Index 4 is row 1, column 1 of a 3 by 3 plane: x / 2 = 3 / 2 = 1, and the size is (2 + 1) / 2 =
  // 1.
  want_u[4] = 8;
  want_v[4] = 9;
  EXPECT_EQ(want_u, u);
  EXPECT_EQ(want_v, v);
}

TEST(PlanesTest, ARGBRect) {
  std::vector<uint32_t> image(4 * 3, 0);
  uint8_t* base = reinterpret_cast<uint8_t*>(image.data());
  EXPECT_EQ(-1, ARGBRect(base, 16, -1, 0, 1, 1, 0x11223344));
  EXPECT_EQ(-1, ARGBRect(nullptr, 16, 0, 0, 1, 1, 0x11223344));
  EXPECT_EQ(std::vector<uint32_t>(12, 0), image);
  // A negative stride fills rows upward from row y: from the last row's
  // start, row 0 of the call is image row 2 and row 1 is image row 1.
  ASSERT_EQ(0, ARGBRect(base + 2 * 16, -16, 1, 0, 2, 2, 0x11223344));
  const uint8_t want_bytes[4] = {0x44, 0x33, 0x22, 0x11};
  for (int r = 0; r < 3; ++r) {
    for (int x = 0; x < 4; ++x) {
      const bool inside = r >= 1 && x >= 1 && x <= 2;
      const uint8_t* p = base + 16 * r + 4 * x;
      // Comparing two truth values tests both directions: pixels inside must hold the word, and
      // pixels outside must not.
      EXPECT_EQ(inside, memcmp(p, want_bytes, 4) == 0) << r << "," << x;
    }
  }
}

// Width 7 leaves a remainder after whole 4-byte words and width 8 does not, so both kinds of row
// are filled.
TEST(PlanesTest, SetPlaneFillsExactlyTheRows) {
  testing_util::CanaryRows plane(7, 3, 1);
  SetPlane(plane.row(0), plane.stride(), 7, 3, 0x5a);
  EXPECT_EQ(Bytes(21, 0x5a), plane.Contents());
  EXPECT_TRUE(plane.CanariesIntact());
  testing_util::CanaryRows words(8, 2, 0);
  SetPlane(words.row(0), words.stride(), 8, 2, 0x11);
  EXPECT_EQ(Bytes(16, 0x11), words.Contents());
  EXPECT_TRUE(words.CanariesIntact());
}

}  // namespace
}  // namespace pixan
