// Test support: a data folder with the face detector's model files, and a
// frame with a drawn face of the kind those models were trained on.
#ifndef VESK_EFFECTS_TARSELFACEDETECTOR_TESTUTIL_H_
#define VESK_EFFECTS_TARSELFACEDETECTOR_TESTUTIL_H_

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "vesk/effects/effectimage.h"
#include "vesk/effects/tarselfacedetector.h"

namespace vesk_effects {

class TarselModelFolder {
 public:
  // kFile holds no model; a model that is a folder exists but cannot be
  // read. kTrained is the committed model file (tarsel_legacy/models, found
  // through $VESK_SOURCE_DIR); as the landmarker, kSilent is that file with
  // thresholds its local features never reach, kNoFeatures a landmarker
  // module without its feature set.
  enum Model { kAbsent, kFile, kFolder, kTrained, kSilent, kNoFeatures };

  TarselModelFolder(Model face_finder, Model landmarker) {
    char name[] = "/tmp/facedetector_XXXXXX";
    path_ = std::string(mkdtemp(name)) + "/";
    Make(TarselFaceDetector::FaceFinderModelPath(path_), "SFTprec_120.emd", face_finder);
    Make(TarselFaceDetector::LandmarkerModelPath(path_), "LMprec_508.emd", landmarker);
  }
  TarselModelFolder(bool face_finder, bool landmarker)
      : TarselModelFolder(face_finder ? kFile : kAbsent, landmarker ? kFile : kAbsent) {}
  ~TarselModelFolder() {
    for (const std::string& file : {TarselFaceDetector::FaceFinderModelPath(path_),
                                    TarselFaceDetector::LandmarkerModelPath(path_)}) {
      std::remove(file.c_str());
      rmdir(file.c_str());
    }
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

  static std::string Committed(const std::string& name) {
    const char* source = std::getenv("VESK_SOURCE_DIR");
    std::ifstream in(std::string(source != nullptr ? source : ".") + "/tarsel_legacy/models/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  static void Make(const std::string& file, const std::string& committed, Model model) {
    if (model == kFile) std::ofstream(file) << "model";
    if (model == kFolder) mkdir(file.c_str(), 0700);
    if (model == kTrained) std::ofstream(file) << Committed(committed);
    if (model == kSilent) {
      // Activities stay below 1: a threshold of 2 is never reached.
      static const std::regex threshold(R"(thr arr = +ebs_FloatArr size = 1 \( [^)]* \))");
      std::ofstream(file) << std::regex_replace(Committed(committed), threshold,
                                                "thr arr = ebs_FloatArr size = 1 ( 2 )");
    }
    if (model == kNoFeatures) {
      std::ofstream(file) << "epi_RFLandmarker\n"
                             "epi_Module version = 2.01\n"
                             "module id = 0\n"
                             "process approved only = true\n"
                             "epi_RFLandmarker version = 1.03\n"
                             "feature ref = ebs_ObjectRef to NULL\n"
                             "pca map ref = ebs_ObjectRef to NULL\n"
                             "dim pca sub space = 6\n"
                             "out graph ref = ebs_ObjectRef to NULL\n"
                             "sdk graph ref = ebs_ObjectRef to NULL\n"
                             "work width = -1\n"
                             "work eye distance = -1\n"
                             "soft confidence = false\n";
    }
  }
  std::string path_;
};

// The 13 face points of a drawn face (image pixels), in the order of the
// effects' point indices (0 left eye centre … 12 nose tip).
using TestFacePoints = std::array<std::array<float, 2>, kFacePointCount>;

// Fills |image| with grey |background| and draws the face that
// scripts/synthfaces.py draws (an oval with eyes, brows, cheeks and a
// mouth bar), its 24 × 24 box centred on (cx, cy), eye distance
// |eye_distance| pixels, rolled by |roll| degrees; returns its points.
inline TestFacePoints DrawTestFace(EffectImage* image, float cx, float cy, float eye_distance,
                                   float roll, int background = 100) {
  const double s = eye_distance / 9.0;
  const double a = roll * 3.14159265358979323846 / 180.0;
  struct Ellipse {
    double x, y, rx, ry;
    int tone;
    bool in_face;
  };
  const Ellipse parts[] = {{7, 15, 3, 2.5, 200, true},     {17, 15, 3, 2.5, 200, true},
                           {7.5, 6.5, 3, 1, 60, true},     {16.5, 6.5, 3, 1, 60, true},
                           {7.5, 9.5, 2.2, 1.6, 30, false}, {16.5, 9.5, 2.2, 1.6, 30, false}};
  const auto inside = [](double fx, double fy, double ex, double ey, double rx, double ry) {
    return ((fx - ex) / rx) * ((fx - ex) / rx) + ((fy - ey) / ry) * ((fy - ey) / ry) <= 1;
  };
  uint8_t* pixels = image->data();
  for (int y = 0; y < image->height(); ++y) {
    for (int x = 0; x < image->width(); ++x) {
      const double dx = (x + 0.5 - cx) / s, dy = (y + 0.5 - cy) / s;
      const double fx = std::cos(a) * dx + std::sin(a) * dy + 12;
      const double fy = -std::sin(a) * dx + std::cos(a) * dy + 12;
      int tone = background;
      const bool face = inside(fx, fy, 12, 12.5, 9.5, 11.5);
      if (face) tone = 165;
      for (const Ellipse& e : parts) {
        if ((face || !e.in_face) && inside(fx, fy, e.x, e.y, e.rx, e.ry)) tone = e.tone;
      }
      if (std::fabs(fy - 18.5) <= 1 && std::fabs(fx - 12) <= 4.5) tone = 50;
      uint8_t* p = pixels + 4 * (static_cast<size_t>(y) * image->width() + x);
      p[0] = p[1] = p[2] = static_cast<uint8_t>(tone);
      p[3] = 255;
    }
  }
  // Box positions of the points 0 … 12 (see TarselFaceDetector::LandmarkNode).
  const float box[kFacePointCount][2] = {{7.5f, 9.5f}, {16.5f, 9.5f}, {4.5f, 6.5f},  {10.5f, 6.5f},
                                         {13.5f, 6.5f}, {19.5f, 6.5f}, {7.5f, 18.5f}, {16.5f, 18.5f},
                                         {12, 18.5f},  {12, 19.5f},   {12, 17.5f},   {12, 9.5f},
                                         {12, 14}};
  TestFacePoints points;
  for (int i = 0; i < kFacePointCount; ++i) {
    const double u = box[i][0] - 12, v = box[i][1] - 12;
    points[i] = {static_cast<float>(cx + s * (std::cos(a) * u - std::sin(a) * v)),
                 static_cast<float>(cy + s * (std::sin(a) * u + std::cos(a) * v))};
  }
  return points;
}

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_TARSELFACEDETECTOR_TESTUTIL_H_
