// A face-position fixture's text read and looked up by frame and time, then
// made the process's fixture and run through the toolkit's face finder and
// landmarker: a malformed fixture is refused with one line and finds no
// face, never a crash, hang or leak.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "vesk/effects/facefixture/qsd_facefixture.h"
#include "vesk/effects/facefixture/qsd_fixturetoolkit.h"

namespace {

// A face finder and a landmarker read once from files of a scratch folder.
struct FaceFixtureModules {
  FaceFixtureModules() {
    qsd_init();
    char name[] = "/tmp/face_fixture_fuzz_XXXXXX";
    const std::string folder = std::string(mkdtemp(name)) + "/";
    std::ofstream(folder + "SFTfinder.emd") << "model";
    std::ofstream(folder + "LMmarks.emd") << "model";
    finder.read((folder + "SFTfinder.emd").c_str());
    landmarker.read((folder + "LMmarks.emd").c_str());
  }
  qsd_GeneralModule finder, landmarker;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qsd_FaceFixture fixture;
  std::string error;
  if (fixture.parse(text, error)) {
    for (int64 frame : {int64{0}, int64{1}, int64{7}, int64{1000003}, int64{-1}}) {
      fixture.at(frame, frame * 33);
    }
  }
  if (!qsd_setFaceFixture(text.c_str())) return 0;
  static FaceFixtureModules* modules = new FaceFixtureModules();
  try {
    qsd_DCR carrier;
    const std::vector<uint8> grey(16 * 8, 90);
    for (int i = 0; i < 3; ++i) {
      carrier.putImage(grey.data(), 16, 8, qsd_GRAY_BYTE);
      try {
        carrier = carrier.run(modules->finder).out();
        if (carrier.approved()) carrier = carrier.run(modules->landmarker).out();
      } catch (const qsd_Error&) {
      }
      float x = 0, y = 0, z = 0;
      carrier.getNodePosition(9, &x, &y, &z);
      carrier.getPoseAngles(&x, &y, &z);
      if (carrier.approved()) carrier.confidence();
    }
  } catch (const qsd_Error&) {
  }
  qsd_setFaceFixture(nullptr);
  return 0;
}
