// The model builder of the face-analysis tests, demos and benches. No trained
// model ships: every model is set by hand on the known layout of the
// synthetic face of scripts/synthfaces.py (24 × 24 box, eyes at (7.5, 9.5)
// and (16.5, 9.5), cheeks below them, brows above, a mouth bar at row 18.5).
//
//   facemodel build erf OUTDIR   the cascade-feature models, in text form:
//                                dbfset.txt, centipede.txt, tree.txt,
//                                cascade.txt, slant.txt, localset.txt
//   facemodel build vpf OUTDIR   the scan-feature models, in text form:
//                                rectcascade.txt, pixel.txt, ndp.txt,
//                                fourier.txt, glp.txt, logistic.txt,
//                                satfeature.txt, satdetector.txt
//   facemodel build|train ...    the local-feature models (facemodel_local.h)
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "demo/facemodel_local.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/cascadefeature/erf_cascadefeature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_dbfcentipede.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localfeatureset.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localtreefeature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_slantdetector.h"
#include "tarsel_legacy/modules/cascadefeature/erf_treefeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_fourierfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_glpfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_logisticfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_ndpfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pixelfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satfeature.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

// A box pair: A (expected brighter on a face) and B, corners as stored.
struct Pair {
  int32 a[4];
  int32 b[4];
  float weight;
};

const int32 kLeftEye[4] = {5, 8, 10, 11};
const int32 kRightEye[4] = {14, 8, 19, 11};
const int32 kMouth[4] = {8, 17, 16, 19};

template <class Set>
Set pairSet(const std::vector<Pair>& pairsA) {
  Set setL;
  setL.patchWidthE = 24;
  setL.patchHeightE = 24;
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
  return pairSet<erf_DbfSet>(pairsL);
}

void save(const ebs_Object& objectA, const std::string& dirA, const char* nameA) {
  objectA.save((dirA + "/" + nameA).c_str(), esm_IO_ASCII);
}

void buildErf(const std::string& dirA) {
  const erf_DbfSet eyesL = pairSet<erf_DbfSet>(eyePairs());
  const erf_DbfSet mouthL = pairSet<erf_DbfSet>(mouthPairs());
  const erf_DbfSet bandL = pairSet<erf_DbfSet>(bandPairs());
  save(eyesL, dirA, "dbfset.txt");

  std::vector<Pair> allL = eyePairs();
  for (const Pair& p : mouthPairs()) allL.push_back(p);
  erf_DbfCentipede centL = pairSet<erf_DbfCentipede>(allL);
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

  vpf_SatDetector detectorL;
  detectorL.featureE.assign(cascadeL);
  detectorL.refGraphE.assign(eyeGraph());
  detectorL.scaleStepE = 1.1f;
  detectorL.minContrastE = 1.0f;
  save(detectorL, dirA, "satdetector.txt");
}

int usage() {
  std::fprintf(stderr,
               "usage: facemodel build erf|vpf OUTDIR\n"
               "       facemodel build rect3|quad3|wave3|shapes|tree|sequence OUT\n"
               "       facemodel train rect|quad|wave SYNTHDIR OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "train") == 0 && facemodelIsTrainKind(argv[2])) {
    try {
      qsd_init();
      facemodelTrainLocal(argv[2], argv[3], argv[4]);
      return 0;
    } catch (const ert_Error& errorA) {
      std::fprintf(stderr, "facemodel: %s\n", errorA.text());
      return 1;
    }
  }
  if (argc != 4 || std::strcmp(argv[1], "build") != 0) return usage();
  try {
    qsd_init();
    if (facemodelIsLocalKind(argv[2])) {
      facemodelBuildLocal(argv[2], argv[3]);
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
  } catch (const ert_Error& errorA) {
    std::fprintf(stderr, "facemodel: %s\n", errorA.text());
    return 1;
  }
  return usage();
}
