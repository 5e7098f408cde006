/*
 * Turns a JSON script of face results into what simulated face-finding modules report, image by
 * image. qsd_FaceFixture parses and sorts the entries and picks the one in force for a frame count
 * or time. One process-wide state, guarded by a mutex, holds the fixture and a record of what was
 * run; it is filled from code or, on first lookup, from the environment. qsd_FixtureModule copies
 * a carrier, looks up its image's entry and writes the results into the copy. A lookup has to
 * precede any update of the record, because loading a fixture resets the record.
 */
#include "vesk/effects/facefixture/qsd_facefixture.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"

namespace {

// Keys beyond this (frames or ms) are refused: a fixture spans far less.
constexpr int64 fixtureMaxKey = int64{1} << 40;
// Positions are bounded so that no pixel arithmetic of their users
// overflows.
constexpr double fixtureMaxCoordinate = 1.0e7;

// The array at outA needs room for maxA values. Elements the JSON array lacks are left as they
// were, so [x, y] read into a zeroed triple gives z = 0. On failure the leading values may already
// be written.
bool fixtureReadFloats(const Json::Value& valueA, size_t minA, size_t maxA,
                       float* outA) {
  if (!valueA.isArray() || valueA.size() < minA || valueA.size() > maxA) {
    return false;
  }
  for (Json::ArrayIndex i = 0; i < valueA.size(); ++i) {
    if (!valueA[i].isNumeric()) return false;
    const double v = valueA[i].asDouble();
    if (!std::isfinite(v) || std::fabs(v) > fixtureMaxCoordinate) return false;
    outA[i] = static_cast<float>(v);
  }
  return true;
}

bool fixtureReadNodeId(const std::string& nameA, int32& idA) {
  // Nine digits at most keep the value at or below 999999999, under the int32 limit of 2147483647,
  // so the loop cannot overflow. For "45" it goes 4, then 4 * 10 + 5 = 45. Signs and letters fail
  // the digit test.
  if (nameA.empty() || nameA.size() > 9) return false;
  int32 idL = 0;
  for (char c : nameA) {
    if (c < '0' || c > '9') return false;
    idL = idL * 10 + (c - '0');
  }
  idA = idL;
  return true;
}

// The names an entry's "fail" may carry. qsd_FixtureModule::in compares against the first two and
// the toolkit's getters against the others, by exact text, so a name added here has no effect
// until some operation tests for it.
const char* const fixtureFailNames[] = {"finder", "landmarker", "confidence",
                                        "getNodePosition", "getPoseAngles"};

// Stops at the first fault with the reason in errorA; faceA may then be half filled, and parse()
// drops it. Looking up an absent member of a const Json::Value yields null, so a missing member
// and an explicit null both keep the field's default.
bool fixtureReadFace(const Json::Value& entryA, bool& byMsA, qsd_FixtureFace& faceA,
                     std::string& errorA) {
  if (!entryA.isObject()) {
    errorA = "an entry is not an object";
    return false;
  }
  const bool hasFrameL = entryA.isMember("frame"), hasMsL = entryA.isMember("ms");
  // Equal flags mean that both keys are given or neither is; both cases are refused.
  if (hasFrameL == hasMsL) {
    errorA = "an entry needs one of \"frame\" and \"ms\"";
    return false;
  }
  const Json::Value& keyL = entryA[hasMsL ? "ms" : "frame"];
  // The range test must precede asInt64, which fails on a number that does not fit. A real without
  // a fraction, such as 4.0, counts as integral; 1.5 does not.
  if (!keyL.isIntegral() || !keyL.isInt64() || keyL.asInt64() < 0 ||
      keyL.asInt64() > fixtureMaxKey) {
    errorA = "a key is not a whole number from 0 to 2^40";
    return false;
  }
  byMsA = hasMsL;
  faceA.keyE = keyL.asInt64();
  const Json::Value& approvedL = entryA["approved"];
  if (!approvedL.isNull() && !approvedL.isBool()) {
    errorA = "\"approved\" is not a boolean";
    return false;
  }
  faceA.approvedE = approvedL.isBool() && approvedL.asBool();
  const Json::Value& confidenceL = entryA["confidence"];
  if (!confidenceL.isNull()) {
    if (!confidenceL.isNumeric() || !std::isfinite(confidenceL.asDouble())) {
      errorA = "\"confidence\" is not a number";
      return false;
    }
    faceA.confidenceE = static_cast<float>(confidenceL.asDouble());
  }
  const Json::Value& nodesL = entryA["nodes"];
  if (!nodesL.isNull()) {
    if (!nodesL.isObject()) {
      errorA = "\"nodes\" is not an object";
      return false;
    }
    for (const std::string& nameL : nodesL.getMemberNames()) {
      int32 idL = 0;
      std::array<float, 3> positionL{};
      if (!fixtureReadNodeId(nameL, idL) ||
          !fixtureReadFloats(nodesL[nameL], 2, 3, positionL.data())) {
        errorA = "node \"" + nameL + "\" is not a node id with [x, y] or [x, y, z]";
        return false;
      }
      faceA.nodesE[idL] = positionL;
    }
  }
  const Json::Value& poseL = entryA["pose"];
  if (!poseL.isNull()) {
    if (!fixtureReadFloats(poseL, 3, 3, faceA.poseE.data())) {
      errorA = "\"pose\" is not [tilt, pan, roll]";
      return false;
    }
    faceA.hasPoseE = true;
  }
  const Json::Value& failL = entryA["fail"];
  if (!failL.isNull()) {
    const char* const* endL = std::end(fixtureFailNames);
    if (!failL.isString() ||
        std::find(std::begin(fixtureFailNames), endL, failL.asString()) == endL) {
      errorA = "\"fail\" names no operation of the fixture";
      return false;
    }
    faceA.failE = failL.asString();
  }
  return true;
}

// The process's fixture and what the toolkit saw, shared by every carrier.
struct FixtureState {
  std::mutex mutex;
  // Means that the source has been settled, not that a fixture is usable: it is also true after a
  // failed read or with no variable set, so the file is not retried and the diagnostic not
  // repeated.
  bool loaded = false;
  qsd_FaceFixture fixture;
  qsd_FixtureRecord record;
};

// Created on first call and never deleted, so it remains valid for code that still runs while
// static objects are destroyed at exit.
FixtureState& fixtureState() {
  static FixtureState* stateL = new FixtureState;
  return *stateL;
}

// Under the state's mutex.
bool fixtureSetLocked(FixtureState& stateA, const std::string& textA, const char* originA) {
  stateA.loaded = true;
  // The record starts from zero with the new fixture, even if the text turns out to be malformed.
  stateA.record = qsd_FixtureRecord();
  std::string errorL;
  if (stateA.fixture.parse(textA, errorL)) return true;
  ebs_printf("Face fixture %s is not usable (%s): no face will be found.\n", originA,
             errorL.c_str());
  return false;
}

// Under the state's mutex: reads $VESK_FACE_FIXTURE on first use.
void fixtureLoadLocked(FixtureState& stateA) {
  if (stateA.loaded) return;
  // Set ahead of the early returns below, so an unset variable or an unreadable file is also
  // settled once.
  stateA.loaded = true;
  const char* pathL = std::getenv("VESK_FACE_FIXTURE");
  if (pathL == nullptr || *pathL == 0) return;
  std::ifstream fileL(pathL, std::ios::binary);
  std::string textL;
  if (fileL) {
    textL.assign(std::istreambuf_iterator<char>(fileL), std::istreambuf_iterator<char>());
  }
  // A file that did not open leaves the stream neither good nor at its end. Clearing the text
  // sends it to the report below, which an empty file reaches too.
  if (!fileL.good() && !fileL.eof()) textL.clear();
  const std::string originL = std::string("'") + pathL + "'";
  if (textL.empty()) {
    ebs_printf("Face fixture %s cannot be read: no face will be found.\n", originL.c_str());
    return;
  }
  fixtureSetLocked(stateA, textL, originL.c_str());
}

}  // namespace

// Empties the fixture first and fills it last, from locals that passed every check. Any failure
// between therefore leaves no faces, neither the previous ones nor part of the new.
bool qsd_FaceFixture::parse(const std::string& textA, std::string& errorA) {
  facesE.clear();
  periodE = 0;
  byMsE = false;
  if (textA.size() > maxTextSize) {
    errorA = "longer than 16 MiB";
    return false;
  }
  Json::CharReaderBuilder builderL;
  builderL["collectComments"] = false;
  builderL["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> readerL(builderL.newCharReader());
  Json::Value rootL;
  std::string jsonErrorL;
  bool parsedL = false;
  try {
    parsedL = readerL->parse(textA.data(), textA.data() + textA.size(), &rootL, &jsonErrorL);
  } catch (const std::exception&) {
    // The reader throws on nesting beyond the stack limit.
    parsedL = false;
  }
  if (!parsedL) {
    errorA = "not JSON";
    return false;
  }
  if (!rootL.isArray()) {
    errorA = "not an array of entries";
    return false;
  }
  std::vector<qsd_FixtureFace> facesL;
  bool byMsL = false;
  for (Json::ArrayIndex i = 0; i < rootL.size(); ++i) {
    qsd_FixtureFace faceL;
    bool entryByMsL = false;
    if (!fixtureReadFace(rootL[i], entryByMsL, faceL, errorA)) return false;
    // The first entry sets the kind of key; each later one must agree, since at() compares all
    // keys with either the frame or the time.
    if (i > 0 && entryByMsL != byMsL) {
      errorA = "entries mix \"frame\" and \"ms\"";
      return false;
    }
    byMsL = entryByMsL;
    facesL.push_back(std::move(faceL));
  }
  std::stable_sort(facesL.begin(), facesL.end(),
                   [](const qsd_FixtureFace& a, const qsd_FixtureFace& b) {
                     return a.keyE < b.keyE;
                   });
  // Sorting has made equal keys neighbours, so comparing each entry with the one before it finds
  // any duplicate.
  for (size_t i = 1; i < facesL.size(); ++i) {
    if (facesL[i].keyE == facesL[i - 1].keyE) {
      errorA = "two entries have the same key";
      return false;
    }
  }
  if (!facesL.empty()) {
    const size_t n = facesL.size();
    // The last entry lasts as long as the gap before it: keys 0 and 100 give a step of 100 and a
    // period of 200. A single entry with key 5 gets a step of 1 and a period of 6. Keys up to 2^40
    // keep the period within 2^41.
    const int64 lastStepL = n > 1 ? facesL[n - 1].keyE - facesL[n - 2].keyE : 1;
    periodE = facesL[n - 1].keyE + lastStepL;
  }
  facesE = std::move(facesL);
  byMsE = byMsL;
  return true;
}

// Folds the key into one period, finds the first entry that starts later and takes the one before
// it. With keys 4, 8 and 12 and period 16, frame 23 folds to 7; the first later key is 8, so entry
// 4 holds. The pointer refers into facesE and is valid until the next parse().
const qsd_FixtureFace* qsd_FaceFixture::at(int64 frameA, int64 msA) const {
  if (facesE.empty() || periodE <= 0) return nullptr;
  const int64 keyL = byMsE ? msA : frameA;
  if (keyL < 0) return nullptr;
  const int64 positionL = keyL % periodE;
  auto nextL = std::upper_bound(
      facesE.begin(), facesE.end(), positionL,
      [](int64 position, const qsd_FixtureFace& face) { return position < face.keyE; });
  // The position lies before the first key, as frame 16 does in that example, where it folds to 0.
  if (nextL == facesE.begin()) return nullptr;
  return &*(nextL - 1);
}

bool qsd_setFaceFixture(const char* textA) {
  FixtureState& stateL = fixtureState();
  std::lock_guard<std::mutex> lockL(stateL.mutex);
  if (textA == nullptr) {
    // Clearing the flag makes the next lookup read the environment again; parsing an empty array
    // drops the old faces in the meantime.
    stateL.loaded = false;
    stateL.record = qsd_FixtureRecord();
    std::string errorL;
    stateL.fixture.parse("[]", errorL);
    return true;
  }
  return fixtureSetLocked(stateL, textA, "set from code");
}

qsd_FixtureRecord qsd_fixtureRecord() {
  FixtureState& stateL = fixtureState();
  std::lock_guard<std::mutex> lockL(stateL.mutex);
  return stateL.record;
}

bool qsd_fixtureFaceOf(const qsd_FixtureDCR& carrierA, qsd_FixtureFace& faceA) {
  // No image has been put yet. This returns without loading the fixture.
  if (carrierA.imageIndexE < 0) return false;
  FixtureState& stateL = fixtureState();
  std::lock_guard<std::mutex> lockL(stateL.mutex);
  fixtureLoadLocked(stateL);
  const qsd_FixtureFace* faceL = stateL.fixture.at(carrierA.imageIndexE, carrierA.imageMsE);
  if (faceL == nullptr) return false;
  // Copied while the lock is held, because the entry belongs to the shared fixture and another
  // thread may replace that once the lock is released.
  faceA = *faceL;
  return true;
}

// Call it after qsd_fixtureFaceOf for the same image: the first lookup may load the fixture and
// reset the record, which would wipe out this image's count.
void qsd_fixtureNoteImage(const qsd_FixtureDCR& carrierA) {
  FixtureState& stateL = fixtureState();
  std::lock_guard<std::mutex> lockL(stateL.mutex);
  qsd_FixtureRecord& recordL = stateL.record;
  ++recordL.imagesPut;
  recordL.lastWidth = carrierA.widthE;
  recordL.lastHeight = carrierA.heightE;
  uint64 sumL = 0;
  if (carrierA.imageE) {
    for (uint8 byteL : *carrierA.imageE) sumL += byteL;
  }
  recordL.lastImageSum = sumL;
}

// Copies share the pixel buffer through imageE and duplicate the rest. The members are listed by
// hand, so a new one has to be added here or it is lost whenever a carrier passes through a
// module.
qsd_FixtureDCR& qsd_FixtureDCR::operator=(const qsd_FixtureDCR& carrierA) {
  if (&carrierA == this) return *this;
  copyStatus(carrierA);
  imageE = carrierA.imageE;
  widthE = carrierA.widthE;
  heightE = carrierA.heightE;
  imageIdE = carrierA.imageIdE;
  imageIndexE = carrierA.imageIndexE;
  imageMsE = carrierA.imageMsE;
  firstImageMsE = carrierA.firstImageMsE;
  hasConfidenceE = carrierA.hasConfidenceE;
  confidenceE = carrierA.confidenceE;
  nodesE = carrierA.nodesE;
  hasPoseE = carrierA.hasPoseE;
  poseE = carrierA.poseE;
  failE = carrierA.failE;
  return *this;
}

void qsd_FixtureDCR::clearResults() {
  hasConfidenceE = false;
  confidenceE = 0;
  nodesE.clear();
  hasPoseE = false;
  poseE = {};
}

void qsd_FixtureModule::in(const qsd_FixtureDCR& carrierA) {
  carrierE = carrierA;
  qsd_FixtureFace faceL;
  // Looked up before the run is counted, as loading the fixture would reset the counter.
  const bool foundL = qsd_fixtureFaceOf(carrierE, faceL);
  {
    // The block frees the mutex before any error is raised, and counts a run even if it fails
    // below. qsd_fixtureFaceOf takes the same non-recursive mutex, so it cannot be called in here.
    FixtureState& stateL = fixtureState();
    std::lock_guard<std::mutex> lockL(stateL.mutex);
    ++(landmarkerE ? stateL.record.landmarkerRuns : stateL.record.finderRuns);
  }
  if (!landmarkerE) {
    if (foundL && faceL.failE == "finder") {
      throw ert_Error("void qsd_FixtureModule::in( const qsd_FixtureDCR& carrierA ): "
                      "the face finder fails on image %lld",
                      static_cast<long long>(carrierE.imageIndexE));
    }
    carrierE.clearResults();
    // Replaces whatever approval the carrier came with: it needs an entry in force, "approved" in
    // that entry, and an image.
    carrierE.statusE.set(ebs_approvedFlag, foundL && faceL.approvedE && carrierE.imageE != nullptr);
    return;
  }
  if (foundL && faceL.failE == "landmarker") {
    throw ert_Error("void qsd_FixtureModule::in( const qsd_FixtureDCR& carrierA ): "
                    "the landmarker fails on image %lld",
                    static_cast<long long>(carrierE.imageIndexE));
  }
  // The landmarker relies on the approval that came with the carrier; without it, or without an
  // entry, the copy goes out unchanged.
  if (!foundL || !carrierE.approved()) return;
  carrierE.nodesE = faceL.nodesE;
  carrierE.hasConfidenceE = true;
  carrierE.confidenceE = faceL.confidenceE;
  carrierE.hasPoseE = faceL.hasPoseE;
  carrierE.poseE = faceL.poseE;
}

bool qsd_FixtureModule::canExecute(const char* nameA) const {
  if (landmarkerE || nameA == nullptr) return false;
  return std::strcmp(nameA, "set range") == 0 || std::strcmp(nameA, "set roll") == 0;
}

// Stores the argument in the record and does nothing else with it, so the faces found do not
// depend on it. The argument must point to two floats for "set range" and to one for "set roll".
// Success returns null; an unknown name or a null argument raises.
void* qsd_FixtureModule::execute(const char* nameA, const void* argPtrA) {
  if (!canExecute(nameA)) {
    throw ert_Error("void* qsd_FixtureModule::execute( const char* nameA, const void* argPtrA ): "
                    "unknown command '%s'", nameA != nullptr ? nameA : "");
  }
  if (argPtrA == nullptr) {
    throw ert_Error("void* qsd_FixtureModule::execute( const char* nameA, const void* argPtrA ): "
                    "command '%s' needs its argument", nameA);
  }
  const float* valuesL = static_cast<const float*>(argPtrA);
  FixtureState& stateL = fixtureState();
  std::lock_guard<std::mutex> lockL(stateL.mutex);
  if (std::strcmp(nameA, "set range") == 0) {
    stateL.record.range[0] = valuesL[0];
    stateL.record.range[1] = valuesL[1];
  } else {
    stateL.record.roll = valuesL[0];
  }
  return nullptr;
}

// A steady clock does not jump when the system time is changed, so image times do not run
// backwards. Its starting point is arbitrary; only differences between two readings mean anything.
int64 qsd_fixtureClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
