#include "vesk/effects/backgroundreplacementeffect.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "vesk/base/jsontext_testutil.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/effects/resource.h"
#include "vesk/effects/resourcemanager.h"

namespace vesk_effects {
namespace {

using ReplacementLogCapture = vesk_base::testing_util::LogCapture;
using vesk_base::testing_util::J;

constexpr uint32_t kReplacementBlue = 0xFF0000FFu;

// Each colour within 24 of the other's: the camera's picture kept at most
// lightly tinted by the background at the mask's soft edges.
bool ReplacementNear(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > 24 || d < -24) return false;
  }
  return true;
}

TEST(EqualizeAlphaKernelTest, Tables) {
  uint8_t table[256];
  // One value everywhere: the identity with the limits.
  int64_t uniform[256] = {};
  uniform[255] = 57600;
  EqualizeAlphaKernel::MakeTable(uniform, 57600, table);
  EXPECT_EQ(0, table[0]);
  EXPECT_EQ(0, table[9]);
  EXPECT_EQ(10, table[10]);
  EXPECT_EQ(128, table[128]);
  EXPECT_EQ(245, table[245]);
  EXPECT_EQ(255, table[246]);
  EXPECT_EQ(255, table[255]);
  // Values 0, 0, 100, 200: the lowest value's pixels (2) do not count, the
  // scale is 255 / 2.
  int64_t spread[256] = {};
  spread[0] = 2;
  spread[100] = 1;
  spread[200] = 1;
  EqualizeAlphaKernel::MakeTable(spread, 4, table);
  EXPECT_EQ(0, table[0]);
  EXPECT_EQ(0, table[99]);
  EXPECT_EQ(128, table[100]);
  EXPECT_EQ(128, table[199]);
  EXPECT_EQ(255, table[200]);
  // A value just above the lowest maps near 0 and is cut to 0.
  int64_t many[256] = {};
  many[20] = 100;
  many[21] = 2;
  many[22] = 98;
  EqualizeAlphaKernel::MakeTable(many, 200, table);
  EXPECT_EQ(0, table[21]);  // 2 * 255 / 100 + 0.5 = 5
  EXPECT_EQ(255, table[22]);
}

class BackgroundReplacementTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = BackgroundReplacementEffect::kWorkingWidth;
  static constexpr int kHeight = BackgroundReplacementEffect::kWorkingHeight;

  void SetUp() override {
    auto blue = std::make_unique<ImageResource>("blue");
    EffectImage* image = blue->NewImage();
    image->Create(16, 9);
    image->DrawFilledRectangle({0, 0}, {15, 8}, kReplacementBlue);
    manager_.AddResource(std::move(blue));
  }
  // A static checkerboard of two colours and a 40 by 100 block at
  // |block_x| of colours that the background does not have.
  static uint32_t Camera(int x, int y, int block_x) {
    if (x >= block_x && x < block_x + 40 && y >= 40 && y < 140) {
      return 0xFF200000u | ((0x20u + x % 8) << 8) | 0xC0u;
    }
    return ((x / 10 + y / 10) % 2) ? 0xFF605840u : 0xFFA09048u;
  }
  void Frame(int block_x) {
    frame_.Create(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) frame_.DrawFilledRectangle({x, y}, {x, y}, Camera(x, y, block_x));
    }
  }

  ResourceManager manager_;
  EffectImage frame_;
};

// After the history holds more than 40 frames the background shows the
// blue picture and the block mostly keeps the camera's.
TEST_F(BackgroundReplacementTest, ReplacesTheStaticBackground) {
  BackgroundReplacementEffect effect(&manager_);
  const char* const names[] = {"resizeto", "swap", "backgroundmodelupdater",
                               "backgroundreplacement", "equalizealpha", "resizealphato", "swap",
                               "backgroundoverlay"};
  ASSERT_EQ(8u, effect.kernel_count());
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(std::string("com.orvane.effects.kernels.") + names[i], effect.kernel_at(i)->GetName());
  }
  effect.set_add_probability(1.0);
  effect.Init(J(R"({"resource": "blue"})"));
  effect.SetEnabled(true);
  EXPECT_EQ("blue", effect.resource_name());

  // The first frame: nothing learnt, so everything stays.
  Frame(0);
  effect.ProcessVideo(0, &frame_);
  EXPECT_EQ(Camera(5, 5, 0), frame_.Pixel(5, 5));
  int block_x = 0, step = 8;
  for (uint32_t count = 1; count < 60; ++count) {
    block_x += step;
    if (block_x < 0 || block_x + 40 > kWidth) {
      step = -step;
      block_x += 2 * step;
    }
    Frame(block_x);
    effect.ProcessVideo(count, &frame_);
  }
  ASSERT_NE(nullptr, effect.state().model);
  EXPECT_EQ(60, effect.state().model->history_samples());
  int background = 0, blue = 0, block = 0, kept = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool in_block = x >= block_x && x < block_x + 40 && y >= 40 && y < 140;
      const uint32_t pixel = frame_.Pixel(x, y);
      if (in_block) {
        ++block;
        kept += ReplacementNear(pixel, Camera(x, y, block_x));
      } else {
        ++background;
        blue += pixel == kReplacementBlue;
      }
    }
  }
  EXPECT_GE(blue, background * 9 / 10) << blue << " of " << background;
  // The block's trailing edge, where it stood in the frames just before,
  // looks most like the background and the equalisation gives it away.
  EXPECT_GE(kept, block * 2 / 3) << kept << " of " << block;

  // Frozen, the model learns nothing more.
  ReplacementLogCapture log(vesk_base::LS_INFO);
  effect.SetProperties(J(R"({"update_model": false})"));
  EXPECT_TRUE(log.Contains("BackgroundReplacementEffect update_model=0"));
  Frame(100);
  effect.ProcessVideo(60, &frame_);
  EXPECT_EQ(60, effect.state().model->history_samples());
  effect.SetProperties(J(R"({"update_model": true})"));
  EXPECT_TRUE(log.Contains("BackgroundReplacementEffect update_model=1"));
  effect.ProcessVideo(61, &frame_);
  EXPECT_EQ(61, effect.state().model->history_samples());
}

// The background picture follows its resource; once it is gone the frames
// pass with their mask, uncomposited.
TEST_F(BackgroundReplacementTest, BackgroundFollowsTheResource) {
  BackgroundReplacementEffect effect(&manager_);
  effect.Init(J(R"({"resource": "blue"})"));
  effect.SetEnabled(true);
  ReplacementLogCapture log(vesk_base::LS_VERBOSE);
  Frame(0);
  effect.ProcessVideo(0, &frame_);
  effect.ProcessVideo(1, &frame_);
  EXPECT_EQ(1u, log.Count("Background image updated.")) << log.text();
  EXPECT_EQ(kWidth, effect.state().background.width());
  // A new resource under the key is copied again.
  auto green = std::make_unique<ImageResource>("blue");
  green->NewImage()->Create(4, 4);
  manager_.AddResource(std::move(green));
  effect.ProcessVideo(2, &frame_);
  EXPECT_EQ(2u, log.Count("Background image updated."));

  manager_.DeleteResource("blue");
  for (uint32_t count = 3; count < 6; ++count) {
    Frame(0);
    effect.ProcessVideo(count, &frame_);
  }
  EXPECT_EQ(1u, log.Count("Background image removed or is not an image.")) << log.text();
  EXPECT_FALSE(effect.state().background.initialized());
  // The mask is in the alpha, the colours are the camera's.
  EXPECT_EQ(Camera(7, 9, 0) & 0xFFFFFFu, frame_.Pixel(7, 9) & 0xFFFFFFu);
}

// Frames of any size are learnt at the working size; the mask comes back at
// the frame's.
TEST_F(BackgroundReplacementTest, WorksOnTheSmallCopy) {
  BackgroundReplacementEffect effect(&manager_);
  effect.Init(J("{}"));
  effect.SetEnabled(true);
  EffectImage big;
  big.Create(640, 360);
  big.DrawFilledRectangle({0, 0}, {639, 359}, 0x80402010u);
  effect.ProcessVideo(0, &big);
  EXPECT_EQ(640, big.width());
  EXPECT_EQ(360, big.height());
  EXPECT_EQ(kWidth, effect.state().model->width());
  EXPECT_EQ(kHeight, effect.state().model->height());
  EXPECT_EQ(0xFF402010u, big.Pixel(639, 359));
}

}  // namespace
}  // namespace vesk_effects
