#include "demo/face/facemodel/facemodel_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo/face/facemodel/facemodel_channel.h"
#include "demo/face/facemodel/facemodel_local.h"
#include "demo/common/tarsel_image_load.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlistobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstream.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/modules/cascadefeature/erf_dbfset.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localcascadefeature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localfeatureset.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scanfunctions.h"
#include "tarsel_legacy/modules/detector/vde_detectormodule.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vlf_channeldetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_sequence.h"
#include "tarsel_legacy/modules/processing/epi_copycnv.h"
#include "tarsel_legacy/modules/processing/epi_detectortest.h"
#include "tarsel_legacy/modules/processing/epi_modulelist.h"
#include "tarsel_legacy/modules/processing/epi_poseest.h"
#include "tarsel_legacy/modules/processing/epi_rflandmarker.h"
#include "tarsel_legacy/modules/processing/epi_spcgrpcnv.h"

namespace {

// The 13 face points the effects read, by node id, in the drawn face's
// 24 × 24 box (synthfaces.py FACE_NODES, in that order), with the window
// of their local feature in work-image pixels: the points in the middle of
// the mouth bar and the nose tip between the cheeks get wide windows that
// reach the bar's ends or both cheeks. The anchors are the points that
// their features place well in both directions (the middle of the bar has
// no place along it, the outer brow ends lie on the face's edge): the
// shape model holds them alone, so that they alone place the layout.
struct FxNode {
  int32 id;
  float x, y;
  const char* name;
  int32 width, height;
  bool anchor;
};
constexpr FxNode fxNodeArr[13] = {
    {0, 7.5f, 9.5f, "left eye", 16, 16, true},
    {1, 16.5f, 9.5f, "right eye", 16, 16, true},
    {2, 4.5f, 6.5f, "left brow left", 16, 16, false},
    {3, 10.5f, 6.5f, "left brow right", 16, 16, true},
    {4, 13.5f, 6.5f, "right brow left", 16, 16, true},
    {5, 19.5f, 6.5f, "right brow right", 16, 16, false},
    {6, 12.0f, 9.5f, "nose root", 24, 16, false},
    {9, 12.0f, 14.0f, "nose tip", 28, 16, true},
    {10, 12.0f, 17.5f, "lip upper", 32, 12, false},
    {11, 12.0f, 19.5f, "lip lower", 32, 12, false},
    {12, 7.5f, 18.5f, "mouth left", 16, 16, true},
    {13, 16.5f, 18.5f, "mouth right", 16, 16, true},
    {45, 12.0f, 18.5f, "mouth centre", 32, 12, false}};
constexpr int32 fxNodes = 13;
constexpr float fxBoxEyeDistance = 9.0f;

// The landmarker's normalised work image: its side, the eye distance in
// it, and the search radius.
constexpr int32 fxWorkWidth = 88;
constexpr float fxWorkEyeDistance = 24.0f;
// The two landmarker passes: the first starts from the finder's layout,
// the second from the first's result. Each is trained on work images of
// faces whose layout slipped as much as the pass's start does (a turn of
// up to |turn|°, a log scale within |scaleLo| … |scaleHi|, a shift of up
// to |shift| eye distances each way), with background windows up to
// |reach| pixels off the landmark, and searches |radius| pixels about it.
struct FxPass {
  double turn, scaleLo, scaleHi, shift;
  int32 radius, reach;
  uint32 seed;
};
constexpr FxPass fxPassArr[2] = {{11.0, -0.15, 0.10, 0.13, 9, 12, 104729u},
                                 {3.0, -0.04, 0.04, 0.05, 4, 7, 224737u}};

// The 13-node layout scaled by |scaleA| (box units times scaleA); with
// |anchorsA| its anchors alone.
egp_SpatialGraph fxLayout(float scaleA, bool anchorsA = false) {
  egp_SpatialGraph graphL;
  for (const FxNode& n : fxNodeArr) {
    if (anchorsA && !n.anchor) continue;
    vde_appendNode(graphL, n.id, ets_Float3DVec(scaleA * n.x, scaleA * n.y, 0.0f));
  }
  return graphL;
}

// The seeded numbers of the trainer: uniform in [0, 1).
struct FxRandom {
  uint32 stateE;
  explicit FxRandom(uint32 seedA) : stateE(seedA) {}
  double operator()() {
    stateE = stateE * 1664525u + 1013904223u;
    return static_cast<double>(stateE >> 8) / 16777216.0;
  }
  double uniform(double loA, double hiA) { return loA + (hiA - loA) * (*this)(); }
};

// ---- the face finder --------------------------------------------------------

void fxSpecs(vlf_Feature& featureA, float rollA) {
  vlf_Specs specsL = featureA.specs();
  specsL.rollE = rollA;
  specsL.rollDevE = 13.0f;
  featureA.specs(specsL);
}

// A feature-table entry: the name, the prescan (the main cascade's first
// stage) and the main cascade, both for faces rolled by |rollA|.
ebs_ObjectList fxFinderEntry(const char* nameA, vlf_Sequence mainA, float rollA) {
  vlf_CompactRectFeature prescanL = facemodelChannelPrescan(mainA);
  fxSpecs(prescanL, rollA);
  fxSpecs(mainA, rollA);
  ebs_ObjectList entryL;
  entryL.append(ebs_StringObj(ebs_String(nameA)));
  entryL.append(prescanL);
  entryL.append(mainA);
  return entryL;
}

vde_DetectorModule fxFinder(const vlf_Sequence& uprightA, const vlf_Sequence& rolledA) {
  // facemodel's channel settings, with a coarser scale step, a wider
  // merge of rolls and the drawn face's own 13-node layout.
  vlf_ChannelDetector detL;
  facemodelChannelLayout(detL);
  detL.minDefaultScaleE = 1.0f;
  // Four raw hits make a face: the parts of faces and the textures that
  // pass a cascade now and then give fewer.
  detL.defaultHitLimitE = 4;
  detL.scaleStepE = 1.2f;
  // A softened border of 4 work pixels: faces that reach the image's edge
  // are still scanned whole, up to the largest that the border lets in.
  detL.borderWidthE = detL.borderHeightE = 4;
  detL.borderSofteningE = 0.9f;
  detL.useBorderInEffMaxScaleE = true;
  // Hits of neighbouring roll channels (25° apart) are merged into one
  // record with their weights: its roll lies between the channels'.
  detL.outlierRollDevE = 30.0f;
  detL.refGraphE.assign(fxLayout(1.0f));
  detL.featureListE.append(fxFinderEntry("upright", uprightA, 0.0f));
  detL.featureListE.append(fxFinderEntry("rolled", rolledA, 25.0f));
  detL.channelListE.append(facemodelChannelInstructions("upright", "reference;"));
  detL.channelListE.append(facemodelChannelInstructions("rolled", "reference;"));
  detL.channelListE.append(facemodelChannelInstructions("rolled", "mirrorhor;"));

  vde_DetectorModule moduleL;
  moduleL.detectorE.assign(detL);
  moduleL.allowRollChangeE = true;
  moduleL.allowSensitivityChangeE = true;
  return moduleL;
}

// ---- the landmarker ---------------------------------------------------------

// The feature set's reference graph: the layout at the work eye distance.
egp_SpatialGraph fxReference() { return fxLayout(fxWorkEyeDistance / fxBoxEyeDistance); }

// One training face as the landmarker sees it: the summed-area table of its
// work image and the true points in it.
struct FxWorkFace {
  eim_IntImage sat;
  ets_Float2DVec truth[fxNodes];
};

// A face of the landmark scenes: its scene and its 13 true points.
struct FxSceneFace {
  std::string file;
  ets_Float2DVec nodes[fxNodes];
};

std::vector<FxSceneFace> fxSceneFaces(const std::string& dirA) {
  std::ifstream inL(dirA + "/nodes.txt");
  if (!inL) throw ert_Error("facemodel: no nodes.txt in '%s'", dirA.c_str());
  std::vector<FxSceneFace> facesL;
  std::string lineL;
  while (std::getline(inL, lineL)) {
    std::istringstream sL(lineL);
    FxSceneFace faceL;
    if (!(sL >> faceL.file)) continue;
    for (ets_Float2DVec& pL : faceL.nodes) sL >> pL.xE >> pL.yE;
    if (!sL) throw ert_Error("facemodel: bad node line '%s'", lineL.c_str());
    facesL.push_back(faceL);
  }
  if (facesL.empty()) throw ert_Error("facemodel: no faces in '%s'/nodes.txt", dirA.c_str());
  return facesL;
}

// The work image of |faceA|'s scene as the landmarker makes it when the
// layout it starts from slipped off the true face by a random slip of the
// pass: the same fit onto the reference and the same warp
// (epi_RFLandmarker's normalisation).
FxWorkFace fxWorkFace(const eim_ByteImage& sceneA, const FxSceneFace& faceA, const FxPass& passA,
                      FxRandom& randomA) {
  egp_SpatialGraph trueL;
  for (int32 i = 0; i < fxNodes; ++i) {
    vde_appendNode(trueL, fxNodeArr[i].id, ets_Float3DVec(faceA.nodes[i].xE, faceA.nodes[i].yE, 0.0f));
  }
  const ets_Float3DVec c3L = trueL.center();
  const ets_Float2DVec centreL(c3L.xE, c3L.yE);
  const ets_Float2DVec eyesL = faceA.nodes[1] - faceA.nodes[0];
  const float eyeDistanceL = std::sqrt(eyesL.xE * eyesL.xE + eyesL.yE * eyesL.yE);
  const double turnL = randomA.uniform(-passA.turn, passA.turn) * 3.14159265358979323846 / 180.0;
  const double scaleL = std::exp(randomA.uniform(passA.scaleLo, passA.scaleHi));
  const float dxL = static_cast<float>(randomA.uniform(-passA.shift, passA.shift)) * eyeDistanceL;
  const float dyL = static_cast<float>(randomA.uniform(-passA.shift, passA.shift)) * eyeDistanceL;
  const float cL = static_cast<float>(scaleL * std::cos(turnL));
  const float sL = static_cast<float>(scaleL * std::sin(turnL));
  const ets_Float2DMat matL(cL, -sL, sL, cL);
  const ets_Float2DVec shiftL = centreL + ets_Float2DVec(dxL, dyL) - matL * centreL;
  egp_SpatialGraph placedL = trueL;
  placedL.map(ets_Float2DAlt(shiftL, matL));

  egp_SpatialGraph refL = fxReference();
  const ets_Float3DVec refCentreL = refL.center();
  const float halfL = static_cast<float>(fxWorkWidth / 2);
  refL.translate(ets_Float2DVec(halfL - refCentreL.xE, halfL - refCentreL.yE));
  const ets_Float2DAlt altL = egp_float2DAlt(placedL, refL, ets_RIGID_MIRROR);
  eim_ByteImage workL;
  workL.warp(sceneA, altL, fxWorkWidth, fxWorkWidth);
  FxWorkFace outL;
  erf_borderIntegralImage(workL, outL.sat, 0, 0);
  for (int32 i = 0; i < fxNodes; ++i) outL.truth[i] = altL * faceA.nodes[i];
  return outL;
}

// A box pair of a local feature; the weight is set once it is chosen.
using FxPair = FacemodelBoxPair;

FxPair fxCandidate(FxRandom& randomA, int32 widthA, int32 heightA) {
  auto pickL = [&](int32 nA) { return static_cast<int32>(randomA() * nA); };
  FxPair pL;
  const int32 kindL = pickL(3);
  const int32 wL = 1 + pickL(std::min(8, widthA / 2));
  const int32 hL = 1 + pickL(std::min(6, heightA / 2));
  if (kindL < 2) {
    // Two boxes of one size side by side (0) or one above the other (1).
    const int32 xL = pickL(widthA - (kindL == 0 ? 2 * wL : wL) + 1);
    const int32 yL = pickL(heightA - (kindL == 0 ? hL : 2 * hL) + 1);
    const int32 bxL = kindL == 0 ? xL + wL : xL;
    const int32 byL = kindL == 0 ? yL : yL + hL;
    const int32 aL[4] = {xL, yL, xL + wL, yL + hL};
    const int32 bL[4] = {bxL, byL, bxL + wL, byL + hL};
    std::copy(aL, aL + 4, pL.a);
    std::copy(bL, bL + 4, pL.b);
  } else {
    // Two boxes anywhere in the window.
    for (int32* boxL : {pL.a, pL.b}) {
      const int32 bwL = 1 + pickL(std::min(12, widthA)), bhL = 1 + pickL(std::min(8, heightA));
      boxL[0] = pickL(widthA - bwL + 1);
      boxL[1] = pickL(heightA - bhL + 1);
      boxL[2] = boxL[0] + bwL;
      boxL[3] = boxL[1] + bhL;
    }
  }
  return pL;
}

// The mean of a box of the window at (x, y), as erf_DbfSet computes it
// (|invAreaA| the box's erf_invArea).
uint32 fxBoxMean(const eim_IntImage& satA, int32 xA, int32 yA, const int32* boxA, uint32 invAreaA) {
  const int32 wL = satA.widthE;
  const auto atL = [&](int32 cA, int32 rA) {
    return static_cast<uint32>(satA.dataE[(xA + cA) + static_cast<int64>(yA + rA) * wL]);
  };
  const uint32 sumL = atL(boxA[2], boxA[3]) + atL(boxA[0], boxA[1]) - atL(boxA[2], boxA[1]) -
                      atL(boxA[0], boxA[3]);
  return erf_boxMean(sumL, invAreaA);
}

uint32 fxInvArea(const int32* boxA) {
  return erf_invArea(static_cast<int64>(boxA[2] - boxA[0]) * (boxA[3] - boxA[1]));
}

// A window of a work face: its corner and whether it is the landmark's.
struct FxWindow {
  int32 face;
  int32 x, y;
  bool landmark;
};

// The windows of landmark |nodeA|: the one centred nearest the true point
// of each face, and as background the windows 2 to 3 pixels off it and 40
// 4 to |reachA| pixels off.
std::vector<FxWindow> fxWindows(const std::vector<FxWorkFace>& facesA, int32 nodeA, int32 reachA,
                                FxRandom& randomA) {
  std::vector<FxWindow> windowsL;
  const int32 widthL = fxNodeArr[nodeA].width, heightL = fxNodeArr[nodeA].height;
  for (int32 f = 0; f < static_cast<int32>(facesA.size()); ++f) {
    const ets_Float2DVec& tL = facesA[static_cast<size_t>(f)].truth[nodeA];
    const int32 xL = static_cast<int32>(std::lround(tL.xE - static_cast<float>(widthL / 2)));
    const int32 yL = static_cast<int32>(std::lround(tL.yE - static_cast<float>(heightL / 2)));
    auto addL = [&](int32 dxA, int32 dyA, bool landmarkA) {
      const int32 wxL = xL + dxA, wyL = yL + dyA;
      if (wxL >= 0 && wyL >= 0 && wxL + widthL < fxWorkWidth && wyL + heightL < fxWorkWidth) {
        windowsL.push_back({f, wxL, wyL, landmarkA});
      }
    };
    addL(0, 0, true);
    for (int32 dy = -3; dy <= 3; ++dy) {
      for (int32 dx = -3; dx <= 3; ++dx) {
        if (std::max(std::abs(dx), std::abs(dy)) >= 2) addL(dx, dy, false);
      }
    }
    for (int32 k = 0; k < 40; ++k) {
      int32 dxL = static_cast<int32>(randomA() * (2 * reachA + 1)) - reachA;
      int32 dyL = static_cast<int32>(randomA() * (2 * reachA + 1)) - reachA;
      if (std::max(std::abs(dxL), std::abs(dyL)) < 4) {
        dxL = dxL < 0 ? -4 - (k % (reachA - 3)) : 4 + (k % (reachA - 3));
      }
      addL(dxL, dyL, false);
    }
  }
  return windowsL;
}

// The local feature of landmark |nodeA|: box-pair votes boosted on the
// work faces (real boosting with abstention on the comparisons' signs),
// normalised to weights summing to 1; a one-stage cascade whose threshold
// 97 % of the landmark windows reach, so that the activity is positive
// where the landmark is.
erf_LocalCascadeFeature fxTrainLocal(const std::vector<FxWorkFace>& facesA, int32 nodeA,
                                     const FxPass& passA) {
  FxRandom randomL(7919u * static_cast<uint32>(nodeA + 1) + passA.seed);
  const std::vector<FxWindow> windowsL = fxWindows(facesA, nodeA, passA.reach, randomL);
  std::vector<FxPair> candidatesL(1000);
  for (FxPair& pL : candidatesL) pL = fxCandidate(randomL, fxNodeArr[nodeA].width, fxNodeArr[nodeA].height);
  const size_t nL = windowsL.size();
  // Per candidate and window: 0 when the pair's vote agrees with the
  // window's kind, 1 when it abstains, 2 when it disagrees.
  std::vector<uint8> votesL(candidatesL.size() * nL);
  for (size_t c = 0; c < candidatesL.size(); ++c) {
    const FxPair& pairL = candidatesL[c];
    const uint32 invAL = fxInvArea(pairL.a), invBL = fxInvArea(pairL.b);
    for (size_t i = 0; i < nL; ++i) {
      const FxWindow& wL = windowsL[i];
      const eim_IntImage& satL = facesA[static_cast<size_t>(wL.face)].sat;
      const uint32 aL = fxBoxMean(satL, wL.x, wL.y, pairL.a, invAL);
      const uint32 bL = fxBoxMean(satL, wL.x, wL.y, pairL.b, invBL);
      const int32 voteL = aL > bL ? 1 : aL < bL ? -1 : 0;
      votesL[c * nL + i] = static_cast<uint8>(1 - (wL.landmark ? voteL : -voteL));
    }
  }
  std::vector<double> weightL(nL);
  double landmarksL = 0;
  for (const FxWindow& wL : windowsL) landmarksL += wL.landmark ? 1 : 0;
  for (size_t i = 0; i < nL; ++i) {
    weightL[i] = 0.5 / (windowsL[i].landmark ? landmarksL : static_cast<double>(nL) - landmarksL);
  }
  std::vector<uint32> weightFL(nL);
  std::vector<FxPair> chosenL;
  std::vector<double> alphaL;
  for (int32 round = 0; round < 30; ++round) {
    double bestZL = 1e30, bestRightL = 0, bestWrongL = 0;
    size_t bestL = 0;
    // The pair is chosen on the heaviest windows that carry 99 % of the
    // weight (in index order), their weights in fixed point (2^30 in
    // all).
    std::vector<uint32> orderL(nL);
    for (size_t i = 0; i < nL; ++i) orderL[i] = static_cast<uint32>(i);
    std::sort(orderL.begin(), orderL.end(), [&weightL](uint32 aA, uint32 bA) {
      return weightL[aA] != weightL[bA] ? weightL[aA] > weightL[bA] : aA < bA;
    });
    size_t keptL = 0;
    for (double massL = 0; keptL < nL && massL < 0.99; ++keptL) massL += weightL[orderL[keptL]];
    orderL.resize(keptL);
    std::sort(orderL.begin(), orderL.end());
    for (size_t j = 0; j < keptL; ++j) {
      weightFL[j] = static_cast<uint32>(std::lround(weightL[orderL[j]] * 1073741824.0));
    }
    for (size_t c = 0; c < candidatesL.size(); ++c) {
      const uint8* vL = &votesL[c * nL];
      uint32 rightSumL = 0, wrongSumL = 0;
      for (size_t j = 0; j < keptL; ++j) {
        const uint32 voteL = vL[orderL[j]];
        rightSumL += weightFL[j] & (0u - static_cast<uint32>(voteL == 0));
        wrongSumL += weightFL[j] & (0u - static_cast<uint32>(voteL == 2));
      }
      const double rightL = rightSumL / 1073741824.0, wrongL = wrongSumL / 1073741824.0;
      const double zL = 1.0 - rightL - wrongL + 2.0 * std::sqrt(rightL * wrongL);
      if (zL < bestZL) {
        bestZL = zL;
        bestL = c;
        bestRightL = rightL;
        bestWrongL = wrongL;
      }
    }
    // A pair that votes against the landmark turns round.
    FxPair pairL = candidatesL[bestL];
    double signL = 1.0;
    if (bestWrongL > bestRightL) {
      std::swap(pairL.a, pairL.b);
      std::swap(bestWrongL, bestRightL);
      signL = -1.0;
    }
    const double epsL = 1e-6;
    const double alpha = 0.5 * std::log((bestRightL + epsL) / (bestWrongL + epsL));
    chosenL.push_back(pairL);
    alphaL.push_back(alpha);
    double sumL = 0;
    const uint8* vL = &votesL[bestL * nL];
    for (size_t i = 0; i < nL; ++i) {
      // +1 where the (turned) pair agrees with the window's kind.
      const double agreeL = signL * (1.0 - vL[i]);
      weightL[i] *= std::exp(-alpha * agreeL);
      sumL += weightL[i];
    }
    for (double& wL : weightL) wL /= sumL;
  }
  double totalL = 0;
  for (double aL : alphaL) totalL += aL;

  for (size_t k = 0; k < chosenL.size(); ++k) chosenL[k].weight = static_cast<float>(alphaL[k] / totalL);
  const erf_DbfSet setL =
      facemodelBoxPairSet<erf_DbfSet>(chosenL, fxNodeArr[nodeA].width, fxNodeArr[nodeA].height);
  // The threshold from the stored feature's own sums at the landmark.
  std::vector<float> landmarkSumsL;
  for (const FxWindow& wL : windowsL) {
    if (wL.landmark) landmarkSumsL.push_back(setL.activity(facesA[static_cast<size_t>(wL.face)].sat, wL.x, wL.y, 1.0f));
  }
  std::sort(landmarkSumsL.begin(), landmarkSumsL.end());
  erf_LocalCascadeFeature featureL;
  featureL.featureArrE.append().assign(setL);
  featureL.thrArrE.append(landmarkSumsL[landmarkSumsL.size() * 3 / 100]);
  featureL.patchWidthE = fxNodeArr[nodeA].width;
  featureL.patchHeightE = fxNodeArr[nodeA].height;
  featureL.stageScaleE = 0.5f;
  return featureL;
}

// The graph converter's two layouts: the drawn face's anchors (the main
// graph the landmarker writes) and the pose model's nodes in the image
// plane, placed on the drawn face's box by their eyes.
epi_SpcGrpCnv fxPoseLayout(const epi_PoseEst& poseA) {
  const auto* modelL = dynamic_cast<const egp_SpatialGraph*>(poseA.refGraphE.object());
  if (modelL == nullptr) throw ert_Error("facemodel: the pose module holds no reference graph");
  const int32 e0L = modelL->nodeIndex(0), e1L = modelL->nodeIndex(1);
  if (e0L < 0 || e1L < 0) throw ert_Error("facemodel: the pose model has no eye nodes 0 and 1");
  const ets_Float3DVec p0L = modelL->position(e0L), p1L = modelL->position(e1L);
  egp_SpatialGraph frontalL = *modelL;
  const float dL = std::hypot(p1L.xE - p0L.xE, p1L.yE - p0L.yE);
  if (!(dL > 0.0f)) throw ert_Error("facemodel: the pose model's eyes coincide");
  egp_SpatialGraph eyesL;
  vde_appendNode(eyesL, 0, ets_Float3DVec(p0L.xE, p0L.yE, 0.0f));
  vde_appendNode(eyesL, 1, ets_Float3DVec(p1L.xE, p1L.yE, 0.0f));
  egp_SpatialGraph boxEyesL;
  vde_appendNode(boxEyesL, 0, ets_Float3DVec(fxNodeArr[0].x, fxNodeArr[0].y, 0.0f));
  vde_appendNode(boxEyesL, 1, ets_Float3DVec(fxNodeArr[1].x, fxNodeArr[1].y, 0.0f));
  frontalL.map(egp_float2DAlt(eyesL, boxEyesL, ets_RIGID));
  for (int32 i = 0; i < frontalL.size(); ++i) frontalL.position(i).zE = 0.0f;
  frontalL.principalMatE.setIdentity();
  epi_SpcGrpCnv cnvL;
  cnvL.inputReferenceGraphE = fxLayout(1.0f, true);
  cnvL.outputGraphE = frontalL;
  return cnvL;
}

// The landmarker of pass |passA| over its local features.
epi_RFLandmarker fxMarker(const erf_LocalCascadeFeature* localsA, const FxPass& passA) {
  const egp_SpatialGraph refL = fxReference();
  const float radiusL = static_cast<float>(passA.radius);
  erf_LocalFeatureSet setL;
  setL.refGraphRefE.assign(refL);
  for (int32 i = 0; i < fxNodes; ++i) {
    const ets_Float3DVec& pL = refL.position(i);
    setL.addLocal(localsA[i], ets_Float3DVec(pL.xE, pL.yE, 1.0f), ets_Float3DVec(radiusL, radiusL, 0.0f),
                  ets_Float3DVec(1.0f, 1.0f, 0.0f), fxNodeArr[i].name);
  }
  // The drawn faces have one shape: the model holds the anchors' layout
  // and no modes, so the landmarks become that layout fitted onto the
  // anchors found, and the written graphs follow it.
  const egp_SpatialGraph anchorsL = fxLayout(fxWorkEyeDistance / fxBoxEyeDistance, true);
  ebs_ObjectSet shapeL;
  ets_FloatVec meanL;
  meanL.size(2 * anchorsL.size());
  for (int32 i = 0; i < anchorsL.size(); ++i) {
    meanL[2 * i] = anchorsL.position(i).xE;
    meanL[2 * i + 1] = anchorsL.position(i).yE;
  }
  shapeL.set(0x203, ets_FloatMat());
  shapeL.set(0x204, meanL);
  shapeL.set(2, anchorsL);

  epi_RFLandmarker markerL;
  markerL.featureRefE.assign(setL);
  markerL.pcaMapRefE.assign(shapeL);
  markerL.dimPcaSubSpaceE = 0;
  markerL.sdkGraphRefE.assign(fxLayout(1.0f));
  markerL.workWidthE = fxWorkWidth;
  markerL.workEyeDistanceE = fxWorkEyeDistance;
  return markerL;
}

epi_ModuleList fxLandmarker(const std::vector<erf_LocalCascadeFeature>& localsA, const epi_PoseEst& poseA) {
  epi_CopyCnv removeL;
  removeL.addAction(ebs_String("remove epi_POSE_INFO"));

  ebs_ObjectList membersL;
  membersL.append(fxMarker(localsA.data(), fxPassArr[0]));
  membersL.append(fxMarker(localsA.data() + fxNodes, fxPassArr[1]));
  membersL.append(fxPoseLayout(poseA));
  membersL.append(removeL);
  membersL.append(poseA);
  epi_ModuleList listL;
  listL = static_cast<const ebs_Object&>(membersL);
  return listL;
}

epi_PoseEst fxPose(const std::string& fileA) {
  esm_InFStream inL(ert_String(fileA.c_str()), esm_IO_ASCII);
  const ebs_ObjectPtr objectL = ebs_readStoredObject(inL);
  const auto* poseL = dynamic_cast<const epi_PoseEst*>(objectL.get());
  if (poseL == nullptr) throw ert_Error("facemodel: '%s' holds no pose module", fileA.c_str());
  return *poseL;
}

}  // namespace

void facemodelBuildEffectsTest(const char* sceneDirA, const char* outA) {
  const std::string dirL = sceneDirA;
  std::vector<FxSceneFace> facesL;
  if (std::ifstream(dirL + "/nodes.txt").peek() != std::ifstream::traits_type::eof()) {
    facesL = fxSceneFaces(dirL);
  }
  ebs_ObjectList truthL;
  for (int32 k = 0; k < 1000; ++k) {
    char nameL[32];
    std::snprintf(nameL, sizeof nameL, "scene_%03d", k);
    if (!std::ifstream(dirL + "/" + nameL + ".ppm")) break;
    ebs_ObjectSet elementL;
    elementL.set(0, ebs_StringObj(ebs_String((std::string(nameL) + ".ppm").c_str())));
    ebs_ObjectList objectsL;
    for (const FxSceneFace& fL : facesL) {
      if (fL.file != std::string(nameL) + ".pgm") continue;
      egp_SpatialGraph graphL;
      for (int32 i = 0; i < fxNodes; ++i) {
        vde_appendNode(graphL, fxNodeArr[i].id, ets_Float3DVec(fL.nodes[i].xE, fL.nodes[i].yE, 0.0f));
      }
      ebs_ObjectSet objectL;
      objectL.set(2, graphL);
      objectsL.append(objectL);
    }
    if (objectsL.size() > 0) elementL.set(9, objectsL);
    truthL.append(elementL);
  }
  if (truthL.size() == 0) throw ert_Error("facemodel: no scene_NNN.ppm in '%s'", sceneDirA);
  epi_DetectorTest testL;
  testL.minDistanceE = 30.0f;
  testL.maxDistanceE = 100.0f;
  testL.maxRollE = 45.0f;
  testL.groundTruthE.assign(truthL);
  testL.graphSimThresholdE = 0.7f;
  testL.maxFprE = 0.5f;
  testL.maxFnrE = 0.05f;
  testL.save(outA, esm_IO_ASCII);
  // The module is the face finder beside the test's own file, by name.
  std::ifstream inL(outA);
  std::stringstream textL;
  textL << inL.rdbuf();
  inL.close();
  std::string storedL = textL.str();
  const std::string emptyL = "ebs_ObjectRef to NULL";
  const size_t atL = storedL.find(emptyL);
  if (atL == std::string::npos) throw ert_Error("facemodel: the test's module field is not where it should be");
  storedL.replace(atL, emptyL.size(), "\"./SFTprec_120.emd\"");
  std::ofstream(outA, std::ios::trunc) << storedL;
}

void facemodelTrainEffects(const char* synthDirA, const char* outDirA) {
  const std::string dirL = synthDirA;
  const epi_PoseEst poseL = fxPose(dirL + "/pose13.txt");

  // The landmark faces in the work images of both passes, each with its
  // own slips.
  const std::vector<FxSceneFace> scenesL = fxSceneFaces(dirL + "/landmarks");
  const size_t countL = scenesL.size();
  std::vector<FxWorkFace> facesL[2] = {std::vector<FxWorkFace>(countL), std::vector<FxWorkFace>(countL)};
  facemodelParallel(static_cast<int32>(countL), [&](int32 fA) {
    const FxSceneFace& sL = scenesL[static_cast<size_t>(fA)];
    const eim_ByteImage imageL = tarselLoadImage((dirL + "/landmarks/" + sL.file).c_str());
    for (int32 p = 0; p < 2; ++p) {
      FxRandom randomL(fxPassArr[p].seed + 31u * static_cast<uint32>(fA));
      facesL[p][static_cast<size_t>(fA)] = fxWorkFace(imageL, sL, fxPassArr[p], randomL);
    }
  });

  // Jobs 0 and 1 boost the finder's cascades (the longest), the others the
  // local features of both passes.
  vlf_Sequence uprightL, rolledL;
  std::vector<erf_LocalCascadeFeature> localsL(2 * fxNodes);
  facemodelParallel(2 + 2 * fxNodes, [&](int32 jA) {
    if (jA == 0) {
      uprightL = facemodelTrainSequence((dirL + "/upright").c_str());
    } else if (jA == 1) {
      rolledL = facemodelTrainSequence((dirL + "/rolled").c_str());
    } else {
      const int32 passL = (jA - 2) / fxNodes;
      localsL[static_cast<size_t>(jA - 2)] = fxTrainLocal(facesL[passL], (jA - 2) % fxNodes, fxPassArr[passL]);
    }
  });
  const std::string outL = outDirA;
  fxFinder(uprightL, rolledL).save((outL + "/SFTprec_120.emd").c_str(), esm_IO_ASCII);
  fxLandmarker(localsL, poseL).save((outL + "/LMprec_508.emd").c_str(), esm_IO_ASCII);
}
