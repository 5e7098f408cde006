#include "vesk/effects/tarselfacedetectorfactory.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/effects/facedetectorhandle.h"
#include "vesk/effects/tarselfacedetector.h"

namespace vesk_effects {
namespace {

using DetectorLogCapture = vesk_base::testing_util::LogCapture;

// A data folder holding the model files asked for.
class ModelFolder {
 public:
  ModelFolder(bool face_finder, bool landmarker) {
    char name[] = "/tmp/facedetector_XXXXXX";
    path_ = std::string(mkdtemp(name)) + "/";
    if (face_finder) Touch(TarselFaceDetector::FaceFinderModelPath(path_));
    if (landmarker) Touch(TarselFaceDetector::LandmarkerModelPath(path_));
  }
  ~ModelFolder() {
    std::remove(TarselFaceDetector::FaceFinderModelPath(path_).c_str());
    std::remove(TarselFaceDetector::LandmarkerModelPath(path_).c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  static void Touch(const std::string& file) { std::ofstream(file) << "model"; }
  std::string path_;
};

TEST(TarselFaceDetectorTest, NeedsBothModelFiles) {
  EXPECT_EQ("/d/SFTprec_120.emd", TarselFaceDetector::FaceFinderModelPath("/d/"));
  EXPECT_EQ("/d/LMprec_508.emd", TarselFaceDetector::LandmarkerModelPath("/d/"));
  struct Case {
    bool face_finder, landmarker, ok;
    const char* warning;
  } cases[] = {
      {true, true, true, nullptr},
      {false, true, false, "Face finder does not exist at the specified path."},
      {true, false, false, "Landmarker does not exist at the specified path."},
  };
  for (const Case& c : cases) {
    ModelFolder folder(c.face_finder, c.landmarker);
    DetectorLogCapture log(vesk_base::LS_WARNING);
    TarselFaceDetector detector;
    EXPECT_EQ(c.ok, detector.Init(folder.path())) << folder.path();
    if (c.warning) {
      EXPECT_TRUE(log.Contains(c.warning)) << log.text();
    }
    EXPECT_EQ(c.ok ? folder.path() : std::string(), detector.data_path());
  }
}

// The handle takes one reference on first use and gives it back when it
// goes; the detector lives exactly that long.
TEST(TarselFaceDetectorFactoryTest, HandleHoldsOneReference) {
  ModelFolder folder(true, true);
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
  ModelFolder folder(false, false);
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
