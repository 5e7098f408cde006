#include "demo/face/facemodel/facemodel_channel.h"

#include <cstring>

#include "demo/face/facemodel/facemodel_local.h"
#include "demo/face/facemodel/facemodel_template.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlistobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringobj.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/cascadefeature/erf_cascadefeature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_dbfset.h"
#include "tarsel_legacy/modules/facefinder/vlf_advanceddetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_channeldetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactquadfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_sequence.h"

namespace {

// The first stage of a rectangle cascade alone.
vlf_CompactRectFeature fmChannelPrescan(const vlf_CompactRectFeature& fullA) {
  vlf_CompactRectFeature fL = fullA;
  const int32 atomsL = fullA.stageSizeArrE[0];
  fL.stageSizeArrE.size(1, true);
  fL.rejThrArrE.size(1, true);
  fL.fprArrE.size(1, true);
  fL.atomArrE.size(atomsL, true);
  fL.resetActiveStages();
  fL.checkIntegrity();
  return fL;
}

// The hand-set eye band, then the quad cascade.
vlf_Sequence fmChannelMain() {
  vlf_Sequence sL;
  sL.append(facemodelRect3());
  sL.append(facemodelQuad3());
  sL.resetActiveStages();
  return sL;
}

// The scan settings both detectors share.
template <class Detector>
void fmChannelLayout(Detector& detA) {
  detA.patchSizeE.widthE = detA.patchSizeE.heightE = 24;
  detA.minVarianceE = 1.0f;
  detA.scaleStepE = 1.1f;
  detA.overlapThrE = 0.3f;
  detA.outlierRollDevE = 20.0f;
  detA.outlierLogScaleDevE = 0.3f;
  detA.outlierCenterDevE = 0.3f;
  detA.rollRefinementE = false;
  // The toolkit's 13 nodes; the eyes (0 and 1) give the reference distance.
  detA.refGraphE.assign(facemodelFaceTemplate(1.0f));
  detA.refId1E = 0;
  detA.refId2E = 1;
}

// The detectors of a main cascade whose first member is a rectangle
// cascade: the prescan is that member's first stage.
const vlf_CompactRectFeature& fmChannelFirst(const vlf_Sequence& mainA) {
  return dynamic_cast<const vlf_CompactRectFeature&>(mainA.member(0));
}

vlf_ChannelDetector fmChannelDetector(const vlf_Sequence& mainA) {
  vlf_ChannelDetector detL;
  fmChannelLayout(detL);
  detL.minDefaultScaleE = 1.0f;
  detL.defaultHitLimitE = 2;
  ebs_ObjectList entryL;
  entryL.append(ebs_StringObj(ebs_String("face")));
  entryL.append(fmChannelPrescan(fmChannelFirst(mainA)));
  entryL.append(mainA);
  detL.featureListE.append(entryL);
  detL.channelListE.append(facemodelChannelInstructions("face", "reference;"));
  detL.channelListE.append(facemodelChannelInstructions("face", "roll 90;"));
  return detL;
}

vlf_AdvancedDetector fmAdvancedDetector(const vlf_Sequence& mainA) {
  vlf_AdvancedDetector detL;
  fmChannelLayout(detL);
  detL.minDistanceE = 9.0f;
  detL.externalSensitivityE = 0;
  detL.preChannelsE.append(fmChannelPrescan(fmChannelFirst(mainA)));
  detL.mainChannelsE.append(mainA);
  return detL;
}

// A stage of box comparisons (a brighter than b, 8 numbers a pair) that
// all must hold.
erf_DbfSet fmErfAllOf(std::initializer_list<int32> boxesA) {
  erf_DbfSet setL;
  setL.patchWidthE = setL.patchHeightE = 24;
  const int32 pairsL = static_cast<int32>(boxesA.size() / 8);
  setL.rctArrE.size(8 * pairsL);
  int32 iL = 0;
  for (int32 vL : boxesA) setL.rctArrE[iL++] = vL;
  setL.ffcArrE.size(pairsL);
  setL.rawFfcArrE.size(pairsL);
  for (int32 k = 0; k < pairsL; ++k) setL.ffcArrE[k] = setL.rawFfcArrE[k] = 1.0f;
  return setL;
}

// The scan cascade: the cheeks and the bridge brighter than both eyes,
// then the skin above and below the mouth brighter than it; eye distances
// of 30 to 100 pixels on a grid of a fifth of it, scale steps of 1.15.
erf_CascadeFeature fmErfScan() {
  erf_CascadeFeature featureL;
  featureL.addStage(fmErfAllOf({4, 12, 10, 16, 5, 8, 10, 11,      // left cheek > left eye
                                14, 12, 20, 16, 14, 8, 19, 11,    // right cheek > right eye
                                10, 8, 14, 11, 5, 8, 10, 11,      // bridge > left eye
                                10, 8, 14, 11, 14, 8, 19, 11}),   // bridge > right eye
                    3.5f, 1.0f);
  featureL.addStage(fmErfAllOf({8, 14, 16, 16, 8, 17, 16, 19,     // above the mouth > mouth
                                9, 19, 15, 21, 8, 17, 16, 19}),   // below the mouth > mouth
                    1.5f, 1.0f);
  featureL.stageScaleE = 1.0f;
  featureL.patchWidthE = featureL.patchHeightE = 24;
  featureL.refClusterE.append(ets_Float2DVec(7.5f, 9.5f));
  featureL.refClusterE.append(ets_Float2DVec(16.5f, 9.5f));
  featureL.refIdArrE.size(2);
  featureL.refIdArrE[0] = 0;
  featureL.refIdArrE[1] = 1;
  featureL.preferredScanParamE.refGridBaseE = 0.2f;
  featureL.preferredScanParamE.minRefDistanceE = 30.0f;
  featureL.preferredScanParamE.maxRefDistanceE = 100.0f;
  featureL.preferredScanParamE.scaleStepFactorE = 1.15f;
  return featureL;
}

}  // namespace

void facemodelChannelLayout(vlf_ChannelDetector& detA) { fmChannelLayout(detA); }

ebs_StringListObj facemodelChannelInstructions(const char* featureA, const char* commandA) {
  ebs_StringListObj channelL;
  channelL.valueE.append(ebs_String(featureA));
  channelL.valueE.append(ebs_String(commandA));
  return channelL;
}

vlf_CompactRectFeature facemodelChannelPrescan(const vlf_Sequence& mainA) {
  return fmChannelPrescan(fmChannelFirst(mainA));
}

bool facemodelBuildChannelKind(const char* kindA, const char* outA) {
  if (std::strcmp(kindA, "channeldet") == 0) {
    fmChannelDetector(fmChannelMain()).save(outA, esm_IO_ASCII);
    return true;
  }
  if (std::strcmp(kindA, "advdet") == 0) {
    fmAdvancedDetector(fmChannelMain()).save(outA, esm_IO_ASCII);
    return true;
  }
  if (std::strcmp(kindA, "erfscan") == 0) {
    fmErfScan().save(outA, esm_IO_ASCII);
    return true;
  }
  return false;
}

bool facemodelTrainChannelKind(const char* kindA, const char* synthDirA, const char* outA) {
  const bool channelL = std::strcmp(kindA, "channeldet") == 0;
  if (!channelL && std::strcmp(kindA, "advdet") != 0) return false;
  const vlf_Sequence mainL = facemodelTrainSequence(synthDirA);
  if (channelL) {
    fmChannelDetector(mainL).save(outA, esm_IO_ASCII);
  } else {
    fmAdvancedDetector(mainL).save(outA, esm_IO_ASCII);
  }
  return true;
}
