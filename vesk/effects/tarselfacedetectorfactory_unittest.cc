#include "vesk/effects/tarselfacedetectorfactory.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/effects/facedetectorhandle.h"
#include "vesk/effects/tarselfacedetector.h"
#include "vesk/effects/tarselfacedetector_testutil.h"

namespace vesk_effects {
namespace {

using DetectorLogCapture = vesk_base::testing_util::LogCapture;

// The handle takes one reference on first use and gives it back when it
// goes; the detector lives exactly that long.
TEST(TarselFaceDetectorFactoryTest, HandleHoldsOneReference) {
  TarselModelFolder folder(true, true);
  auto* factory = new TarselFaceDetectorFactory(folder.path());
  FaceDetectorHandle handle((std::unique_ptr<TarselFaceDetectorFactory>(factory)));
  EXPECT_EQ(0, factory->ref_count());
  FaceDetector* detector = handle.Get();
  ASSERT_NE(nullptr, detector);
  EXPECT_EQ(folder.path(),
            static_cast<TarselFaceDetector*>(detector)->data_path());
  EXPECT_EQ(detector, handle.Get());
  EXPECT_EQ(1, factory->ref_count());
  // Another holder of the same factory shares the detector.
  EXPECT_EQ(detector, factory->GetInstance());
  factory->ReleaseInstance();
  EXPECT_EQ(1, factory->ref_count());
}

TEST(TarselFaceDetectorFactoryTest, DetectorWithoutModelsIsNotKept) {
  TarselModelFolder folder(false, false);
  DetectorLogCapture log(vesk_base::LS_VERBOSE);
  FaceDetectorHandle handle(
      std::make_unique<TarselFaceDetectorFactory>(folder.path()));
  EXPECT_EQ(nullptr, handle.Get());
  EXPECT_TRUE(log.Contains("Detector Initialization failed. data_path: " +
                           folder.path()));
  EXPECT_TRUE(log.Contains("Failed to setup instance"));
  EXPECT_EQ(0, handle.factory()->ref_count());
  // Asked again, the factory tries again.
  DetectorLogCapture again(vesk_base::LS_ERROR);
  EXPECT_EQ(nullptr, handle.Get());
  EXPECT_TRUE(again.Contains("Detector Initialization failed."));
}

}  // namespace
}  // namespace vesk_effects
