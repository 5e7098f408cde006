/*
 * Turns grey face-finder cascades into colour features and gathers them into a
 * vcf_PrecisionDetector. Each feature builder copies the stage tables first, then the atoms one by
 * one, then sets the pose and resets the active stages; an atom added later needs that reset
 * again. facemodelPrecisionDetector assembles the hand-set detector, which facemodelBuildPrecision
 * saves in two formats. facemodelTrainPrecision starts from the same detector but replaces its
 * channels with ones made from cascades trained for three roll angles.
 */
#include "demo/facemodel_precision.h"

#include <algorithm>
#include <cstdio>

#include "demo/facemodel_local.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactquadfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactwavefeature.h"
#include "tarsel_legacy/modules/precision/vcf_precisiondetector.h"
#include "tarsel_legacy/modules/precision/vcf_quadfeature.h"
#include "tarsel_legacy/modules/precision/vcf_rectfeature.h"
#include "tarsel_legacy/modules/precision/vcf_sequence.h"
#include "tarsel_legacy/modules/precision/vcf_wavefeature.h"

namespace {

// The pose of the hand-set features: upright, rolls within 15 degrees,
// the scan step 3 (trans dev 1.5), Y, U, V work images.
void fpSpecs(vcf_Specs& specsA, float panA) {
  specsA.panE = panA;
  // The frontal pose takes a wide pan deviation, a turned one a narrow one: pan 0 spans -45 to 45
  // degrees, pan 30 spans 15 to 45. The exact comparison works because callers pass the literal
  // 0.0f.
  specsA.panDevE = panA == 0.0f ? 45.0f : 15.0f;
  specsA.rollDevE = 15.0f;
  specsA.transDevE = 1.5f;
  specsA.colorFormatE = 1;
}

// Copies the patch size and the first |stagesA| entries of the stage tables, and sizes the atom
// array to match. Stage sizes 3, 5 and 8 with |stagesA| 2 give room for 8 atoms. Asking for more
// stages than there are takes the whole cascade.
template <class Colour, class Grey>
void fpCopyCascade(Colour& toA, const Grey& fromA, int32 stagesA) {
  toA.patchWidthE = fromA.patchWidthE;
  toA.patchHeightE = fromA.patchHeightE;
  toA.minVarianceE = fromA.minVarianceE;
  const int32 stagesL = std::min(stagesA, fromA.stages());
  toA.stageSizeArrE.size(stagesL);
  toA.rejThrArrE.size(stagesL);
  toA.fprArrE.size(stagesL);
  int32 atomsL = 0;
  for (int32 k = 0; k < stagesL; ++k) {
    toA.stageSizeArrE[k] = fromA.stageSizeArrE[k];
    toA.rejThrArrE[k] = fromA.rejThrArrE[k];
    toA.fprArrE[k] = fromA.fprArrE[k];
    atomsL += fromA.stageSizeArrE[k];
  }
  // Only sized here. The caller fills the atoms, since each kind has fields of its own; index i
  // matches the grey atom i because leading stages own the leading atoms.
  toA.dataArrE.size(atomsL);
}

// The fields every atom kind has: placement, argument, shift, activations.
template <class Colour, class Grey>
void fpCopyAtom(Colour& toA, const Grey& fromA) {
  toA.x = fromA.x;
  toA.y = fromA.y;
  toA.w = fromA.w;
  toA.h = fromA.h;
  toA.actShift = fromA.actShift;
  toA.argWeight = fromA.argWeight;
  toA.argOffset = fromA.argOffset;
  std::copy(fromA.actArr, fromA.actArr + 16, toA.actArr);
}

// The first |stagesA| stages of a grey rectangle cascade on Y.
vcf_RectFeature fpColourRect(const vlf_CompactRectFeature& greyL, int32 stagesA, float panA) {
  vcf_RectFeature fL;
  fpCopyCascade(fL, greyL, stagesA);
  fL.invAreaE = greyL.invAreaE;
  for (int32 i = 0; i < fL.dataArrE.sizeE; ++i) {
    const vlf_CompactRectData& gL = greyL.atomArrE[i];
    vcf_RectData& aL = fL.dataArrE[i];
    fpCopyAtom(aL, gL);
    // The low two bits hold the colour plane and the grey type moves above them: type 5 becomes
    // 20, which is type 5 on plane 0, Y. A grey type above 63 would not fit the uint8.
    aL.type = static_cast<uint8>(gL.type * 4);
  }
  fpSpecs(fL.specsE, panA);
  fL.resetActiveStages();
  return fL;
}

vcf_RectFeature fpRect(int32 stagesA, float panA) { return fpColourRect(facemodelRect3(), stagesA, panA); }

// |featureA| with one more atom in its last stage asking for skin chroma
// (V above the grey of the background) over the cheeks.
void fpAddSkin(vcf_RectFeature& featureA) {
  vcf_RectData skinL;
  skinL.x = 4;
  skinL.y = 13;
  skinL.w = 16;
  skinL.h = 4;
  // Type 18 with plane 2, V, in the low two bits: 74.
  skinL.type = 18 * 4 + 2;
  skinL.argWeight = 1;
  skinL.argOffset = 0;
  skinL.actShift = 12;
  // The lower eight activations are -16 and the upper eight 4, so missing chroma costs four times
  // what present chroma gains.
  for (int32 k = 0; k < 16; ++k) skinL.actArr[k] = static_cast<int8>(k < 8 ? -16 : 4);
  ert_TmplArr<vcf_RectData> atomsL;
  atomsL.size(featureA.dataArrE.sizeE + 1);
  for (int32 i = 0; i < featureA.dataArrE.sizeE; ++i) atomsL[i] = featureA.dataArrE[i];
  atomsL[featureA.dataArrE.sizeE] = skinL;
  featureA.dataArrE = atomsL;
  // The new atom sits at the end of the array and so belongs to the last stage, whose size must
  // grow with it to keep the stage sizes adding up to the atom count. The feature needs at least
  // one stage.
  const int32 lastL = featureA.stageSizeArrE.sizeE - 1;
  featureA.stageSizeArrE[lastL] = static_cast<int16>(featureA.stageSizeArrE[lastL] + 1);
  featureA.resetActiveStages();
}

// The frontal main channel's rectangle feature: rect3 on Y, its last stage
// also asking for skin chroma (V above the grey of the background) over
// the cheeks.
vcf_RectFeature fpFrontalRect() {
  vcf_RectFeature fL = fpRect(3, 0.0f);
  fpAddSkin(fL);
  return fL;
}

// quad3's first stage on V, lenient: one more say on the cheeks' chroma.
vcf_QuadFeature fpQuad() {
  const vlf_CompactQuadFeature greyL = facemodelQuad3();
  vcf_QuadFeature fL;
  fpCopyCascade(fL, greyL, 1);
  for (int32 i = 0; i < fL.dataArrE.sizeE; ++i) {
    const vlf_CompactQuadData& gL = greyL.atomArrE[i];
    vcf_QuadData& aL = fL.dataArrE[i];
    fpCopyAtom(aL, gL);
    aL.color = 2;
    aL.setSig(gL.sig);
    std::copy(gL.thrArr, gL.thrArr + 15, aL.thrArr);
  }
  // Overrides the threshold that fpCopyCascade brought over, so it has to come after that call.
  fL.rejThrArrE[0] = -100.0f;
  fpSpecs(fL.specsE, 0.0f);
  fL.resetActiveStages();
  return fL;
}

// wave3's first stage on U, lenient.
vcf_WaveFeature fpWave() {
  const vlf_CompactWaveFeature greyL = facemodelWave3();
  vcf_WaveFeature fL;
  fpCopyCascade(fL, greyL, 1);
  fL.colsE = greyL.colsE;
  fL.accThrArrE.size(1);
  // One entry for the one stage copied. The value lies far beyond what the int8 activations can
  // add up to.
  fL.accThrArrE[0] = 1e30f;
  for (int32 i = 0; i < fL.dataArrE.sizeE; ++i) {
    const vlf_CompactWaveData& gL = greyL.atomArrE[i];
    vcf_WaveData& aL = fL.dataArrE[i];
    fpCopyAtom(aL, gL);
    aL.kx = gL.kx;
    aL.ky = gL.ky;
    aL.gaussStart = gL.gaussStart;
    aL.gaussStep = gL.gaussStep;
    aL.color = 1;
    std::copy(gL.thrArr, gL.thrArr + 15, aL.thrArr);
  }
  fL.rejThrArrE[0] = -100.0f;
  fpSpecs(fL.specsE, 0.0f);
  fL.resetActiveStages();
  return fL;
}

// Splits a flat list of source and target angles into the map's two arrays: {20, 25, 40, 35} gives
// sources 20, 40 and targets 25, 35. An empty list gives an empty map, and a last value without a
// partner is left out.
vcf_AngleMap fpAngleMap(std::initializer_list<float> pairsA) {
  vcf_AngleMap mL;
  const float* pL = pairsA.begin();
  for (size_t i = 0; i + 1 < pairsA.size(); i += 2) {
    mL.srcArrE.append(pL[i]);
    mL.dstArrE.append(pL[i + 1]);
  }
  return mL;
}

}  // namespace

vcf_PrecisionDetector facemodelPrecisionDetector() {
  vcf_PrecisionDetector dL;
  dL.patchSizeE.widthE = 24;
  dL.patchSizeE.heightE = 24;
  // The eyes lie 9 patch pixels apart.
  dL.refDistanceE = 9.0f;
  dL.minDistanceE = 9.0f;
  dL.minVarianceE = 50.0f;
  dL.scaleStepE = 1.15f;
  dL.borderWidthE = 2;
  dL.borderHeightE = 2;
  dL.downscaleExpE = 1;
  dL.borderSofteningE = 0.5f;
  dL.overlapThrE = 0.3f;
  dL.outlierRollDevE = 20.0f;
  dL.outlierLogScaleDevE = 0.3f;
  dL.outlierCenterDevE = 0.5f;
  egp_SpatialGraph graphL;
  graphL.createNodes(2);
  // The nodes lie 16.5 - 7.5 = 9 pixels apart, which is refDistanceE, and centre on x = 12, the
  // middle of the 24-pixel patch. Change the three together.
  graphL.position(0) = ets_Float3DVec(7.5f, 9.5f, 0.0f);
  graphL.position(1) = ets_Float3DVec(16.5f, 9.5f, 0.0f);
  graphL.spatialNode(1).idE = 1;
  dL.refGraphE.assign(graphL);
  // The same two stages also open the frontal main channel, which adds the third.
  dL.preChannelsE.append(fpRect(2, 0.0f));
  vcf_Sequence frontalL;
  frontalL.append(fpFrontalRect());
  frontalL.append(fpQuad());
  frontalL.append(fpWave());
  frontalL.resetActiveStages();
  dL.mainChannelsE.append(frontalL);
  dL.mainChannelsE.append(fpRect(3, 30.0f));
  dL.panMapE.assign(fpAngleMap({20.0f, 25.0f, 40.0f, 35.0f}));
  dL.tiltMapE.assign(fpAngleMap({10.0f, 12.0f}));
  return dL;
}

void facemodelTrainPrecision(const std::string& synthDirA, const std::string& outA) {
  vcf_PrecisionDetector dL = facemodelPrecisionDetector();
  // The boosted channels accept more windows around a face: groups are
  // split at a larger overlap and need three members.
  dL.overlapThrE = 0.5f;
  dL.internalSensitivityE = -2;
  // Emptied so that the hand-set channels do not stay beside the trained ones.
  dL.preChannelsE = vcf_ChannelArr();
  dL.mainChannelsE = vcf_ChannelArr();
  const struct {
    float roll;
    const char* dir;
  } channelsL[] = {{-30.0f, "roll-30"}, {0.0f, "roll0"}, {30.0f, "roll30"}};
  for (const auto& cL : channelsL) {
    // Each roll reuses this temporary name, so the cascade is loaded and the file removed before
    // the next training run.
    const std::string trainedL = outA + ".grey.txt";
    facemodelTrainLocal("rect", (synthDirA + "/" + cL.dir).c_str(), trainedL.c_str());
    vlf_CompactRectFeature greyL;
    greyL.load(trainedL.c_str());
    std::remove(trainedL.c_str());
    vcf_RectFeature preL = fpColourRect(greyL, 1, 0.0f);
    // fpSpecs leaves the roll alone, so it is set here. With a deviation of 15, rolls -30, 0 and
    // 30 join up to cover -45 to 45 degrees.
    preL.specsE.rollE = cL.roll;
    dL.preChannelsE.append(preL);
    vcf_RectFeature mainL = fpColourRect(greyL, greyL.stages(), 0.0f);
    mainL.specsE.rollE = cL.roll;
    // Narrows the 45 that fpSpecs gives for pan 0; the pre channel keeps the wide range.
    mainL.specsE.panDevE = 15.0f;
    fpAddSkin(mainL);
    dL.mainChannelsE.append(mainL);
  }
  dL.save(outA.c_str(), esm_IO_ASCII);
}

void facemodelBuildPrecision(const std::string& dirA) {
  const vcf_PrecisionDetector dL = facemodelPrecisionDetector();
  dL.save((dirA + "/precision.txt").c_str(), esm_IO_ASCII);
  dL.save((dirA + "/precision.bin").c_str(), esm_IO_BINARY);
}
