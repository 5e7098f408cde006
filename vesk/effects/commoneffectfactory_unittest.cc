#include "vesk/effects/commoneffectfactory.h"

#include <memory>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/effects/facedetectorhandle.h"

namespace vesk_effects {
namespace {

class StubDetector : public FaceDetector {
 public:
  bool Init(const std::string&) override { return true; }
};

class StubFactory
    : public vesk_base::ReferenceCountedSingletonFactory<FaceDetector> {
 public:
  int setups = 0;

 protected:
  bool SetupInstance() override {
    ++setups;
    instance_ = std::make_unique<StubDetector>();
    return true;
  }
};

TEST(CommonEffectFactoryTest, FaceDetectorComesThroughTheHandleOnce) {
  auto* stub = new StubFactory();
  FaceDetectorHandle handle((std::unique_ptr<StubFactory>(stub)));
  CommonEffectFactory factory(&handle);
  EXPECT_EQ(0, stub->setups);  // nothing loaded until an effect asks
  FaceDetector* detector = factory.GetFaceDetector();
  ASSERT_NE(nullptr, detector);
  EXPECT_EQ(detector, factory.GetFaceDetector());
  EXPECT_EQ(1, stub->setups);
  EXPECT_EQ(1, stub->ref_count());
}

TEST(CommonEffectFactoryTest, NullHandleIsLogged) {
  vesk_base::testing_util::LogCapture log(vesk_base::LS_WARNING);
  CommonEffectFactory factory(nullptr);
  EXPECT_TRUE(log.Contains("Detector handle is invalid detector handle: "));
  EXPECT_EQ(nullptr, factory.GetFaceDetector());
}

}  // namespace
}  // namespace vesk_effects
