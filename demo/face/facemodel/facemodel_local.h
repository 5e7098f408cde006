// The local-feature kinds of facemodel: compact rectangle, quad and wave
// cascades, a decision tree and a sequence, set by hand on the synthetic
// face's layout or boosted on synthetic crops; each model is written in
// text form with a JSON twin (same name, extension .json) that lists its
// numbers for the python checks.
//
//   facemodel build rect3|quad3|wave3|shapes|tree|sequence OUT
//   facemodel train rect|quad|wave SYNTHDIR OUT
//       SYNTHDIR as synthfaces.py writes it: crops (crops.txt, face_NNN.pgm,
//       back_NNN.pgm) and optionally scenes (scenes.txt, scene_NNN.pgm),
//       whose windows away from their faces are background samples
#ifndef DEMO_FACE_FACEMODEL_FACEMODEL_LOCAL_H_
#define DEMO_FACE_FACEMODEL_FACEMODEL_LOCAL_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// Whether |kindA| is one of the build kinds above.
bool facemodelIsLocalKind(const char* kindA);
void facemodelBuildLocal(const char* kindA, const char* outA);
// Whether |kindA| is one of the train kinds above.
bool facemodelIsTrainKind(const char* kindA);
void facemodelTrainLocal(const char* kindA, const char* synthDirA, const char* outA);

class vlf_CompactRectFeature;
class vlf_CompactQuadFeature;
class vlf_CompactWaveFeature;
// A rectangle cascade of |sizeA| × |sizeA| boosted on the windows centred
// on landmark |targetA| (0 ... 4, or 5 for the middle of the mouth) of the
// scenes of |synthDirA| (scene_NNN.pgm with landmarks.txt as synthfaces.py
// writes them) against the windows moved off it and the scenes' background.
vlf_CompactRectFeature facemodelTrainLandmark(const char* synthDirA, int targetA, int sizeA);
class vlf_Sequence;
// A rectangle cascade boosted on the crops and scenes of |synthDirA| (as
// `train rect`), followed by a quad cascade boosted on its faces against
// the background windows the rectangle cascade passes (a denser grid over
// the scenes: the hard negatives).
vlf_Sequence facemodelTrainSequence(const char* synthDirA);

// A rectangle cascade boosted on the crops (and scenes) of |synthDirA|, as
// "facemodel train rect" writes it.
vlf_CompactRectFeature facemodelTrainRect(const char* synthDirA);
// The hand-set rect3, quad3 and wave3 features (other models build on
// their atoms).
vlf_CompactRectFeature facemodelRect3();
vlf_CompactQuadFeature facemodelQuad3();
vlf_CompactWaveFeature facemodelWave3();

// ---- what the boosting trainers share -------------------------------------

// A box pair of a box-comparison feature: box A (expected brighter on the
// object) and box B, as erf_DbfSet stores them (left, top, right, bottom of
// the window's integral image), and the pair's weight.
struct FacemodelBoxPair {
  int32 a[4];
  int32 b[4];
  float weight = 0.0f;
};

// The box-comparison set (erf_DbfSet or a set with its fields) of
// |pairsA| on a |widthA| × |heightA| patch.
template <class Set>
Set facemodelBoxPairSet(const std::vector<FacemodelBoxPair>& pairsA, int32 widthA = 24,
                        int32 heightA = 24) {
  Set setL;
  setL.patchWidthE = widthA;
  setL.patchHeightE = heightA;
  setL.rctArrE.size(static_cast<int32>(8 * pairsA.size()));
  setL.ffcArrE.size(static_cast<int32>(pairsA.size()));
  setL.rawFfcArrE.size(static_cast<int32>(pairsA.size()));
  for (size_t i = 0; i < pairsA.size(); ++i) {
    for (int32 k = 0; k < 4; ++k) {
      setL.rctArrE[static_cast<int32>(8 * i) + k] = pairsA[i].a[k];
      setL.rctArrE[static_cast<int32>(8 * i) + 4 + k] = pairsA[i].b[k];
    }
    setL.ffcArrE[static_cast<int32>(i)] = pairsA[i].weight;
    setL.rawFfcArrE[static_cast<int32>(i)] = pairsA[i].weight;
  }
  return setL;
}

// Runs jobs 0 … countA − 1 on up to four threads, each taking the next job
// when it is free; each job writes only its own results, so the outcome
// does not depend on the order. The first job error (by job number) is
// thrown once all threads are done.
void facemodelParallel(int32 countA, const std::function<void(int32)>& jobA);

// The seeded candidate sequence of the trainers: a number below |nA|.
struct FacemodelRandom {
  uint32 seed = 20261216;
  int32 operator()(int32 nA) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int32>((seed >> 8) % static_cast<uint32>(nA));
  }
};

// A 24 × 24 sample window: the image (the loader's index), its top-left
// corner, face or background, the trainer's contrast factor and, for a
// face crop, its roll.
struct FacemodelSample {
  int32 image;
  int32 x;
  int32 y;
  bool face;
  int32 norm;
  float roll;
};

// The samples of a synthfaces directory: every face and back crop at
// (0, 0), and the background windows of its scenes (near their faces
// densely, elsewhere one of gridA² windows, the faces themselves left
// out); with |facesOnlyA| only the face crops. |loadA| loads an image file
// and gives its index and size.
std::vector<FacemodelSample> facemodelSamples(
    const std::string& dirA, const std::function<int32(const std::string&, int32&, int32&)>& loadA,
    bool facesOnlyA = false, int32 gridA = 5);

// The argument weight and offset of a rectangle atom that spread the
// central 98 % of its contrast-normalised responses (argument weight 1)
// over the indices; reorders |valuesA|.
void facemodelRectArgs(std::vector<double>& valuesA, uint16& weightA, int32& offsetA);

// An atom chosen by the boosting: the candidate and its 16 activations
// (shift 12).
struct FacemodelBoostAtom {
  size_t candidate;
  int8 act[16];
};
struct FacemodelBoost {
  std::vector<std::vector<FacemodelBoostAtom>> stages;
  std::vector<float> rejThr;
};
// The three stages: each ends when at most target[k] of the background
// windows still alive passes, with minAtoms[k] to maxAtoms[k] atoms.
struct FacemodelBoostPlan {
  double target[3] = {0.3, 0.2, 0.1};
  int32 minAtoms[3] = {2, 4, 8};
  int32 maxAtoms[3] = {6, 14, 30};
  // The share of the faces still alive a stage's threshold may drop.
  double dropFaces = 0.005;
};
// Real boosting of three stages over candidates whose index on sample i
// is binsA[c · samples + i]; each stage keeps all but the plan's share of
// the faces alive.
FacemodelBoost facemodelBoost(const std::vector<uint8>& binsA, size_t candidatesA,
                              const std::vector<bool>& faceA,
                              const FacemodelBoostPlan& planA = FacemodelBoostPlan());

#endif  // DEMO_FACE_FACEMODEL_FACEMODEL_LOCAL_H_
