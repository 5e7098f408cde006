/*
 * Checks which effects the factory makes and when it sets up the face detector. A counting stub
 * stands behind a real handle, so the tests can tell how often a set-up was tried and make it fail
 * on demand. Log captures show which of the refusals was taken.
 */
#include "vesk/effects/commoneffectfactory.h"

#include <memory>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/effects/effect.h"
#include "vesk/effects/facedetector_testutil.h"
#include "vesk/effects/facedetectorhandle.h"
#include "vesk/effects/resourcemanager.h"

namespace vesk_effects {
namespace {

// Makes a scripted detector in place of a real one, or fails each time when built with false.
class StubFactory
    : public vesk_base::ReferenceCountedSingletonFactory<FaceDetector> {
 public:
  explicit StubFactory(bool works = true) : works_(works) {}
  int setups = 0;

 protected:
  bool SetupInstance() override {
    // Counted before the outcome is known, so that failed attempts show up too.
    ++setups;
    if (!works_) return false;
    instance_ = std::make_unique<ScriptedFaceDetector>();
    return true;
  }

 private:
  const bool works_;
};

TEST(CommonEffectFactoryTest, FaceDetectorComesThroughTheHandleOnce) {
  // The raw pointer is kept because the handle takes ownership in the next line; it may be used
  // only while the handle lives.
  auto* stub = new StubFactory();
  // The extra parentheses make this a variable; without them the line would declare a function
  // with a parameter named stub.
  FaceDetectorHandle handle((std::unique_ptr<StubFactory>(stub)));
  CommonEffectFactory factory(&handle);
  EXPECT_EQ(0, stub->setups);  // nothing loaded until an effect asks
  FaceDetector* detector = factory.GetFaceDetector();
  ASSERT_NE(nullptr, detector);
  EXPECT_EQ(detector, factory.GetFaceDetector());
  EXPECT_EQ(1, stub->setups);
  // Two calls to GetFaceDetector leave a single reference, since the handle keeps the one it took.
  EXPECT_EQ(1, stub->ref_count());
}

TEST(CommonEffectFactoryTest, NullHandleIsLogged) {
  vesk_base::testing_util::LogCapture log(vesk_base::LS_WARNING);
  CommonEffectFactory factory(nullptr);
  EXPECT_TRUE(log.Contains("Detector handle is invalid detector handle: "));
  // The null handle is checked before use, so the call gives null and does not crash.
  EXPECT_EQ(nullptr, factory.GetFaceDetector());
}

// Types are compared exactly; asking for one the factory does not know sets
// the face detector up first, once, and a failed set-up is tried again.
TEST(CommonEffectFactoryTest, EffectsByExactTypeName) {
  ResourceManager manager;
  auto* stub = new StubFactory();
  FaceDetectorHandle handle((std::unique_ptr<StubFactory>(stub)));
  CommonEffectFactory factory(&handle);
  struct Case {
    const char* type;
    bool made;
    bool audio;
  };
  // The refused names include near misses: "Blur" differs from "blur" by its capital alone, and
  // "play audio" from "play_audio" by a space.
  const Case cases[] = {{"play_audio", true, true},        {"blur", true, false},
                        {"grayscale", true, false},        {"replace_background", true, false},
                        {"snapshot", true, false},         {"overlay", true, false},
                        {"face_data", true, false},        {"detect_face_test", true, false},
                        {"Blur", false, false},            {"play audio", false, false},
                        {"", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A new capture for each case keeps the message of one type from satisfying the check of the
    // next.
    vesk_base::testing_util::LogCapture log(vesk_base::LS_WARNING);
    Effect* effect = factory.CreateEffect(&manager, c.type);
    ASSERT_EQ(c.made, effect != nullptr);
    if (!effect) {
      EXPECT_TRUE(log.Contains(std::string("Could not create Effect with unrecognized id ") +
                               c.type));
      continue;
    }
    // Init must come first, as both kernel queries answer false before it. The null value holds no
    // settings, so the defaults stay.
    effect->Init(Json::Value());
    EXPECT_EQ(c.audio, effect->HasAudioKernels());
    EXPECT_EQ(!c.audio, effect->HasVideoKernels());
    factory.DestroyEffect(effect);
  }
  // Face effects and unknown names all reached the detector, yet it was set up a single time.
  EXPECT_EQ(1, stub->setups);
  factory.DestroyEffect(nullptr);

  // From here on each set-up fails, and the error names the type that was asked for.
  auto* failing = new StubFactory(false);
  FaceDetectorHandle failing_handle((std::unique_ptr<StubFactory>(failing)));
  CommonEffectFactory without_detector(&failing_handle);
  vesk_base::testing_util::LogCapture log(vesk_base::LS_ERROR);
  EXPECT_EQ(nullptr, without_detector.CreateEffect(&manager, "face_data"));
  EXPECT_EQ(nullptr, without_detector.CreateEffect(&manager, "overlay"));
  EXPECT_TRUE(log.Contains("Face detector init failed. Effect with id:overlay"));
  // A failure is not remembered: two requests make two attempts.
  EXPECT_EQ(2, failing->setups);
}

TEST(CommonEffectFactoryTest, WithoutHandleOnlyEffectsWithoutFacesAreMade) {
  vesk_base::testing_util::LogCapture log(vesk_base::LS_ERROR);
  CommonEffectFactory factory(nullptr);
  EXPECT_EQ(nullptr, factory.CreateEffect(nullptr, "overlay"));
  EXPECT_TRUE(log.Contains("Data installation path or detector handle is invalid detector "
                           "handle: "));
  EXPECT_TRUE(log.Contains(" Effect with id overlay"));
  // Blur is found before the handle is looked at, so it is made even with a null handle and a null
  // resource manager.
  Effect* blur = factory.CreateEffect(nullptr, "blur");
  EXPECT_NE(nullptr, blur);
  factory.DestroyEffect(blur);
}

}  // namespace
}  // namespace vesk_effects
