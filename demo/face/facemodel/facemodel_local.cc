/*
 * Builds the small window classifiers of the face finder, hand-set on the drawn face or boosted on
 * synthetic images, and writes each one as a text module with a JSON twin beside it. For training,
 * a sample list names windows by image index and corner, FmSet holds the images with their sum
 * tables, and fmTrainOn turns random candidate atoms into one index byte per window.
 * facemodelBoost sees only those bytes and returns stages of chosen candidates with activations,
 * which fmStages packs into a feature. The Kind structs supply what differs between rectangle,
 * quad and wave atoms; their steps run in the order candidate, response, place, index, and finish
 * after fmStages.
 */
#include "demo/face/facemodel/facemodel_local.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "demo/common/tarsel_image_load.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"
#include "tarsel_legacy/modules/facefinder/vlf_branch.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactquadfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactwavefeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_sequence.h"
#include "tarsel_legacy/modules/facefinder/vlf_tree.h"

namespace {

// ---- the JSON twin ---------------------------------------------------------

std::string fmJsonNumber(double valueA) {
  // JSON has no infinity. 1e39 is a valid JSON number beyond the largest float (about 3.4e38), so
  // it still stands apart from each finite float value.
  if (std::isinf(valueA)) return valueA > 0 ? "1e39" : "-1e39";
  char bufL[40];
  // Nine significant digits are enough to bring any float back bit for bit.
  std::snprintf(bufL, sizeof bufL, "%.9g", valueA);
  return bufL;
}

// The size comes separately so that the same code serves plain arrays such as actArr and the data
// pointers of the toolkit's arrays. A size of 0 gives "[]".
template <class Arr>
std::string fmJsonArr(const Arr& arrA, int32 sizeA) {
  std::string sL = "[";
  for (int32 i = 0; i < sizeA; ++i) sL += (i ? "," : "") + fmJsonNumber(arrA[i]);
  return sL + "]";
}

// The casts to int are needed: an 8-bit field sent to the stream as it is would come out as a
// character, not as a number.
std::string fmJsonAtom(const vlf_CompactRectData& aA) {
  std::ostringstream oL;
  oL << "{\"x\":" << int(aA.x) << ",\"y\":" << int(aA.y) << ",\"w\":" << int(aA.w)
     << ",\"h\":" << int(aA.h) << ",\"type\":" << int(aA.type)
     << ",\"argOffset\":" << aA.argOffset << ",\"argWeight\":" << aA.argWeight
     << ",\"actShift\":" << int(aA.actShift) << ",\"actArr\":" << fmJsonArr(aA.actArr, 16) << "}";
  return oL.str();
}

// Weight and offset are floats here, unlike the integers of the rectangle atom, so they go through
// fmJsonNumber; the stream's own default would keep only six digits.
std::string fmJsonAtom(const vlf_CompactQuadData& aA) {
  std::ostringstream oL;
  oL << "{\"x\":" << int(aA.x) << ",\"y\":" << int(aA.y) << ",\"w\":" << int(aA.w)
     << ",\"h\":" << int(aA.h) << ",\"sig\":" << aA.sig
     << ",\"argWeight\":" << fmJsonNumber(aA.argWeight)
     << ",\"argOffset\":" << fmJsonNumber(aA.argOffset) << ",\"actShift\":" << int(aA.actShift)
     << ",\"thrArr\":" << fmJsonArr(aA.thrArr, 15) << ",\"actArr\":" << fmJsonArr(aA.actArr, 16)
     << "}";
  return oL.str();
}

std::string fmJsonAtom(const vlf_CompactWaveData& aA) {
  std::ostringstream oL;
  oL << "{\"x\":" << int(aA.x) << ",\"y\":" << int(aA.y) << ",\"w\":" << int(aA.w)
     << ",\"h\":" << int(aA.h) << ",\"kx\":" << int(aA.kx) << ",\"ky\":" << int(aA.ky)
     << ",\"gaussStart\":" << int(aA.gaussStart) << ",\"gaussStep\":" << int(aA.gaussStep)
     << ",\"argWeight\":" << fmJsonNumber(aA.argWeight)
     << ",\"argOffset\":" << fmJsonNumber(aA.argOffset) << ",\"actShift\":" << int(aA.actShift)
     << ",\"thrArr\":" << fmJsonArr(aA.thrArr, 15) << ",\"actArr\":" << fmJsonArr(aA.actArr, 16)
     << "}";
  return oL.str();
}

// Writes what the three compact features share and splices |extraA| in after the variance.
// |extraA| must be empty or begin with its own comma, or the object is no longer valid JSON.
template <class Atom>
std::string fmJsonCompact(const char* kindA, const vlf_CompactFeature<Atom>& fA,
                          const std::string& extraA) {
  std::string sL = std::string("{\"kind\":\"") + kindA + "\",\"patchWidth\":" +
                   std::to_string(fA.patchWidthE) + ",\"patchHeight\":" +
                   std::to_string(fA.patchHeightE) +
                   ",\"minVariance\":" + fmJsonNumber(fA.minVarianceE) + extraA +
                   ",\"stageSizes\":" + fmJsonArr(fA.stageSizeArrE.dataE, fA.stageSizeArrE.sizeE) +
                   ",\"rejThr\":" + fmJsonArr(fA.rejThrArrE.dataE, fA.rejThrArrE.sizeE) +
                   ",\"activeStages\":" + std::to_string(fA.activeStagesE) + ",\"atoms\":[";
  for (int32 i = 0; i < fA.atomArrE.sizeE; ++i) sL += (i ? "," : "") + fmJsonAtom(fA.atomArrE[i]);
  return sL + "]}";
}

// Finds the concrete class by trying the casts in turn and recurses into the members of sequences,
// trees and branches. A child that is not set becomes null; a class without a case here throws, so
// a new feature kind needs one before fmSave can write it.
std::string fmJson(const vlf_Feature& fA) {
  if (const auto* rL = dynamic_cast<const vlf_CompactRectFeature*>(&fA)) {
    return fmJsonCompact("rect", *rL, ",\"invArea\":" + fmJsonNumber(rL->invAreaE));
  }
  if (const auto* qL = dynamic_cast<const vlf_CompactQuadFeature*>(&fA)) {
    return fmJsonCompact("quad", *qL, "");
  }
  if (const auto* wL = dynamic_cast<const vlf_CompactWaveFeature*>(&fA)) {
    return fmJsonCompact("wave", *wL,
                         ",\"cols\":" + std::to_string(wL->colsE) + ",\"accThr\":" +
                             fmJsonArr(wL->accThrArrE.dataE, wL->accThrArrE.sizeE));
  }
  if (const auto* sL = dynamic_cast<const vlf_Sequence*>(&fA)) {
    std::string jL = "{\"kind\":\"sequence\",\"activeSize\":" + std::to_string(sL->activeSizeE) +
                     ",\"members\":[";
    for (int32 i = 0; i < sL->size(); ++i) jL += (i ? "," : "") + fmJson(sL->member(i));
    return jL + "]}";
  }
  if (const auto* tL = dynamic_cast<const vlf_Tree*>(&fA)) {
    return "{\"kind\":\"tree\",\"root\":" + (tL->root() ? fmJson(*tL->root()) : "null") + "}";
  }
  if (const auto* bL = dynamic_cast<const vlf_Branch*>(&fA)) {
    auto subL = [](const vlf_Feature* pA) { return pA ? fmJson(*pA) : std::string("null"); };
    return "{\"kind\":\"branch\",\"thr\":" + fmJsonNumber(bL->thrE) + ",\"eval\":" +
           subL(bL->evalFeature()) + ",\"pos\":" + subL(bL->posFeature()) +
           ",\"neg\":" + subL(bL->negFeature()) + "}";
  }
  throw ert_Error("facemodel: no JSON form for %s", fA.classId().nameE);
}

// Writes |outA| and, beside it, the same model as JSON. The integrity test runs ahead of both
// writes.
void fmSave(const vlf_Feature& featureA, const char* outA) {
  // Trees have no integrity test of their own.
  if (dynamic_cast<const vlf_Tree*>(&featureA) == nullptr) featureA.checkIntegrity();
  featureA.save(outA, esm_IO_ASCII);
  std::string jsonL = outA;
  const size_t dotL = jsonL.rfind('.');
  // Only a dot in the last path component counts as the start of an extension: "a/rect.emd" gives
  // "a/rect.json", while "v1.2/rect" keeps its directory and gives "v1.2/rect.json".
  if (dotL != std::string::npos && jsonL.find('/', dotL) == std::string::npos) jsonL.resize(dotL);
  std::ofstream(jsonL + ".json") << fmJson(featureA) << "\n";
}

// ---- hand-set models on the synthetic face --------------------------------
//
// The 24 × 24 face: eyes (value 30) around (7.5, 9.5) and (16.5, 9.5),
// brows (60) at row 6.5, cheeks (200) around (7, 15) and (17, 15), the
// mouth bar (50) on rows 17 … 19, columns 7 … 16, skin 165.

// Activations that grow as the index falls below 6 (|signA| −1) or rises
// above 10 (+1), negative around the middle index 8; with actShift 12 a
// unit is 1/16.
void fmActivations(int8* actA, int32 signA, int32 gainA) {
  // With sign +1 and gain 8, index 10 gives 0, index 15 gives 40 (2.5 in activity) and index 8
  // gives −16. With sign −1, index 6 gives 0 and index 0 gives 48. The clamp keeps large gains
  // inside an int8.
  for (int32 k = 0; k < 16; ++k) {
    const int32 dL = signA * (k - 8) - 2;
    actA[k] = static_cast<int8>(std::clamp(dL * gainA, -100, 100));
  }
}

// The atom's cells of w × h at (x, y).
template <class Atom>
void fmPlace(Atom& atomA, int32 xA, int32 yA, int32 wA, int32 hA) {
  // w and h are the size of one cell, not of the whole atom, and the four values have to fit a
  // byte.
  atomA.x = static_cast<uint8>(xA);
  atomA.y = static_cast<uint8>(yA);
  atomA.w = static_cast<uint8>(wA);
  atomA.h = static_cast<uint8>(hA);
}

// A rectangle atom whose argument moves by 2^25 for each deviation of
// contrast between its cells (index 8 + 2 · contrast / deviation).
vlf_CompactRectData fmRect(int32 typeA, int32 xA, int32 yA, int32 wA, int32 hA, int32 signA,
                           int32 gainA = 8) {
  vlf_CompactRectData aL;
  fmPlace(aL, xA, yA, wA, hA);
  aL.type = static_cast<uint8>(typeA);
  // Dividing by the cell area makes the argument independent of the cell size: the contrast factor
  // 16384 / deviation times 2048 is the 2^25 named above. For 6 × 4 cells the weight is 2048 / 24
  // = 85, so integer division loses a little (85 · 24 = 2040). The lower bound of 1 keeps cells of
  // more than 2048 pixels from getting weight 0.
  aL.argWeight = static_cast<uint16>(std::max(1, 2048 / (wA * hA)));
  // One index step is 2^24, so this offset puts zero contrast at index 8, where fmActivations is
  // negative for either sign.
  aL.argOffset = 8 << 24;
  aL.actShift = 12;
  fmActivations(aL.actArr, signA, gainA);
  return aL;
}

// Packs stages of atoms into the flat arrays of a compact feature: the atoms lie one stage after
// the other, and stageSizeArrE alone tells where a stage ends. |rejA| needs an entry for each
// stage. Both the hand-set and the trained models pass through here, so the patch size, variance
// limit and pose deviations set below hold for both.
template <class Feature>
void fmStages(Feature& fA, const std::vector<std::vector<typename Feature::AtomType>>& stagesA,
              const std::vector<float>& rejA, int32 sizeA = 24) {
  fA.patchWidthE = fA.patchHeightE = sizeA;
  fA.minVarianceE = 1.0f;
  fA.stageSizeArrE.size(static_cast<int32>(stagesA.size()));
  fA.rejThrArrE.size(static_cast<int32>(stagesA.size()));
  fA.fprArrE.size(static_cast<int32>(stagesA.size()));
  int32 countL = 0;
  for (const auto& sL : stagesA) countL += static_cast<int32>(sL.size());
  fA.atomArrE.size(countL);
  int32 iL = 0;
  for (size_t k = 0; k < stagesA.size(); ++k) {
    fA.stageSizeArrE[static_cast<int32>(k)] = static_cast<int16>(stagesA[k].size());
    fA.rejThrArrE[static_cast<int32>(k)] = rejA[k];
    // Nominal rates of 0.5, 0.25, 0.125 and so on; they are not measured, not even for a trained
    // cascade.
    fA.fprArrE[static_cast<int32>(k)] = std::pow(0.5f, static_cast<float>(k + 1));
    for (const auto& aL : stagesA[k]) fA.atomArrE[iL++] = aL;
  }
  fA.specsE.rollDevE = 15;
  fA.specsE.transDevE = 1.5f;
  // Comes last because the stage arrays must have their final size by then.
  fA.resetActiveStages();
}

vlf_CompactRectFeature fmRect3() {
  vlf_CompactRectFeature fL;
  // One over the area of the 24 × 24 window, which is the default size in fmStages.
  fL.invAreaE = 1.0f / 576;
  // Eyes darker than the cheeks below them; eyes darker than the bridge
  // between them; the mouth bar darker than the skin above and below.
  vlf_CompactRectData invertedL = fmRect(3, 13, 8, 6, 4, 1);
  invertedL.invert();  // the same judgement of the right eye, as inverted atom
  fmStages(fL,
           {{fmRect(3, 4, 8, 6, 4, -1), fmRect(3, 14, 8, 6, 4, -1)},
            {fmRect(1, 4, 8, 5, 3, -1), fmRect(4, 7, 14, 10, 3, 1), invertedL},
            {fmRect(4, 4, 5, 6, 2, 1), fmRect(4, 14, 5, 6, 2, 1), fmRect(0, 2, 8, 4, 4, 1),
             fmRect(0, 16, 8, 4, 4, -1)}},
           {0.0f, 0.5f, 1.0f});
  return fL;
}

vlf_CompactQuadData fmQuad(int32 xA, int32 yA, int32 wA, int32 hA, uint16 sigA, int32 signA) {
  vlf_CompactQuadData aL;
  fmPlace(aL, xA, yA, wA, hA);
  aL.setSig(sigA);
  // Responses of −1 … 1 onto 0 … 255; thresholds evenly over that range.
  aL.argOffset = 1.0f;
  // An argument is (response + offset) · weight, so −1 goes to 0 and 1 to 255. A response of 0.5
  // gives 191.25, rounded to 191, which lies between the thresholds 176 and 192.
  aL.argWeight = 127.5f;
  for (int32 k = 0; k < 15; ++k) aL.thrArr[k] = static_cast<uint8>(16 * (k + 1));
  aL.actShift = 12;
  fmActivations(aL.actArr, signA, 8);
  return aL;
}

vlf_CompactQuadFeature fmQuad3() {
  vlf_CompactQuadFeature fL;
  // Masks: rows 0–1 dark (eye band) as −1, rows 2–3 (cheeks) +1; columns
  // alternating; a checker.
  fmStages(fL,
           {{fmQuad(4, 6, 4, 2, 0xFF00, 1), fmQuad(2, 8, 5, 2, 0x9999, -1)},
            {fmQuad(6, 13, 3, 2, 0x0FF0, -1), fmQuad(0, 0, 6, 6, 0xA5A5, 1)},
            {fmQuad(3, 4, 4, 4, 0xF0F0, 1), fmQuad(4, 12, 4, 3, 0x00FF, -1),
             fmQuad(8, 8, 2, 2, 0x6666, 1)}},
           {-1.5f, -2.5f, -3.5f});
  return fL;
}

vlf_CompactWaveData fmWave(int32 xA, int32 yA, int32 wA, int32 hA, int32 kxA, int32 kyA,
                           int32 startA, int32 stepA) {
  vlf_CompactWaveData aL;
  fmPlace(aL, xA, yA, wA, hA);
  aL.kx = static_cast<int8>(kxA);
  aL.ky = static_cast<int8>(kyA);
  aL.gaussStart = static_cast<uint8>(startA);
  aL.gaussStep = static_cast<uint8>(stepA);
  // Energies of 0 … 0.1 onto 0 … 255; more energy, more activity.
  aL.argOffset = 0.0f;
  // An energy of 0.1 reaches 255. The thresholds run from 8 to 176, so energies above about 0.07
  // share the top index.
  aL.argWeight = 2550.0f;
  for (int32 k = 0; k < 15; ++k) aL.thrArr[k] = static_cast<uint8>(8 + 12 * k);
  aL.actShift = 12;
  // Runs from −15 at index 0 through 0 at index 3 to 60 at index 15. One atom therefore adds
  // between about −0.94 and 3.75 to the activity.
  for (int32 k = 0; k < 16; ++k) aL.actArr[k] = static_cast<int8>(5 * (k - 3));
  return aL;
}

vlf_CompactWaveFeature fmWave3() {
  vlf_CompactWaveFeature fL;
  fL.colsE = 4;
  // Vertical waves over the eye band, horizontal ones over eyes and
  // mouth; half with a window.
  fmStages(fL,
           {{fmWave(0, 0, 6, 6, 0, 64, 0, 0), fmWave(2, 4, 5, 4, 0, 64, 32, 64)},
            {fmWave(4, 6, 4, 3, 64, 0, 0, 0), fmWave(4, 2, 4, 5, 30, 40, 50, 50)},
            {fmWave(0, 2, 6, 5, -64, 32, 0, 0), fmWave(8, 8, 3, 3, 100, -100, 20, 70)}},
           {-1.0f, -0.5f, 0.0f});
  // One entry per stage. 3 and 4 are within reach of the sums, as two atoms can add up to 7.5;
  // 1e30 in the last stage is not.
  fL.accThrArrE.size(3);
  fL.accThrArrE[0] = 3.0f;
  fL.accThrArrE[1] = 4.0f;
  fL.accThrArrE[2] = 1e30f;
  return fL;
}

// One stage with one atom for each of 19 rectangle shapes. Sign, gain, inversion and offset change
// with different periods (2, 4, 3 and 5), so that the shapes meet varied combinations of them. The
// offset shift moves the middle of an atom that is not inverted from index 8 to −2, 3, 8, 13 or
// 18.
vlf_CompactRectFeature fmShapes() {
  vlf_CompactRectFeature fL;
  fL.invAreaE = 1.0f / 576;
  std::vector<std::vector<vlf_CompactRectData>> stagesL;
  std::vector<float> rejL;
  for (int32 shapeL = 0; shapeL < 19; ++shapeL) {
    const vlf_RectShape& sL = vlf_rectShapeArr[shapeL];
    // Cells are sized so that a shape spans about 12 pixels each way. The corner is at most (6,
    // 7), so a shape of up to 12 columns and rows stays inside the 24 × 24 window.
    const int32 wL = std::max(1, 12 / sL.cols), hL = std::max(1, 12 / sL.rows);
    vlf_CompactRectData aL = fmRect(shapeL, 2 + shapeL % 5, 1 + shapeL % 7, wL, hL,
                                    shapeL % 2 == 0 ? 1 : -1, 5 + shapeL % 4);
    if (shapeL % 3 == 0) aL.invert();
    // Offsets off the middle reach the clamped ends of the index.
    aL.argOffset += (shapeL % 5 - 2) * (5 << 24);
    stagesL.push_back({aL});
    rejL.push_back(-0.2f * static_cast<float>(shapeL));
  }
  fmStages(fL, stagesL, rejL);
  return fL;
}

// Sets only the deciding feature and its threshold; the caller fills posE and negE, and a side
// left alone has no feature.
vlf_Branch fmBranch(const vlf_Feature& evalA, float thrA) {
  vlf_Branch bL;
  bL.evalE.assign(evalA);
  bL.thrE = thrA;
  return bL;
}

// Two levels of branches below the root, with features cut to fewer active stages for the eyes and
// the waves. Only the positive side of posL and the negative side of negL get a child, so the tree
// also holds sides that are empty.
vlf_Tree fmTree() {
  vlf_CompactRectFeature eyesL = fmRect3();
  eyesL.activeStages(1);
  vlf_CompactQuadFeature quadL = fmQuad3();
  vlf_CompactWaveFeature waveL = fmWave3();
  waveL.activeStages(2);
  vlf_Branch rootL = fmBranch(eyesL, 0.5f);
  vlf_Branch posL = fmBranch(quadL, 1.0f);
  // Each branch gets its child before it is itself handed to its parent, so the parent is given
  // the finished subtree.
  posL.posE.assign(fmBranch(waveL, 2.0f));
  rootL.posE.assign(posL);
  vlf_Branch negL = fmBranch(waveL, 0.0f);
  negL.negE.assign(fmBranch(quadL, -1.0f));
  rootL.negE.assign(negL);
  vlf_Tree tL;
  tL.rootE.assign(rootL);
  tL.specsE.rollDevE = 15;
  tL.specsE.transDevE = 1.5f;
  return tL;
}

vlf_Sequence fmSequence() {
  vlf_Sequence sL;
  sL.append(fmRect3());
  sL.append(fmQuad3());
  sL.append(fmWave3());
  sL.resetActiveStages();
  return sL;
}


// ---- boosting on synthetic crops ------------------------------------------

// The images of a synthetic set with their tables; samples are windows
// into them.
struct FmImage {
  // patch.init fills the sums and the sums of squares from the image, and the patch then refers to
  // these two tables, so the four members belong together.
  eim_ByteImage image;
  ebs_IntArr sum;
  ebs_IntArr sq;
  vlf_Patch patch;
};

// Moving a set leaves the images of the deque where they are, but the patches in a copied set
// would still point into the tables of the set it was copied from.
struct FmSet {
  // A deque: the windows point into the tables, which must not move.
  std::deque<FmImage> images;
  std::vector<FacemodelSample> samples;
  // The side of the square windows.
  int32 size = 24;

  // Loads an image and returns its index, which is what FacemodelSample::image holds. |size| has
  // to be set before the first call, since each patch takes its width and height from it here.
  int32 add(const std::string& fileA) {
    images.emplace_back();
    FmImage& iL = images.back();
    iL.image = tarselLoadImage(fileA.c_str());
    iL.patch.init(iL.image, iL.sum, iL.sq);
    iL.patch.widthE = iL.patch.heightE = size;
    return static_cast<int32>(images.size()) - 1;
  }
  // Moves a copy, so the stored patch stays at the image corner and the sample's x and y count
  // from there each time.
  vlf_Patch patch(const FacemodelSample& sA) const {
    vlf_Patch pL = images[sA.image].patch;
    pL.move(sA.x, sA.y);
    return pL;
  }
};

// The contrast factor of the rectangle cascade (0 for a patch it rejects
// by its variance).
int32 fmNorm(const vlf_Patch& pA, float minVarianceA) {
  // The window is taken as square: the width stands for both sides. The result is 16384 /
  // deviation, so a deviation of 32 gives 512.
  const int32 wL = pA.widthE;
  const float invL = 1.0f / static_cast<float>(wL * wL);
  const float sL = static_cast<float>(vlf_boxSum<1>(pA.sumE, pA.intWidthE, 0, 0, wL, wL));
  const float qL = static_cast<float>(vlf_boxSum<1>(pA.sqSumE, pA.intWidthE, 0, 0, wL, wL));
  const float meanL = sL * invL;
  const float varL = qL * invL - meanL * meanL;
  // The negated comparison also catches a variance that is not a number, and the second test keeps
  // the division below valid when the limit is 0 or less.
  if (!(varL >= minVarianceA) || varL <= 0) return 0;
  return static_cast<int32>(std::nearbyint(16384.0f / std::sqrt(varL)));
}

FmSet fmTrainingSet(const std::string& dirA, int32 gridA = 5) {
  FmSet setL;
  // The loader adds each file to setL.images while the list is being made, so the image numbers in
  // the samples are indices into this set.
  setL.samples = facemodelSamples(
      dirA,
      [&](const std::string& fileA, int32& widthA, int32& heightA) {
        const int32 iL = setL.add(fileA);
        widthA = setL.images[iL].image.widthE;
        heightA = setL.images[iL].image.heightE;
        return iL;
      },
      false, gridA);
  // facemodelSamples leaves norm at 0 because it never sees pixels. The limit of 1 is the
  // minVarianceE that fmStages writes into the model, so training leaves out the windows below it.
  for (FacemodelSample& sL : setL.samples) sL.norm = fmNorm(setL.patch(sL), 1.0f);
  return setL;
}

// Windows of |sizeA| centred on landmark |targetA| of the faces that
// |dirA|/landmarks.txt lists (a line per face: the scene's file, then x y
// of the five landmarks; target 5 is the middle of the mouth corners 3 and
// 4): the window at the landmark and those moved by one pixel are face
// samples; those moved by 3 to 8 pixels, and a coarse grid over each scene
// away from its landmarks, are background.
FmSet fmLandmarkSet(const std::string& dirA, int32 targetA, int32 sizeA) {
  FmSet setL;
  // Must come before the first add(), which gives the patches this size.
  setL.size = sizeA;
  std::ifstream marksL(dirA + "/landmarks.txt");
  // Grouping the faces by file loads each scene once and lets the coarse grid below keep clear of
  // all the faces in it.
  std::map<std::string, std::vector<std::array<int32, 2>>> cornersL;
  std::string lineL;
  while (std::getline(marksL, lineL)) {
    std::istringstream sL(lineL);
    std::string fileL;
    float pL[10];
    if (!(sL >> fileL)) continue;
    for (float& vL : pL) sL >> vL;
    if (!sL) throw ert_Error("facemodel: bad landmark line '%s'", lineL.c_str());
    // Landmark k has its x at pL[2k] and its y at pL[2k + 1]; the mouth corners 3 and 4 are thus
    // pL[6 … 9].
    const float xL = targetA < 5 ? pL[2 * targetA] : 0.5f * (pL[6] + pL[8]);
    const float yL = targetA < 5 ? pL[2 * targetA + 1] : 0.5f * (pL[7] + pL[9]);
    // The window's corner lies half a window before the landmark: for size 12, a landmark at x =
    // 50 gives corner 44.
    cornersL[fileL].push_back({static_cast<int32>(std::nearbyint(xL - 0.5f * static_cast<float>(sizeA))),
                               static_cast<int32>(std::nearbyint(yL - 0.5f * static_cast<float>(sizeA)))});
  }
  if (cornersL.empty()) throw ert_Error("facemodel: no landmarks in '%s'", dirA.c_str());
  for (const auto& [fileL, listL] : cornersL) {
    const int32 iL = setL.add(dirA + "/" + fileL);
    const eim_ByteImage& imL = setL.images[iL].image;
    const auto insideL = [&](int32 xA, int32 yA) {
      return xA >= 0 && yA >= 0 && xA + sizeA <= imL.widthE && yA + sizeA <= imL.heightE;
    };
    for (const auto& cL : listL) {
      // Of the 289 shifts around a landmark, 9 are face samples, the 16 at distance 2 are left out
      // as neither clearly on nor off it, and 264 are background. Windows that would leave the
      // image are skipped.
      for (int32 dy = -8; dy <= 8; ++dy) {
        for (int32 dx = -8; dx <= 8; ++dx) {
          const int32 offL = std::max(std::abs(dx), std::abs(dy));
          if (offL == 2 || !insideL(cL[0] + dx, cL[1] + dy)) continue;
          setL.samples.push_back({iL, cL[0] + dx, cL[1] + dy, offL <= 1, 0, 0.0f});
        }
      }
    }
    for (int32 y = 0; y + sizeA <= imL.heightE; y += 16) {
      // Each grid row starts 4 pixels further right than the one before, at 0, 4, 8, 12 and then 0
      // again, so that the windows do not line up in columns.
      for (int32 x = (y / 16) % 4 * 4; x + sizeA <= imL.widthE; x += 16) {
        bool nearL = false;
        // Up to 8 pixels away the loop above has already dealt with each window, including those
        // it left out on purpose.
        for (const auto& cL : listL) nearL = nearL || (std::abs(x - cL[0]) <= 8 && std::abs(y - cL[1]) <= 8);
        if (!nearL) setL.samples.push_back({iL, x, y, false, 0, 0.0f});
      }
    }
  }
  for (FacemodelSample& sL : setL.samples) sL.norm = fmNorm(setL.patch(sL), 1.0f);
  return setL;
}

// What each atom kind brings to the boosting: random candidates, the
// response on a sample, the placing of its 16 indices by the quantiles of
// the responses, and the index of a response.
struct FmRectKind {
  using Feature = vlf_CompactRectFeature;
  static constexpr bool sortsResponses = false;
  // Draws the cell size first and then a corner from the room that is left, so the whole shape
  // stays inside the window. With two columns in a window of 24, a cell width of 12 leaves only x
  // = 0. The order of the draws is part of the result: changing it changes all later candidates.
  static vlf_CompactRectData candidate(FacemodelRandom& rA, int32 sizeA) {
    vlf_CompactRectData aL;
    aL.type = static_cast<uint8>(rA(18));
    const vlf_RectShape& sL = vlf_rectShapeArr[aL.type];
    const int32 wL = 1 + rA(sizeA / sL.cols);
    const int32 hL = 1 + rA(sizeA / sL.rows);
    const int32 xL = rA(sizeA - sL.cols * wL + 1);
    const int32 yL = rA(sizeA - sL.rows * hL + 1);
    fmPlace(aL, xL, yL, wL, hL);
    // Weight 1 makes response() give the plain value that place() needs; place() then puts the
    // real weight and offset in.
    aL.argWeight = 1;
    return aL;
  }
  // The contrast-normalised response with argument weight 1.
  static double response(const vlf_CompactRectData& aA, const vlf_Patch& pA, int32 normA) {
    return static_cast<double>(normA) * aA.response(pA.sumE, pA.intWidthE);
  }
  static void place(vlf_CompactRectData& aA, std::vector<double>& sortedA) {
    facemodelRectArgs(sortedA, aA.argWeight, aA.argOffset);
  }
  static int32 index(const vlf_CompactRectData& aA, const vlf_Patch& pA, int32 normA) {
    // Unsigned arithmetic lets an argument that is too large wrap, where a signed overflow would
    // be undefined.
    const uint32 vL = static_cast<uint32>(normA) * static_cast<uint32>(aA.response(pA.sumE, pA.intWidthE)) +
                      static_cast<uint32>(aA.argOffset);
    return vlf_CompactRectFeature::index(static_cast<int32>(vL));
  }
  static void finish(Feature& fA) {
    // Reads the patch size, so it has to run after fmStages has set it.
    fA.invAreaE = 1.0f / static_cast<float>(fA.patchWidthE * fA.patchHeightE);
  }
};

// Quad and wave atoms: arguments of 0 … 255 over the central 98 % of the
// responses, thresholds at their sixteenths.
template <class Atom>
void fmPlaceThresholds(Atom& aA, const std::vector<double>& sortedA) {
  // Needs ascending values and at least one of them. With 1000 responses the range runs from
  // element 10 to element 989, and the first threshold comes from element 62 (1000 / 16), the last
  // from element 937.
  const size_t nL = sortedA.size();
  const double loL = sortedA[nL / 100], hiL = sortedA[nL - 1 - nL / 100];
  aA.argOffset = static_cast<float>(-loL);
  // The lower bound keeps the weight finite when a candidate answers almost the same on each
  // window.
  aA.argWeight = static_cast<float>(255.0 / std::max(hiL - loL, 1e-6));
  for (int32 k = 0; k < 15; ++k) {
    const double rL = sortedA[std::min(nL - 1, nL * static_cast<size_t>(k + 1) / 16)];
    const int32 vL = vlf_roundedArg(static_cast<float>(rL), aA.argOffset, aA.argWeight);
    // Rounding, and quantiles outside the 98 % range, could break the order or leave the byte; the
    // clamp keeps the thresholds from ever falling.
    aA.thrArr[k] = static_cast<uint8>(std::clamp(vL, k == 0 ? 0 : int32(aA.thrArr[k - 1]), 255));
  }
}

// The response works from the sums and the squares directly, so the contrast factor goes unused
// here. It still matters earlier, as fmTrainOn drops windows whose factor is 0. Atoms are four
// cells wide and high, which needs a window of at least 4 pixels.
struct FmQuadKind {
  using Feature = vlf_CompactQuadFeature;
  static constexpr bool sortsResponses = true;
  static vlf_CompactQuadData candidate(FacemodelRandom& rA, int32 sizeA) {
    vlf_CompactQuadData aL;
    const int32 wL = 1 + rA(sizeA / 4);
    const int32 hL = 1 + rA(sizeA / 4);
    const int32 xL = rA(sizeA - 4 * wL + 1);
    const int32 yL = rA(sizeA - 4 * hL + 1);
    fmPlace(aL, xL, yL, wL, hL);
    aL.setSig(static_cast<uint16>(rA(65536)));
    return aL;
  }
  static double response(const vlf_CompactQuadData& aA, const vlf_Patch& pA, int32) {
    return aA.response(pA.sumE, pA.sqSumE, pA.intWidthE, 1.0f);
  }
  static void place(vlf_CompactQuadData& aA, const std::vector<double>& sortedA) {
    fmPlaceThresholds(aA, sortedA);
  }
  static int32 index(const vlf_CompactQuadData& aA, const vlf_Patch& pA, int32) {
    const float rL = aA.response(pA.sumE, pA.sqSumE, pA.intWidthE, 1.0f);
    return vlf_thresholdIndex(aA.thrArr, vlf_roundedArg(rL, aA.argOffset, aA.argWeight));
  }
  static void finish(Feature&) {}
};

struct FmWaveKind {
  using Feature = vlf_CompactWaveFeature;
  static constexpr bool sortsResponses = true;
  static constexpr int32 cols = 4;
  static vlf_CompactWaveData candidate(FacemodelRandom& rA, int32 sizeA) {
    vlf_CompactWaveData aL;
    const int32 wL = 1 + rA(sizeA / cols);
    const int32 hL = 1 + rA(sizeA / cols);
    const int32 xL = rA(sizeA - cols * wL + 1);
    const int32 yL = rA(sizeA - cols * hL + 1);
    fmPlace(aL, xL, yL, wL, hL);
    aL.kx = static_cast<int8>(rA(256) - 128);
    aL.ky = static_cast<int8>(rA(256) - 128);
    if (rA(2) == 1) {
      aL.gaussStep = static_cast<uint8>(1 + rA(80));
      // Keeps start + 3 · step within a byte for the four columns: a step of 80 leaves starts of 0
      // to 15, and 15 + 240 = 255.
      aL.gaussStart = static_cast<uint8>(rA(256 - (cols - 1) * aL.gaussStep));
    }
    return aL;
  }
  static double response(const vlf_CompactWaveData& aA, const vlf_Patch& pA, int32) {
    // The arguments must stay the same as in index(), or the thresholds would be placed on another
    // scale than the one they are read on.
    return aA.response(pA.sumE, pA.sqSumE, pA.intWidthE, cols, 1.0f, 1.0f / (cols * cols));
  }
  static void place(vlf_CompactWaveData& aA, const std::vector<double>& sortedA) {
    fmPlaceThresholds(aA, sortedA);
  }
  static int32 index(const vlf_CompactWaveData& aA, const vlf_Patch& pA, int32) {
    const float rL = aA.response(pA.sumE, pA.sqSumE, pA.intWidthE, cols, 1.0f, 1.0f / (cols * cols));
    return vlf_thresholdIndex(aA.thrArr, vlf_roundedArg(rL, aA.argOffset, aA.argWeight));
  }
  static void finish(Feature& fA) {
    // Sized by the stage count, hence after fmStages. 1e30 is beyond any sum of activations, so
    // these entries never take effect.
    fA.colsE = cols;
    fA.accThrArrE.size(fA.stageSizeArrE.sizeE);
    fA.accThrArrE.fill(1e30f);
  }
};

template <class Kind>
typename Kind::Feature fmTrainOn(const FmSet& setL) {
  using Atom = typename Kind::Feature::AtomType;
  std::vector<FacemodelSample> alive;
  for (const FacemodelSample& sL : setL.samples) {
    // Windows too flat for the contrast factor take no part, neither as faces nor as background.
    if (sL.norm > 0) alive.push_back(sL);
  }
  FacemodelRandom randomL;
  std::vector<Atom> cand;
  while (cand.size() < 800) {
    cand.push_back(Kind::candidate(randomL, setL.size));
    // Shift 12 makes one activation unit 4096 / 65536 = 1/16, the unit in which facemodelBoost
    // computes and rounds its activations.
    cand.back().actShift = 12;
  }
  // The quantiles of each candidate's responses place its 16 indices.
  const size_t nL = alive.size();
  // A table with a row per candidate and a byte per window; facemodelBoost reads it with the same
  // c · nL + i. The 800 candidates cost 800 bytes a window, so 10,000 windows take 8 MB.
  std::vector<uint8> bins(cand.size() * nL);
  std::vector<double> uL(nL);
  std::vector<bool> facesL(nL);
  for (size_t i = 0; i < nL; ++i) facesL[i] = alive[i].face;
  // The windows, placed once.
  std::vector<vlf_Patch> patchesL;
  // Same order as |alive|, |facesL| and the columns of |bins|: position i means the same window in
  // all of them.
  patchesL.reserve(nL);
  for (size_t i = 0; i < nL; ++i) patchesL.push_back(setL.patch(alive[i]));
  for (size_t c = 0; c < cand.size(); ++c) {
    for (size_t i = 0; i < nL; ++i) uL[i] = Kind::response(cand[c], patchesL[i], alive[i].norm);
    // The rectangle atoms read order statistics only (nth_element).
    if (Kind::sortsResponses) std::sort(uL.begin(), uL.end());
    Kind::place(cand[c], uL);
    // place() or the sort before it has reordered uL, so uL[i] no longer belongs to window i. The
    // index is computed anew from the window, now with the weight and offset just placed.
    for (size_t i = 0; i < nL; ++i) {
      bins[c * nL + i] = static_cast<uint8>(Kind::index(cand[c], patchesL[i], alive[i].norm));
    }
  }
  const FacemodelBoost boostL = facemodelBoost(bins, cand.size(), facesL);
  std::vector<std::vector<Atom>> stagesL;
  for (const auto& stageL : boostL.stages) {
    stagesL.emplace_back();
    for (const FacemodelBoostAtom& bL : stageL) {
      // The candidate already carries its place, weight and offset; only the activations come from
      // the boosting.
      stagesL.back().push_back(cand[bL.candidate]);
      std::copy(bL.act, bL.act + 16, stagesL.back().back().actArr);
    }
  }
  typename Kind::Feature fL;
  fmStages(fL, stagesL, boostL.rejThr, setL.size);
  Kind::finish(fL);
  return fL;
}

template <class Kind>
typename Kind::Feature fmTrain(const std::string& dirA) {
  return fmTrainOn<Kind>(fmTrainingSet(dirA));
}

}  // namespace

// Runs jobA(0) to jobA(countA − 1) on up to four threads, which draw the next number from a shared
// counter. Jobs run at the same time and in no fixed order, so they must not write to common data.
// A failed job does not stop the others. Jobs may throw only ert_Error: any other exception
// leaving a thread ends the program.
void facemodelParallel(int32 countA, const std::function<void(int32)>& jobA) {
  std::vector<std::string> errorsL(static_cast<size_t>(std::max<int32>(countA, 0)));
  std::atomic<int32> nextL{0};
  const auto workL = [&] {
    for (int32 j = nextL++; j < countA; j = nextL++) {
      try {
        jobA(j);
      } catch (const ert_Error& errorA) {
        errorsL[static_cast<size_t>(j)] = errorA.text();
      }
    }
  };
  std::vector<std::thread> threadsL;
  for (int32 t = 0; t < std::min<int32>(4, countA); ++t) threadsL.emplace_back(workL);
  for (std::thread& threadL : threadsL) threadL.join();
  // Texts are kept by job number, so when several jobs fail the lowest one is reported, whatever
  // the timing of the threads.
  for (const std::string& errorL : errorsL) {
    if (!errorL.empty()) throw ert_Error("%s", errorL.c_str());
  }
}

// Lists each crop, followed by its background image unless only faces are wanted, and then the
// scene windows. |loadA| must return the image's index and set its width and height, which bound
// the scan below. Norm stays 0 for the caller to fill. |gridA| must be at least 1.
std::vector<FacemodelSample> facemodelSamples(
    const std::string& dirA, const std::function<int32(const std::string&, int32&, int32&)>& loadA,
    bool facesOnlyA, int32 gridA) {
  std::vector<FacemodelSample> samplesL;
  int32 widthL = 0, heightL = 0;
  std::ifstream cropsL(dirA + "/crops.txt");
  std::string nameL, restL;
  int32 countL = 0;
  while (cropsL >> nameL && std::getline(cropsL, restL)) {
    // The rest of the line is the roll; if it holds no number, strtof gives 0.
    const float rollL = std::strtof(restL.c_str(), nullptr);
    samplesL.push_back({loadA(dirA + "/" + nameL, widthL, heightL), 0, 0, true, 0, rollL});
    char backL[32];
    // Crop and background are paired by position: the first line of crops.txt goes with
    // back_000.pgm. The counter also advances when only faces are wanted, since the check for an
    // empty list relies on it.
    std::snprintf(backL, sizeof backL, "/back_%03d.pgm", countL++);
    if (!facesOnlyA) samplesL.push_back({loadA(dirA + backL, widthL, heightL), 0, 0, false, 0, 0.0f});
  }
  if (countL == 0) throw ert_Error("facemodel: no crops in '%s'", dirA.c_str());
  if (facesOnlyA) return samplesL;
  // Background windows of the scenes; near their faces (a face moved by 3
  // to 8 pixels) densely, the faces themselves left out.
  std::ifstream scenesL(dirA + "/scenes.txt");
  std::vector<std::pair<std::string, std::array<int32, 2>>> facesL;
  std::string lineL;
  while (std::getline(scenesL, lineL)) {
    std::istringstream sL(lineL);
    std::string fileL;
    int32 xL, yL;
    if (sL >> fileL >> xL >> yL) facesL.push_back({fileL, {xL, yL}});
  }
  for (int32 k = 0; k < 100; ++k) {
    char sceneL[32];
    std::snprintf(sceneL, sizeof sceneL, "scene_%03d.pgm", k);
    // Scenes must be numbered without a gap, as the first missing one ends the search.
    if (!std::ifstream(dirA + "/" + sceneL)) break;
    const int32 iL = loadA(dirA + "/" + sceneL, widthL, heightL);
    // The corners of this scene's faces, looked up once.
    std::vector<std::array<int32, 2>> cornersL;
    for (const auto& fL : facesL) {
      if (fL.first == sceneL) cornersL.push_back(fL.second);
    }
    auto nearL = [&](int32 xA, int32 yA, int32 reachA) {
      for (const auto& cL : cornersL) {
        if (std::abs(xA - cL[0]) <= reachA && std::abs(yA - cL[1]) <= reachA) return true;
      }
      return false;
    };
    for (int32 y = 0; y + 24 <= heightL; ++y) {
      for (int32 x = 0; x + 24 <= widthL; ++x) {
        // Grid rows lie gridA apart and each is shifted by one pixel against the last: with 5, row
        // 0 takes x = 0, 5, 10 … and row 5 takes 1, 6, 11 …, one window in 25.
        const bool gridL = y % gridA == 0 && x % gridA == (y / gridA) % gridA;
        // Up to 2 pixels from a face no window is taken, from 3 to 8 each one, and beyond that
        // only those on the grid.
        if (nearL(x, y, 2) || !(gridL || nearL(x, y, 8))) continue;
        samplesL.push_back({iL, x, y, false, 0, 0.0f});
      }
    }
  }
  return samplesL;
}

// Places the central 98 % of the values over the 16 indices, the low end at the middle of index 0
// and the high end at that of index 15. For a low end of −122880 and a high end of 122879, the
// weight is 15 · 2^24 / 245760 = 1024 and the offset 2^23 + 1024 · 122880 = 8 · 2^24, so a
// response of 0 gets index 8. |valuesA| must not be empty and comes back reordered.
void facemodelRectArgs(std::vector<double>& valuesA, uint16& weightA, int32& offsetA) {
  const size_t nL = valuesA.size();
  std::nth_element(valuesA.begin(), valuesA.begin() + nL / 100, valuesA.end());
  const double loL = valuesA[nL / 100];
  // loL is already read, as this second call may move the elements again.
  std::nth_element(valuesA.begin(), valuesA.begin() + (nL - 1 - nL / 100), valuesA.end());
  const double hiL = valuesA[nL - 1 - nL / 100];
  // The added 1 avoids a division by zero for equal values, and the clamp fits the weight into 16
  // bits without letting it become 0.
  const double weightL = std::clamp(std::floor(15.0 * (1 << 24) / (hiL - loL + 1.0)), 1.0, 65535.0);
  weightA = static_cast<uint16>(weightL);
  offsetA = static_cast<int32>(std::clamp(0.5 * (1 << 24) - weightL * loL, -2e9, 2e9));
}

FacemodelBoost facemodelBoost(const std::vector<uint8>& binsA, size_t candidatesA,
                              const std::vector<bool>& faceA, const FacemodelBoostPlan& planA) {
  // Real boosting, stage by stage; a stage ends when few enough of the
  // background windows still alive pass its threshold.
  const size_t nL = faceA.size();
  // The running activity is never reset between stages, so the threshold of a stage applies to the
  // sum over all atoms up to its end.
  std::vector<float> hL(nL, 0.0f);
  std::vector<bool> inL(nL, true);
  FacemodelBoost boostL;
  const double* targetL = planA.target;
  const int32* minAtomsL = planA.minAtoms;
  const int32* maxAtomsL = planA.maxAtoms;
  for (int32 stage = 0; stage < 3; ++stage) {
    boostL.stages.emplace_back();
    float thrL = 0.0f;
    // The samples still alive, faces first: the others weigh nothing.
    std::vector<size_t> aliveL;
    for (size_t i = 0; i < nL; ++i) {
      // Putting the faces first lets the histogram loops run over each class without testing it
      // per sample. At least one face is required, as the threshold is read from the faces'
      // activities.
      if (inL[i] && faceA[i]) aliveL.push_back(i);
    }
    const size_t aliveFacesL = aliveL.size();
    for (size_t i = 0; i < nL; ++i) {
      if (inL[i] && !faceA[i]) aliveL.push_back(i);
    }
    for (int32 round = 0; round < maxAtomsL[stage]; ++round) {
      // Weights from the running activities, each class summing to 1/2.
      std::vector<double> wL(aliveL.size(), 0.0);
      double posL = 0, negL = 0;
      for (size_t j = 0; j < aliveL.size(); ++j) {
        const size_t i = aliveL[j];
        // Samples on the wrong side of zero weigh more. The clamp keeps the weights finite and
        // above zero.
        wL[j] = std::exp(std::clamp(faceA[i] ? -hL[i] : hL[i], -30.0f, 30.0f));
        (faceA[i] ? posL : negL) += wL[j];
      }
      for (size_t j = 0; j < aliveL.size(); ++j) wL[j] *= faceA[aliveL[j]] ? 0.5 / posL : 0.5 / negL;
      size_t bestL = 0;
      double bestZL = 1e30;
      double bestPL[16] = {}, bestNL[16] = {};
      for (size_t c = 0; c < candidatesA; ++c) {
        double pL[16] = {}, qL[16] = {};
        const uint8* bL = &binsA[c * nL];
        for (size_t j = 0; j < aliveFacesL; ++j) pL[bL[aliveL[j]]] += wL[j];
        for (size_t j = aliveFacesL; j < aliveL.size(); ++j) qL[bL[aliveL[j]]] += wL[j];
        double zL = 0;
        // With each class summing to 1/2, this is 0 when no index holds both classes and 0.5 when
        // both are spread alike, so smaller is better. The strict comparison gives ties to the
        // first candidate. With no background left each sum is 0, candidate 0 wins, and the stage
        // ends at its least number of atoms.
        for (int32 k = 0; k < 16; ++k) zL += std::sqrt(pL[k] * qL[k]);
        if (zL < bestZL) {
          bestZL = zL;
          bestL = c;
          std::copy(pL, pL + 16, bestPL);
          std::copy(qL, qL + 16, bestNL);
        }
      }
      FacemodelBoostAtom atomL{bestL, {}};
      for (int32 k = 0; k < 16; ++k) {
        // Half the log ratio of faces to background at this index, in sixteenths: weights of 0.1
        // and 0.025 give about 0.69, stored as 11. The 1e-4 bounds an index that only one class
        // reaches, to about ±68.
        const double aL = 0.5 * std::log((bestPL[k] + 1e-4) / (bestNL[k] + 1e-4));
        atomL.act[k] = static_cast<int8>(std::clamp(std::nearbyint(16.0 * aL), -127.0, 127.0));
      }
      boostL.stages.back().push_back(atomL);
      for (size_t i = 0; i < nL; ++i) {
        // Uses the rounded activation, not aL, so the thresholds fit the sums of the stored atoms.
        // Samples already rejected are updated too, but inL keeps them out of each count.
        hL[i] += static_cast<float>(atomL.act[binsA[bestL * nL + i]] * 4096) / 65536.0f;
      }
      // The threshold keeps all but the plan's share of the faces still
      // alive.
      std::vector<float> facesL;
      for (size_t i = 0; i < nL; ++i) {
        if (inL[i] && faceA[i]) facesL.push_back(hL[i]);
      }
      std::sort(facesL.begin(), facesL.end());
      // With 1000 faces and a share of 0.005 this is element 5, so at most five faces fall below
      // it. The share must be below 1 to stay inside the array.
      thrL = facesL[static_cast<size_t>(static_cast<double>(facesL.size()) * planA.dropFaces)];
      size_t backL = 0, passL = 0;
      for (size_t i = 0; i < nL; ++i) {
        if (!inL[i] || faceA[i]) continue;
        ++backL;
        passL += hL[i] >= thrL;
      }
      // The share is measured against the background that entered this stage, not against the
      // whole set.
      if (round + 1 >= minAtomsL[stage] &&
          static_cast<double>(passL) <= targetL[stage] * static_cast<double>(backL)) {
        break;
      }
    }
    boostL.rejThr.push_back(thrL);
    // The same >= as in the count above, so the face that set the threshold stays in.
    for (size_t i = 0; i < nL; ++i) inL[i] = inL[i] && hL[i] >= thrL;
  }
  return boostL;
}

// The list has to match facemodelBuildLocal, which writes nothing for a name it does not know.
bool facemodelIsLocalKind(const char* kindA) {
  for (const char* kL : {"rect3", "quad3", "wave3", "shapes", "tree", "sequence"}) {
    if (std::strcmp(kindA, kL) == 0) return true;
  }
  return false;
}

void facemodelBuildLocal(const char* kindA, const char* outA) {
  const std::string kL = kindA;
  if (kL == "rect3") fmSave(fmRect3(), outA);
  if (kL == "quad3") fmSave(fmQuad3(), outA);
  if (kL == "wave3") fmSave(fmWave3(), outA);
  if (kL == "shapes") fmSave(fmShapes(), outA);
  if (kL == "tree") fmSave(fmTree(), outA);
  if (kL == "sequence") fmSave(fmSequence(), outA);
}

// Goes with facemodelTrainLocal in the same way; these are the trained kinds, whose names differ
// from the hand-set ones.
bool facemodelIsTrainKind(const char* kindA) {
  for (const char* kL : {"rect", "quad", "wave"}) {
    if (std::strcmp(kindA, kL) == 0) return true;
  }
  return false;
}

void facemodelTrainLocal(const char* kindA, const char* synthDirA, const char* outA) {
  const std::string kL = kindA;
  if (kL == "rect") fmSave(fmTrain<FmRectKind>(synthDirA), outA);
  if (kL == "quad") fmSave(fmTrain<FmQuadKind>(synthDirA), outA);
  if (kL == "wave") fmSave(fmTrain<FmWaveKind>(synthDirA), outA);
}

// |targetA| runs from 0 to 5, with 5 for the middle of the mouth. The cascade judges windows of
// |sizeA| pixels centred on that landmark, not whole faces.
vlf_CompactRectFeature facemodelTrainLandmark(const char* synthDirA, int targetA, int sizeA) {
  return fmTrainOn<FmRectKind>(fmLandmarkSet(synthDirA, targetA, sizeA));
}

// Trains two cascades in a row, the second on the first one's mistakes, so the order of the
// appends below must follow the order of training.
vlf_Sequence facemodelTrainSequence(const char* synthDirA) {
  const vlf_CompactRectFeature rectL = fmTrain<FmRectKind>(synthDirA);
  // The quad cascade learns what the rectangle cascade lets through: the
  // faces against the background windows it passes, taken from a denser
  // grid over the scenes.
  FmSet setL = fmTrainingSet(synthDirA, 2);
  // A negative test result means the rectangle cascade rejects the window. Only background is
  // removed: faces stay even where that cascade rejects them.
  std::erase_if(setL.samples, [&](const FacemodelSample& sA) {
    return !sA.face && (sA.norm == 0 || rectL.test(setL.patch(sA)) < 0);
  });
  vlf_Sequence sequenceL;
  sequenceL.append(rectL);
  sequenceL.append(fmTrainOn<FmQuadKind>(setL));
  sequenceL.resetActiveStages();
  return sequenceL;
}

vlf_CompactRectFeature facemodelTrainRect(const char* synthDirA) {
  return fmTrain<FmRectKind>(synthDirA);
}

// These three hand the hand-set cascades to other files; facemodel_landmark.cc builds its single
// detector and its two channels on the first.
vlf_CompactRectFeature facemodelRect3() { return fmRect3(); }
vlf_CompactQuadFeature facemodelQuad3() { return fmQuad3(); }
vlf_CompactWaveFeature facemodelWave3() { return fmWave3(); }
