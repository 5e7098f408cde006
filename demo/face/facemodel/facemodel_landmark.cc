#include "demo/face/facemodel/facemodel_landmark.h"

#include <cstring>
#include <string>

#include "demo/face/facemodel/facemodel_local.h"
#include "demo/face/facemodel/facemodel_template.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/detector/vde_refdistance.h"
#include "tarsel_legacy/modules/facefinder/vlf_channelarr.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_localdetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"
#include "tarsel_legacy/modules/facefinder/vlf_singlelocaldetector.h"

namespace {

// The five landmarks in the 24 × 24 box of the drawn face, with a depth
// (the nose nearest the viewer).
struct FmLandmark {
  float x, y, z;
};
constexpr FmLandmark fmLandmarkArr[5] = {
    {7.5f, 9.5f, 0.0f}, {16.5f, 9.5f, 0.0f}, {12.0f, 14.0f, -3.0f}, {7.5f, 18.5f, -1.0f},
    {16.5f, 18.5f, -1.0f}};

egp_SpatialGraph fmFaceGraph(float scaleA, bool depthA) {
  egp_SpatialGraph graphL;
  for (int32 i = 0; i < 5; ++i) {
    const FmLandmark& mL = fmLandmarkArr[i];
    vde_appendNode(graphL, i,
                   ets_Float3DVec(scaleA * mL.x, scaleA * mL.y, depthA ? scaleA * mL.z : 0.0f));
  }
  return graphL;
}

vlf_PatchImageTrafo fmTrafo(int32 sideA) {
  vlf_PatchImageTrafo trafoL(fmFaceGraph(2.0f, true), false, sideA, sideA,
                             vde_RefDistance(0, 1, 18.0f), ets_Float2DVec(0.0f, 0.0f));
  trafoL.depthFitE = false;
  trafoL.nodeIdMapE.assign(
      [] {
        ebs_IntArr pairsL;
        for (int32 idL : {0, 1, 3, 4}) pairsL.append(idL);
        return pairsL;
      }());
  return trafoL;
}

vlf_SingleLocalDetector fmSingleLocal() {
  vlf_SingleLocalDetector detL;
  detL.imageTrafoE.assign(fmTrafo(96));
  // The face cascade with a stricter last stage; only the windows that pass
  // it count (stage base 0).
  vlf_CompactRectFeature faceL = facemodelRect3();
  faceL.rejThrArrE[faceL.rejThrArrE.sizeE - 1] = 2.0f;
  detL.featureE.assign(faceL);
  detL.stageBaseE = 0.0f;
  detL.minScaleE = 1.0f;
  detL.maxScaleE = 4.0f;
  detL.scaleStepE = 1.19f;
  detL.strideE = 2;
  detL.denseStageDropE = 0;
  // The windows that pass lean to the smaller scales: their score-weighted
  // scale lies about a tenth below the drawn one on the synthetic faces, so
  // the layout is spread by 1.1 about the window's centre.
  egp_SpatialGraph refL = fmFaceGraph(1.0f, false);
  for (int32 i = 0; i < refL.size(); ++i) {
    ets_Float3DVec& pL = refL.position(i);
    pL.xE = 12.0f + 1.1f * (pL.xE - 12.0f);
    pL.yE = 12.0f + 1.1f * (pL.yE - 12.0f);
  }
  detL.refGraphE.assign(refL);
  return detL;
}

vlf_ChannelArr fmChannels() {
  vlf_ChannelArr arrL;
  for (float panL : {0.0f, 30.0f}) {
    vlf_CompactRectFeature fL = facemodelRect3();
    fL.specsE.panE = panL;
    arrL.append(fL);
  }
  return arrL;
}

}  // namespace

bool facemodelIsLandmarkKind(const char* kindA) {
  for (const char* kL : {"trafo", "singlelocal", "channels"}) {
    if (std::strcmp(kindA, kL) == 0) return true;
  }
  return false;
}

void facemodelBuildLandmark(const char* kindA, const char* outA) {
  const std::string kL = kindA;
  if (kL == "trafo") fmTrafo(48).save(outA, esm_IO_ASCII);
  if (kL == "singlelocal") fmSingleLocal().save(outA, esm_IO_ASCII);
  if (kL == "channels") fmChannels().save(outA, esm_IO_ASCII);
}

void facemodelTrainLocalDetector(const char* synthDirA, const char* outA) {
  vlf_LocalDetector detL;
  detL.patchSizeE.widthE = 12;
  detL.patchSizeE.heightE = 12;
  detL.scanWidthE = 12;
  detL.scanHeightE = 12;
  detL.strideE = 2;
  // Dense search around the positions that pass the second stage.
  detL.denseConfThrE = 2.0f;
  // The toolkit's 13 nodes, of which the eyes (0, 1), the nose (9) and the
  // middle of the mouth (11) are the scan nodes below.
  detL.refGraphE.assign(facemodelFaceTemplate(2.0f));
  ebs_ObjectArr featuresL;
  struct Node {
    int32 target;
    const char* tag;
  };
  for (const Node& nL : {Node{0, "left eye"}, Node{1, "right eye"}, Node{2, "nose"}, Node{5, "mouth"}}) {
    const float xL = nL.target < 5 ? fmLandmarkArr[nL.target].x
                                   : 0.5f * (fmLandmarkArr[3].x + fmLandmarkArr[4].x);
    const float yL = nL.target < 5 ? fmLandmarkArr[nL.target].y
                                   : 0.5f * (fmLandmarkArr[3].y + fmLandmarkArr[4].y);
    detL.scanNodeArrE.append(ets_Float2DVec(2.0f * xL, 2.0f * yL));
    detL.nodeTagListE.append(ebs_String(nL.tag));
    featuresL.append().assign(facemodelTrainLandmark(synthDirA, nL.target, 12));
  }
  detL.featureArrE.assign(featuresL);
  detL.save(outA, esm_IO_ASCII);
}
