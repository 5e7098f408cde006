/*
 * Trains models that tell narrow from wide synthetic faces and writes each as a text module with a
 * JSON twin of its fitted numbers. The crops are loaded first, then the kind decides the path. The
 * gender kind joins a boosted rectangle cascade with a Gabor feature, both fitted by the same
 * logistic regression. The other kinds share one rectangle cascade, calibrated on the mean raw
 * scores of the two classes, and differ in the module wrapped around it. Missing input or classes
 * that do not separate end in an ert_Error.
 */
#include "demo/face/facemodel/facemodel_classifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo/face/facemodel/facemodel_local.h"
#include "demo/common/tarsel_image_load.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatalt.h"
#include "tarsel_legacy/modules/classifier/vcl_binclassifiermodule.h"
#include "tarsel_legacy/modules/classifier/vcl_multiclassifiermodule.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vlf_binclassifier.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_mclregsclmap.h"
#include "tarsel_legacy/modules/facefinder/vlf_multiclassifier.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"
#include "tarsel_legacy/modules/gender/vgc_bipolarsigmoid.h"
#include "tarsel_legacy/modules/gender/vgc_classifier.h"
#include "tarsel_legacy/modules/gender/vgc_loglossgaborfeature.h"
#include "tarsel_legacy/modules/gender/vgc_rectgenderfeature.h"
#include "tarsel_legacy/modules/gender/vgc_vclclassifier.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"
#include "tarsel_legacy/modules/vectorop/vop_logitsclop.h"

namespace {

// The eyes and the middle of the mouth of the 24 x 24 crop.
egp_SpatialGraph fmcCropGraph(float scaleA = 1.0f) {
  // The ids 0, 1 and 45 match those given to the loaded faces, so the graphs correspond node by
  // node. At scale 64 / 24 the eyes lie at x = 20 and 44.
  egp_SpatialGraph graphL;
  vde_appendNode(graphL, 0, ets_Float3DVec(7.5f * scaleA, 9.5f * scaleA, 0.0f));
  vde_appendNode(graphL, 1, ets_Float3DVec(16.5f * scaleA, 9.5f * scaleA, 0.0f));
  vde_appendNode(graphL, 45, ets_Float3DVec(12.0f * scaleA, 18.5f * scaleA, 0.0f));
  return graphL;
}

// The crops of |dirA| (narrow face_NNN, wide back_NNN) in list order.
struct FmcCrops {
  // Entry i of both lists comes from the same line of the crop list, so the lists have equal
  // length and the classes equal weight.
  std::vector<eim_ByteImage> narrow;
  std::vector<eim_ByteImage> wide;
};

FmcCrops fmcLoadCrops(const std::string& dirA) {
  std::ifstream listL(dirA + "/crops.txt");
  if (!listL) throw ert_Error("facemodel: no crops.txt in '%s'", dirA.c_str());
  FmcCrops cropsL;
  std::string nameL, restL;
  // Only the name is used; the rest of the line is read to move on to the next one.
  while (listL >> nameL && std::getline(listL, restL)) {
    if (nameL.rfind("face_", 0) != 0) throw ert_Error("facemodel: unexpected crop '%s'", nameL.c_str());
    cropsL.narrow.push_back(tarselLoadImage((dirA + "/" + nameL).c_str()));
    // The partner's name keeps what follows the prefix: face_012 leads to back_012.
    cropsL.wide.push_back(tarselLoadImage((dirA + "/back_" + nameL.substr(5)).c_str()));
  }
  // Later steps divide by the number of crops, so an empty list stops here.
  if (cropsL.narrow.empty()) throw ert_Error("facemodel: no crops in '%s/crops.txt'", dirA.c_str());
  return cropsL;
}

// The crops share one layout, so a single graph serves them all. |cropsA| must not be empty.
double fmcMeanScore(const vlf_BinClassifier& classifierA, std::vector<eim_ByteImage>& cropsA) {
  const egp_SpatialGraph graphL = fmcCropGraph();
  double sumL = 0.0;
  for (eim_ByteImage& imageL : cropsA) sumL += classifierA.process(imageL, graphL);
  return sumL / static_cast<double>(cropsA.size());
}

// Solves the n x n system |aA| x = |bA| (row-major, overwritten) by
// elimination with partial pivoting; x replaces |bA|.
void fmcSolve(std::vector<double>& aA, std::vector<double>& bA, size_t nA) {
  // Row exchanges let a zero on the diagonal pass: for 0x + 2y = 4 and 3x + y = 5 the rows swap,
  // then y = 2 and x = (5 - 2) / 3 = 1. Both arguments are destroyed, so a caller that needs the
  // matrix again has to keep a copy.
  for (size_t c = 0; c < nA; ++c) {
    size_t pivotL = c;
    for (size_t r = c + 1; r < nA; ++r) {
      if (std::fabs(aA[r * nA + c]) > std::fabs(aA[pivotL * nA + c])) pivotL = r;
    }
    // Written as a negated comparison so that a NaN pivot is refused as well as a zero one.
    if (!(std::fabs(aA[pivotL * nA + c]) > 1e-300)) throw ert_Error("facemodel: singular system");
    for (size_t k = 0; k < nA; ++k) std::swap(aA[c * nA + k], aA[pivotL * nA + k]);
    std::swap(bA[c], bA[pivotL]);
    for (size_t r = c + 1; r < nA; ++r) {
      const double fL = aA[r * nA + c] / aA[c * nA + c];
      for (size_t k = c; k < nA; ++k) aA[r * nA + k] -= fL * aA[c * nA + k];
      bA[r] -= fL * bA[c];
    }
  }
  // Back substitution from the last row up. The test comes before the decrement takes effect in
  // the body, so the unsigned index runs from nA - 1 to 0 and stops without wrapping into the
  // loop.
  for (size_t c = nA; c-- > 0;) {
    double sL = bA[c];
    for (size_t k = c + 1; k < nA; ++k) sL -= aA[c * nA + k] * bA[k];
    bA[c] = sL / aA[c * nA + c];
  }
}

double fmcSigmoid(double zA) { return 1.0 / (1.0 + std::exp(-zA)); }

// Logistic regression without intercept of the labels |yA| (0 or 1) on
// the columns |colsA| (each one value per sample), by Newton steps with a
// small ridge; the weights are returned.
std::vector<double> fmcLogisticFit(const std::vector<std::vector<double>>& colsA,
                                   const std::vector<double>& yA, double ridgeA) {
  const size_t kL = colsA.size();
  const size_t nL = yA.size();
  std::vector<double> wL(kL, 0.0);
  // Each round builds the gradient |gL| and the curvature |hL| of the penalised log likelihood and
  // adds the solved step. At the start all weights are 0, so each prediction is 0.5 and each
  // sample has curvature weight 0.25.
  for (int32 iter = 0; iter < 25; ++iter) {
    std::vector<double> hL(kL * kL, 0.0);
    std::vector<double> gL(kL, 0.0);
    for (size_t i = 0; i < nL; ++i) {
      double zL = 0.0;
      for (size_t k = 0; k < kL; ++k) zL += wL[k] * colsA[k][i];
      const double pL = fmcSigmoid(zL);
      // Samples predicted with near certainty would contribute no curvature; the floor keeps their
      // share above zero.
      const double vL = std::max(pL * (1.0 - pL), 1e-9);
      for (size_t a = 0; a < kL; ++a) {
        gL[a] += (yA[i] - pL) * colsA[a][i];
        for (size_t b = 0; b < kL; ++b) hL[a * kL + b] += vL * colsA[a][i] * colsA[b][i];
      }
    }
    for (size_t a = 0; a < kL; ++a) {
      // The ridge pulls weights towards 0. It keeps the system solvable when columns depend on
      // each other and the weights finite when the classes separate perfectly, where plain
      // logistic regression has no finite optimum.
      gL[a] -= ridgeA * wL[a];
      hL[a * kL + a] += ridgeA;
    }
    // After this call |gL| no longer holds the gradient but the Newton step.
    fmcSolve(hL, gL, kL);
    double stepL = 0.0;
    for (size_t a = 0; a < kL; ++a) {
      wL[a] += gL[a];
      stepL = std::max(stepL, std::fabs(gL[a]));
    }
    if (stepL < 1e-9) break;
  }
  return wL;
}

// The rect gender feature over a rectangle cascade boosted on the wide
// against the narrow crops, its activities scaled so that the class value
// (1 + score) / 2 = 1 / (1 + e^(-0.01 a)) is the logistic fit of the
// cascade's sum on the training crops.
vgc_RectGenderFeature fmcTrainRectGender(const char* synthDirA, FmcCrops& cropsA) {
  vpf_RectFeature cascadeL = facemodelTrainAttributeCascade(synthDirA);
  std::vector<double> sumsL;
  std::vector<double> yL;
  // The class index doubles as the label, 0 for narrow and 1 for wide, so sums and labels are
  // pushed in the same order.
  for (int32 c = 0; c < 2; ++c) {
    for (const eim_ByteImage& imageL : c == 0 ? cropsA.narrow : cropsA.wide) {
      sumsL.push_back(cascadeL.activity(imageL.pixels(), imageL.width()));
      yL.push_back(c);
    }
  }
  const double kL = fmcLogisticFit({sumsL}, yL, 1e-6)[0];
  // A factor of 0 or less would mean that higher sums do not speak for wide, and scaling by it
  // would flatten or reverse the activities.
  if (!(kL > 0.0)) throw ert_Error("facemodel: the attribute cascade does not separate the classes");
  for (int32 i = 0; i < cascadeL.actArrE.size(); ++i) {
    // The class value applies 0.01 to the activity, so the fitted factor is multiplied by 100.
    // With a factor of 0.5, a sum of 2 becomes 100 and the value 1 / (1 + e^-1) = 0.73, as in the
    // fit.
    cascadeL.actArrE[i] = static_cast<float>(cascadeL.actArrE[i] * 100.0 * kL);
  }
  vgc_RectGenderFeature featureL;
  featureL.featureArrE.append().assign(cascadeL);
  featureL.patchWidthE = 24;
  featureL.patchHeightE = 24;
  featureL.refGraphE = fmcCropGraph();
  std::printf("rect gender feature: %d stages, logistic factor %.6g\n", cascadeL.cntArrE.size(), kL);
  return featureL;
}

// The faces of "synthfaces.py attribute" in |dirA|: image, landmark graph
// (nodes 0, 1, 45) and class (1 for wide).
struct FmcFace {
  eim_ByteImage image;
  egp_SpatialGraph graph;
  int32 wide;
};

std::vector<FmcFace> fmcLoadFaces(const std::string& dirA) {
  std::ifstream listL(dirA + "/attributes.txt");
  if (!listL) throw ert_Error("facemodel: no attributes.txt in '%s'", dirA.c_str());
  std::vector<FmcFace> facesL;
  std::string lineL;
  while (std::getline(listL, lineL)) {
    std::istringstream inL(lineL);
    std::string nameL, classL;
    float pL[6];
    // Coordinates are x and y of nodes 0, 1 and 45 in turn. An empty line fails this test too and
    // is reported as bad.
    if (!(inL >> nameL >> classL >> pL[0] >> pL[1] >> pL[2] >> pL[3] >> pL[4] >> pL[5])) {
      throw ert_Error("facemodel: bad line in '%s/attributes.txt': %s", dirA.c_str(), lineL.c_str());
    }
    FmcFace faceL;
    faceL.image = tarselLoadImage((dirA + "/" + nameL).c_str());
    vde_appendNode(faceL.graph, 0, ets_Float3DVec(pL[0], pL[1], 0.0f));
    vde_appendNode(faceL.graph, 1, ets_Float3DVec(pL[2], pL[3], 0.0f));
    vde_appendNode(faceL.graph, 45, ets_Float3DVec(pL[4], pL[5], 0.0f));
    // Any class word other than "wide" counts as narrow.
    faceL.wide = classL == "wide" ? 1 : 0;
    facesL.push_back(std::move(faceL));
  }
  if (facesL.empty()) throw ert_Error("facemodel: no faces in '%s/attributes.txt'", dirA.c_str());
  return facesL;
}

// The log-loss Gabor feature: jets of 4 levels and 4 directions on a 5 x 4
// grid of the 64 x 64 work image that the crop's layout fills; terms
// (single magnitudes and products of two) chosen one at a time by the
// gradient of the log loss of a logistic model without intercept, all
// weights fitted again after each choice. The score adjust factor keeps
// the training faces' scores within -1 ... 1.
vgc_LogLossGaborFeature fmcTrainLogLoss(const std::vector<FmcFace>& facesA) {
  vgc_LogLossGaborFeature featureL;
  featureL.workSizeE = 64;
  featureL.levelsE = 4;
  featureL.orientationsE = 4;
  featureL.factorE = 0.6f;
  featureL.refGraphE = fmcCropGraph(64.0f / 24.0f);
  for (int32 y : {16, 28, 40, 52}) {
    for (int32 x : {4, 10, 32, 54, 60}) featureL.gaborLocationsE.append(ets_Float2DVec(x, y));
  }
  // 20 locations with 4 levels times 4 directions each make 320 magnitudes.
  featureL.featureDimensionE = featureL.gaborLocationsE.sizeE * 16;
  egc_GaborParam paramL;
  // The maximum, sigma and precision are taken from the feature itself, so the jets used for
  // training have the parameters that are saved with it.
  paramL.init(featureL.levelsE, featureL.orientationsE, featureL.maximumE, featureL.factorE,
              featureL.sigmaE, featureL.precisionE);
  const size_t dL = static_cast<size_t>(featureL.featureDimensionE);
  const size_t nL = facesA.size();
  // Stored by magnitude first and face second, since the ranking and the fit work on whole
  // columns.
  std::vector<std::vector<double>> magL(dL, std::vector<double>(nL));
  std::vector<double> yL(nL);
  eim_ByteImage workL;
  workL.size(featureL.workSizeE, featureL.workSizeE);
  for (size_t i = 0; i < nL; ++i) {
    std::vector<float> mL;
    vgc_gaborMagnitudes(facesA[i].image, facesA[i].graph, featureL.refGraphE, featureL.workSizeE,
                        paramL, featureL.gaborLocationsE, workL, mL);
    if (mL.size() != dL) throw ert_Error("facemodel: %zu magnitudes for %zu", mL.size(), dL);
    for (size_t k = 0; k < dL; ++k) magL[k][i] = mL[k];
    yL[i] = facesA[i].wide;
  }
  // Indices of one or two magnitudes; b = -1 marks a single one, and a = b a square.
  struct Term {
    int32 a, b;
  };
  const auto columnL = [&](const Term& tA) {
    std::vector<double> cL(nL);
    for (size_t i = 0; i < nL; ++i) {
      cL[i] = magL[static_cast<size_t>(tA.a)][i] * (tA.b < 0 ? 1.0 : magL[static_cast<size_t>(tA.b)][i]);
    }
    return cL;
  };
  // Candidates: every single magnitude, and the products of pairs of the
  // 16 that follow the class most closely.
  std::vector<Term> candidatesL;
  std::vector<std::pair<double, int32>> rankL;
  for (size_t k = 0; k < dL; ++k) {
    candidatesL.push_back({static_cast<int32>(k), -1});
    double meanL = 0.0, classL = 0.0, sqL = 0.0;
    for (size_t i = 0; i < nL; ++i) meanL += magL[k][i] / static_cast<double>(nL);
    for (size_t i = 0; i < nL; ++i) {
      // Deviations from the mean sum to zero, so centring the label at 0.5 does not affect the
      // result. Divided by the column's norm, this ranks by correlation with the class regardless
      // of a magnitude's size.
      classL += (magL[k][i] - meanL) * (yL[i] - 0.5);
      sqL += (magL[k][i] - meanL) * (magL[k][i] - meanL);
    }
    // The negative sign puts the strongest first in the ascending sort. A constant magnitude gets
    // 0 and goes to the end.
    rankL.push_back({sqL > 0.0 ? -std::fabs(classL) / std::sqrt(sqL) : 0.0, static_cast<int32>(k)});
  }
  std::sort(rankL.begin(), rankL.end());
  for (size_t a = 0; a < 16; ++a) {
    // Starting b at a includes the squares: 16 * 17 / 2 = 136 products join the 320 single
    // magnitudes.
    for (size_t b = a; b < 16; ++b) candidatesL.push_back({rankL[a].second, rankL[b].second});
  }
  // The fit works on columns scaled to unit root mean square.
  std::vector<std::vector<double>> scaledL;
  std::vector<double> scaleL;
  for (const Term& t : candidatesL) {
    std::vector<double> cL = columnL(t);
    double sqL = 0.0;
    for (double v : cL) sqL += v * v;
    // Without a common scale, the gradients below would favour large products over single
    // magnitudes and the ridge would weigh on terms unequally. A column of zeros keeps the scale 1
    // to avoid dividing by zero.
    const double sL = sqL > 0.0 ? std::sqrt(sqL / static_cast<double>(nL)) : 1.0;
    for (double& v : cL) v /= sL;
    scaledL.push_back(std::move(cL));
    scaleL.push_back(sL);
  }
  std::vector<size_t> chosenL;
  std::vector<double> weightsL;
  const double ridgeL = 1e-2;
  // Each step adds one term. The residuals come from the current model, which is empty at first,
  // so they start at +0.5 for wide and -0.5 for narrow.
  for (int32 step = 0; step < 12; ++step) {
    std::vector<double> residualL(nL);
    for (size_t i = 0; i < nL; ++i) {
      double zL = 0.0;
      for (size_t t = 0; t < chosenL.size(); ++t) zL += weightsL[t] * scaledL[chosenL[t]][i];
      residualL[i] = yL[i] - fmcSigmoid(zL);
    }
    size_t bestL = candidatesL.size();
    // Starting below zero lets a candidate be chosen even if its gradient is exactly 0.
    double bestGradL = -1.0;
    for (size_t c = 0; c < candidatesL.size(); ++c) {
      if (std::find(chosenL.begin(), chosenL.end(), c) != chosenL.end()) continue;
      double gL = 0.0;
      // This is how fast the log likelihood would change if the term entered with a weight near 0;
      // the sign does not matter, as the fit may choose a negative weight.
      for (size_t i = 0; i < nL; ++i) gL += residualL[i] * scaledL[c][i];
      if (std::fabs(gL) > bestGradL) {
        bestGradL = std::fabs(gL);
        bestL = c;
      }
    }
    chosenL.push_back(bestL);
    std::vector<std::vector<double>> colsL;
    for (size_t c : chosenL) colsL.push_back(scaledL[c]);
    // Earlier weights are fitted anew because a new term can take over part of what they
    // explained.
    weightsL = fmcLogisticFit(colsL, yL, ridgeL);
  }
  double maxZL = 0.0;
  int32 rightL = 0;
  int32 productsL = 0;
  for (size_t i = 0; i < nL; ++i) {
    double zL = 0.0;
    for (size_t t = 0; t < chosenL.size(); ++t) zL += weightsL[t] * scaledL[chosenL[t]][i];
    maxZL = std::max(maxZL, std::fabs(zL));
    // Without an intercept the decision border is 0: positive scores mean wide.
    rightL += (zL > 0.0) == (yL[i] > 0.5) ? 1 : 0;
  }
  featureL.featureIndicesE.size(static_cast<int32>(chosenL.size()));
  for (size_t t = 0; t < chosenL.size(); ++t) {
    const Term& termL = candidatesL[chosenL[t]];
    featureL.featureIndicesE.dataE[t] = ets_Int2DVec(termL.a, termL.b);
    // The fit saw x / s, the saved feature sees the raw x; dividing the weight by s leaves the
    // product unchanged.
    featureL.featureWeightsE.append(static_cast<float>(weightsL[t] / scaleL[chosenL[t]]));
    productsL += termL.b >= 0 ? 1 : 0;
  }
  featureL.scoreAdjustFactorE = static_cast<float>(maxZL > 0.0 ? 1.0 / maxZL : 1.0);
  std::printf("log-loss feature: %d terms (%d products), %d of %zu training faces right\n",
              featureL.featureIndicesE.sizeE, productsL, rightL, nL);
  return featureL;
}

// Writes one JSON member without a separator, which the caller has to supply. Nine significant
// digits are enough to read a float back exactly.
void fmcWriteMap(FILE* outA, const char* nameA, const vlf_MclRegSclMap& mapA) {
  std::fprintf(outA, "  \"%s\": {\"order\": %d, \"vec\": [", nameA, mapA.orderE);
  for (int32 i = 0; i < mapA.vecE.size(); ++i) {
    std::fprintf(outA, "%s%.9g", i > 0 ? ", " : "", static_cast<double>(mapA.vecE[i]));
  }
  std::fprintf(outA,
               "], \"map offs\": %.9g, \"use exp\": %s, \"fix offs\": %.9g, \"min out\": %.9g, "
               "\"max out\": %.9g}",
               static_cast<double>(mapA.mapOffsE), mapA.useExpE ? "true" : "false",
               static_cast<double>(mapA.fixOffsE), static_cast<double>(mapA.minOutE),
               static_cast<double>(mapA.maxOutE));
}

// The twin's name is the whole output name with .json appended, so model.txt gives model.txt.json.
// The caller closes the file.
FILE* fmcOpenTwin(const char* outA) {
  const std::string nameL = std::string(outA) + ".json";
  FILE* outL = std::fopen(nameL.c_str(), "w");
  if (outL == nullptr) throw ert_Error("facemodel: cannot write '%s'", nameL.c_str());
  return outL;
}

// The two-class module of the rect and log-loss features, with its JSON
// twin.
void fmcTrainGender(const char* synthDirA, FmcCrops& cropsA, const char* outA) {
  const vgc_RectGenderFeature rectL = fmcTrainRectGender(synthDirA, cropsA);
  const vgc_LogLossGaborFeature logLossL = fmcTrainLogLoss(fmcLoadFaces(synthDirA));
  vgc_Classifier moduleL;
  moduleL.genderFeatureArrE.append().assign(rectL);
  moduleL.genderFeatureArrE.append().assign(logLossL);
  moduleL.weightArrE.append(1.0f);
  moduleL.weightArrE.append(1.0f);
  moduleL.save(outA, esm_IO_ASCII);
  FILE* twinL = fmcOpenTwin(outA);
  // The twin describes the Gabor feature and the module's weights; the rectangle cascade is left
  // out. Single magnitudes appear as pairs with -1 in second place.
  std::fprintf(twinL, "{\n  \"weights\": [1, 1],\n  \"pairs\": [");
  for (int32 i = 0; i < logLossL.featureIndicesE.sizeE; ++i) {
    std::fprintf(twinL, "%s[%d, %d]", i > 0 ? ", " : "", logLossL.featureIndicesE.dataE[i].xE,
                 logLossL.featureIndicesE.dataE[i].yE);
  }
  std::fprintf(twinL, "],\n  \"pair weights\": [");
  for (int32 i = 0; i < logLossL.featureWeightsE.sizeE; ++i) {
    std::fprintf(twinL, "%s%.9g", i > 0 ? ", " : "", static_cast<double>(logLossL.featureWeightsE.dataE[i]));
  }
  std::fprintf(twinL, "],\n  \"score adjust factor\": %.9g\n}\n",
               static_cast<double>(logLossL.scoreAdjustFactorE));
  std::fclose(twinL);
}

}  // namespace

bool facemodelIsClassifierKind(const char* kindA) {
  return std::strcmp(kindA, "binclass") == 0 || std::strcmp(kindA, "multiclass") == 0 ||
         std::strcmp(kindA, "gender") == 0 || std::strcmp(kindA, "vclgender") == 0;
}

// A kind that matches none of the tests below is written as a binary classifier module, so callers
// should ask facemodelIsClassifierKind first.
void facemodelTrainClassifier(const char* kindA, const char* synthDirA, const char* outA) {
  FmcCrops cropsL = fmcLoadCrops(synthDirA);
  if (std::strcmp(kindA, "gender") == 0) {
    fmcTrainGender(synthDirA, cropsL, outA);
    return;
  }
  vlf_BinClassifier classifierL;
  classifierL.tagE = "narrow";
  classifierL.patchSizeE.widthE = 24;
  classifierL.patchSizeE.heightE = 24;
  classifierL.borderE = 1;
  classifierL.stageBaseE = 0.5f;
  // The nodes' mean (12, 12.5) of the crop lands on the patch's.
  classifierL.patchTrafoE.assign(vlf_PatchImageTrafo(fmcCropGraph(), false, -1, -1,
                                                     vde_RefDistance(0, 1, 9.0f),
                                                     ets_Float2DVec(0.0f, 0.5f)));
  classifierL.featureE.assign(facemodelTrainRect(synthDirA));
  // The means have to be taken before the confidence operator is assigned below, since the
  // calibration is derived from the raw scores.
  const double narrowL = fmcMeanScore(classifierL, cropsL.narrow);
  const double wideL = fmcMeanScore(classifierL, cropsL.wide);
  // The factor divides by this difference and the tag names narrow as the higher class, so equal,
  // reversed or NaN means are refused.
  if (!(narrowL > wideL)) {
    throw ert_Error("facemodel: the trained cascade does not separate the classes (%g, %g)",
                    narrowL, wideL);
  }
  // Places the two means at +4 and -4 before squashing. With means 3 and -1 the factor is 2, the
  // middle 1 and the offset -2: 2 * 3 - 2 = 4 and 2 * -1 - 2 = -4.
  const double factorL = 8.0 / (narrowL - wideL);
  const double middleL = (narrowL + wideL) / 2.0;
  const vop_LogitSclOp logitL(static_cast<float>(factorL), static_cast<float>(-factorL * middleL),
                              0.0f, 1.0f);
  classifierL.confOperatorE.assign(logitL);
  std::printf("narrow %.6g wide %.6g\n", narrowL, wideL);
  FILE* twinL = fmcOpenTwin(outA);
  // The JSON object stays open here; the multiclass branch and the common ending each add their
  // part and close it.
  std::fprintf(twinL, "{\n  \"factor\": %.9g,\n  \"offset\": %.9g,\n  \"middle\": %.9g",
               static_cast<double>(logitL.factorE), static_cast<double>(logitL.offsetE),
               static_cast<double>(static_cast<float>(middleL)));
  if (std::strcmp(kindA, "multiclass") == 0) {
    // Raw score s into (s - middle, middle - s), squashed with the same
    // factor: class 0 (narrow) wins above the middle.
    vlf_MultiClassifier multiL;
    multiL.patchSizeE = classifierL.patchSizeE;
    multiL.borderE = classifierL.borderE;
    multiL.stageBaseE = classifierL.stageBaseE;
    multiL.patchTrafoE = classifierL.patchTrafoE;
    ebs_ObjectArr featuresL;
    featuresL.append() = classifierL.featureE;
    multiL.featureArrE.assign(featuresL);
    ets_FloatAlt splitL;
    // One column and two rows: a single score goes in and two values come out. With a middle of 1,
    // a score of 3 becomes (2, -2).
    splitL.matE.size(1, 2);
    splitL.matE[0].dataE[0] = 1.0f;
    splitL.matE[1].dataE[0] = -1.0f;
    splitL.vecE.size(2);
    splitL.vecE.dataE[0] = static_cast<float>(-middleL);
    splitL.vecE.dataE[1] = static_cast<float>(middleL);
    multiL.vectorMapE.assign(splitL);
    multiL.confFactorE = static_cast<float>(factorL);
    // The order of the tags must match the rows of the split, narrow first.
    multiL.tagListE.append(ebs_String("narrow"));
    multiL.tagListE.append(ebs_String("wide"));
    // The class value: the face ellipse's half width (8 narrow, 11 wide)
    // fitted by least squares as a + b v0 + c v0^2 of the first class value
    // v0 = -v1, its terms shared evenly between the two values.
    double aL[9] = {};
    double bL[3] = {};
    for (int32 c = 0; c < 2; ++c) {
      for (eim_ByteImage& imageL : c == 0 ? cropsL.narrow : cropsL.wide) {
        ebs_FloatArr valuesL;
        // The features, the split and the factor have to be set before this call, while the value
        // map does not exist yet: it is fitted from these very outputs.
        multiL.process(imageL, fmcCropGraph(), valuesL, nullptr, nullptr);
        const double vL = valuesL.dataE[0];
        const double rowL[3] = {1.0, vL, vL * vL};
        for (int32 r = 0; r < 3; ++r) {
          // Accumulates the normal equations of the least squares fit, a 3 x 3 matrix over the
          // terms 1, v0 and v0^2, with the half widths as targets on the right.
          for (int32 k = 0; k < 3; ++k) aL[r * 3 + k] += rowL[r] * rowL[k];
          bL[r] += rowL[r] * (c == 0 ? 8.0 : 11.0);
        }
      }
    }
    std::vector<double> matL(aL, aL + 9);
    std::vector<double> fitL(bL, bL + 3);
    fmcSolve(matL, fitL, 3);
    vlf_MclRegSclMap valueMapL;
    valueMapL.orderE = 2;
    // The coefficients go value by value, linear before quadratic. Since v1 = -v0, the sum is b/2
    // v0 + c/2 v0^2 - b/2 v1 + c/2 v1^2 = b v0 + c v0^2.
    for (double v : {fitL[1] / 2, fitL[2] / 2, -fitL[1] / 2, fitL[2] / 2}) {
      valueMapL.vecE.append(static_cast<float>(v));
    }
    valueMapL.mapOffsE = static_cast<float>(fitL[0]);
    // The limits leave a margin of 2 beyond the trained half widths of 8 and 11.
    valueMapL.minOutE = 6.0f;
    valueMapL.maxOutE = 13.0f;
    multiL.classValMapE.assign(valueMapL);
    // The confidence: e^((v0^2 + v1^2) / 2 - 1), 1 for a certain face.
    vlf_MclRegSclMap confMapL;
    confMapL.orderE = 2;
    // Same layout as above, with only the squares used. Values (1, -1) give e^0 = 1, while the
    // undecided (0, 0) gives e^-1 = 0.37.
    for (float v : {0.0f, 0.5f, 0.0f, 0.5f}) confMapL.vecE.append(v);
    confMapL.mapOffsE = -1.0f;
    confMapL.useExpE = true;
    confMapL.minOutE = 0.0f;
    confMapL.maxOutE = 1.0f;
    multiL.confMapE.assign(confMapL);
    std::fprintf(twinL, ",\n  \"conf factor\": %.9g,\n  \"conf offset\": %.9g,\n",
                 static_cast<double>(multiL.confFactorE), static_cast<double>(multiL.confOffsetE));
    fmcWriteMap(twinL, "class val map", valueMapL);
    std::fprintf(twinL, ",\n");
    fmcWriteMap(twinL, "conf map", confMapL);
    std::fprintf(twinL, "\n}\n");
    std::fclose(twinL);
    vcl_MultiClassifierModule moduleL;
    moduleL.classifierE.assign(multiL);
    moduleL.save(outA, esm_IO_ASCII);
    return;
  }
  std::fprintf(twinL, "\n}\n");
  std::fclose(twinL);
  // Both remaining modules hold the same calibrated classifier; only the wrapping type differs.
  if (std::strcmp(kindA, "vclgender") == 0) {
    vgc_VclClassifier moduleL;
    moduleL.binClassifierE.assign(classifierL);
    moduleL.save(outA, esm_IO_ASCII);
    return;
  }
  vcl_BinClassifierModule moduleL;
  moduleL.classifierE.assign(classifierL);
  moduleL.save(outA, esm_IO_ASCII);
}
