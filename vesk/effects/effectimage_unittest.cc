/*
 * Checks the image class against models worked out in the tests themselves. A test fills an image
 * with a colour computed from each pixel's position, runs one operation, and compares the result
 * with a formula or with the source position the pixel should have come from. Refusals are checked
 * through a log capture that is opened just before the call and searched for the expected line,
 * together with pixels or sizes that must not have changed. The tests build their own images and
 * share only the small helpers at the top, so they do not depend on running in any order.
 */
#include "vesk/effects/effectimage.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pixan/fourcc.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/session/phone/dezvideoframe.h"

namespace vesk_effects {
namespace {

using ImageLogCapture = vesk_base::testing_util::LogCapture;

// The three colours weigh x and y differently, so a shifted, mirrored or transposed read shows up
// as a wrong value. Pixel (1, 0) has blue 37, green 5 and red 53, which is 0xFF350525. The factors
// work modulo 256, so the pattern repeats after 256 columns or rows.
uint32_t ImagePixelValue(int x, int y) {
  const uint32_t b = (x * 37 + y * 11) & 255, g = (x * 5 + y * 71) & 255,
                 r = (x * 13 + y * 3 + 40) & 255;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// A w by h image of distinct opaque pixels (or |value| everywhere).
void FillImage(EffectImage* image, int w, int h, const uint32_t* value = nullptr) {
  // A failed ASSERT returns from this helper only; the calling test goes on with whatever image it
  // has.
  ASSERT_TRUE(image->Create(w, h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t v = value ? *value : ImagePixelValue(x, y);
      // Copying the whole word relies on a little-endian machine, where 0xAARRGGBB lies in memory
      // as blue, green, red, alpha.
      std::memcpy(image->data() + (static_cast<size_t>(y) * w + x) * 4, &v, 4);
    }
  }
}

// Channel 0 is blue, 1 green, 2 red and 3 alpha, the same order as the bytes in memory.
uint8_t Channel(uint32_t pixel, int c) { return static_cast<uint8_t>(pixel >> (8 * c)); }

// The inverse of Channel. The four numbers must already be within 0..255, because a larger or
// negative one would spill into the channels above it; the models therefore limit their results
// first.
uint32_t Compose(const int bgra[4]) {
  return static_cast<uint32_t>(bgra[0]) | static_cast<uint32_t>(bgra[1]) << 8 |
         static_cast<uint32_t>(bgra[2]) << 16 | static_cast<uint32_t>(bgra[3]) << 24;
}

TEST(EffectImageTest, CreatePadsAlignsReusesAndRefusesBadSizes) {
  struct Case {
    int w, h, padded;
  };
  // The padded count is the pixel count rounded up to a multiple of 16: 3 x 5 = 15 gives 16, 17
  // gives 32, 7 x 7 = 49 gives 64, and 307200 is already a multiple. A new image holds exactly
  // that many pixels of capacity.
  for (const Case& c : {Case{1, 1, 16}, Case{3, 5, 16}, Case{4, 4, 16}, Case{17, 1, 32},
                        Case{640, 480, 307200}, Case{7, 7, 64}}) {
    EffectImage image;
    ASSERT_TRUE(image.Create(c.w, c.h));
    EXPECT_EQ(c.padded, image.padded_count()) << c.w << "x" << c.h;
    EXPECT_EQ(c.padded, image.capacity());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(image.data()) % 16);
  }
  EffectImage image;
  ASSERT_TRUE(image.Create(8, 8));
  uint8_t* block = image.data();
  // 8 x 8 reserves 64 pixels and 4 x 2 needs only 16 after padding, so both the block and its
  // capacity of 64 remain.
  ASSERT_TRUE(image.Create(4, 2));  // smaller: the block stays
  EXPECT_EQ(block, image.data());
  EXPECT_EQ(64, image.capacity());
  struct Bad {
    int w, h;
    const char* line;
  };
  // The sizes fail for different reasons: 16385 is one above the side limit, while 16384 x 4097
  // has legal sides but exceeds 67108864 pixels by one row. 65536 x 65536 would wrap to 0 in
  // 32-bit arithmetic. A refused size must leave the earlier 4 x 2 image fully intact.
  for (const Bad& b :
       {Bad{0, 5, "Create has a non-positive height or width."},
        Bad{5, -1, "Create has a non-positive height or width."}, Bad{16385, 1, "beyond the bound"},
        Bad{16384, 4097, "beyond the bound"}, Bad{65536, 65536, "beyond the bound"}}) {
    ImageLogCapture log;
    EXPECT_FALSE(image.Create(b.w, b.h));
    EXPECT_TRUE(log.Contains(b.line)) << b.w << "x" << b.h;
    EXPECT_EQ(4, image.width());
    EXPECT_EQ(2, image.height());
    EXPECT_EQ(block, image.data());
  }
}

// Runs every entry on a fresh image without pixels. The lambdas that need a second, valid image
// capture other by reference, and its pixel (1, 1) is compared after each run to show that a
// refused call wrote nothing into it.
TEST(EffectImageTest, EveryOperationRefusesAnUninitialisedImageWithOneLine) {
  EffectImage other;
  FillImage(&other, 4, 4);
  struct Case {
    const char* line;
    std::function<void(EffectImage*)> run;
  };
  // Where several arguments are bad at once, the expected line also fixes the order of the checks:
  // SetVideoFrame gets a null frame here, yet must complain about the image. The remaining
  // arguments are kept valid, such as a 1 x 1 kernel with one factor, so that no other refusal
  // gets in first.
  const Case cases[] = {
      {"Cannot Grayscale an uninitialized image.", [](EffectImage* i) { i->Grayscale(); }},
      {"Cannot Sepia an uninitialized image.", [](EffectImage* i) { i->Sepia(); }},
      {"Cannot Warmify an uninitialized image.", [](EffectImage* i) { i->Warmify(); }},
      {"Cannot negate an unintialized image.", [](EffectImage* i) { i->Negate(); }},
      {"Cannot apply color transformation on an uninitialized image.",
       [](EffectImage* i) { i->ColorTransform(std::vector<float>(12, 0.5f)); }},
      {"Cannot Quantize an uninitialized image.", [](EffectImage* i) { i->Quantize(4); }},
      {"Cannot Preattenuate an uninitialized image.", [](EffectImage* i) { i->Preattenuate(); }},
      {"Cannot Unattenuate an uninitialized image.", [](EffectImage* i) { i->Unattenuate(); }},
      {"Cannot Backlight an uninitialized image.", [](EffectImage* i) { i->Backlight(0.5f); }},
      {"Cannot flip an unintialized image.", [](EffectImage* i) { i->Flip(true, false); }},
      {"Cannot Crop an uninitialized image.", [](EffectImage* i) { i->Crop(0, 0, 1, 1); }},
      {"Cannot Resize an uninitialized image.", [](EffectImage* i) { i->Resize(2, 2); }},
      {"Cannot ResizeTo from an uninitialized image.",
       [&](EffectImage* i) { i->ResizeTo(&other); }},
      {"Cannot ResizeTo to an uninitialized image.", [&](EffectImage* i) { other.ResizeTo(i); }},
      {"Cannot ResizeTo to an uninitialized image.",
       [&](EffectImage*) { other.ResizeTo(nullptr); }},
      {"Cannot ResizeRegionTo from an uninitialized image.",
       [&](EffectImage* i) {
         i->ResizeRegionTo({0, 0}, {1, 1}, {0, 0}, {1, 1}, &other);
       }},
      {"Cannot ResizeAlphaTo to an uninitialized image.",
       [&](EffectImage* i) { other.ResizeAlphaTo(i); }},
      {"Cannot DrawFilledRectangle to an uninitialized image.",
       [](EffectImage* i) {
         i->DrawFilledRectangle({0, 0}, {1, 1}, 0);
       }},
      {"Cannot Blur an uninitialized image.",
       [](EffectImage* i) {
         i->Blur(3, {0, 0}, {9, 9});
       }},
      {"Cannot Convolve an uninitialized image.",
       [](EffectImage* i) {
         i->Convolve({1}, 1, 1, 1, 0, {0, 0}, {9, 9});
       }},
      {"Cannot create vignette mask on an uninitialized image.",
       [](EffectImage* i) { i->CreateVignetteMask(0.5f, 0xFF000000u); }},
      {"Cannot SetVideoFrame an uninitialized image.",
       [](EffectImage* i) { i->SetVideoFrame(nullptr); }},
      {"Cannot TemporalBlur from an uninitialized image.",
       [&](EffectImage* i) { EffectImage::TemporalBlur(i, &other, &other, 0.5f); }},
      {"Cannot TemporalBlur to an uninitialized image.",
       [&](EffectImage* i) { EffectImage::TemporalBlur(&other, &other, i, 0.5f); }},
      {"Cannot CompositeAOverB from an uninitialized image.",
       [&](EffectImage* i) { EffectImage::CompositeAOverB(i, &other); }},
      {"Cannot CompositeAOverB to an uninitialized image.",
       [&](EffectImage* i) { EffectImage::CompositeAOverB(&other, i, nullptr); }},
      {"Cannot Swap with a NULL image.", [](EffectImage* i) { i->Swap(nullptr); }},
  };
  const uint32_t before = other.Pixel(1, 1);
  for (const Case& c : cases) {
    EffectImage image;
    ImageLogCapture log(vesk_base::LS_INFO);
    c.run(&image);
    // Counting line ends catches an operation that logs twice, for instance once itself and once
    // more in a helper it calls.
    EXPECT_EQ(1u, log.Count("\n")) << c.line << "\n" << log.text();
    EXPECT_TRUE(log.Contains(c.line)) << log.text();
    EXPECT_FALSE(image.initialized());
    EXPECT_EQ(before, other.Pixel(1, 1)) << c.line;
  }
}

// Each operation is paired with a model that maps one input pixel to one output pixel, so the same
// loop can check table, matrix and weighted-sum operations alike.
TEST(EffectImageTest, ColourOperationsFollowTheirFormulas) {
  // Channel maps of one pixel value v (alpha 255); the matrices give the
  // colour library's (m0 B + m1 G + m2 R + m3 A) >> 7, limited to 0..255.
  auto matrix = [](const int m[12]) {
    // The parameter m is really a pointer, so the lambda keeps the address and not the twelve
    // numbers. The arrays passed in must outlive the model; the static ones below do.
    return [m](const int in[4], int out[4]) {
      for (int row = 0; row < 3; ++row) {
        const int sum = m[4 * row] * in[0] + m[4 * row + 1] * in[1] + m[4 * row + 2] * in[2] +
                        m[4 * row + 3] * in[3];
        // Both limits are reached. White through the red row of the sepia matrix gives (24 + 98 +
        // 50) * 255 >> 7 = 342, cut to 255, and negating a blue of 255 gives a negative sum, cut
        // to 0.
        out[row] = std::clamp(sum >> 7, 0, 255);
      }
      out[3] = in[3];
    };
  };
  static const int kSepia[12] = {17, 68, 35, 0, 22, 88, 45, 0, 24, 98, 50, 0};
  // Alpha supplies the constant part. With alpha 255 the sum is (127 * 255 - 128 * v) >> 7, which
  // is 253 - v and not 255 - v: black becomes 253, and both 254 and 255 end at 0.
  static const int kNegation[12] = {-128, 0, 0, 127, 0, -128, 0, 127, 0, 0, -128, 127};
  // 64 is 0.5 * 128, the fixed-point form of the factor given to ColorTransform in the matching
  // case.
  static const int kHalf[12] = {64, 0, 0, 0, 0, 64, 0, 0, 0, 0, 64, 0};
  struct Case {
    const char* name;
    std::function<void(EffectImage*)> run;
    std::function<void(const int in[4], int out[4])> model;
  };
  const Case cases[] = {
      {"quantize 1", [](EffectImage* i) { i->Quantize(1); },
       [](const int in[4], int out[4]) { std::copy(in, in + 4, out); }},
      {"quantize 2", [](EffectImage* i) { i->Quantize(2); },
       [](const int in[4], int out[4]) {
         // 32768 is 65536 / 2, so the multiplication and shift divide by the interval. The values
         // 4 and 5 both give 2 * 2 + 1 = 5, and 255 stays 255.
         for (int c = 0; c < 3; ++c) out[c] = ((in[c] * 32768) >> 16) * 2 + 1;
         out[3] = in[3];
       }},
      {"grayscale", [](EffectImage* i) { i->Grayscale(); },
       [](const int in[4], int out[4]) {
         // The weights add up to 256, so a grey pixel keeps its value and white stays at 255.
         out[0] = out[1] = out[2] = (28 * in[0] + 152 * in[1] + 76 * in[2]) >> 8;
         out[3] = in[3];
       }},
      {"sepia", [](EffectImage* i) { i->Sepia(); }, matrix(kSepia)},
      {"negate", [](EffectImage* i) { i->Negate(); }, matrix(kNegation)},
      {"colour matrix 0.5",
       [](EffectImage* i) {
         i->ColorTransform({0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0});
       },
       matrix(kHalf)},
      {"wrong matrix size", [](EffectImage* i) { i->ColorTransform(std::vector<float>(11)); },
       [](const int in[4], int out[4]) { std::copy(in, in + 4, out); }},
  };
  for (const Case& c : cases) {
    EffectImage image;
    // 37 x 5 is 185 pixels, not a multiple of 16, so the last real pixels share their group of 16
    // with padding and must still come out right.
    FillImage(&image, 37, 5);
    std::vector<uint32_t> before;
    // The operations work in place, so the input has to be saved before the run for the model to
    // have anything to start from.
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 37; ++x) before.push_back(image.Pixel(x, y));
    }
    c.run(&image);
    for (int i = 0; i < 37 * 5; ++i) {
      int in[4], want[4];
      for (int ch = 0; ch < 4; ++ch) in[ch] = Channel(before[i], ch);
      c.model(in, want);
      ASSERT_EQ(Compose(want), image.Pixel(i % 37, i / 37)) << c.name << " pixel " << i;
    }
  }
}

// Each channel is looked up in its own column of the table. The entries are listed blue, green,
// red while the words read alpha, red, green, blue, so entry 255 appears as F2E8EA. The inputs
// carry alpha 0x00, 0x10 and 0x80 to show that alpha is overwritten with 255.
TEST(EffectImageTest, WarmTableEndsAndOpaqueAlpha) {
  struct Case {
    uint32_t in, out;
  };
  // Entry 0 is (0, 0, 0), entry 255 (0xea, 0xe8, 0xf2), entry 128 (0x61, 0x71, 0x8b).
  for (const Case& c : {Case{0x00000000u, 0xFF000000u}, Case{0x10FFFFFFu, 0xFFF2E8EAu},
                        Case{0x80808080u, 0xFF8B7161u}}) {
    EffectImage image;
    FillImage(&image, 3, 3, &c.in);
    image.Warmify();
    EXPECT_EQ(c.out, image.Pixel(2, 2)) << std::hex << c.in;
  }
}

TEST(EffectImageTest, BacklightTableFollowsItsStrengthAndSwapsWithIt) {
  // The model of the Part's formulas, as floats.
  auto expected = [](float strength, uint32_t pixel) {
    // Strength 0 gives d = 1 and g = 1, hence nearly no change. Strength 0.5 gives d of about 1.54
    // and an exponent of about 0.73, which lifts dark values; -0.8 gives about 0.64 and 1.34,
    // which lowers them.
    const float d = 1.0f / ((1.0f - strength) * 0.7f + 0.3f);
    const float g = 1.0f / (d * 0.7f + 0.3f);
    int table[256];
    for (int i = 0; i < 256; ++i) {
      const float p = std::min(256.0f, std::pow(d * i * 0.003921569f, g));
      // The table stores the change and not the new value, so that it can be scaled by the pixel's
      // brightness before being added. For strength 0.5, entry 64 is 127 - 64 = 63.
      table[i] = static_cast<int>(std::floor(p * 255.0f)) - i;
    }
    int c[4];
    for (int k = 0; k < 4; ++k) c[k] = Channel(pixel, k);
    // The weight falls with luma: almost the whole change applies to a black pixel and none to a
    // white one. It must be computed before the loop below starts to alter the channels it is made
    // from.
    const int u = (255 - ((c[0] + 2 * c[1] + c[2]) >> 2)) << 8;
    // A grey of 64 at strength 0.5 has the weight 191 * 256, so 63 shrinks to 47 and the result is
    // 111. Only the upper limit is needed, because an entry is never below -i and so cannot take a
    // channel under 0.
    for (int k = 0; k < 3; ++k) c[k] = std::min(255, c[k] + ((table[c[k]] * u) >> 16));
    return Compose(c);
  };
  EffectImage a, b;
  FillImage(&a, 16, 16);
  FillImage(&b, 16, 16);
  a.Backlight(0.5f);
  EXPECT_EQ(expected(0.5f, ImagePixelValue(3, 9)), a.Pixel(3, 9));
  a.Backlight(-0.8f);  // a new strength rebuilds the table
  EXPECT_EQ(expected(-0.8f, expected(0.5f, ImagePixelValue(3, 9))), a.Pixel(3, 9));
  // After a swap each image's table still matches the strength it records.
  a.Swap(&b);
  // Image a now holds the untouched pixels of b and so expects one step, while b carries pixels
  // that already had two. Using the strength last applied to the other image is deliberate: if the
  // table and its recorded strength were parted by the swap, a rebuild could be wrongly skipped.
  a.Backlight(-0.8f);
  b.Backlight(-0.8f);
  EXPECT_EQ(expected(-0.8f, ImagePixelValue(5, 2)), a.Pixel(5, 2));
  EXPECT_EQ(expected(-0.8f, expected(-0.8f, expected(0.5f, ImagePixelValue(5, 2)))), b.Pixel(5, 2));
}

TEST(EffectImageTest, FlipMirrorsAndTurnsInOnePass) {
  struct Case {
    bool horizontal, vertical;
  };
  // The odd size of 5 x 3 leaves a middle column and a middle row that must map onto themselves.
  // The last case flips nothing and has to return the image unchanged.
  for (const Case& c :
       {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    EffectImage image;
    FillImage(&image, 5, 3);
    image.set_alpha_state(kAlphaStraight);
    image.Flip(c.horizontal, c.vertical);
    EXPECT_EQ(kAlphaStraight, image.alpha_state());
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(ImagePixelValue(c.horizontal ? 4 - x : x, c.vertical ? 2 - y : y),
                  image.Pixel(x, y));
      }
    }
  }
}

// A crop that keeps the full width can simply start the view further down the block, as long as
// the new start is still 16-byte aligned. Otherwise the kept rows are found packed at the start of
// the block.
TEST(EffectImageTest, CropKeepsRowsInPlaceOnlyWhenAlignmentHolds) {
  struct Case {
    int w, h, x, y, cw, ch;
    bool view_moves;  // else the rows start the block
    int out_w, out_h, from_x, from_y;
  };
  // Alignment needs the dropped pixels to be a multiple of 4: two rows of 8 are 64 bytes, one row
  // of 5 is 20. In the top-left case, x from -2 with width 5 ends at column 3 and y from -1 with
  // height 3 ends at row 2, leaving 3 x 2.
  const Case cases[] = {
      {8, 6, 0, 2, 8, 3, true, 8, 3, 0, 2},                       // 16 pixels dropped: aligned
      {5, 4, 0, 1, 5, 2, false, 5, 2, 0, 1},                      // 5 pixels would break alignment
      {5, 4, 1, 1, 3, 2, false, 3, 2, 1, 1},                      // narrower
      {640, 480, 160, 120, 320, 240, false, 320, 240, 160, 120},  // the centre
      {6, 4, -2, -1, 5, 3, false, 3, 2, 0, 0},                    // clipped at the top-left
      {6, 4, 0, 0, 100, 100, true, 6, 4, 0, 0},                   // clipped to the whole image
  };
  for (const Case& c : cases) {
    EffectImage image;
    FillImage(&image, c.w, c.h);
    uint8_t* block = image.data();
    const int capacity = image.capacity();
    image.Crop(c.x, c.y, c.cw, c.ch);
    ASSERT_EQ(c.out_w, image.width()) << c.x << "," << c.y;
    ASSERT_EQ(c.out_h, image.height());
    EXPECT_EQ((c.out_w * c.out_h + 15) & ~15, image.padded_count());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(image.data()) % 16);
    if (c.view_moves) {
      EXPECT_EQ(block + static_cast<size_t>(c.from_y) * c.w * 4, image.data());
      // The skipped pixels no longer count as capacity, since it is measured from the view's
      // start: 48 - 2 * 8 = 32 in the first case.
      EXPECT_EQ(capacity - c.from_y * c.w, image.capacity());
    } else {
      EXPECT_EQ(block, image.data());
    }
    for (int y = 0; y < c.out_h; ++y) {
      for (int x = 0; x < c.out_w; ++x) {
        ASSERT_EQ(ImagePixelValue(c.from_x + x, c.from_y + y), image.Pixel(x, y));
      }
    }
  }
  // The start x = 4 equals the width, and -3 with width 3 ends exactly at column 0, so neither
  // touches the image. A zero width inside the image is told apart by its own message.
  EffectImage image;
  FillImage(&image, 4, 4);
  for (const auto& [x, y, w, h, line] :
       {std::tuple{4, 0, 1, 1, "Crop region is out of image."},
        std::tuple{0, 0, -1, 2, "Crop region is out of image."},
        std::tuple{-3, 0, 3, 2, "Crop region is out of image."},
        std::tuple{2, 2, 0, 1, "Cannot Crop to an empty image."}}) {
    ImageLogCapture log;
    image.Crop(x, y, w, h);
    EXPECT_TRUE(log.Contains(line)) << x << "," << y << " " << w << "x" << h;
    EXPECT_EQ(4, image.width());
  }
}

TEST(EffectImageTest, ACreateAfterAFullWidthCropReallocatesOnlyBeyondWhatIsLeft) {
  EffectImage image;
  FillImage(&image, 8, 8);  // 64 pixels
  image.Crop(0, 4, 8, 4);   // the view skips 32
  EXPECT_EQ(32, image.capacity());
  uint8_t* view = image.data();
  ASSERT_TRUE(image.Create(4, 8));
  EXPECT_EQ(view, image.data());
  // 8 x 5 is 40 pixels, padded to 48. The original block of 64 would have held it, but only 32 are
  // left after the view's start, so a new block is needed.
  ASSERT_TRUE(image.Create(8, 5));
  EXPECT_NE(view, image.data());
  EXPECT_EQ(48, image.capacity());
}

TEST(EffectImageTest, ConvolveIdentityShiftAndRefusals) {
  const int w = 9, h = 7;
  // Factors run column after column, so the index is column * 3 + row. The single 1 in corner
  // makes each result a copy of its upper-left neighbour, which exposes swapped axes and a
  // mirrored kernel.
  std::vector<float> identity(9, 0.0f), corner(9, 0.0f);
  identity[4] = 1;  // column 1, row 1
  corner[0] = 1;    // column 0, row 0
  struct Case {
    std::vector<float> kernel;
    ImagePoint top_left, bottom_right;
    int dx, dy;  // each pixel of the region from (x - dx, y - dy), edges repeated
  };
  const Case cases[] = {
      {identity, {0, 0}, {w - 1, h - 1}, 0, 0},
      {corner, {0, 0}, {w - 1, h - 1}, 1, 1},
      {corner, {2, 1}, {5, 4}, 1, 1},
      {corner, {-5, -5}, {100, 100}, 1, 1},
  };
  for (const Case& c : cases) {
    EffectImage image;
    FillImage(&image, w, h);
    ASSERT_TRUE(image.Convolve(c.kernel, 3, 3, 1, 0, c.top_left, c.bottom_right));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool inside = x >= c.top_left.x && x <= c.bottom_right.x && y >= c.top_left.y &&
                            y <= c.bottom_right.y;
        // The repeated edge belongs to the image and not to the region: in the region starting at
        // column 2, that column reads column 1 outside it. Sources are also the original values,
        // so (3, 2) expects the old (2, 1) although that pixel is itself rewritten.
        const int sx = inside ? std::max(0, x - c.dx) : x, sy = inside ? std::max(0, y - c.dy) : y;
        ASSERT_EQ(ImagePixelValue(sx, sy), image.Pixel(x, y)) << x << "," << y;
      }
    }
  }
  EffectImage image;
  FillImage(&image, w, h);
  struct Bad {
    std::vector<float> kernel;
    int kw, kh;
    ImagePoint top_left, bottom_right;
    bool result;
    const char* line;
  };
  // Even or zero kernel sides and a wrong number of factors are errors and return false. A region
  // that begins at column 9 of a 9 wide image, or whose right edge lies left of its left edge, is
  // merely empty and returns true.
  const Bad bads[] = {
      {std::vector<float>(6, 1),
       2,
       3,
       {0, 0},
       {8, 6},
       false,
       "Invalid kernel width or kernel height."},
      {std::vector<float>(9, 1),
       3,
       0,
       {0, 0},
       {8, 6},
       false,
       "Invalid kernel width or kernel height."},
      {std::vector<float>(8, 1), 3, 3, {0, 0}, {8, 6}, false, "Size of kernel matrix is invalid."},
      {identity, 3, 3, {9, 0}, {12, 6}, true, ""},
      {identity, 3, 3, {0, 0}, {-1, 6}, true, ""},
  };
  for (const Bad& b : bads) {
    ImageLogCapture log;
    EXPECT_EQ(b.result, image.Convolve(b.kernel, b.kw, b.kh, 1, 0, b.top_left, b.bottom_right));
    EXPECT_TRUE(log.Contains(b.line)) << b.line;
    EXPECT_EQ(ImagePixelValue(3, 3), image.Pixel(3, 3));
  }
  ImageLogCapture log;
  EXPECT_TRUE(image.Convolve(identity, 3, 3, 0.0f, 0, {0, 0}, {8, 6}));
  EXPECT_TRUE(log.Contains("The divisor is close to zero. Reset to be one."));
  EXPECT_EQ(ImagePixelValue(3, 3), image.Pixel(3, 3));
}

// The corners of a 640 x 480 image are 400 pixels from its centre, so (520, 240) and (320, 40),
// both 200 pixels away, lie at the radius 0.5. Their alpha of 109 is midway between 1 at the
// centre and 217 in the corners.
TEST(EffectImageTest, VignetteMaskAlphaAtCentreRadiusAndCorners) {
  EffectImage mask;
  ASSERT_TRUE(mask.CreateBlank(640, 480));
  mask.CreateVignetteMask(0.5f, 0xFF000000u);
  EXPECT_EQ(kAlphaStraight, mask.alpha_state());
  struct Case {
    int x, y, alpha;
  };
  for (const Case& c : {Case{320, 240, 1}, Case{520, 240, 109}, Case{320, 40, 109}, Case{0, 0, 217},
                        Case{639, 479, 217}}) {
    EXPECT_EQ(c.alpha, mask.Pixel(c.x, c.y) >> 24) << c.x << "," << c.y;
    EXPECT_EQ(0u, mask.Pixel(c.x, c.y) & 0xFFFFFF);
  }
}

TEST(EffectImageTest, TemporalBlurWeightsOneAndZero) {
  const uint32_t a_value = 0xFF000000u, b_value = 0xFFC8C8C8u;  // colour 0 and 200
  struct Case {
    float weight;
    int low, high;  // of each colour byte of the result
  };
  // Weight 0 is the fraction 255 of b, not 256: never b itself.
  for (const Case& c : {Case{1.0f, 0, 0}, Case{0.0f, 198, 199}, Case{0.5f, 99, 100}}) {
    EffectImage a, b, d;
    FillImage(&a, 6, 2, &a_value);
    FillImage(&b, 6, 2, &b_value);
    // The destination starts as colour 200, which lies outside every accepted range, so a blur
    // that wrote nothing would fail. For weight 0 the exact value is 200 * 255 / 256, about 199.2;
    // the range leaves room for rounding down.
    FillImage(&d, 6, 2, &b_value);
    EffectImage::TemporalBlur(&a, &b, &d, c.weight);
    const int v = Channel(d.Pixel(5, 1), 1);
    EXPECT_GE(v, c.low) << c.weight;
    EXPECT_LE(v, c.high) << c.weight;
  }
  EffectImage a, b;
  FillImage(&a, 6, 2);
  FillImage(&b, 6, 3);
  ImageLogCapture log;
  EffectImage::TemporalBlur(&a, &b, &b, 0.5f);
  EXPECT_TRUE(log.Contains("Cannot TemporalBlur images of difference dimensions."));
}

// B filled with |bg|, then A (opaque |fg|, aw by ah) composited by |t|; the
// pixels that took A's colour as '#'.
std::vector<std::string> CompositeMap(int aw, int ah, int bw, int bh, const PlacementTransform* t) {
  const uint32_t fg = 0xFFFF0000u, bg = 0xFF0000FFu;
  EffectImage a, b;
  FillImage(&a, aw, ah, &fg);
  FillImage(&b, bw, bh, &bg);
  EffectImage::CompositeAOverB(&a, &b, t);
  std::vector<std::string> rows;
  for (int y = 0; y < bh; ++y) {
    std::string row;
    // Only an exact match counts as covered, so a pixel of the overlay that was blended with the
    // background would appear as a dot.
    for (int x = 0; x < bw; ++x) row += b.Pixel(x, y) == fg ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(EffectImageTest, CompositesAtAnIntegerPositionScaledAndTheirLimits) {
  PlacementTransform at{};
  // Rounding down to -3 instead would leave a single column of A visible.
  at.x = -2.7f;  // truncated to -2: two columns of A skipped
  at.y = 1;
  EXPECT_EQ((std::vector<std::string>{"......", "##....", "##....", "......"}),
            CompositeMap(4, 2, 6, 4, &at));
  PlacementTransform scaled{};
  scaled.x = 1;
  scaled.y = -1;
  scaled.scale = 1.5f;  // 2 x 2 becomes 3 x 3, its top row above B
  EXPECT_EQ((std::vector<std::string>{".###..", ".###..", "......"}),
            CompositeMap(2, 2, 6, 3, &scaled));
  EXPECT_EQ((std::vector<std::string>{"##....", "##...."}), CompositeMap(2, 2, 6, 2, nullptr))
      << "no transform: at (0, 0)";
  // A drawn width above the row buffer of 2560 pixels draws nothing; the
  // same overlay clipped to a narrower image draws.
  PlacementTransform wide{};
  wide.scale = 2;
  EXPECT_EQ(std::string(2600, '.'), CompositeMap(1300, 1, 2600, 1, &wide)[0]);
  EXPECT_EQ(std::string(2000, '#'), CompositeMap(1300, 1, 2000, 1, &wide)[0]);
}

TEST(EffectImageTest, RotatedCompositeTurnsAQuarterAndRefusesLargeOverlays) {
  // A quarter turn about A's top-left pixel at (4, 1): A's pixel (u, v) lands
  // at (4 - v, 1 + u).
  const int aw = 3, ah = 2;
  EffectImage a, b;
  FillImage(&a, aw, ah);
  const uint32_t bg = 0x00000000u;
  FillImage(&b, 8, 6, &bg);
  PlacementTransform t{};
  t.x = 4;
  t.y = 1;
  t.angle = static_cast<float>(M_PI / 2);
  // The cosine of the float nearest to a quarter turn is about -4e-8 and not 0. The exact
  // comparison below therefore also requires the sampling to absorb such tiny offsets.
  t.m00 = std::cos(t.angle);
  t.m01 = -std::sin(t.angle);
  t.m10 = std::sin(t.angle);
  t.m11 = std::cos(t.angle);
  EffectImage::CompositeAOverB(&a, &b, &t);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The inverse of the mapping described above, from a target pixel back to A. With A 3 x 2,
      // the covered pixels are columns 3 and 4 of rows 1 to 3; the rest must keep the background.
      const int u = y - 1, v = 4 - x;
      const bool inside = u >= 0 && u < aw && v >= 0 && v < ah;
      EXPECT_EQ(inside ? ImagePixelValue(u, v) : bg, b.Pixel(x, y)) << x << "," << y;
    }
  }
  // Extreme scales and positions draw what they reach without overflowing.
  for (const auto& [scale, x] : {std::pair{1e-30f, 3.0f}, std::pair{1e30f, 3.0f},
                                 std::pair{1.0f, 1e20f}, std::pair{-2.0f, 6.0f}}) {
    // The quarter turn is kept and only scale and x are replaced. No pixel is compared here: the
    // point is that numbers such as 1e30, far outside the range of int, pass through the drawing.
    PlacementTransform extreme = t;
    extreme.scale = scale;
    extreme.x = x;
    EffectImage target;
    FillImage(&target, 8, 6, &bg);
    EffectImage::CompositeAOverB(&a, &target, &extreme);
  }
  for (const auto& [w, h, line] :
       {std::tuple{2049, 1, "CompositeAOverBRotate width is beyond maximum 2048"},
        std::tuple{1, 2049, "CompositeAOverBRotate height is beyond maximum 2048"}}) {
    EffectImage big;
    const uint32_t fg = 0xFFFFFFFFu;
    FillImage(&big, w, h, &fg);
    ImageLogCapture log;
    PlacementTransform turned{};
    // The matrix stays the identity, yet the rotation's size limit is expected in the log: the
    // angle alone selects the rotated path.
    turned.angle = 0.5f;
    EffectImage::CompositeAOverB(&big, &b, &turned);
    EXPECT_TRUE(log.Contains(line));
    EXPECT_EQ(bg, b.Pixel(0, 0));
  }
}

TEST(EffectImageTest, ResizeAlphaToTakesNearestAlphaAndLeavesColour) {
  struct Case {
    int sw, sh, tw, th;
    std::vector<int> source_x, source_y;  // per target column and row
  };
  // The source index is the target index times the source size divided by the target size, rounded
  // down. For 3 columns into 2, column 1 takes 1 * 3 / 2 = 1.
  for (const Case& c :
       {Case{4, 4, 2, 2, {0, 2}, {0, 2}}, Case{2, 2, 4, 4, {0, 0, 1, 1}, {0, 0, 1, 1}},
        Case{3, 1, 2, 1, {0, 1}, {0}}}) {
    EffectImage source, target;
    ASSERT_TRUE(source.Create(c.sw, c.sh));
    for (int y = 0; y < c.sh; ++y) {
      // The alpha encodes its own position, ten times the row plus the column. The largest is 33,
      // so a target alpha left at its initial 0x80 cannot pass for a copied one.
      for (int x = 0; x < c.sw; ++x) source.data()[(y * c.sw + x) * 4 + 3] = 10 * y + x;
    }
    const uint32_t colour = 0x80123456u;
    FillImage(&target, c.tw, c.th, &colour);
    source.ResizeAlphaTo(&target);
    EXPECT_EQ(kAlphaStraight, target.alpha_state());
    for (int y = 0; y < c.th; ++y) {
      for (int x = 0; x < c.tw; ++x) {
        EXPECT_EQ(10u * c.source_y[y] + c.source_x[x], target.Pixel(x, y) >> 24);
        EXPECT_EQ(0x123456u, target.Pixel(x, y) & 0xFFFFFF);
      }
    }
  }
}

TEST(EffectImageTest, ResizeGrowsShrinksAndRegionsClip) {
  EffectImage image;
  FillImage(&image, 8, 4);
  image.set_alpha_state(kAlphaPremultiplied);
  image.Resize(4, 2);  // in place, every second pixel
  EXPECT_EQ(ImagePixelValue(6, 2), image.Pixel(3, 1));
  image.Resize(8, 4);  // through the temporary buffer
  EXPECT_EQ(8, image.width());
  // Pixel (7, 3) of the enlarged image comes from (3, 1) of the small one, which itself came from
  // (6, 2) of the original.
  EXPECT_EQ(ImagePixelValue(6, 2), image.Pixel(7, 3));
  EXPECT_EQ(kAlphaPremultiplied, image.alpha_state());

  EffectImage target;
  const uint32_t zero = 0;
  FillImage(&target, 4, 4, &zero);
  // The target corners are clipped to columns 0 to 1 and rows 2 to 3. The pixels just above and
  // just right of that area must stay 0, and the target takes over the source's alpha state.
  image.ResizeRegionTo({2, 0}, {3, 1}, {-3, 2}, {1, 9}, &target);
  EXPECT_EQ(kAlphaPremultiplied, target.alpha_state());
  EXPECT_EQ(0u, target.Pixel(0, 1));
  EXPECT_NE(0u, target.Pixel(1, 3));
  EXPECT_EQ(0u, target.Pixel(2, 3));
  struct Case {
    ImagePoint st, sb, tt, tb;
    const char* line;
  };
  for (const Case& c :
       {Case{{9, 0}, {12, 3}, {0, 0}, {3, 3}, "Clipped region in source image is not valid."},
        Case{
            {0, 0}, {3, 3}, {2, 2}, {1, 3}, "Clipped region in destination image is not valid."}}) {
    ImageLogCapture log;
    image.ResizeRegionTo(c.st, c.sb, c.tt, c.tb, &target);
    EXPECT_TRUE(log.Contains(c.line));
  }
}

TEST(EffectImageTest, FilledRectanglesAndBlurStayInsideTheirClippedRegions) {
  EffectImage image;
  const uint32_t zero = 0, white = 0xFFFFFFFFu;
  FillImage(&image, 6, 5, &zero);
  image.DrawFilledRectangle({4, -2}, {9, 1}, white);
  image.DrawFilledRectangle({-1, 3}, {99, 3}, white);  // the whole row
  image.DrawFilledRectangle({7, 0}, {9, 4}, white);    // outside: nothing
  const char* want[5] = {"....##", "....##", "......", "######", "......"};
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(want[y][x] == '#' ? white : zero, image.Pixel(x, y)) << x << "," << y;
    }
  }
  // A blur of rows 0..2 averages the white corner into its neighbours only.
  image.Blur(3, {0, 0}, {5, 2});
  // With a window of 3 a pixel mixes only with its direct neighbours: (3, 0) touches the white
  // column 4, while (0, 0) has only zeros around it. Row 3 lies outside the region and stays
  // white.
  EXPECT_EQ(zero, image.Pixel(0, 0));
  EXPECT_NE(zero, image.Pixel(3, 0));
  EXPECT_NE(white, image.Pixel(5, 2));
  EXPECT_EQ(white, image.Pixel(0, 3));
}

TEST(EffectImageTest, FramesConvertInAndOutKeepingTheirTimes) {
  const int w = 6, h = 4;
  std::vector<uint8_t> sample(phone::VideoFrame::SizeOf(w, h), 128);
  // The luma values run from 20 to 181 without wrapping and are all different, while the constant
  // 128 leaves the chroma neutral, so each pixel is a distinct grey.
  for (int i = 0; i < w * h; ++i) sample[i] = static_cast<uint8_t>(20 + 7 * i);
  phone::DezVideoFrame frame;
  ASSERT_TRUE(
      frame.Reset(pixan::FOURCC_I420, w, h, w, h, sample.data(), sample.size(), 1, 1, 33, 44, 0));
  EffectImage image;
  ASSERT_TRUE(image.CreateFromFrame(&frame));
  std::vector<uint8_t> argb(w * h * 4);
  frame.ConvertToRgbBuffer(pixan::FOURCC_ARGB, argb.data(), argb.size(), w * 4);
  EXPECT_EQ(0, std::memcmp(argb.data(), image.data(), argb.size()));
  image.Crop(0, 0, 4, 2);
  // The frame must take the cropped 4 x 2 size while its two times, 33 and 44, survive from the
  // Reset above.
  ASSERT_TRUE(image.SetVideoFrame(&frame));
  EXPECT_EQ(4u, frame.GetWidth());
  EXPECT_EQ(2u, frame.GetHeight());
  EXPECT_EQ(33, frame.GetElapsedTime());
  EXPECT_EQ(44, frame.GetTimeStamp());
  ImageLogCapture log;
  EXPECT_FALSE(image.CreateFromFrame(nullptr));
  EXPECT_TRUE(log.Contains("Frame cannot be NULL."));
  // A failed conversion leaves the image with no size, unlike a refused Create, which keeps the
  // earlier picture.
  EXPECT_EQ(0, image.width());
}

TEST(EffectImageTest, CopyFromAndSwap) {
  EffectImage a, b;
  FillImage(&a, 5, 3);
  a.set_alpha_state(kAlphaStraight);
  b.CopyFrom(&a);
  EXPECT_EQ(kAlphaNone, b.alpha_state());  // the state is not copied
  EXPECT_EQ(ImagePixelValue(4, 2), b.Pixel(4, 2));
  EffectImage empty;
  uint8_t* block = b.data();
  // Copying from an image without pixels empties b but keeps its memory. The 5 x 3 copy reserved
  // 16 pixels, just what 2 x 2 needs after padding, so the next Create finds the same block.
  b.CopyFrom(&empty);
  EXPECT_FALSE(b.initialized());
  ASSERT_TRUE(b.Create(2, 2));
  EXPECT_EQ(block, b.data());  // the memory stayed
  FillImage(&b, 2, 2);
  a.Swap(&b);
  EXPECT_EQ(2, a.width());
  EXPECT_EQ(5, b.width());
  // Unlike CopyFrom, a swap carries the alpha state along with the pixels.
  EXPECT_EQ(kAlphaStraight, b.alpha_state());
}

}  // namespace
}  // namespace vesk_effects
