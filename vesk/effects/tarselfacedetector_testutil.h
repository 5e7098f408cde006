// Test support: a data folder with the face detector's model files.
#ifndef VESK_EFFECTS_TARSELFACEDETECTOR_TESTUTIL_H_
#define VESK_EFFECTS_TARSELFACEDETECTOR_TESTUTIL_H_

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "vesk/effects/tarselfacedetector.h"

namespace vesk_effects {

class TarselModelFolder {
 public:
  // A model that is a folder exists but cannot be read.
  enum Model { kAbsent, kFile, kFolder };

  TarselModelFolder(Model face_finder, Model landmarker) {
    char name[] = "/tmp/facedetector_XXXXXX";
    path_ = std::string(mkdtemp(name)) + "/";
    Make(TarselFaceDetector::FaceFinderModelPath(path_), face_finder);
    Make(TarselFaceDetector::LandmarkerModelPath(path_), landmarker);
  }
  TarselModelFolder(bool face_finder, bool landmarker)
      : TarselModelFolder(face_finder ? kFile : kAbsent, landmarker ? kFile : kAbsent) {}
  ~TarselModelFolder() {
    for (const std::string& file : {TarselFaceDetector::FaceFinderModelPath(path_),
                                    TarselFaceDetector::LandmarkerModelPath(path_)}) {
      std::remove(file.c_str());
    }
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  static void Make(const std::string& file, Model model) {
    if (model == kFile) std::ofstream(file) << "model";
    if (model == kFolder) mkdir(file.c_str(), 0700);
  }
  std::string path_;
};

}  // namespace vesk_effects

#endif  // VESK_EFFECTS_TARSELFACEDETECTOR_TESTUTIL_H_
