/*
 * Makes bit-feature detectors straight from the synthetic face, with no training. The face is
 * drawn on a grey canvas, the canvas becomes a bit image, and words cut from that image are the
 * patterns the features compare against. Two builders wire such features into detectors and save
 * them as text. A pattern only fits the bit parameters it was cut with, so both have to stay in
 * step.
 */
#include "demo/face/facemodel/facemodel_bitscan.h"

#include <cstring>
#include <filesystem>

#include "demo/face/facemodel/facemodel_bitfeature.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/bitfeature/vbf_advancedlocalscandetector.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitimage.h"
#include "tarsel_legacy/modules/bitfeature/vbf_cascade.h"
#include "tarsel_legacy/modules/bitfeature/vbf_fullfeature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l00tld1x1ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localscandetector.h"
#include "tarsel_legacy/modules/bitfeature/vbf_scandetector.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/scanfeature/vpf_scandetector.h"

namespace {

// With a margin of 8, the 32-row words that start at the top of the 24-row box end on the last
// canvas row: rows 8 to 39 of 40.
constexpr int32 bitScanSurround = 8;

// The face (|factorA| times its size, pixels repeated) on a grey surround.
eim_ByteImage bitScanCanvas(int32 factorA) {
  const eim_ByteImage faceL = facemodelBitFace();
  const int32 sideL = 24 * factorA + 2 * bitScanSurround;
  eim_ByteImage canvasL(sideL, sideL);
  canvasL.fill(128);
  for (int32 y = 0; y < 24 * factorA; ++y) {
    for (int32 x = 0; x < 24 * factorA; ++x) {
      canvasL.row(y + bitScanSurround)[x + bitScanSurround] = faceL.row(y / factorA)[x / factorA];
    }
  }
  return canvasL;
}

// The row words of the canvas's bit image for the window whose corner is
// (|xA|, |yA|) of the face box, |widthA| columns.
std::vector<uint32> bitScanWords(const eim_ByteImage& canvasA, const vbf_BitParam& paramA, int32 xA, int32 yA,
                                 int32 widthA) {
  vbf_BitImageBuilder builderL;
  eim_IntImage bitsL;
  builderL.build(canvasA, paramA, 0, 0, "facemodel build", " image is too small", bitsL);
  // A word holds one column, its lowest bit being row |yA| of the box. The columns of the window
  // are cut out afterwards; the margin is added because |xA| and |yA| count from the corner of the
  // box, not of the canvas.
  std::vector<uint32> wordsL(static_cast<size_t>(bitsL.widthE));
  vbf_loadRowWords(bitsL, yA + bitScanSurround, 0, bitsL.widthE, wordsL.data());
  return std::vector<uint32>(wordsL.begin() + xA + bitScanSurround, wordsL.begin() + xA + bitScanSurround + widthA);
}

// Needs at least 24 words. |thrA| is on the activity's scale of -1 to 0: -0.3 lies between 230 and
// 231 differing bits of 768.
ebs_ObjectPtr bitScanPatternCascade(const std::vector<uint32>& wordsA, float thrA) {
  auto* stageL = new vbf_L00Tld1x1Ftr;
  stageL->patchWidthE = stageL->patchHeightE = 24;
  stageL->dataArrE.size(24);
  for (int32 c = 0; c < 24; ++c) stageL->dataArrE[c] = static_cast<int32>(wordsA[static_cast<size_t>(c)]);
  // 0 on the face's bits, −1 when all 768 differ.
  stageL->activityFactorE = -1.0f / 768.0f;
  auto* cascadeL = new vbf_Cascade;
  cascadeL->featureArrE.append().ptrE.adoptNew(stageL);
  cascadeL->thrArrE.append(thrA);
  ebs_ObjectPtr ptrL;
  ptrL.adoptNew(cascadeL);
  return ptrL;
}

// A vote of |thresholdsA| masked classifiers over the |rowsA| top rows of
// the pattern: its activity falls with the distance, each weight 1 / n.
ebs_ObjectPtr bitScanFullFeature(const std::vector<uint32>& wordsA, int32 rowsA, const std::vector<int32>& thrA) {
  auto* featureL = new vbf_FullFeature;
  const int32 widthL = static_cast<int32>(wordsA.size());
  featureL->patchWidthE = widthL;
  featureL->patchHeightE = rowsA;
  // The low |rowsA| bits are the top rows: 12 rows give 0xFFF. Shifting a 32-bit value by 32 is
  // undefined in C++, hence the separate case.
  const uint32 maskL = rowsA >= 32 ? 0xFFFFFFFFu : (1u << rowsA) - 1u;
  featureL->thrArrE.size(static_cast<int32>(thrA.size()));
  for (size_t k = 0; k < thrA.size(); ++k) {
    for (int32 c = 0; c < widthL; ++c) {
      // Each classifier repeats the whole pattern as mask and value pairs and differs only in its
      // threshold; 11 thresholds on 12 columns make 264 entries. The value is masked too, so
      // ignored rows cannot count as differences.
      featureL->mpArrE.append(static_cast<int32>(maskL));
      featureL->mpArrE.append(static_cast<int32>(wordsA[static_cast<size_t>(c)] & maskL));
    }
    featureL->thrArrE.dataE[k] = static_cast<int16>(thrA[k]);
    // With thresholds 0, 4 ... 40 and a distance of 10, the eight from 12 up vote, which gives 8 /
    // 11.
    featureL->ffcArrE.append(1.0f / static_cast<float>(thrA.size()));
  }
  ebs_ObjectPtr ptrL;
  ptrL.adoptNew(featureL);
  return ptrL;
}

egp_SpatialGraph bitScanGraph(const std::vector<ets_Float2DVec>& nodesA) {
  egp_SpatialGraph graphL;
  for (size_t i = 0; i < nodesA.size(); ++i) {
    vde_appendNode(graphL, static_cast<int32>(i), ets_Float3DVec(nodesA[i].xE, nodesA[i].yE, 0.0f));
  }
  return graphL;
}

void bitScanBuildCascade(const std::string& dirA) {
  const eim_ByteImage canvasL = bitScanCanvas(1);
  // Entry i belongs to feature i: its pattern is cut with these parameters and they are stored at
  // the same index. Reordering one side alone would compare bits of different radii.
  const vbf_BitParam paramsL[] = {vbf_BitParam(1, 0), vbf_BitParam(2, 0), vbf_BitParam(3, 1)};
  ebs_ObjectArr featuresL;
  ebs_ObjectArr bitParamsL;
  featuresL.append().ptrE = bitScanPatternCascade(bitScanWords(canvasL, paramsL[0], 0, 0, 24), -0.3f);
  featuresL.append().ptrE = bitScanPatternCascade(bitScanWords(canvasL, paramsL[1], 0, 0, 24), -0.3f);
  // Only the box's 576 bits count here, without the grey rows below. A single threshold with
  // weight 1 makes the activity a yes or no.
  featuresL.append().ptrE = bitScanFullFeature(bitScanWords(canvasL, paramsL[2], 0, 0, 24), 24, {150});
  for (const vbf_BitParam& paramL : paramsL) bitParamsL.append().assign(paramL);
  vbf_ScanDetector detectorL;
  detectorL.featureE.assign(featuresL);
  detectorL.bitParamE.assign(bitParamsL);
  detectorL.refGraphE.assign(bitScanGraph({ets_Float2DVec(7.5f, 9.5f), ets_Float2DVec(16.5f, 9.5f)}));
  detectorL.preScanLevelE = 1;
  detectorL.save((dirA + "/bitcascade.txt").c_str(), esm_IO_ASCII);
  vpf_ScanDetector bitImageL;
  // The cast selects the assignment from a general object, which carries the settings over to the
  // other detector type.
  bitImageL = static_cast<const ebs_Object&>(detectorL);
  bitImageL.save((dirA + "/bitcascade_vpf.txt").c_str(), esm_IO_ASCII);
  facemodelBitFace().save((dirA + "/face.pgm").c_str(), esm_IO_PGM);
}

// Features, nodes, cluster points and names are parallel lists in node order, so a new landmark
// needs a name as well. Positions are those of the 24 x 24 box doubled: the eye at (7.5, 9.5)
// becomes (15, 19).
void bitScanBuildLocal(const std::string& dirA) {
  // The landmarks of the face at twice its size: brows, eyes, mouth.
  const std::vector<ets_Float2DVec> nodesL = {ets_Float2DVec(15, 13), ets_Float2DVec(33, 13), ets_Float2DVec(15, 19),
                                              ets_Float2DVec(33, 19), ets_Float2DVec(24, 37)};
  const eim_ByteImage canvasL = bitScanCanvas(2);
  const vbf_BitParam paramL(1, 0);
  constexpr int32 patchL = 12;
  std::vector<int32> thrL;
  for (int32 t = 0; t <= 40; t += 4) thrL.push_back(t);
  ebs_ObjectArr featuresL;
  for (const ets_Float2DVec& nodeL : nodesL) {
    // The patch is centred on the node: the eye at (15, 19) gives the corner (9, 13).
    const int32 xL = static_cast<int32>(nodeL.xE) - patchL / 2;
    const int32 yL = static_cast<int32>(nodeL.yE) - patchL / 2;
    featuresL.append().ptrE = bitScanFullFeature(bitScanWords(canvasL, paramL, xL, yL, patchL), patchL, thrL);
  }
  const egp_SpatialGraph graphL = bitScanGraph(nodesL);
  vbf_LocalScanDetector localL;
  localL.patchWidthE = localL.patchHeightE = patchL;
  localL.scanWidthE = localL.scanHeightE = 8;
  localL.refGraphE.assign(graphL);
  localL.featureArrE.assign(featuresL);
  localL.bitParamE.assign(paramL);
  const char* const namesL[] = {"brow_r", "brow_l", "eye_r", "eye_l", "mouth"};
  for (size_t i = 0; i < nodesL.size(); ++i) {
    localL.nodeClusterE.append(nodesL[i]);
    localL.nodeStr1ListE.append(ebs_String(namesL[i]));
    localL.nodeStr2ListE.append(ebs_String("bit"));
  }
  localL.save((dirA + "/bitlocal.txt").c_str(), esm_IO_ASCII);
  // The settings are repeated field by field, so one added to |localL| has to be added here too.
  vbf_AdvancedLocalScanDetector advancedL;
  advancedL.patchWidthE = advancedL.patchHeightE = patchL;
  advancedL.scanWidthE = advancedL.scanHeightE = 8;
  advancedL.refGraphE = localL.refGraphE;
  advancedL.featureArrE = localL.featureArrE;
  advancedL.bitParamE = localL.bitParamE;
  advancedL.nodeClusterE = localL.nodeClusterE;
  advancedL.nodeStr1ListE = localL.nodeStr1ListE;
  advancedL.nodeStr2ListE = localL.nodeStr2ListE;
  advancedL.outlierDistanceE = 4.0f;
  advancedL.save((dirA + "/bitlocal_advanced.txt").c_str(), esm_IO_ASCII);
  graphL.save((dirA + "/face_graph.txt").c_str(), esm_IO_ASCII);
  // The shape model's frame: 2 components of zeros (the trained values
  // come from outside), the landmarks as mean, the face graph.
  ebs_ObjectSet pcaL;
  ets_FloatMat matL(2 * static_cast<int32>(nodesL.size()), 2);
  matL.fill(0.0f);
  pcaL.set(515, matL);
  ets_FloatVec meanL;
  meanL.size(2 * static_cast<int32>(nodesL.size()));
  for (size_t i = 0; i < nodesL.size(); ++i) {
    // x and y alternate: the mouth, landmark 4, fills elements 8 and 9 with 24 and 37.
    meanL.dataE[2 * i] = nodesL[i].xE;
    meanL.dataE[2 * i + 1] = nodesL[i].yE;
  }
  pcaL.set(516, meanL);
  pcaL.set(2, graphL);
  pcaL.save((dirA + "/bitlocal_pca.txt").c_str(), esm_IO_ASCII);
}

}  // namespace

bool facemodelIsBitScanKind(const char* kindA) {
  return std::strcmp(kindA, "bitcascade") == 0 || std::strcmp(kindA, "bitlocal") == 0;
}

// Any kind but bitcascade ends in the landmark branch, so callers should ask
// facemodelIsBitScanKind first. The directory is made up front, parents included, because the
// builders only write files into it.
void facemodelBuildBitScan(const char* kindA, const std::string& dirA) {
  std::filesystem::create_directories(dirA);
  if (std::strcmp(kindA, "bitcascade") == 0) {
    bitScanBuildCascade(dirA);
  } else {
    bitScanBuildLocal(dirA);
  }
}
