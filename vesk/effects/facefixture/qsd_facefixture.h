// The face-position fixture behind the toolkit front end (qsd_toolkit.h):
// where the fixture's modules "find" a face, image by image.
//
// A fixture is a JSON array of entries, each keyed by "frame" (the count of
// images put into the carrier before this one) or by "ms" (milliseconds
// since the carrier's first image), all entries by the same kind:
//   {"frame": 12, "approved": true, "confidence": 0.9,
//    "nodes": {"6": [x, y], "9": [x, y, z], ...}, "pose": [tilt, pan, roll]}
// Positions are image pixels. "approved" is false, "confidence" 1, "nodes"
// and "pose" absent unless given. An entry holds from its key until the next
// entry's; the last one for as long as the step before it (one frame or one
// ms when it is the only one), after which the fixture starts over. Before
// the first key there is no face. "fail" names an operation that raises a
// qsd_Error on that entry's images: "finder", "landmarker", "confidence",
// "getNodePosition" or "getPoseAngles".
//
// The process's fixture is the one set from code, else the file named by
// $VESK_FACE_FIXTURE, read on first use; without one no face is approved.
// A fixture that cannot be read is reported in one diagnostic line
// (ebs_printf) and finds no face.
#ifndef VESK_EFFECTS_FACEFIXTURE_QSD_FACEFIXTURE_H_
#define VESK_EFFECTS_FACEFIXTURE_QSD_FACEFIXTURE_H_

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_datacarrier.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"

struct qsd_FixtureFace {
  int64 keyE = 0;
  bool approvedE = false;
  float confidenceE = 1.0f;
  std::map<int32, std::array<float, 3>> nodesE;
  bool hasPoseE = false;
  std::array<float, 3> poseE{};
  std::string failE;
};

class qsd_FaceFixture {
 public:
  // Longest fixture text read.
  static constexpr size_t maxTextSize = size_t{16} << 20;

  // False with the reason in |errorA| (the fixture then finds no face).
  bool parse(const std::string& textA, std::string& errorA);
  // The entry of the image that follows |frameA| earlier ones, |msA| after
  // the first; null when there is none.
  const qsd_FixtureFace* at(int64 frameA, int64 msA) const;
  bool empty() const { return facesE.empty(); }

 private:
  std::vector<qsd_FixtureFace> facesE;
  bool byMsE = false;
  int64 periodE = 0;
};

// The process's fixture from |textA|; null goes back to the environment's,
// read again on next use. False, with the diagnostic line, when the text is
// malformed.
bool qsd_setFaceFixture(const char* textA);

// What the fixture's toolkit saw since the fixture was last set.
struct qsd_FixtureRecord {
  int32 imagesPut = 0;
  int32 lastWidth = 0;
  int32 lastHeight = 0;
  // Sum of the last grey image's bytes.
  uint64 lastImageSum = 0;
  int32 finderRuns = 0;
  int32 landmarkerRuns = 0;
  // The last "set range" and "set roll" arguments (0 until given).
  float range[2] = {0, 0};
  float roll = 0;
};
qsd_FixtureRecord qsd_fixtureRecord();

// The carrier behind a qsd_DCR: the image and the fixture's results for it.
class qsd_FixtureDCR : public ebs_DataCarrier {
 public:
  qsd_FixtureDCR() = default;
  qsd_FixtureDCR& operator=(const qsd_FixtureDCR& carrierA);

  // Clears the results of the last image.
  void clearResults();

  // Grey pixels, shared by the copies of the carrier.
  std::shared_ptr<const std::vector<uint8>> imageE;
  int32 widthE = 0;
  int32 heightE = 0;
  int32 imageIdE = 0;
  // Images put before this one (-1: none yet), and milliseconds since the
  // first.
  int64 imageIndexE = -1;
  int64 imageMsE = 0;
  int64 firstImageMsE = 0;
  bool hasConfidenceE = false;
  float confidenceE = 0;
  std::map<int32, std::array<float, 3>> nodesE;
  bool hasPoseE = false;
  std::array<float, 3> poseE{};
  // The operation of this image that raises an error.
  std::string failE;
};

// A fixture module: a face finder or a landmarker.
class qsd_FixtureModule {
 public:
  explicit qsd_FixtureModule(bool landmarkerA) : landmarkerE(landmarkerA) {}

  // Runs on a copy of |carrierA|, which out then returns.
  void in(const qsd_FixtureDCR& carrierA);
  const qsd_FixtureDCR& out() const { return carrierE; }
  // The face finder knows "set range" and "set roll".
  bool canExecute(const char* nameA) const;
  void* execute(const char* nameA, const void* argPtrA);
  bool landmarker() const { return landmarkerE; }

 private:
  const bool landmarkerE;
  qsd_FixtureDCR carrierE;
};

// A copy of the entry of the carrier's current image in the process's
// fixture; false when there is none.
bool qsd_fixtureFaceOf(const qsd_FixtureDCR& carrierA, qsd_FixtureFace& faceA);
// Notes an image put into |carrierA| in the record.
void qsd_fixtureNoteImage(const qsd_FixtureDCR& carrierA);
// The fixture's clock: milliseconds of a monotonic clock.
int64 qsd_fixtureClockMs();

#endif  // VESK_EFFECTS_FACEFIXTURE_QSD_FACEFIXTURE_H_
