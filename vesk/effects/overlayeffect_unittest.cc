#include "vesk/effects/overlayeffect.h"

#include <memory>

#include "gtest/gtest.h"
#include "vesk/base/jsontext_testutil.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/facedetector_testutil.h"
#include "vesk/effects/resource.h"
#include "vesk/effects/resourcemanager.h"

namespace vesk_effects {
namespace {

using OverlayLogCapture = vesk_base::testing_util::LogCapture;
using vesk_base::testing_util::J;

constexpr uint32_t kOverlayBlack = 0xFF000000u;
constexpr uint32_t kOverlayRed = 0xFFFF0000u;

uint32_t overlay_test_now = 0;
uint32_t OverlayTestClock() { return overlay_test_now; }

void OverlayFill(EffectImage* image, uint32_t colour) {
  image->DrawFilledRectangle({0, 0}, {image->width() - 1, image->height() - 1}, colour);
}

class OverlayEffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_.Create(64, 48);
    detector_.SetImageSize(64, 48);
    overlay_test_now = 100000;
  }
  // An opaque red 8 by 8 square under |key|.
  void AddSquare(const std::string& key) {
    auto resource = std::make_unique<ImageResource>(key);
    EffectImage* image = resource->NewImage();
    image->Create(8, 8);
    OverlayFill(image, kOverlayRed);
    image->set_alpha_state(kAlphaStraight);
    manager_.AddResource(std::move(resource));
  }
  std::unique_ptr<OverlayEffect> Make(const std::string& properties) {
    auto effect = std::make_unique<OverlayEffect>(&manager_, &detector_);
    effect->set_clock(&OverlayTestClock);
    effect->Init(J(properties));
    effect->SetEnabled(true);
    return effect;
  }
  // Runs a black frame through |effect|; whether the square was drawn at
  // (x, y).
  bool DrawnAt(OverlayEffect* effect, int x, int y) {
    OverlayFill(&frame_, kOverlayBlack);
    effect->ProcessVideo(++frame_count_, &frame_);
    return frame_.Pixel(x, y) == kOverlayRed;
  }

  ResourceManager manager_;
  ScriptedFaceDetector detector_;
  EffectImage frame_;
  uint32_t frame_count_ = 0;
};

TEST_F(OverlayEffectTest, DrawsTheResourceAtItsPlacement) {
  AddSquare("square");
  auto effect = Make(R"({"resource": "square", "location": "middle_middle"})");
  EXPECT_EQ(0, effect->detector_kernel().GetName().find("com.orvane.effects.kernels."));
  EXPECT_EQ("com.orvane.effects.kernels.overlay", effect->overlay_kernel().GetName());
  EXPECT_FALSE(effect->detector_kernel().active);
  ASSERT_TRUE(DrawnAt(effect.get(), 28, 20));
  EXPECT_EQ(kOverlayRed, frame_.Pixel(35, 27));
  EXPECT_EQ(kOverlayBlack, frame_.Pixel(27, 20));
  EXPECT_EQ(kOverlayBlack, frame_.Pixel(36, 27));
  // A static overlay does not ask the detector.
  EXPECT_EQ(0, detector_.updates);

  // A face location (or the face's rotation or scale) switches the
  // detector on, and a static one off again.
  const struct {
    const char* properties;
    bool active;
  } cases[] = {{R"({"location": "nose_tip"})", true},
               {R"({"location": "top_left"})", false},
               {R"({"use_face_rotation": true})", true},
               {R"({"use_face_rotation": false, "scale_reference_frame": "face"})", true},
               {R"({"scale_reference_frame": "frame_width"})", false}};
  for (const auto& c : cases) {
    effect->SetProperties(J(c.properties));
    EXPECT_EQ(c.active, effect->detector_kernel().active) << c.properties;
  }
}

TEST_F(OverlayEffectTest, MissingOrWrongResourceIsLoggedOnce) {
  auto effect = Make(R"({"resource": "square", "location": "middle_middle"})");
  OverlayLogCapture log(vesk_base::LS_INFO);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(DrawnAt(effect.get(), 30, 22));
  EXPECT_EQ(1u, log.Count("Manager does not have requested resource: square")) << log.text();
  // Once it arrives it is drawn, without a further line.
  AddSquare("square");
  log.Clear();
  EXPECT_TRUE(DrawnAt(effect.get(), 30, 22));
  EXPECT_EQ("", log.text());

  auto sound = std::make_unique<AudioResource>("sound");
  manager_.AddResource(std::move(sound));
  effect->SetProperties(J(R"({"resource": "sound"})"));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(DrawnAt(effect.get(), 30, 22));
  EXPECT_EQ(1u, log.Count("Resource is not an image: sound")) << log.text();
}

// With a timeout, a face-scaled overlay goes that long after the face was
// last seen (and before any face); a frame-scaled one stays.
TEST_F(OverlayEffectTest, TimeoutHidesOnlyAFaceScaledOverlay) {
  AddSquare("square");
  detector_.SetFace(32, 24);
  detector_.SetPoint(11, 32, 16);  // nose root to mouth centre: 6.4 of 640 pixels
  detector_.SetPoint(8, 32, 22.4f);
  auto by_face = Make(R"({"resource": "square", "location": "nose_tip", "timeout": 2000,
      "affinity": 1, "scale_reference_frame": "face", "scale": 100})");
  auto by_width = Make(R"({"resource": "square", "location": "nose_tip", "timeout": 2000,
      "affinity": 1, "scale_reference_frame": "frame_width", "scale": 0.125})");
  EXPECT_EQ(2000, by_face->timeout());
  detector_.face = false;
  // Face-scaled and no face seen yet: hidden.
  EXPECT_FALSE(DrawnAt(by_face.get(), 32, 24));
  EXPECT_TRUE(DrawnAt(by_width.get(), 32, 24));
  detector_.face = true;
  EXPECT_TRUE(DrawnAt(by_face.get(), 32, 24));
  detector_.face = false;
  const struct {
    uint32_t after;
    bool face_drawn;
  } steps[] = {{1, true}, {1999, true}, {2000, false}, {5000, false}};
  const uint32_t seen = overlay_test_now;
  for (const auto& step : steps) {
    overlay_test_now = seen + step.after;
    EXPECT_EQ(step.face_drawn, DrawnAt(by_face.get(), 32, 24)) << step.after;
    EXPECT_TRUE(DrawnAt(by_width.get(), 32, 24)) << step.after;
  }
  // Without a timeout it is always drawn; a negative one means none.
  by_face->SetProperties(J(R"({"timeout": -5})"));
  EXPECT_EQ(-1, by_face->timeout());
  EXPECT_TRUE(DrawnAt(by_face.get(), 32, 24));
}

// Enabling a disabled overlay puts it at its target at once.
TEST_F(OverlayEffectTest, EnablingJumpsToTheTarget) {
  AddSquare("square");
  auto effect = Make(R"({"resource": "square", "location": "top_edge_left", "h_align": 0,
      "v_align": 0, "affinity": 0.1})");
  EXPECT_TRUE(DrawnAt(effect.get(), 0, 0));
  effect->SetProperties(J(R"({"location": "bottom_edge_right", "h_align": 1, "v_align": 1})"));
  EXPECT_FALSE(DrawnAt(effect.get(), 63, 47));
  effect->SetEnabled(false);
  effect->SetEnabled(true);
  EXPECT_TRUE(DrawnAt(effect.get(), 63, 47));
}

}  // namespace
}  // namespace vesk_effects
