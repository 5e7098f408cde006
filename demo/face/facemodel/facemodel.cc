// The model builder of the face-analysis tests, demos and benches: models set
// by hand on the known layout of the synthetic face of scripts/synthfaces.py
// (24 × 24 box, eyes at (7.5, 9.5) and (16.5, 9.5), cheeks below them, brows
// above, a mouth bar at row 18.5) or boosted on such faces; no face data set
// is used. The trained detectors and the module files under
// tarsel_legacy/models are its output, rebuilt byte for byte by the checks.
//
// The commands are listed in kUsage below (facemodel --help); each kind's
// header (facemodel_*.h) says what it writes. The cascade-feature models of
// "build erf" are dbfset.txt, centipede.txt, tree.txt, cascade.txt,
// slant.txt and localset.txt; the scan-feature models of "build vpf"
// rectcascade.txt, pixel.txt, ndp.txt, fourier.txt, glp.txt, logistic.txt,
// satfeature.txt and satdetector.txt; "train rectcascade" boosts the
// rectangle cascade of its scan detector on the crops of `synthfaces.py
// crops SYNTHDIR`; the pyramid and landmark scan models are described
// before buildPyramidModel, trainPyramid and trainLocalSat.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "demo/face/facemodel/facemodel_relators.h"
#include "demo/face/facemodel/facemodel_recognition.h"
#include "demo/face/facemodel/facemodel_landmark.h"
#include "demo/face/facemodel/facemodel_channel.h"
#include "demo/face/facemodel/facemodel_effects.h"
#include "demo/face/facemodel/facemodel_classifier.h"
#include "demo/face/facemodel/facemodel_local.h"
#include "demo/face/facemodel/facemodel_modules.h"
#include "demo/face/facemodel/facemodel_precision.h"
#include "demo/face/facemodel/facemodel_bitfeature.h"
#include "demo/face/facemodel/facemodel_bitscan.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/cascadefeature/erf_cascadefeature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_dbfcentipede.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localfeatureset.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localtreefeature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_slantdetector.h"
#include "tarsel_legacy/modules/cascadefeature/erf_treefeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_fourierfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_glpfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_logisticfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_ndpfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pixelfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satscanner.h"
#include "tarsel_legacy/modules/scanfeature/vpf_eigenshapemap.h"
#include "tarsel_legacy/modules/scanfeature/vpf_localdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_posefeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rollestimator.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

using Pair = FacemodelBoxPair;


std::vector<Pair> eyePairs() {
  return {{{4, 12, 10, 16}, {5, 8, 10, 11}, 0.25f},
          {{14, 12, 20, 16}, {14, 8, 19, 11}, 0.25f},
          {{10, 8, 14, 11}, {5, 8, 10, 11}, 0.25f},
          {{10, 8, 14, 11}, {14, 8, 19, 11}, 0.25f}};
}

std::vector<Pair> mouthPairs() {
  return {{{8, 14, 16, 16}, {8, 17, 16, 19}, 0.2f},
          {{9, 19, 15, 21}, {8, 17, 16, 19}, 0.2f},
          {{9, 2, 15, 5}, {5, 5, 10, 7}, 0.2f},
          {{9, 2, 15, 5}, {14, 5, 19, 7}, 0.2f},
          {{4, 12, 8, 16}, {8, 17, 16, 19}, 0.2f},
          {{16, 12, 20, 16}, {8, 17, 16, 19}, 0.2f}};
}

std::vector<Pair> bandPairs() {
  return {{{4, 12, 10, 16}, {4, 8, 20, 11}, 0.25f},
          {{10, 11, 14, 16}, {8, 17, 16, 19}, 0.25f},
          {{10, 8, 14, 11}, {4, 8, 20, 11}, 0.25f},
          {{14, 12, 20, 16}, {4, 8, 20, 11}, 0.25f},
          {{9, 2, 15, 5}, {4, 8, 20, 11}, 0.25f}};
}

erf_NodeFeature node(const erf_Feature& featureA, float thresholdA, int32 idA) {
  erf_NodeFeature nodeL;
  nodeL.featureRefE.assign(featureA);
  nodeL.thresholdE = thresholdA;
  nodeL.idE = idA;
  return nodeL;
}

void setGeometry(erf_ScanGeometry& geometryA) {
  geometryA.refClusterE.size(2);
  geometryA.refClusterE[0] = ets_Float2DVec(7.5f, 9.5f);
  geometryA.refClusterE[1] = ets_Float2DVec(16.5f, 9.5f);
  geometryA.refIdArrE.size(2);
  geometryA.refIdArrE[0] = 0;
  geometryA.refIdArrE[1] = 1;
  geometryA.patchWidthE = 24;
  geometryA.patchHeightE = 24;
  // Faces of 24 to 120 pixels in the 640 × 480 scenes: eye distances of 9
  // to 45 pixels.
  geometryA.preferredScanParamE.refGridBaseE = 0.25f;
  geometryA.preferredScanParamE.minRefDistanceE = 9;
  geometryA.preferredScanParamE.maxRefDistanceE = 46;
  geometryA.preferredScanParamE.scaleStepFactorE = 1.25f;
}

// A 3 × 3 box around the rounded point (x, y) of a 24 × 24 patch.
void boxAround(float xA, float yA, int32* boxA) {
  const int32 xL = static_cast<int32>(std::lround(xA));
  const int32 yL = static_cast<int32>(std::lround(yA));
  boxA[0] = std::max(0, xL - 2);
  boxA[1] = std::max(0, yL - 2);
  boxA[2] = std::min(24, xL + 1);
  boxA[3] = std::min(24, yL + 1);
}

// The layout point (u, v) of the face (centre (12, 12)) rolled by |rollA|
// radians as synthfaces.py draws it.
void rolled(float uA, float vA, double rollA, float& xA, float& yA) {
  const double duL = uA - 12.0, dvL = vA - 12.0;
  xA = static_cast<float>(12.0 + std::cos(rollA) * duL - std::sin(rollA) * dvL);
  yA = static_cast<float>(12.0 + std::sin(rollA) * duL + std::cos(rollA) * dvL);
}

// The slant features: for each roll, each eye's box against the skin beside
// and below it at that roll.
erf_DbfSet slantFeature(double rollA) {
  const float eyesL[2][2] = {{7.5f, 9.5f}, {16.5f, 9.5f}};
  const float skinL[6][2] = {{7.5f, 14.5f}, {16.5f, 14.5f}, {12.0f, 9.5f},
                             {12.0f, 13.5f}, {7.5f, 12.5f}, {16.5f, 12.5f}};
  std::vector<Pair> pairsL;
  for (const auto& eyeL : eyesL) {
    for (const auto& sL : skinL) {
      Pair pL;
      float xL, yL;
      rolled(sL[0], sL[1], rollA, xL, yL);
      boxAround(xL + 0.5f, yL + 0.5f, pL.a);
      rolled(eyeL[0], eyeL[1], rollA, xL, yL);
      boxAround(xL + 0.5f, yL + 0.5f, pL.b);
      pL.weight = 1.0f / 12;
      pairsL.push_back(pL);
    }
  }
  return facemodelBoxPairSet<erf_DbfSet>(pairsL);
}

void save(const ebs_Object& objectA, const std::string& dirA, const char* nameA) {
  objectA.save((dirA + "/" + nameA).c_str(), esm_IO_ASCII);
}

void buildErf(const std::string& dirA) {
  const erf_DbfSet eyesL = facemodelBoxPairSet<erf_DbfSet>(eyePairs());
  const erf_DbfSet mouthL = facemodelBoxPairSet<erf_DbfSet>(mouthPairs());
  const erf_DbfSet bandL = facemodelBoxPairSet<erf_DbfSet>(bandPairs());
  save(eyesL, dirA, "dbfset.txt");

  std::vector<Pair> allL = eyePairs();
  for (const Pair& p : mouthPairs()) allL.push_back(p);
  erf_DbfCentipede centL = facemodelBoxPairSet<erf_DbfCentipede>(allL);
  centL.uthArrE.size(centL.ffcArrE.sizeE);
  centL.lthArrE.size(centL.ffcArrE.sizeE);
  for (int32 i = 0; i < centL.ffcArrE.sizeE; ++i) {
    // A clear face is accepted after the eye votes, a clear non-face
    // rejected after the first two.
    centL.uthArrE[i] = i < 3 ? 10.0f : 0.9f;
    centL.lthArrE[i] = i < 1 ? -10.0f : -0.3f;
  }
  save(centL, dirA, "centipede.txt");

  // Two levels: the eyes, then the mouth on the upper branch and the
  // centipede on the lower one.
  erf_TreeFeature treeL;
  setGeometry(treeL);
  treeL.rootE = node(eyesL, 0.5f, 0);
  treeL.rootE.upperNodeRefE.assign(node(mouthL, 0.4f, 1));
  treeL.rootE.lowerNodeRefE.assign(node(centL, 0.5f, 2));
  save(treeL, dirA, "tree.txt");

  erf_CascadeFeature cascadeL;
  setGeometry(cascadeL);
  cascadeL.addStage(node(eyesL, 0.5f, 0), 0, 1);
  cascadeL.addStage(node(mouthL, 0.4f, 0), 0, 1);
  cascadeL.addStage(node(bandL, 0.5f, 0), 0, 1);
  save(cascadeL, dirA, "cascade.txt");

  erf_SlantDetector slantL;
  setGeometry(slantL);
  const double degL = 3.141592653589793 / 180.0;
  for (double rollL : {-45.0, -15.0, 15.0, 45.0}) {
    slantL.featureArrE.append().assign(slantFeature(rollL * degL));
    slantL.thrArrE.append(0);
    slantL.angleArrE.append(static_cast<float>(rollL * degL));
    slantL.tagArrE.append(("roll " + std::to_string(static_cast<int>(rollL))).c_str());
  }
  save(slantL, dirA, "slant.txt");

  // Five landmarks: the eyes, the nose bridge and the mouth corners.
  erf_LocalFeatureSet localL;
  localL.refGraphRefE.assign(egp_SpatialGraph());
  struct Landmark {
    float x, y;
    const char* tag;
  } marksL[] = {{7.5f, 9.5f, "left eye"},
                {16.5f, 9.5f, "right eye"},
                {12.0f, 11.0f, "nose"},
                {8.0f, 18.5f, "mouth left"},
                {16.0f, 18.5f, "mouth right"}};
  for (const Landmark& m : marksL) {
    erf_LocalTreeFeature treeL2;
    treeL2.patchWidthE = 24;
    treeL2.patchHeightE = 24;
    treeL2.rootE = node(m.y > 15 ? mouthL : eyesL, 0.5f, 0);
    localL.addLocal(treeL2, ets_Float3DVec(m.x, m.y, 1), ets_Float3DVec(3, 3, 0),
                    ets_Float3DVec(1, 1, 0), m.tag);
  }
  save(localL, dirA, "localset.txt");
}

// A box (x1, y1, x2, y2) of a 24 × 24 patch with its weight.
struct Box {
  int32 x1, y1, x2, y2;
  float weight;
};

// One look-up-table stage of a rectangle cascade: the boxes' weighted sum
// (weights ±2 / area: twice a difference of means), scaled by the inverse
// deviation, plus 1, in 8 bins of −1, −0.5, 0 … 2.
void addStage(vpf_RectFeature& featureA, const std::vector<Box>& boxesA, float rejectA) {
  const int32 rowL = featureA.patchWidthE + 1;
  for (const Box& b : boxesA) {
    const int16 cornersL[4] = {static_cast<int16>(b.y1 * rowL + b.x1), static_cast<int16>(b.y1 * rowL + b.x2),
                               static_cast<int16>(b.y2 * rowL + b.x1), static_cast<int16>(b.y2 * rowL + b.x2)};
    for (int16 c : cornersL) {
      featureA.idxArrE.size(featureA.idxArrE.size() + 1, true);
      featureA.idxArrE[featureA.idxArrE.size() - 1] = c;
    }
    featureA.wgtArrE.append(2.0f * b.weight / static_cast<float>((b.x2 - b.x1) * (b.y2 - b.y1)));
  }
  featureA.cntArrE.size(featureA.cntArrE.size() + 1, true);
  featureA.cntArrE[featureA.cntArrE.size() - 1] = static_cast<int16>(boxesA.size());
  featureA.thrArrE.append(-1.0f);
  for (int32 b = 0; b < featureA.tblSizeE; ++b) featureA.actArrE.append(0.5f * static_cast<float>(b - 2));
  featureA.rejArrE.append(rejectA);
}

// The three stages: the eye band darker than the cheeks, the nose bridge
// brighter than the eyes, the cheeks brighter than the mouth; the running
// sum must reach 0.5, 1.5 and 3 after them.
vpf_RectFeature rectCascade(int32 stagesA) {
  vpf_RectFeature featureL;
  featureL.patchWidthE = 24;
  featureL.patchHeightE = 24;
  featureL.tblSizeE = 8;
  addStage(featureL, {{4, 8, 20, 11, -1}, {4, 12, 10, 16, 0.5f}, {14, 12, 20, 16, 0.5f}}, 0.5f);
  if (stagesA > 1) {
    addStage(featureL, {{10, 8, 14, 11, 1}, {5, 8, 10, 11, -0.5f}, {14, 8, 19, 11, -0.5f}}, 1.5f);
  }
  if (stagesA > 2) {
    addStage(featureL,
             {{4, 12, 10, 16, 0.25f}, {14, 12, 20, 16, 0.25f}, {9, 2, 15, 5, 0.5f}, {8, 17, 16, 19, -1}},
             3.0f);
  }
  return featureL;
}

// The scan detector's cascade: tight boxes on the drawn face's eyes (rows
// 8 to 10), mouth bar (rows 17 to 19) and brows (row 6) against the skin
// beside them, so that a window two pixels off loses most of a stage's
// contrast. Responses of 16 bins of a quarter each, from −0.5 at no
// contrast, so that the best-placed window also scores highest.
void addTunedStage(vpf_RectFeature& featureA, const std::vector<Box>& boxesA, float rejectA) {
  addStage(featureA, boxesA, rejectA);
  const int32 stageL = featureA.cntArrE.size() - 1;
  for (int32 b = 0; b < featureA.tblSizeE; ++b) {
    featureA.actArrE[stageL * featureA.tblSizeE + b] = 0.25f * static_cast<float>(b - 3);
  }
}

vpf_RectFeature tunedCascade() {
  vpf_RectFeature featureL;
  featureL.patchWidthE = 24;
  featureL.patchHeightE = 24;
  featureL.tblSizeE = 16;
  const Box leftEyeL = {6, 8, 9, 11, -0.5f};
  const Box rightEyeL = {15, 8, 18, 11, -0.5f};
  addTunedStage(featureL, {{10, 8, 14, 11, 0.5f}, {5, 12, 10, 13, 0.25f}, {14, 12, 19, 13, 0.25f}, leftEyeL, rightEyeL},
                0.25f);
  addTunedStage(featureL, {{9, 15, 15, 17, 0.5f}, {9, 20, 15, 22, 0.5f}, {8, 17, 16, 20, -1}}, 0.75f);
  addTunedStage(featureL, {{10, 5, 14, 7, 1}, {5, 6, 10, 7, -0.5f}, {14, 6, 19, 7, -0.5f}}, 1.0f);
  addTunedStage(featureL, {{5, 13, 10, 17, 0.5f}, {14, 13, 19, 17, 0.5f}, leftEyeL, rightEyeL}, 1.5f);
  return featureL;
}

egp_SpatialGraph eyeGraph() {
  egp_SpatialGraph graphL;
  graphL.createNodes(2);
  graphL.spatialNode(0).idE = 0;
  graphL.spatialNode(1).idE = 1;
  graphL.position(0) = ets_Float3DVec(7.5f, 9.5f, 0);
  graphL.position(1) = ets_Float3DVec(16.5f, 9.5f, 0);
  return graphL;
}

template <class Arr>
void fillRamp(Arr& arrA, int32 sizeA, float startA, float stepA) {
  arrA.size(sizeA);
  for (int32 i = 0; i < sizeA; ++i) arrA[i] = startA + stepA * static_cast<float>(i % 7);
}

// The scan detector of the synthetic scenes around a cascade.
vpf_SatDetector sceneDetector(const vpf_RectFeature& cascadeA) {
  vpf_SatDetector detectorL;
  detectorL.featureE.assign(cascadeA);
  detectorL.refGraphE.assign(eyeGraph());
  detectorL.scaleStepE = 1.1f;
  detectorL.minContrastE = 1.0f;
  return detectorL;
}

void buildVpf(const std::string& dirA) {
  const vpf_RectFeature cascadeL = rectCascade(3);
  save(cascadeL, dirA, "rectcascade.txt");

  // Small features over a 4 × 4 (Fourier: 8 × 8) patch with values on
  // every path: above and below thresholds, bins at both ends.
  vpf_PixelFeature pixelL;
  pixelL.patchWidthE = 4;
  pixelL.patchHeightE = 4;
  fillRamp(pixelL.thrArrE, 16, -1.5f, 0.5f);
  fillRamp(pixelL.wgtArrE, 16, 0.1f, 0.1f);
  save(pixelL, dirA, "pixel.txt");

  vpf_NdpFeature ndpL;
  ndpL.patchWidthE = 4;
  ndpL.patchHeightE = 4;
  ndpL.hSizeE = 4;
  ndpL.thrE = -1.0f;
  ndpL.facE = 1.5f;
  fillRamp(ndpL.wgtArrE, 64, -0.3f, 0.1f);
  save(ndpL, dirA, "ndp.txt");

  vpf_FourierFeature fourierL;
  fourierL.patchWidthE = 8;
  fourierL.patchHeightE = 8;
  fourierL.tblSizeE = 4;
  fillRamp(fourierL.facArrE, 32, 10.0f, 5.0f);
  fillRamp(fourierL.thrArrE, 32, 0.0f, 0.25f);
  fillRamp(fourierL.actArrE, 128, -0.2f, 0.1f);
  save(fourierL, dirA, "fourier.txt");

  vpf_GlpFeature glpL;
  glpL.patchWidthE = 4;
  glpL.patchHeightE = 4;
  glpL.widthE = 2;
  glpL.heightE = 2;
  glpL.tblSizeE = 3;
  const uint8 templatesL[] = {10, 90, 10, 90, 10, 10, 90, 90};
  glpL.ptcArrE.size(8);
  for (int32 i = 0; i < 8; ++i) glpL.ptcArrE[i] = templatesL[i];
  glpL.idxArrE.size(2);
  glpL.idxArrE[0] = 0;
  glpL.idxArrE[1] = 10;
  fillRamp(glpL.facArrE, 2, 1.0f, 0.0f);
  fillRamp(glpL.thrArrE, 2, -1.0f, 0.0f);
  fillRamp(glpL.actArrE, 6, -1.0f, 1.0f);
  save(glpL, dirA, "glp.txt");

  vpf_LogisticFeature logisticL;
  logisticL.patchWidthE = 4;
  logisticL.patchHeightE = 4;
  fillRamp(logisticL.dataE, 16, 0.0f, 3.0f);
  logisticL.ffcE = 0.5f;
  logisticL.sumE = 4.0f;
  logisticL.thrE = 0.25f;
  logisticL.postFacE = 1.5f;
  save(logisticL, dirA, "logistic.txt");

  // The pre feature is the cascade's first stage, scanned on a grid of 3;
  // three roll features of the same upright cascade.
  vpf_SatFeature satL;
  satL.preScanStrideE = 3;
  satL.preScanActivityE = -0.5f;
  satL.graphE.assign(eyeGraph());
  ebs_ObjectArr preL;
  ebs_ObjectArr mainL;
  for (int32 i = 0; i < 3; ++i) {
    preL.append().assign(rectCascade(1));
    mainL.append().assign(cascadeL);
  }
  satL.preFeatureE.assign(preL);
  satL.mainFeatureE.assign(mainL);
  save(satL, dirA, "satfeature.txt");

  save(sceneDetector(tunedCascade()), dirA, "satdetector.txt");
}

// ---- Landmark and pyramid scan models ------------------------------------
// localsat (trainLocalSat): a local detector with one rectangle cascade per
// landmark (eyes 0 and 1, mouth centre 45, mouth corners 240 and 241)
// boosted on windows centred on the drawn landmark; eigenshape: a shape map of the
// mean layout and eigen rows given in a file; pose: the pyramid features of
// the face rolled 0, 30 and 60 degrees with a roll estimator of nine
// features 10 degrees apart, mirrored twin wanted; pyramid: the pyramid
// detector of the pose feature.

struct PyramidLandmark {
  int32 id;
  float x, y;
  const char* name;
};

const PyramidLandmark kPyramidLandmarks[] = {{0, 7.5f, 9.5f, "left_eye"},
                                             {1, 16.5f, 9.5f, "right_eye"},
                                             {45, 12.0f, 18.5f, "mouth"},
                                             {240, 7.5f, 18.5f, "mouth_left"},
                                             {241, 16.5f, 18.5f, "mouth_right"}};

egp_SpatialGraph pyramidLandmarkGraph() {
  egp_SpatialGraph graphL;
  graphL.createNodes(static_cast<int32>(std::size(kPyramidLandmarks)));
  for (int32 i = 0; i < graphL.size(); ++i) {
    graphL.spatialNode(i).idE = kPyramidLandmarks[i].id;
    graphL.position(i) = ets_Float3DVec(kPyramidLandmarks[i].x, kPyramidLandmarks[i].y, 0);
  }
  return graphL;
}

// The frame of the local detector of the landmarks: reference graph,
// nodes and settings; trainLocalSat gives it its node features.
vpf_LocalDetector pyramidLocalSat() {
  vpf_LocalDetector detectorL;
  detectorL.scanWidthE = 8;
  detectorL.scanHeightE = 8;
  detectorL.refGraphE.assign(pyramidLandmarkGraph());
  for (const PyramidLandmark& m : kPyramidLandmarks) {
    detectorL.nodeClusterE.append(ets_Float2DVec(m.x, m.y));
    detectorL.nodeStr1ListE.append(m.name);
    detectorL.nodeStr2ListE.append(std::to_string(m.id).c_str());
    detectorL.nodeStr3ListE.append("-");
  }
  // The mean of the passing windows, weighed by their activity.
  detectorL.weightedPositionE = true;
  detectorL.minContrastE = 1.0f;
  return detectorL;
}

// The mean layout and eigen rows of LAYOUTS: "avg" and "row" lines of 2 × 5
// values (x, y per landmark in the order above); the mean is the reference.
vpf_EigenShapeMap pyramidEigenShape(const char* fileA) {
  std::ifstream inL(fileA);
  if (!inL) throw ert_Error("facemodel: cannot read '%s'", fileA);
  const int32 valuesL = 2 * static_cast<int32>(std::size(kPyramidLandmarks));
  vpf_EigenShapeMap mapL;
  mapL.refGraphE = pyramidLandmarkGraph();
  std::vector<std::vector<float>> rowsL;
  std::string keyL;
  while (inL >> keyL) {
    std::vector<float> lineL(static_cast<size_t>(valuesL));
    for (float& v : lineL) {
      if (!(inL >> v)) throw ert_Error("facemodel: '%s': short line", fileA);
    }
    if (keyL == "avg") {
      mapL.avgE.size(valuesL);
      for (int32 k = 0; k < valuesL; ++k) mapL.avgE[k] = lineL[static_cast<size_t>(k)];
    } else if (keyL == "row") {
      rowsL.push_back(lineL);
    } else {
      throw ert_Error("facemodel: '%s': unknown line '%s'", fileA, keyL.c_str());
    }
  }
  // The reference graph is the mean layout.
  if (mapL.avgE.size() != valuesL) throw ert_Error("facemodel: '%s': no avg line", fileA);
  for (int32 i = 0; i < mapL.refGraphE.size(); ++i) {
    mapL.refGraphE.position(i) = ets_Float3DVec(mapL.avgE[2 * i], mapL.avgE[2 * i + 1], 0);
  }
  mapL.eigenMatE.size(valuesL, static_cast<int32>(rowsL.size()));
  for (size_t r = 0; r < rowsL.size(); ++r) {
    for (int32 k = 0; k < valuesL; ++k) mapL.eigenMatE[static_cast<int32>(r)][k] = rowsL[r][static_cast<size_t>(k)];
  }
  mapL.checkModel("facemodel build eigenshape");
  return mapL;
}

// The scan cascade with every box moved to where the face rolled by
// |rollDegA| puts its centre (the boxes stay upright).
vpf_RectFeature pyramidRolledCascade(int32 rollDegA) {
  const double rollL = rollDegA * 3.141592653589793 / 180.0;
  const vpf_RectFeature uprightL = tunedCascade();
  vpf_RectFeature featureL = uprightL;
  const int32 rowL = featureL.patchWidthE + 1;
  for (int32 k = 0; k + 3 < featureL.idxArrE.size(); k += 4) {
    const int32 x1L = featureL.idxArrE[k] % rowL, y1L = featureL.idxArrE[k] / rowL;
    const int32 x2L = featureL.idxArrE[k + 3] % rowL, y2L = featureL.idxArrE[k + 3] / rowL;
    float cxL = 0, cyL = 0;
    rolled(0.5f * static_cast<float>(x1L + x2L), 0.5f * static_cast<float>(y1L + y2L), rollL, cxL, cyL);
    const int32 wL = x2L - x1L, hL = y2L - y1L;
    const int32 nx1L = std::clamp(static_cast<int32>(std::lround(cxL - 0.5f * static_cast<float>(wL))), 0, 24 - wL);
    const int32 ny1L = std::clamp(static_cast<int32>(std::lround(cyL - 0.5f * static_cast<float>(hL))), 0, 24 - hL);
    const int16 cornersL[4] = {static_cast<int16>(ny1L * rowL + nx1L), static_cast<int16>(ny1L * rowL + nx1L + wL),
                               static_cast<int16>((ny1L + hL) * rowL + nx1L),
                               static_cast<int16>((ny1L + hL) * rowL + nx1L + wL)};
    for (int32 c = 0; c < 4; ++c) featureL.idxArrE[k + c] = cornersL[c];
  }
  // Upright boxes catch less of a rolled face's contrast: half the
  // running sums suffice.
  if (rollDegA != 0) {
    for (int32 k = 0; k < featureL.rejArrE.size(); ++k) featureL.rejArrE[k] *= 0.5f;
  }
  return featureL;
}

vpf_PyramidSatFeature pyramidPoseFeatureAt(double rollDegA, const vpf_RectFeature& cascadeA) {
  vpf_PyramidSatFeature featureL;
  featureL.mainFeatureRefE.assign(cascadeA);
  featureL.mainPoseListE.size(1);
  featureL.mainPoseListE.dataE[0] = ets_Float3DVec(0, 0, static_cast<float>(rollDegA));
  egp_SpatialGraph graphL = pyramidLandmarkGraph();
  for (int32 i = 0; i < graphL.size(); ++i) {
    float xL = 0, yL = 0;
    rolled(graphL.position(i).xE, graphL.position(i).yE, rollDegA * 3.141592653589793 / 180.0, xL, yL);
    graphL.position(i) = ets_Float3DVec(xL, yL, 0);
  }
  featureL.mainGraphListE.append(graphL);
  featureL.mainWeightArrE.size(1);
  featureL.mainWeightArrE[0] = 1.0f;
  return featureL;
}

// |mainA| and |estimatorA| give the cascades of the pose features and of
// the roll estimator's |estimatorsA| features (90 / |estimatorsA| degrees
// apart) for a face rolled by the given degrees.
using PyramidCascades = std::function<vpf_RectFeature(int32)>;
vpf_PoseFeature pyramidPose(const PyramidCascades& mainA = pyramidRolledCascade,
                            const PyramidCascades& estimatorA = pyramidRolledCascade, int32 estimatorsA = 9,
                            int32 hitLimitA = 2) {
  vpf_PoseFeature poseL;
  for (const int32 rollL : {0, 30, 60}) poseL.pyramidFeatureListE.append(pyramidPoseFeatureAt(rollL, mainA(rollL)));
  vpf_RollEstimator estimatorL;
  for (int32 i = 0; i < estimatorsA; ++i) estimatorL.featureArrE.append().assign(estimatorA(90 / estimatorsA * i));
  poseL.rollEstimatorRefE.assign(estimatorL);
  poseL.refGraphE = pyramidLandmarkGraph();
  poseL.refId1E = 0;
  poseL.refId2E = 1;
  poseL.hitLimitE = hitLimitA;
  poseL.mirrorXFlagE = true;
  return poseL;
}

vpf_PyramidSatDetector pyramidDetector(const vpf_PoseFeature& poseA = pyramidPose(), int32 hitLimitA = 2) {
  vpf_PyramidSatDetector detectorL;
  detectorL.featureE.assign(poseA);
  detectorL.refGraphE.assign(pyramidLandmarkGraph());
  detectorL.scaleStepE = 1.1f;
  detectorL.minContrastE = 1.0f;
  detectorL.hitLimitE = hitLimitA;
  return detectorL;
}

// facemodel build pose|pyramid OUT, facemodel build eigenshape OUT
// LAYOUTS; false for other arguments.
bool buildPyramidModel(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[1], "build") != 0) return false;
  const std::string kindL = argv[2];
  if (argc == 4 && kindL == "pose") {
    pyramidPose().save(argv[3], esm_IO_ASCII);
  } else if (argc == 4 && kindL == "pyramid") {
    pyramidDetector().save(argv[3], esm_IO_ASCII);
  } else if (argc == 5 && kindL == "eigenshape") {
    pyramidEigenShape(argv[4]).save(argv[3], esm_IO_ASCII);
  } else {
    return false;
  }
  return true;
}
// ---- end of the landmark and pyramid scan models ---------------------------

// Training a rectangle cascade: look-up-table weak classifiers boosted on
// 24 × 24 crops. Faces are the crops and the mirror images of the upright
// ones; non-faces are the background crops in four orientations and each
// face moved by 3 to 6 pixels or scaled by more than two scan steps over
// its background.
constexpr int32 kTrainSide = 24;
constexpr int32 kTrainTbl = 8;
constexpr int32 kTrainStages = 24;
// The stages (counted from 1) after which the cascade may reject.
constexpr int32 kTrainSteps[] = {2, 6, 12, kTrainStages};
// The stage count and the stages after which the cascade may reject.
struct TrainPlan {
  int32 stages = kTrainStages;
  std::vector<int32> steps = std::vector<int32>(std::begin(kTrainSteps), std::end(kTrainSteps));
};

using TrainPatch = std::vector<uint8>;

struct TrainSample {
  std::vector<int32> sat;
  float invDev = 0;
  bool face = false;
  double weight = 0;
};

struct TrainRect {
  int32 x1, y1, x2, y2;
  double weight;  // per pixel of the rectangle's sum
};
using TrainFeature = std::vector<TrainRect>;

TrainPatch trainLoad(const std::string& fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA.c_str(), esm_IO_AUTO);
  eim_ByteImage imageL;
  imageL.read(*streamL);
  if (imageL.widthE != kTrainSide || imageL.heightE != kTrainSide) {
    throw ert_Error("facemodel: '%s' is not a 24 x 24 crop", fileA.c_str());
  }
  TrainPatch patchL(kTrainSide * kTrainSide);
  for (int32 y = 0; y < kTrainSide; ++y) std::memcpy(&patchL[y * kTrainSide], imageL.row(y), kTrainSide);
  return patchL;
}

// |faceA| moved by (dx, dy) and scaled by |scaleA| about its centre; pixels
// it no longer covers come from |backA|.
TrainPatch trainDisplaced(const TrainPatch& faceA, const TrainPatch& backA, int32 dxA, int32 dyA,
                          double scaleA) {
  TrainPatch patchL(faceA.size());
  const double cL = kTrainSide / 2.0;
  for (int32 y = 0; y < kTrainSide; ++y) {
    for (int32 x = 0; x < kTrainSide; ++x) {
      const int32 uL = static_cast<int32>(std::floor((x + 0.5 - cL - dxA) / scaleA + cL));
      const int32 vL = static_cast<int32>(std::floor((y + 0.5 - cL - dyA) / scaleA + cL));
      const bool insideL = uL >= 0 && uL < kTrainSide && vL >= 0 && vL < kTrainSide;
      patchL[y * kTrainSide + x] = insideL ? faceA[vL * kTrainSide + uL] : backA[y * kTrainSide + x];
    }
  }
  return patchL;
}

// Mirror (bit 0) and transpose (bit 1) of a patch.
TrainPatch trainOriented(const TrainPatch& patchA, int32 formA) {
  TrainPatch patchL(patchA.size());
  for (int32 y = 0; y < kTrainSide; ++y) {
    for (int32 x = 0; x < kTrainSide; ++x) {
      int32 uL = (formA & 1) ? kTrainSide - 1 - x : x;
      int32 vL = y;
      if (formA & 2) std::swap(uL, vL);
      patchL[y * kTrainSide + x] = patchA[vL * kTrainSide + uL];
    }
  }
  return patchL;
}

// The patch's summed-area table and inverse deviation as the scanner forms
// them; false for a patch below the detector's contrast limit (never
// evaluated). The patch is |sideA| × |sideA|.
bool trainSample(const TrainPatch& patchA, bool faceA, std::vector<TrainSample>& samplesA,
                 int32 sideA = kTrainSide) {
  const int32 rowL = sideA + 1;
  TrainSample sL;
  sL.face = faceA;
  sL.sat.assign(rowL * rowL, 0);
  int64 squaresL = 0;
  for (int32 y = 0; y < sideA; ++y) {
    int32 lineL = 0;
    for (int32 x = 0; x < sideA; ++x) {
      const int32 pL = patchA[y * sideA + x];
      lineL += pL;
      squaresL += pL * pL;
      sL.sat[(y + 1) * rowL + x + 1] = sL.sat[y * rowL + x + 1] + lineL;
    }
  }
  const int64 nL = sideA * sideA;
  const int64 sumL = sL.sat.back();
  const int64 gL = nL * squaresL - sumL * sumL;
  const float limitL = static_cast<float>(nL) * static_cast<float>(nL);
  if (!(limitL < static_cast<float>(gL))) return false;
  sL.invDev = static_cast<float>(static_cast<double>(nL) / std::sqrt(static_cast<double>(gL)));
  samplesA.push_back(std::move(sL));
  return true;
}

// Two- and three-box contrasts on a grid of 2 (with cells of 1 to 5 on
// patches smaller than the face's): the mean of one box minus the mean of
// its neighbour (or of the whole row of three).
std::vector<TrainFeature> trainCandidates(int32 sideA = kTrainSide) {
  std::vector<TrainFeature> featuresL;
  const bool smallL = sideA < kTrainSide;
  const std::vector<int32> cellsL = smallL ? std::vector<int32>{1, 2, 3, 4, 5} : std::vector<int32>{2, 4, 6, 8};
  const int32 gridL = 2;
  for (int32 ch : cellsL) {
    for (int32 cw : cellsL) {
      const double aL = 1.0 / (cw * ch);
      for (int32 y = 0; y + ch <= sideA; y += gridL) {
        for (int32 x = 0; x + cw <= sideA; x += gridL) {
          if (x + 2 * cw <= sideA) {
            featuresL.push_back({{x, y, x + cw, y + ch, aL}, {x + cw, y, x + 2 * cw, y + ch, -aL}});
          }
          if (y + 2 * ch <= sideA) {
            featuresL.push_back({{x, y, x + cw, y + ch, aL}, {x, y + ch, x + cw, y + 2 * ch, -aL}});
          }
          if (x + 3 * cw <= sideA) {
            featuresL.push_back({{x + cw, y, x + 2 * cw, y + ch, aL}, {x, y, x + 3 * cw, y + ch, -aL / 3}});
          }
          if (y + 3 * ch <= sideA) {
            featuresL.push_back({{x, y + ch, x + cw, y + 2 * ch, aL}, {x, y, x + cw, y + 3 * ch, -aL / 3}});
          }
        }
      }
    }
  }
  return featuresL;
}

int32 trainRectSum(const int32* satA, const TrainRect& rA, int32 sideA) {
  const int32 rowL = sideA + 1;
  const uint32 sumL = static_cast<uint32>(satA[rA.y1 * rowL + rA.x1]) + static_cast<uint32>(satA[rA.y2 * rowL + rA.x2]) -
                      static_cast<uint32>(satA[rA.y1 * rowL + rA.x2]) - static_cast<uint32>(satA[rA.y2 * rowL + rA.x1]);
  return static_cast<int32>(sumL);
}

// A candidate as a stage: weights and offset map its responses between
// the 2nd and 98th percentile onto the table's bins.
struct TrainStage {
  std::vector<float> weights;
  float thr = 0;
  std::vector<uint8> bins;  // per sample
};

bool trainStage(const TrainFeature& featureA, const std::vector<TrainSample>& samplesA, TrainStage& stageA,
                int32 sideA) {
  const size_t rectsL = featureA.size();
  std::vector<int32> sumsL(samplesA.size() * rectsL);
  std::vector<double> valuesL(samplesA.size());
  for (size_t i = 0; i < samplesA.size(); ++i) {
    const int32* satL = samplesA[i].sat.data();
    double vL = 0;
    for (size_t r = 0; r < rectsL; ++r) {
      sumsL[i * rectsL + r] = trainRectSum(satL, featureA[r], sideA);
      vL += featureA[r].weight * sumsL[i * rectsL + r];
    }
    valuesL[i] = vL * samplesA[i].invDev;
  }
  const size_t loL = valuesL.size() / 50;
  const size_t hiL = valuesL.size() - 1 - loL;
  std::nth_element(valuesL.begin(), valuesL.begin() + static_cast<std::ptrdiff_t>(loL), valuesL.end());
  const double lowL = valuesL[loL];
  std::nth_element(valuesL.begin(), valuesL.begin() + static_cast<std::ptrdiff_t>(hiL), valuesL.end());
  const double highL = valuesL[hiL];
  if (!(highL - lowL > 1e-6)) return false;
  const double kL = (kTrainTbl - 1) / (highL - lowL);
  stageA.weights.clear();
  for (const TrainRect& r : featureA) stageA.weights.push_back(static_cast<float>(kL * r.weight));
  stageA.thr = static_cast<float>(kL * lowL);
  stageA.bins.resize(samplesA.size());
  for (size_t i = 0; i < samplesA.size(); ++i) {
    // The detector's arithmetic, step by step.
    float sumL = 0;
    for (size_t r = 0; r < rectsL; ++r) sumL += stageA.weights[r] * static_cast<float>(sumsL[i * rectsL + r]);
    stageA.bins[i] = static_cast<uint8>(vpf_bin(samplesA[i].invDev * sumL - stageA.thr, kTrainTbl));
  }
  return true;
}

// Windows of the scan's own work images of the scenes listed in
// |dirA|/scenes.txt: each face at the scale nearest its size and at its
// grid position; as non-faces the same window moved by 3 to 8 grid pixels,
// the face two or three scale steps off, and windows clear of every face.
void trainSceneWindows(const std::string& dirA, std::mt19937& randomA, std::vector<TrainSample>& samplesA) {
  std::ifstream listL(dirA + "/scenes.txt");
  if (!listL) return;
  struct Face {
    float x, y, size;
  };
  std::vector<std::pair<std::string, std::vector<Face>>> scenesL;
  std::string nameL;
  Face faceL;
  float rollL;
  while (listL >> nameL >> faceL.x >> faceL.y >> faceL.size >> rollL) {
    if (scenesL.empty() || scenesL.back().first != nameL) scenesL.push_back({nameL, {}});
    scenesL.back().second.push_back(faceL);
  }
  vpf_SatDetector detectorL = sceneDetector(vpf_RectFeature());
  vpf_SatScanner scannerL;
  scannerL.scaleStepE = detectorL.scaleStepE;
  scannerL.borderWidthE = detectorL.borderWidthE;
  scannerL.borderHeightE = detectorL.borderHeightE;
  const float stepL = std::log(scannerL.scaleStepE);
  for (const auto& [fileL, facesL] : scenesL) {
    esm_InFStreamPtr streamL = esm_InFStreamPtr::create((dirA + "/" + fileL).c_str(), esm_IO_AUTO);
    eim_ByteImage imageL;
    imageL.read(*streamL);
    scannerL.assign(imageL, ets_IntRect());
    do {
      const float sL = scannerL.scale();
      const int32 wL = scannerL.scaledWidth();
      const int32 hL = scannerL.scaledHeight();
      const uint8* workL = scannerL.scaledImage().data();
      auto cutL = [&](int32 xA, int32 yA, bool faceA) {
        if (xA < 0 || yA < 0 || xA + kTrainSide > wL || yA + kTrainSide > hL) return;
        TrainPatch patchL(kTrainSide * kTrainSide);
        for (int32 y = 0; y < kTrainSide; ++y) {
          std::memcpy(&patchL[y * kTrainSide], workL + static_cast<int64>(yA + y) * wL + xA, kTrainSide);
        }
        trainSample(patchL, faceA, samplesA);
      };
      auto gridL = [&](float xA, float yA, int32& gxA, int32& gyA) {
        scannerL.toWorkCoords(ets_Float3DVec(xA, yA, sL), gxA, gyA);
      };
      for (const Face& f : facesL) {
        const float offL = std::log(f.size / (kTrainSide * sL));
        int32 gxL, gyL;
        if (std::fabs(offL) <= stepL / 2) {
          gridL(f.x, f.y, gxL, gyL);
          cutL(gxL, gyL, true);
          for (int32 k = 0; k < 4; ++k) {
            int32 dxL = static_cast<int32>(randomA() % 17) - 8;
            const int32 dyL = static_cast<int32>(randomA() % 17) - 8;
            if (std::max(std::abs(dxL), std::abs(dyL)) < 3) dxL = dxL < 0 ? -3 : 3;
            cutL(gxL + dxL, gyL + dyL, false);
          }
        } else if (std::fabs(offL) > 1.5f * stepL && std::fabs(offL) <= 3.5f * stepL) {
          // The window of the face's centre.
          const float cL = kTrainSide * sL / 2;
          gridL(f.x + f.size / 2 - cL, f.y + f.size / 2 - cL, gxL, gyL);
          cutL(gxL, gyL, false);
        }
      }
      for (int32 k = 0; k < 3; ++k) {
        const int32 xL = static_cast<int32>(randomA() % static_cast<uint32>(std::max(1, wL - kTrainSide)));
        const int32 yL = static_cast<int32>(randomA() % static_cast<uint32>(std::max(1, hL - kTrainSide)));
        bool clearL = true;
        for (const Face& f : facesL) {
          int32 gxL, gyL, ex, ey;
          gridL(f.x, f.y, gxL, gyL);
          gridL(f.x + f.size, f.y + f.size, ex, ey);
          if (xL < ex && gxL < xL + kTrainSide && yL < ey && gyL < yL + kTrainSide) clearL = false;
        }
        if (clearL) cutL(xL, yL, false);
      }
    } while (scannerL.nextScale());
  }
}

// Boosts the rectangle cascade on |samplesL| (faces against the rest) of
// |sideA| × |sideA| patches, |planA|'s stages; with |rejectA| the plan's
// steps get rejection thresholds, else every window takes the full sum.
// |dirA| names the samples' source in errors.
vpf_RectFeature boostCascade(std::vector<TrainSample>& samplesL, const std::string& dirA, bool rejectA,
                             int32 sideA = kTrainSide, const TrainPlan& planA = TrainPlan());

// A cascade boosted on the crops and scenes of |dirA|; the face crops of
// each directory of |othersA|, in the orientation given beside it (as
// trainOriented's forms), are non-faces.
vpf_RectFeature trainCascade(const std::string& dirA,
                             const std::vector<std::pair<std::string, int32>>& othersA = {}) {
  std::ifstream listL(dirA + "/crops.txt");
  if (!listL) throw ert_Error("facemodel: no crops.txt in '%s'", dirA.c_str());
  std::vector<TrainSample> samplesL;
  std::mt19937 randomL(24);
  std::string nameL;
  std::string restL;
  while (listL >> nameL && std::getline(listL, restL)) {
    if (nameL.rfind("face_", 0) != 0) throw ert_Error("facemodel: unexpected crop '%s'", nameL.c_str());
    const TrainPatch faceL = trainLoad(dirA + "/" + nameL);
    const TrainPatch backL = trainLoad(dirA + "/back_" + nameL.substr(5));
    trainSample(faceL, true, samplesL);
    // The mirror image of a rolled face is the face at the opposite roll.
    float rollL = 0;
    std::istringstream(restL) >> rollL;
    if (rollL == 0) trainSample(trainOriented(faceL, 1), true, samplesL);
    for (int32 f = 0; f < 4; ++f) trainSample(trainOriented(backL, f), false, samplesL);
    for (int32 k = 0; k < 4; ++k) {
      int32 dxL = static_cast<int32>(randomL() % 13) - 6;
      int32 dyL = static_cast<int32>(randomL() % 13) - 6;
      double scaleL = 1.0;
      if (k < 2) {
        if (std::max(std::abs(dxL), std::abs(dyL)) < 3) dxL = dxL < 0 ? -3 : 3;
      } else {
        dxL /= 3;
        dyL /= 3;
        const double stepL = 0.05 * static_cast<double>(randomL() % 4);
        scaleL = k == 2 ? 1.25 + stepL : 0.8 - stepL;
      }
      trainSample(trainDisplaced(faceL, backL, dxL, dyL, scaleL), false, samplesL);
    }
  }
  trainSceneWindows(dirA, randomL, samplesL);
  for (const auto& [otherL, formL] : othersA) {
    std::ifstream otherListL(otherL + "/crops.txt");
    if (!otherListL) throw ert_Error("facemodel: no crops.txt in '%s'", otherL.c_str());
    while (otherListL >> nameL && std::getline(otherListL, restL)) {
      trainSample(trainOriented(trainLoad(otherL + "/" + nameL), formL), false, samplesL);
    }
  }
  return boostCascade(samplesL, dirA, true);
}

vpf_RectFeature boostCascade(std::vector<TrainSample>& samplesL, const std::string& dirA, bool rejectA,
                             int32 sideA, const TrainPlan& planA) {
  double facesL = 0;
  for (const TrainSample& s : samplesL) facesL += s.face ? 1 : 0;
  const double othersL = static_cast<double>(samplesL.size()) - facesL;
  if (facesL < 1 || othersL < 1) throw ert_Error("facemodel: '%s' holds too few crops", dirA.c_str());
  for (TrainSample& s : samplesL) s.weight = 0.5 / (s.face ? facesL : othersL);

  const std::vector<TrainFeature> candidatesL = trainCandidates(sideA);
  std::vector<TrainStage> stagesL(candidatesL.size());
  std::vector<bool> usableL(candidatesL.size());
  for (size_t c = 0; c < candidatesL.size(); ++c) {
    usableL[c] = trainStage(candidatesL[c], samplesL, stagesL[c], sideA);
  }

  vpf_RectFeature cascadeL;
  cascadeL.patchWidthE = sideA;
  cascadeL.patchHeightE = sideA;
  cascadeL.tblSizeE = kTrainTbl;
  // Per sample: kTrainTbl for a face, else 0 (its half of the bin sums),
  // and its weight, side by side for the candidate loop.
  std::vector<uint8> faceBinL(samplesL.size());
  for (size_t i = 0; i < samplesL.size(); ++i) faceBinL[i] = samplesL[i].face ? kTrainTbl : 0;
  std::vector<double> weightsL(samplesL.size());
  std::vector<float> runningL(samplesL.size(), 0.0f);
  std::vector<bool> aliveL(samplesL.size(), true);
  float totalL[2] = {0, 0};
  size_t stepL = 0;
  for (int32 t = 0; t < planA.stages; ++t) {
    double bestZL = 1e300;
    size_t bestL = 0;
    // The choice looks at the heaviest samples that carry 99 % of the
    // weight; the chosen stage's table at all of them.
    std::vector<uint32> orderL(samplesL.size());
    for (size_t i = 0; i < orderL.size(); ++i) orderL[i] = static_cast<uint32>(i);
    std::sort(orderL.begin(), orderL.end(), [&samplesL](uint32 a, uint32 b) {
      return samplesL[a].weight != samplesL[b].weight ? samplesL[a].weight > samplesL[b].weight : a < b;
    });
    size_t countL = 0;
    for (double massL = 0; countL < orderL.size() && massL < 0.99; ++countL) massL += samplesL[orderL[countL]].weight;
    orderL.resize(countL);
    std::sort(orderL.begin(), orderL.end());
    for (size_t i = 0; i < countL; ++i) weightsL[i] = samplesL[orderL[i]].weight;
    for (size_t c = 0; c < candidatesL.size(); ++c) {
      if (!usableL[c]) continue;
      double wL[2 * kTrainTbl] = {};
      const uint8* binsL = stagesL[c].bins.data();
      const uint8* facesL = faceBinL.data();
      const double* sampleWeightsL = weightsL.data();
      for (size_t i = 0; i < countL; ++i) wL[facesL[orderL[i]] + binsL[orderL[i]]] += sampleWeightsL[i];
      double zL = 0;
      for (int32 b = 0; b < kTrainTbl; ++b) zL += std::sqrt(wL[b] * wL[kTrainTbl + b]);
      if (zL < bestZL) {
        bestZL = zL;
        bestL = c;
      }
    }
    if (!usableL[bestL]) throw ert_Error("facemodel: the crops in '%s' give no usable stage", dirA.c_str());
    const TrainStage& stageL = stagesL[bestL];
    double wL[2][kTrainTbl] = {};
    for (size_t i = 0; i < samplesL.size(); ++i) wL[samplesL[i].face][stageL.bins[i]] += samplesL[i].weight;
    const double epsL = 1e-4 / static_cast<double>(samplesL.size());
    float actL[kTrainTbl];
    for (int32 b = 0; b < kTrainTbl; ++b) {
      actL[b] = static_cast<float>(0.5 * std::log((wL[1][b] + epsL) / (wL[0][b] + epsL)));
    }
    double normL = 0;
    for (size_t i = 0; i < samplesL.size(); ++i) {
      TrainSample& s = samplesL[i];
      s.weight *= std::exp((s.face ? -1.0 : 1.0) * actL[stageL.bins[i]]);
      normL += s.weight;
      runningL[i] += actL[stageL.bins[i]];
    }
    for (TrainSample& s : samplesL) s.weight /= normL;

    const int32 rowL = sideA + 1;
    for (size_t r = 0; r < candidatesL[bestL].size(); ++r) {
      const TrainRect& b = candidatesL[bestL][r];
      for (int32 cornerL : {b.y1 * rowL + b.x1, b.y1 * rowL + b.x2, b.y2 * rowL + b.x1, b.y2 * rowL + b.x2}) {
        cascadeL.idxArrE.size(cascadeL.idxArrE.size() + 1, true);
        cascadeL.idxArrE[cascadeL.idxArrE.size() - 1] = static_cast<int16>(cornerL);
      }
      cascadeL.wgtArrE.append(stageL.weights[r]);
    }
    cascadeL.cntArrE.size(cascadeL.cntArrE.size() + 1, true);
    cascadeL.cntArrE[cascadeL.cntArrE.size() - 1] = static_cast<int16>(candidatesL[bestL].size());
    cascadeL.thrArrE.append(stageL.thr);
    for (float a : actL) cascadeL.actArrE.append(a);

    // A step's threshold keeps every face still alive, the last one 97 %
    // of them.
    float rejectL = vpf_noThreshold;
    if (rejectA && stepL < planA.steps.size() && t + 1 == planA.steps[stepL]) {
      std::vector<float> faceSumsL;
      for (size_t i = 0; i < samplesL.size(); ++i) {
        if (samplesL[i].face && aliveL[i]) faceSumsL.push_back(runningL[i]);
      }
      if (faceSumsL.empty()) throw ert_Error("facemodel: no face of '%s' passes the cascade", dirA.c_str());
      std::sort(faceSumsL.begin(), faceSumsL.end());
      const bool lastL = t + 1 == planA.stages;
      rejectL = faceSumsL[lastL ? faceSumsL.size() * 3 / 100 : 0] - (lastL ? 0.0f : 0.01f);
      for (size_t i = 0; i < samplesL.size(); ++i) {
        if (aliveL[i] && runningL[i] < rejectL) aliveL[i] = false;
      }
      ++stepL;
    }
    if (rejectA) cascadeL.rejArrE.append(rejectL);
  }
  for (size_t i = 0; i < samplesL.size(); ++i) totalL[samplesL[i].face] += aliveL[i] ? 1.0f : 0.0f;
  cascadeL.trnFprE = static_cast<float>(totalL[0] / othersL);
  cascadeL.trnFnrE = static_cast<float>(1.0 - totalL[1] / facesL);
  return cascadeL;
}

// The cascades |jobsA| give, trained on up to four threads; each result
// is its job's alone, so the order of the threads changes nothing.
std::vector<vpf_RectFeature> trainSideBySide(const std::vector<std::function<vpf_RectFeature()>>& jobsA) {
  std::vector<vpf_RectFeature> resultsL(jobsA.size());
  facemodelParallel(static_cast<int32>(jobsA.size()),
                    [&](int32 jA) { resultsL[static_cast<size_t>(jA)] = jobsA[static_cast<size_t>(jA)](); });
  return resultsL;
}

// Windows of |sideA| × |sideA| around landmark |idA| (an id of
// kPyramidLandmarks) of the faces of the scenes in |dirA| (landmarks.txt
// and scenes.txt as `synthfaces.py scenes` writes them; a mirrored face's
// left and right landmarks trade places): the window centred on the
// landmark and those moved by one pixel are faces; every third of those
// moved by 3 to 8 pixels, and a grid of 8 over each scene away from the
// landmark, are not.
std::vector<TrainSample> trainLandmarkSamples(const std::string& dirA, int32 idA, int32 sideA) {
  std::ifstream marksL(dirA + "/landmarks.txt");
  std::ifstream scenesL(dirA + "/scenes.txt");
  if (!marksL || !scenesL) throw ert_Error("facemodel: no landmarks.txt or scenes.txt in '%s'", dirA.c_str());
  std::map<std::string, std::vector<std::array<int32, 2>>> cornersL;
  std::vector<std::string> orderL;
  std::string markLineL, sceneLineL;
  while (std::getline(marksL, markLineL) && std::getline(scenesL, sceneLineL)) {
    std::istringstream mL(markLineL), sL(sceneLineL);
    std::string fileL, sceneFileL;
    float pL[10];
    if (!(mL >> fileL)) continue;
    for (float& vL : pL) mL >> vL;
    float columnsL[5] = {0, 0, 0, 0, 0};
    sL >> sceneFileL;
    for (float& vL : columnsL) sL >> vL;
    if (!mL || sceneFileL != fileL) throw ert_Error("facemodel: bad landmark line '%s'", markLineL.c_str());
    const bool mirrorL = columnsL[4] == 1;
    // The landmarks of the file in the order of kPyramidLandmarks' ids.
    float xL = 0, yL = 0;
    const auto atL = [&](int32 kA) {
      xL = pL[2 * kA];
      yL = pL[2 * kA + 1];
    };
    if (idA == 0 || idA == 1) atL((idA == 1) != mirrorL ? 1 : 0);
    if (idA == 240 || idA == 241) atL((idA == 241) != mirrorL ? 4 : 3);
    if (idA == 45) {
      xL = 0.5f * (pL[6] + pL[8]);
      yL = 0.5f * (pL[7] + pL[9]);
    }
    if (cornersL.find(fileL) == cornersL.end()) orderL.push_back(fileL);
    const float halfL = 0.5f * static_cast<float>(sideA);
    cornersL[fileL].push_back({static_cast<int32>(std::nearbyint(xL - halfL)),
                               static_cast<int32>(std::nearbyint(yL - halfL))});
  }
  if (cornersL.empty()) throw ert_Error("facemodel: no landmarks in '%s'", dirA.c_str());
  std::vector<TrainSample> samplesL;
  TrainPatch patchL(static_cast<size_t>(sideA) * sideA);
  for (const std::string& fileL : orderL) {
    esm_InFStreamPtr streamL = esm_InFStreamPtr::create((dirA + "/" + fileL).c_str(), esm_IO_AUTO);
    eim_ByteImage imageL;
    imageL.read(*streamL);
    const auto cutL = [&](int32 xA, int32 yA, bool faceA) {
      if (xA < 0 || yA < 0 || xA + sideA > imageL.widthE || yA + sideA > imageL.heightE) return;
      for (int32 y = 0; y < sideA; ++y) std::memcpy(&patchL[y * sideA], imageL.row(yA + y) + xA, sideA);
      trainSample(patchL, faceA, samplesL, sideA);
    };
    const std::vector<std::array<int32, 2>>& listL = cornersL[fileL];
    for (const auto& cL : listL) {
      for (int32 dy = -8; dy <= 8; ++dy) {
        for (int32 dx = -8; dx <= 8; ++dx) {
          const int32 offL = std::max(std::abs(dx), std::abs(dy));
          if (offL <= 1 || (offL > 2 && ((dx + 8) * 17 + dy + 8) % 3 == 0)) cutL(cL[0] + dx, cL[1] + dy, offL <= 1);
        }
      }
    }
    for (int32 y = 0; y + sideA <= imageL.heightE; y += 8) {
      for (int32 x = (y / 8) % 2 * 4; x + sideA <= imageL.widthE; x += 8) {
        bool nearL = false;
        for (const auto& cL : listL) nearL = nearL || (std::abs(x - cL[0]) <= 8 && std::abs(y - cL[1]) <= 8);
        if (!nearL) cutL(x, y, false);
      }
    }
  }
  return samplesL;
}

// The local detector of kPyramidLandmarks whose node features are
// cascades of 12 stages over |kLandmarkSide| × |kLandmarkSide| windows
// boosted on the windows around each landmark of the scenes in |dirA|
// (trainLandmarkSamples); the nodes are trained side by side.
constexpr int32 kLandmarkSide = 13;
vpf_LocalDetector trainLocalSat(const std::string& dirA) {
  vpf_LocalDetector detectorL = pyramidLocalSat();
  std::vector<std::function<vpf_RectFeature()>> jobsL;
  for (const PyramidLandmark& m : kPyramidLandmarks) {
    jobsL.push_back([&dirA, idL = m.id] {
      TrainPlan planL;
      planL.stages = 12;
      planL.steps = {2, 4, 8, 12};
      std::vector<TrainSample> samplesL = trainLandmarkSamples(dirA, idL, kLandmarkSide);
      return boostCascade(samplesL, dirA + " (node " + std::to_string(idL) + ")", true, kLandmarkSide, planL);
    });
  }
  ebs_ObjectArr featuresL;
  for (const vpf_RectFeature& featureL : trainSideBySide(jobsL)) featuresL.append().assign(featureL);
  detectorL.patchWidthE = kLandmarkSide;
  detectorL.patchHeightE = kLandmarkSide;
  detectorL.featureArrE.assign(featuresL);
  return detectorL;
}

// The pyramid detector whose pose features and roll estimator hold
// cascades boosted on rolled crops, each directory as `synthfaces.py
// crops` (and, if it has them, `scenes`) write it: the pose features' on SYNTHDIR/pose_R (R =
// 0, 30, 60; faces rolled about R degrees, out to half the pose step and a
// little beyond), the roll estimator's on SYNTHDIR/roll_R (R = 0, 5, ...
// 85; faces rolled within a third of its step of R; those of the
// directories 10 and 15 degrees off are its non-faces). The sharply placed
// pose features (trained on faces moved by up to half a scan step) keep
// single hits: hit limit 1.
vpf_PyramidSatDetector trainPyramid(const std::string& dirA) {
  std::vector<std::function<vpf_RectFeature()>> jobsL;
  for (int32 r = 0; r <= 60; r += 30) {
    jobsL.push_back([&dirA, r] { return trainCascade(dirA + "/pose_" + std::to_string(r)); });
  }
  for (int32 r = 0; r < 90; r += 5) {
    // Faces rolled 10 and 15 degrees off are non-faces of the estimator's
    // features: a face rolled below 0 is the mirror image of one rolled
    // above, one rolled 90 degrees or more a crop turned right once.
    std::vector<std::pair<std::string, int32>> othersL;
    for (const int32 dL : {-15, -10, 10, 15}) {
      const int32 thetaL = r + dL;
      if (thetaL < 0) othersL.push_back({dirA + "/roll_" + std::to_string(-thetaL), 1});
      else if (thetaL >= 90) othersL.push_back({dirA + "/roll_" + std::to_string(thetaL - 90), 3});
      else othersL.push_back({dirA + "/roll_" + std::to_string(thetaL), 0});
    }
    jobsL.push_back([&dirA, r, othersL] { return trainCascade(dirA + "/roll_" + std::to_string(r), othersL); });
  }
  const std::vector<vpf_RectFeature> cascadesL = trainSideBySide(jobsL);
  std::map<int32, vpf_RectFeature> poseL;
  std::map<int32, vpf_RectFeature> rollL;
  for (int32 k = 0; k < 3; ++k) poseL[30 * k] = cascadesL[static_cast<size_t>(k)];
  for (int32 r = 0; r < 90; r += 5) {
    // The estimator compares whole sums: nothing rejected early.
    vpf_RectFeature cascadeL = cascadesL[static_cast<size_t>(3 + r / 5)];
    for (int32 k = 0; k < cascadeL.rejArrE.size(); ++k) cascadeL.rejArrE[k] = vpf_noThreshold;
    rollL[r] = cascadeL;
  }
  return pyramidDetector(pyramidPose([&poseL](int32 rollA) { return poseL.at(rollA); },
                                     [&rollL](int32 rollA) { return rollL.at(rollA); }, 18, 1),
                         1);
}

// The command line, printed by --help and on bad arguments. Every model is
// written in text form; SYNTHDIR is a folder of scripts/synthfaces.py.
constexpr char kUsage[] =
    "usage: facemodel build KIND OUT [LAYOUTS]       models set by hand on the synthetic face\n"
    "       facemodel train KIND SYNTHDIR OUT        models boosted on synthetic faces\n"
    "       facemodel --help                         this text\n"
    "cascade-feature and scan-feature models:\n"
    "  facemodel build erf OUTDIR                    the cascade-feature models, set by hand\n"
    "  facemodel build vpf OUTDIR                    the scan-feature models and scan detector\n"
    "  facemodel train rectcascade SYNTHDIR OUT      a scan detector with a boosted cascade\n"
    "  facemodel build erfscan OUT                   a scan cascade of box comparisons\n"
    "pyramid and landmark scan models:\n"
    "  facemodel build pose OUT                      pyramid features at rolls 0, 30, 60\n"
    "  facemodel build pyramid OUT                   the pyramid detector of the pose feature\n"
    "  facemodel build eigenshape OUT LAYOUTS        a shape map of mean layout and eigen rows\n"
    "  facemodel train pyramid SYNTHDIR OUT          the pyramid detector, boosted on rolled crops\n"
    "  facemodel train localsat SYNTHDIR OUT         the landmarks' local detector, boosted\n"
    "local-feature models (with JSON twins):\n"
    "  facemodel build rect3|quad3|wave3|shapes|tree|sequence OUT   set by hand\n"
    "  facemodel train rect|quad|wave SYNTHDIR OUT   boosted on crops and scenes\n"
    "landmark detectors:\n"
    "  facemodel build trafo|singlelocal|channels OUT   patch transform, single feature, channels\n"
    "  facemodel train localdet SYNTHDIR OUT         the node-scanning landmark detector\n"
    "face detectors:\n"
    "  facemodel build channeldet|advdet OUT         channel and advanced detectors, set by hand\n"
    "  facemodel train channeldet|advdet SYNTHDIR OUT   the same with a boosted main cascade\n"
    "  facemodel build precision OUTDIR              the colour precision detector, set by hand\n"
    "  facemodel train precision SYNTHDIR OUT        with boosted roll channels\n"
    "bit-feature models:\n"
    "  facemodel build bitfeature OUTDIR             every variant: one record, 500 random ones\n"
    "  facemodel build bitcascade|bitlocal OUTDIR    the bit-feature scan and landmark detectors\n"
    "classifiers of the synthetic narrow/wide attribute:\n"
    "  facemodel train binclass|multiclass|vclgender|gender SYNTHDIR OUT\n"
    "recognition:\n"
    "  facemodel build relators OUTDIR               the recognition relators\n"
    "  facemodel build recognition OUTDIR            converters, quality filter, liveness check\n"
    "module files:\n"
    "  facemodel build finders|landmarkers|tracker MODELDIR   over the models in MODELDIR\n"
    "  facemodel train effects SYNTHDIR OUTDIR       the effects' face finder and landmarker\n"
    "  facemodel build effectstest SCENEDIR OUT      their stored detector test\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

vpf_RectFeature facemodelTrainAttributeCascade(const char* synthDirA) {
  const std::string dirL = synthDirA;
  std::ifstream listL(dirL + "/crops.txt");
  if (!listL) throw ert_Error("facemodel: no crops.txt in '%s'", synthDirA);
  std::vector<TrainSample> samplesL;
  std::string nameL;
  std::string restL;
  while (listL >> nameL && std::getline(listL, restL)) {
    if (nameL.rfind("face_", 0) != 0) throw ert_Error("facemodel: unexpected crop '%s'", nameL.c_str());
    const TrainPatch narrowL = trainLoad(dirL + "/" + nameL);
    const TrainPatch wideL = trainLoad(dirL + "/back_" + nameL.substr(5));
    // Both classes are left-right symmetric: the mirror images too.
    for (int32 f = 0; f < 2; ++f) {
      trainSample(trainOriented(wideL, f), true, samplesL);
      trainSample(trainOriented(narrowL, f), false, samplesL);
    }
  }
  return boostCascade(samplesL, dirL, false);
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const auto isL = [&](int argA, const char* textA) { return std::strcmp(argv[argA], textA) == 0; };
  const bool trainL = argc == 5 && isL(1, "train");
  const bool buildFourL = argc == 5 && isL(1, "build");
  const bool buildL = argc == 4 && isL(1, "build");
  try {
    qsd_init();
    if (buildPyramidModel(argc, argv)) return 0;
    if (trainL && isL(2, "precision")) {
      facemodelTrainPrecision(argv[3], argv[4]);
      return 0;
    }
    if (trainL && isL(2, "effects")) {
      facemodelTrainEffects(argv[3], argv[4]);
      return 0;
    }
    if (buildFourL && isL(2, "effectstest")) {
      facemodelBuildEffectsTest(argv[3], argv[4]);
      return 0;
    }
    if (trainL && isL(2, "localdet")) {
      facemodelTrainLocalDetector(argv[3], argv[4]);
      return 0;
    }
    if (trainL && facemodelIsClassifierKind(argv[2])) {
      facemodelTrainClassifier(argv[2], argv[3], argv[4]);
      return 0;
    }
    if (trainL && (facemodelIsTrainKind(argv[2]) || isL(2, "channeldet") || isL(2, "advdet"))) {
      if (!facemodelTrainChannelKind(argv[2], argv[3], argv[4])) facemodelTrainLocal(argv[2], argv[3], argv[4]);
      return 0;
    }
    if (trainL && isL(2, "rectcascade")) {
      sceneDetector(trainCascade(argv[3])).save(argv[4], esm_IO_ASCII);
      return 0;
    }
    if (trainL && isL(2, "pyramid")) {
      trainPyramid(argv[3]).save(argv[4], esm_IO_ASCII);
      return 0;
    }
    if (trainL && isL(2, "localsat")) {
      trainLocalSat(argv[3]).save(argv[4], esm_IO_ASCII);
      return 0;
    }
    if (!buildL) return usage();
    if (facemodelBuildChannelKind(argv[2], argv[3])) return 0;
    if (facemodelIsLocalKind(argv[2])) {
      facemodelBuildLocal(argv[2], argv[3]);
      return 0;
    }
    if (facemodelIsLandmarkKind(argv[2])) {
      facemodelBuildLandmark(argv[2], argv[3]);
      return 0;
    }
    if (facemodelIsModuleKind(argv[2])) {
      facemodelBuildModules(argv[2], argv[3]);
      return 0;
    }
    if (std::strcmp(argv[2], "erf") == 0) {
      buildErf(argv[3]);
      return 0;
    }
    if (std::strcmp(argv[2], "vpf") == 0) {
      buildVpf(argv[3]);
      return 0;
    }
    if (std::strcmp(argv[2], "precision") == 0) {
      facemodelBuildPrecision(argv[3]);
      return 0;
    }
    if (std::strcmp(argv[2], "bitfeature") == 0) {
      facemodelBuildBitFeature(argv[3]);
      return 0;
    }
    if (std::strcmp(argv[2], "relators") == 0) {
      facemodelBuildRelators(argv[3]);
      return 0;
    }
    if (std::strcmp(argv[2], "recognition") == 0) {
      facemodelBuildRecognition(argv[3]);
      return 0;
    }
    if (facemodelIsBitScanKind(argv[2])) {
      facemodelBuildBitScan(argv[2], argv[3]);
      return 0;
    }
  } catch (const ert_Error& errorA) {
    std::fprintf(stderr, "facemodel: %s\n", errorA.text());
    return 1;
  }
  return usage();
}
