/*
 * Builds one of two face detector models from the hand-set rectangle and quad cascades and saves
 * it as text. Both detectors get the same scan settings, eye graph, one-stage prescan and two-part
 * main sequence. The channel detector keeps the features under a name that its instruction lists
 * repeat, while the advanced detector takes them as separate pre and main lists. The kind string
 * picks the builder, and an unknown kind returns false with nothing written.
 */
#include "demo/facemodel_channel.h"

#include <cstring>

#include "demo/facemodel_local.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlistobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringobj.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vlf_advanceddetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_channeldetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactquadfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_sequence.h"

namespace {

// The first stage of the eye-band cascade alone.
vlf_CompactRectFeature fmChannelPrescan() {
  // The full cascade stays untouched as the source, since each array of the copy is resized and
  // then refilled from it; no value has to survive a resize.
  const vlf_CompactRectFeature fullL = facemodelRect3();
  vlf_CompactRectFeature fL = fullL;
  const int32 atomsL = fullL.stageSizeArrE[0];
  fL.stageSizeArrE.size(1);
  fL.rejThrArrE.size(1);
  fL.fprArrE.size(1);
  fL.stageSizeArrE[0] = fullL.stageSizeArrE[0];
  fL.rejThrArrE[0] = fullL.rejThrArrE[0];
  fL.fprArrE[0] = fullL.fprArrE[0];
  // Atoms are stored stage after stage, so the first stage owns the leading atomsL entries.
  fL.atomArrE.size(atomsL);
  for (int32 i = 0; i < atomsL; ++i) fL.atomArrE[i] = fullL.atomArrE[i];
  // The copy came from a longer cascade, so its active stages are reset to the single one left
  // before the integrity check.
  fL.resetActiveStages();
  fL.checkIntegrity();
  return fL;
}

// The main sequence starts with the whole rectangle cascade, including the stage that the prescan
// uses, and continues with the quads.
vlf_Sequence fmChannelMain() {
  vlf_Sequence sL;
  sL.append(facemodelRect3());
  sL.append(facemodelQuad3());
  sL.resetActiveStages();
  return sL;
}

egp_SpatialGraph fmChannelEyes() {
  egp_SpatialGraph graphL;
  vde_appendNode(graphL, 1, ets_Float3DVec(7.5f, 9.5f, 0.0f));
  vde_appendNode(graphL, 2, ets_Float3DVec(16.5f, 9.5f, 0.0f));
  return graphL;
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
  detA.refGraphE.assign(fmChannelEyes());
  // These must match the node ids given in fmChannelEyes.
  detA.refId1E = 1;
  detA.refId2E = 2;
}

// The first string must equal the name that opens a feature list entry; the second is the
// channel's command.
ebs_StringListObj fmChannelInstructions(const char* commandA) {
  ebs_StringListObj channelL;
  channelL.valueE.append(ebs_String("face"));
  channelL.valueE.append(ebs_String(commandA));
  return channelL;
}

vlf_ChannelDetector fmChannelDetector() {
  vlf_ChannelDetector detL;
  fmChannelLayout(detL);
  detL.minDefaultScaleE = 1.0f;
  detL.defaultHitLimitE = 2;
  // The order inside an entry is name, prescan feature, main feature.
  ebs_ObjectList entryL;
  entryL.append(ebs_StringObj(ebs_String("face")));
  entryL.append(fmChannelPrescan());
  entryL.append(fmChannelMain());
  detL.featureListE.append(entryL);
  detL.channelListE.append(fmChannelInstructions("reference;"));
  detL.channelListE.append(fmChannelInstructions("roll 90;"));
  return detL;
}

vlf_AdvancedDetector fmAdvancedDetector() {
  vlf_AdvancedDetector detL;
  fmChannelLayout(detL);
  // Equals the eye distance of the reference graph, 16.5 - 7.5 = 9, in the 24 pixel patch.
  detL.minDistanceE = 9.0f;
  detL.externalSensitivityE = 0;
  detL.preChannelsE.append(fmChannelPrescan());
  detL.mainChannelsE.append(fmChannelMain());
  return detL;
}

}  // namespace

bool facemodelBuildChannelKind(const char* kindA, const char* outA) {
  if (std::strcmp(kindA, "channeldet") == 0) {
    fmChannelDetector().save(outA, esm_IO_ASCII);
    return true;
  }
  if (std::strcmp(kindA, "advdet") == 0) {
    fmAdvancedDetector().save(outA, esm_IO_ASCII);
    return true;
  }
  return false;
}
