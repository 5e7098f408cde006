/*
 * Checks the pixel effects by hand, without a pipeline around them. A test makes an effect, gives
 * it JSON through Init or SetProperties, then either reads the settings its kernel ended up with
 * or runs ProcessVideo on a small filled image and compares single pixels with values worked out
 * beforehand. The picture tests enable the effect after Init, since a disabled one lets the frame
 * through. Properties may arrive again later, and several tests use this to see what a bad update
 * leaves behind. A log capture counts from where it is declared, so its place in a test decides
 * which messages are seen.
 */
#include "vesk/effects/pixeleffects.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/jsontext_testutil.h"
#include "vesk/base/json.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/effects/backlighteffect.h"
#include "vesk/effects/blureffect.h"
#include "vesk/effects/colormatrixeffect.h"
#include "vesk/effects/convolutioneffect.h"
#include "vesk/effects/cropeffect.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/flipeffect.h"
#include "vesk/effects/freezeframeeffect.h"
#include "vesk/effects/quantizeeffect.h"
#include "vesk/effects/temporalblureffect.h"
#include "vesk/effects/vignettingeffect.h"

namespace vesk_effects {
namespace {

using PixelLogCapture = vesk_base::testing_util::LogCapture;

using vesk_base::testing_util::J;

// Every pixel |value|, or x + 3y in blue and 255 in alpha with |value| 0.
void PixelFill(EffectImage* image, int w, int h, uint32_t value) {
  // A failed assertion leaves this helper but not the calling test, which then runs on with
  // whatever image it has.
  ASSERT_TRUE(image->Create(w, h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The pattern grows by 1 to the right and by 3 downwards, so a pixel taken from the wrong
      // column or row shows. Because 0 selects the pattern, a plain black frame has to be asked
      // for as 0xFF000000.
      const uint32_t v = value ? value : 0xFF000000u | ((x + 3 * y) & 255);
      std::memcpy(image->data() + (static_cast<size_t>(y) * w + x) * 4, &v, 4);
    }
  }
}

TEST(PixelEffectsTest, EveryTypeNameMakesItsOneKernel) {
  struct Case {
    const char* type;
    const char* kernel;
  };
  // The kernel names drop the underscore of the type names, as in "color_matrix" and
  // "colormatrix", so the two columns have to be kept apart.
  const Case cases[] = {
      {"backlight", "backlight"},
      {"crop", "crop"},
      {"flip", "flip"},
      {"grayscale", "grayscale"},
      {"sepia", "sepia"},
      {"warmify", "warmify"},
      {"negative", "negative"},
      {"quantize", "quantize"},
      {"color_matrix", "colormatrix"},
      {"vignetting", "vignetting"},
      {"temporal_blur", "temporalblur"},
      {"freeze_frame", "freezeframe"},
      {"convolution", "convolution"},
      {"blur", "blur"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Effect> effect = CreatePixelEffect(c.type);
    ASSERT_NE(nullptr, effect) << c.type;
    ASSERT_EQ(1u, effect->kernel_count());
    EXPECT_EQ(std::string("com.orvane.effects.kernels.") + c.kernel,
              effect->kernel_at(0)->GetName());
    EXPECT_TRUE(effect->kernel_at(0)->IsVideoKernel());
    EXPECT_FALSE(effect->kernel_at(0)->IsAudioKernel());
  }
  // A wrong case, names of other kinds of effect and the empty name must give null; there is no
  // default effect to fall back on.
  for (const char* type : {"Blur", "overlay", "", "play_audio"}) {
    EXPECT_EQ(nullptr, CreatePixelEffect(type)) << type;
  }
}

TEST(PixelEffectsTest, NumbersAreLimitedAndMistypedMembersLeaveSettings) {
  struct Case {
    const char* properties;
    int interval;
    float strength, rate, radius;
    bool horizontal;
  };
  // The first row holds the defaults. The next two push the numbers past both ends: an interval of
  // 0 becomes 1 and 300 becomes 255, a backlight of -3 becomes -1, and a learning rate of 2
  // becomes 1. The last two separate strings that read as a number or a bool, such as "12" and
  // "true", which are taken, from text and containers, which leave the default.
  const Case cases[] = {
      {"{}", 64, 0.5f, 0.1f, 0.5f, false},
      {R"({"interval_size": 0, "backlight": -3, "learning_rate": 2, "range": -1,
           "horizontal": true})",
       1, -1.0f, 1.0f, 0.0f, true},
      {R"({"interval_size": 300, "backlight": 0.25, "learning_rate": -0.5, "range": 0.8})", 255,
       0.25f, 0.0f, 0.8f, false},
      {R"({"interval_size": "many", "backlight": [1], "learning_rate": {}, "range": "wide",
           "horizontal": "sideways"})",
       64, 0.5f, 0.1f, 0.5f, false},
      {R"({"interval_size": "12", "backlight": "0.75", "horizontal": "true"})", 12, 0.75f, 0.1f,
       0.5f, true},
  };
  for (const Case& c : cases) {
    const Json::Value properties = J(c.properties);
    // New effects are made for each row, so a value that is left alone shows up as the default and
    // not as a leftover of the row before.
    QuantizeEffect quantize;
    BacklightEffect backlight;
    TemporalBlurEffect temporal;
    VignettingEffect vignetting;
    FlipEffect flip;
    for (Effect* e :
         std::initializer_list<Effect*>{&quantize, &backlight, &temporal, &vignetting, &flip}) {
      e->Init(properties);
    }
    EXPECT_EQ(c.interval, quantize.kernel().interval) << c.properties;
    EXPECT_FLOAT_EQ(c.strength, backlight.kernel().strength) << c.properties;
    EXPECT_FLOAT_EQ(c.rate, temporal.kernel().learning_rate) << c.properties;
    EXPECT_FLOAT_EQ(c.radius, vignetting.kernel().radius) << c.properties;
    EXPECT_EQ(c.horizontal, flip.kernel().horizontal) << c.properties;
  }
}

TEST(PixelEffectsTest, ColourMatrixNeedsTwelveNumbers) {
  const std::vector<float> twelve = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  struct Case {
    const char* matrix;
    const char* warning;
    std::vector<float> result;
  };
  // The first row shows the limit of -1 to 1 on each factor: 2 becomes 1 and -3 becomes -1, while
  // 0.5 stays. In the others one bad element or a wrong count refuses the whole matrix, so the one
  // set before it remains.
  const Case cases[] = {
      {"[2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0.5, 0]",
       nullptr,
       {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0.5f, 0}},
      {"[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]", "The size of color matrix is incorrect.", twelve},
      {"[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, \"a\"]", "Incorrect type of matrix element; expect int.",
       twelve},
      {"{\"a\": 1}", "Incorrect format of matrix field; expect json array.", twelve},
  };
  for (const Case& c : cases) {
    ColorMatrixEffect effect;
    // A good matrix goes in first. Without it a refused update could not be told from one that
    // cleared the factors.
    effect.Init(J(R"({"matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0]})"));
    // Declared after Init so that a message found in the log can only come from the update under
    // test.
    PixelLogCapture log;
    effect.SetProperties(J(std::string("{\"matrix\": ") + c.matrix + "}"));
    if (c.warning) {
      EXPECT_TRUE(log.Contains(c.warning)) << c.matrix;
    }
    EXPECT_EQ(c.result, effect.kernel().matrix) << c.matrix;
  }
  // Without a matrix every frame says so.
  ColorMatrixEffect empty;
  empty.Init(Json::Value());
  empty.SetEnabled(true);
  EffectImage image;
  PixelFill(&image, 4, 4, 0);
  PixelLogCapture log;
  empty.ProcessVideo(0, &image);
  empty.ProcessVideo(1, &image);
  // Two frames give two warnings: this message is repeated per frame, unlike the one of the
  // convolution, which is held back after the first.
  EXPECT_EQ(2u, log.Count("The size of color matrix is incorrect."));
}

TEST(PixelEffectsTest, ConvolutionSizesAreOddAndTheKernelMustMatchThem) {
  struct Case {
    const char* properties;
    const char* warning;
    int width, height;
    size_t kernel_size;
  };
  // Even sizes are rounded up before the factors are counted. A width of 4 becomes 5, and 5 by 1
  // fits the five factors given; a height of 2 becomes 3, so 3 by 3 asks for nine and the six
  // given are dropped, leaving an empty kernel. Sizes of zero or less become 1. The same
  // properties appear twice because that input logs two messages and a row can hold one.
  const Case cases[] = {
      {R"({"kernel_width": 4, "kernel_height": 1, "kernel": [1, 2, 3, 4, 5]})",
       "Kernel width should be odd. Round up to closest odd number.", 5, 1, 5},
      {R"({"kernel_width": 3, "kernel_height": 2, "kernel": [1, 2, 3, 4, 5, 6]})",
       "Kernel height should be odd. Round up to closest odd number.", 3, 3, 0},
      {R"({"kernel_width": 3, "kernel_height": 2, "kernel": [1, 2, 3, 4, 5, 6]})",
       "Not enough elements for convolution kernel. Expected number: 9 Actual number: 6", 3, 3, 0},
      {R"({"kernel_width": -2, "kernel_height": 0, "kernel": [7]})", nullptr, 1, 1, 1},
      {R"({"kernel_width": 1, "kernel_height": 1, "kernel": ["x"]})",
       "Incorrect type of kernel element; expect float.", 1, 1, 0},
      {R"({"kernel_width": 1, "kernel_height": 1, "kernel": 5})",
       "Incorrect format of kernel field; expected json array.", 1, 1, 0},
  };
  for (const Case& c : cases) {
    ConvolutionEffect effect;
    PixelLogCapture log;
    effect.Init(J(c.properties));
    // A null warning means that the log is not checked for the row, not that it has to be empty.
    if (c.warning) {
      EXPECT_TRUE(log.Contains(c.warning)) << c.properties << "\n" << log.text();
    }
    EXPECT_EQ(c.width, effect.kernel().kernel_width) << c.properties;
    EXPECT_EQ(c.height, effect.kernel().kernel_height) << c.properties;
    EXPECT_EQ(c.kernel_size, effect.kernel().kernel.size()) << c.properties;
  }
  ConvolutionEffect effect;
  // A top-left without y is ignored as a whole, so x stays 0 and is not set to 0.5. The width of
  // -1 is raised to 0.
  effect.Init(J(R"({"top_left": {"x": 0.5}, "width": -1, "divisor": 4, "bias": 2})"));
  EXPECT_FLOAT_EQ(0.0f, effect.kernel().region.x) << "a top-left needs both x and y";
  EXPECT_FLOAT_EQ(0.0f, effect.kernel().region.width);
  EXPECT_FLOAT_EQ(4.0f, effect.kernel().divisor);
  EXPECT_FLOAT_EQ(2.0f, effect.kernel().bias);
}

TEST(PixelEffectsTest, ConvolutionOfTooFewFactorsIsRefusedOnceUntilItWorks) {
  ConvolutionEffect effect;
  effect.Init(J(R"({"kernel_width": 3, "kernel_height": 3})"));
  effect.SetEnabled(true);
  EffectImage image;
  PixelFill(&image, 8, 8, 0);
  PixelLogCapture log;
  for (uint32_t n = 0; n < 3; ++n) effect.ProcessVideo(n, &image);
  // Three frames with no factors at all give one message, so a page that forgets the kernel does
  // not fill the log at the frame rate.
  EXPECT_EQ(1u, log.Count("Size of kernel matrix is invalid."));
  // Nine factors now fit 3 by 3, and the frame that works makes the effect ready to complain
  // again.
  effect.SetProperties(J(R"({"kernel": [0, 0, 0, 0, 1, 0, 0, 0, 0]})"));
  effect.ProcessVideo(3, &image);
  // 5 by 3 needs 15 factors and nine are stored. Frames 4 and 5 both fail but add one message
  // between them, which brings the total to 2.
  effect.SetProperties(J(R"({"kernel_width": 5})"));
  effect.ProcessVideo(4, &image);
  effect.ProcessVideo(5, &image);
  EXPECT_EQ(2u, log.Count("Size of kernel matrix is invalid."));
  // A kernel with more factors than the sizes ask for does nothing, silently.
  ConvolutionEffect large;
  large.Init(J(R"({"kernel_width": 3, "kernel_height": 3,
                          "kernel": [0, 0, 0, 0, 9, 0, 0, 0, 0]})"));
  large.SetEnabled(true);
  // The sizes shrink while the nine factors stay, because this update carries no kernel of its
  // own.
  large.SetProperties(J(R"({"kernel_width": 1, "kernel_height": 1})"));
  const uint32_t before = image.Pixel(3, 3);
  large.ProcessVideo(0, &image);
  EXPECT_EQ(before, image.Pixel(3, 3));
  // The capture from above is still running, so an unchanged count of 2 proves that the larger
  // kernel logged nothing.
  EXPECT_EQ(2u, log.Count("Size of kernel matrix is invalid."));
}

TEST(PixelEffectsTest, OddWindowSizesOfTheBlur) {
  struct Case {
    const char* properties;
    int window;
    bool warned;
  };
  // An even size such as 14 is rounded up to 15 with a warning, but 0 is raised to 1 without one.
  // 7.0 shows that a whole number written as a real is accepted.
  for (const Case& c :
       {Case{"{}", 15, false}, Case{R"({"window_size": 14})", 15, true},
        Case{R"({"window_size": 0})", 1, false}, Case{R"({"window_size": 7.0})", 7, false}}) {
    BlurEffect effect;
    PixelLogCapture log;
    effect.Init(J(c.properties));
    EXPECT_EQ(c.window, effect.kernel().window) << c.properties;
    // Compared in both directions, so a warning for an acceptable size fails the test as well.
    EXPECT_EQ(c.warned, log.Contains("Window size should be odd. Round up to closest odd number."));
  }
}

// The blur runs on a 160 by 100 copy with the window scaled to the frame's
// width, and writes back only its region: a window of 15 spreads a sharp
// edge over about 60 pixels of a 640-wide frame and 15 of a 320-wide one,
// and the detail outside the region stays as it was.
TEST(PixelEffectsTest, BlurRunsOnTheWorkingCopyAndWritesBackOnlyItsRegion) {
  struct Case {
    int w, h;
    int min_spread, max_spread;
  };
  // At 640 wide one pixel of the copy covers 4 of the frame, so a spread of 60 is 15 copy pixels.
  // At 320 it covers 2, and the halved window of about 7 gives roughly 15. The bounds are loose
  // because scaling back up softens the edge too.
  for (const Case& c : {Case{640, 400, 48, 72}, Case{320, 200, 10, 20}}) {
    SCOPED_TRACE(c.w);
    EffectImage frame;
    ASSERT_TRUE(frame.Create(c.w, c.h));
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        // Blue: the edge; green: detail the working copy cannot keep.
        const uint32_t v = (x < c.w / 2 ? 0xFF000000u : 0xFFFF00FFu) |
                           (static_cast<uint32_t>((x * 7 + y * 13) & 255) << 8);
        std::memcpy(frame.data() + (static_cast<size_t>(y) * c.w + x) * 4, &v, 4);
      }
    }
    EffectImage before;
    ASSERT_TRUE(before.Create(c.w, c.h));
    std::memcpy(before.data(), frame.data(), static_cast<size_t>(c.w) * c.h * 4);
    BlurEffect effect;
    // The region is the middle half in both directions, which puts the edge at w / 2 in its centre
    // with room to spread on both sides.
    effect.Init(J(R"({"top_left": {"x": 0.25, "y": 0.25}, "width": 0.5, "height": 0.5})"));
    effect.SetEnabled(true);
    effect.ProcessVideo(0, &frame);
    // Both ends are inclusive, hence the - 1: for 640 by 400 the region runs from 160 to 479
    // across and from 100 to 299 down.
    const int left = c.w / 4, top = c.h / 4, right = left + c.w / 2 - 1, bottom = top + c.h / 2 - 1;
    int changed_outside = 0;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const bool inside = x >= left && x <= right && y >= top && y <= bottom;
        if (!inside && frame.Pixel(x, y) != before.Pixel(x, y)) ++changed_outside;
      }
    }
    EXPECT_EQ(0, changed_outside);
    // Along the middle row, the pixels neither black nor white.
    int spread = 0;
    for (int x = left; x <= right; ++x) {
      const uint32_t blue = frame.Pixel(x, c.h / 2) & 0xFF;
      // A margin of 8 at both ends keeps small rounding differences from counting as part of the
      // edge.
      if (blue > 8 && blue < 247) ++spread;
    }
    EXPECT_GE(spread, c.min_spread);
    EXPECT_LE(spread, c.max_spread);
  }
}

TEST(PixelEffectsTest, VignetteColourNeedsAllThreeChannels) {
  struct Case {
    const char* properties;
    uint32_t colour;
  };
  // Channels are limited to 0..255 one by one: 300 becomes FF, 20 is 14 in hex and -4 becomes 00.
  // With blue missing, or with no object at all, the colour stays opaque black.
  for (const Case& c : {Case{R"({"color": {"r": 300, "g": 20, "b": -4}})", 0xFFFF1400u},
                        Case{R"({"color": {"r": 10, "g": 20}})", 0xFF000000u},
                        Case{R"({"color": 7})", 0xFF000000u}}) {
    VignettingEffect effect;
    effect.Init(J(c.properties));
    EXPECT_EQ(c.colour, effect.kernel().colour) << c.properties;
  }
}

TEST(PixelEffectsTest, ColouredVignetteLeavesTheCentreAndTintsTheCorners) {
  VignettingEffect effect;
  effect.Init(J(R"({"color": {"r": 255, "g": 0, "b": 0}})"));
  effect.SetEnabled(true);
  EffectImage frame;
  const uint32_t grey = 0xFF404040u;
  PixelFill(&frame, 64, 48, grey);
  effect.ProcessVideo(0, &frame);
  // Centre: mask alpha 1, so about the frame; corner: alpha 217 of red.
  const uint32_t centre = frame.Pixel(32, 24), corner = frame.Pixel(0, 0);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(0x40, static_cast<int>((centre >> (8 * c)) & 255), 1) << c;
  }
  // The corner is red at 217 over grey at the remaining 39 of 256. The grey adds 64 * 39 >> 8 = 9,
  // so red comes to 226, while blue has the 9 alone.
  EXPECT_NEAR(217 + (0x40 * 39 >> 8), static_cast<int>((corner >> 16) & 255), 1);
  EXPECT_NEAR(0x40 * 39 >> 8, static_cast<int>(corner & 255), 1);
}

TEST(PixelEffectsTest, CropOfTheCentre) {
  CropEffect effect;
  effect.Init(J(R"({"top_left": {"x": 0.25, "y": 0.25}, "width": 0.5, "height": 0.5})"));
  effect.SetEnabled(true);
  EffectImage frame;
  PixelFill(&frame, 640, 480, 0);
  effect.ProcessVideo(0, &frame);
  ASSERT_EQ(320, frame.width());
  ASSERT_EQ(240, frame.height());
  // A quarter of 640 by 480 is (160, 120), so the new first pixel is the old one there: 160 + 360
  // = 520, or 8 in the low byte. The last comes from (479, 359), which gives 20. Checking both
  // corners catches a wrong offset as well as a wrong row length.
  EXPECT_EQ(0xFF000000u | ((160 + 3 * 120) & 255), frame.Pixel(0, 0));
  EXPECT_EQ(0xFF000000u | ((479 + 3 * 359) & 255), frame.Pixel(319, 239));
}

TEST(PixelEffectsTest, FreezeFrameCapturesAgainOnEachEnable) {
  FreezeFrameEffect effect;
  effect.Init(Json::Value());
  auto frame_of = [](uint32_t value) {
    auto image = std::make_unique<EffectImage>();
    PixelFill(image.get(), 4, 2, value);
    return image;
  };
  std::vector<uint32_t> shown;
  auto run = [&](uint32_t n, uint32_t value) {
    auto image = frame_of(value);
    effect.ProcessVideo(n, image.get());
    shown.push_back(image->Pixel(3, 1));
  };
  run(0, 0xFF000001u);  // not enabled: passes
  effect.SetEnabled(true);
  run(1, 0xFF000002u);  // captured
  run(2, 0xFF000003u);
  // Enabling an effect that is already on is not ignored: it drops the held picture, and the next
  // frame is captured in its place.
  effect.SetEnabled(true);
  run(3, 0xFF000004u);  // captured again
  run(4, 0xFF000005u);
  effect.SetEnabled(false);
  run(5, 0xFF000006u);
  // Frames 1 and 2 show the picture of frame 1, frames 3 and 4 that of frame 3, and frames 0 and 5
  // pass through as they are. The low byte is enough to tell the frames apart.
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 2, 4, 4, 6}), [&] {
    std::vector<uint32_t> low;
    for (uint32_t v : shown) low.push_back(v & 0xFF);
    return low;
  }());
}

TEST(PixelEffectsTest, TemporalBlurBlendsAndRestartsOnANewSize) {
  TemporalBlurEffect effect;
  effect.Init(Json::Value());
  effect.SetEnabled(true);
  struct Step {
    int w;
    uint32_t value, blue;
  };
  // 0.1 of the new frame: fraction 230 of the accumulated picture.
  const Step steps[] = {{8, 0xFF000000u, 0},
                        {8, 0xFF0000C8u, 20},
                        {8, 0xFF0000C8u, 38},
                        {16, 0xFF000064u, 100},
                        {16, 0xFF000000u, 90}};
  for (const Step& s : steps) {
    EffectImage frame;
    PixelFill(&frame, s.w, 4, s.value);
    // The frame number stays 0 throughout, so the restart can only come from the change of size.
    effect.ProcessVideo(0, &frame);
    EXPECT_NEAR(static_cast<int>(s.blue), static_cast<int>(frame.Pixel(1, 1) & 255), 1)
        << s.w << " " << std::hex << s.value;
  }
}

}  // namespace
}  // namespace vesk_effects
