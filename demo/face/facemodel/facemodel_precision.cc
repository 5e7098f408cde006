#include "demo/face/facemodel/facemodel_precision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <vector>

#include "demo/face/facemodel/facemodel_local.h"
#include "demo/common/tarsel_image_load.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactquadfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactwavefeature.h"
#include "tarsel_legacy/modules/precision/vcf_precisiondetector.h"
#include "tarsel_legacy/modules/precision/vcf_quadfeature.h"
#include "tarsel_legacy/modules/precision/vcf_rectfeature.h"
#include "tarsel_legacy/modules/precision/vcf_image3c.h"
#include "tarsel_legacy/modules/precision/vcf_patch.h"
#include "tarsel_legacy/modules/precision/vcf_sequence.h"
#include "tarsel_legacy/modules/precision/vcf_wavefeature.h"

namespace {

// The pose of the hand-set features: upright, rolls within 15 degrees,
// the scan step 3 (trans dev 1.5), Y, U, V work images.
void fpSpecs(vcf_Specs& specsA, float panA) {
  specsA.panE = panA;
  specsA.panDevE = panA == 0.0f ? 45.0f : 15.0f;
  specsA.rollDevE = 15.0f;
  specsA.transDevE = 1.5f;
  specsA.colorFormatE = 1;
}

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
  skinL.type = 18 * 4 + 2;
  skinL.argWeight = 1;
  skinL.argOffset = 0;
  skinL.actShift = 12;
  for (int32 k = 0; k < 16; ++k) skinL.actArr[k] = static_cast<int8>(k < 8 ? -16 : 4);
  ert_TmplArr<vcf_RectData> atomsL;
  atomsL.size(featureA.dataArrE.sizeE + 1);
  for (int32 i = 0; i < featureA.dataArrE.sizeE; ++i) atomsL[i] = featureA.dataArrE[i];
  atomsL[featureA.dataArrE.sizeE] = skinL;
  featureA.dataArrE = atomsL;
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

// ---- boosting colour rectangle atoms --------------------------------------

// A sample image as the detector sees a tile: the Y, U, V work image with
// its interleaved tables, and a patch over them.
struct FpImage {
  vcf_Image3C image;
  eim_IntImage sum;
  eim_IntImage sqr;
  vcf_Patch patch;
};

struct FpSet {
  // A deque: the patches point into the tables, which must not move.
  std::deque<FpImage> images;
  std::vector<FacemodelSample> samples;

  vcf_Patch patch(const FacemodelSample& sA) const {
    vcf_Patch pL = images[sA.image].patch;
    pL.moveTo(sA.x, sA.y);
    return pL;
  }
};

// The patch is 24 × 24, as the detector's.
constexpr int32 fpSide = 24;
constexpr float fpInvArea = 1.0f / (fpSide * fpSide);

// The rectangle cascade's contrast factor of a patch, 0 when the detector
// skips the patch for a Y variance not above |minVarianceA|.
int32 fpNorm(const vcf_Patch& pA, float minVarianceA) {
  const float sL = static_cast<float>(vlf_boxSum<4>(pA.sumE, pA.intWidthE, 0, 0, fpSide, fpSide));
  const float qL = static_cast<float>(vlf_boxSum<4>(pA.sqrSumE, pA.intWidthE, 0, 0, fpSide, fpSide));
  const float meanL = sL * fpInvArea;
  const float varL = qL * fpInvArea - meanL * meanL;
  if (!(varL > minVarianceA) || varL <= 0.0f) return 0;
  return static_cast<int32>(std::nearbyint(16384.0f / std::sqrt(varL)));
}

// The samples of a synthfaces directory written with --colour (each image
// NAME.pgm with its chroma NAME_uv.pgm) for a channel of roll |rollA|;
// the face crops of |othersA| rolled more than 22 degrees away from it are
// background samples, so that a channel takes the faces of its own rolls.
FpSet fpTrainingSet(const std::string& dirA, const std::vector<std::string>& othersA, float rollA,
                    float minVarianceA) {
  FpSet setL;
  const auto loadL = [&](const std::string& fileA, int32& widthA, int32& heightA) {
    const std::string uvL = fileA.substr(0, fileA.size() - 4) + "_uv.pgm";
    const eim_SegmLCByteImage colourL = tarselLoadColourImage(fileA.c_str(), uvL.c_str());
    setL.images.emplace_back();
    FpImage& iL = setL.images.back();
    iL.image = colourL;
    iL.image.integralImages(iL.sum, iL.sqr);
    iL.patch.init(fpSide, fpSide, iL.sum, iL.sqr);
    widthA = iL.image.widthE;
    heightA = iL.image.heightE;
    return static_cast<int32>(setL.images.size()) - 1;
  };
  setL.samples = facemodelSamples(dirA, loadL);
  for (const std::string& otherL : othersA) {
    for (FacemodelSample sL : facemodelSamples(otherL, loadL, true)) {
      if (std::fabs(sL.roll - rollA) <= 22.0f) continue;
      sL.face = false;
      setL.samples.push_back(sL);
    }
  }
  for (FacemodelSample& sL : setL.samples) sL.norm = fpNorm(setL.patch(sL), minVarianceA);
  return setL;
}

// A random colour rectangle atom: any of the 19 patterns on Y, U or V,
// argument weight 1.
vcf_RectData fpCandidate(FacemodelRandom& rA) {
  vcf_RectData aL;
  const int32 shapeL = rA(vlf_rectShapes);
  const vlf_RectShape& sL = vlf_rectShapeArr[shapeL];
  aL.type = static_cast<uint8>(shapeL * 4 + rA(3));
  aL.w = static_cast<uint8>(1 + rA(fpSide / sL.cols));
  aL.h = static_cast<uint8>(1 + rA(fpSide / sL.rows));
  aL.x = static_cast<uint8>(rA(fpSide - sL.cols * aL.w + 1));
  aL.y = static_cast<uint8>(rA(fpSide - sL.rows * aL.h + 1));
  aL.argWeight = 1;
  aL.actShift = 12;
  return aL;
}

// A colour rectangle cascade boosted on the samples of |setL| (|whatA|
// names them in the printed figures); its index of an atom on a patch is
// the one the detector's cascade computes.
vcf_RectFeature fpBoostColourRect(const FpSet& setL, const std::string& whatA, float minVarianceA) {
  std::vector<FacemodelSample> aliveL;
  for (const FacemodelSample& sL : setL.samples) {
    if (sL.norm > 0) aliveL.push_back(sL);
  }
  std::vector<vcf_Patch> patchesL;
  patchesL.reserve(aliveL.size());
  for (const FacemodelSample& sL : aliveL) patchesL.push_back(setL.patch(sL));
  FacemodelRandom randomL;
  std::vector<vcf_RectData> candL;
  while (candL.size() < 1200) candL.push_back(fpCandidate(randomL));
  const size_t nL = aliveL.size();
  std::vector<uint8> binsL(candL.size() * nL);
  std::vector<int32> rawL(nL);
  std::vector<double> valuesL(nL);
  std::vector<bool> facesL(nL);
  for (size_t i = 0; i < nL; ++i) facesL[i] = aliveL[i].face;
  for (size_t c = 0; c < candL.size(); ++c) {
    vcf_RectData& aL = candL[c];
    for (size_t i = 0; i < nL; ++i) {
      rawL[i] = aL.response(patchesL[i].sumE, patchesL[i].intWidthE);
      valuesL[i] = static_cast<double>(aliveL[i].norm) * rawL[i];
    }
    facemodelRectArgs(valuesL, aL.argWeight, aL.argOffset);
    for (size_t i = 0; i < nL; ++i) {
      // The response with the argument weight, in the cascade's 32 bits.
      const uint32 rL = static_cast<uint32>(aL.argWeight) * static_cast<uint32>(rawL[i]);
      const uint32 vL = static_cast<uint32>(aliveL[i].norm) * rL + static_cast<uint32>(aL.argOffset);
      binsL[c * nL + i] = static_cast<uint8>(vlf_CompactRectFeature::index(static_cast<int32>(vL)));
    }
  }
  // Colour parts a face from most backgrounds in a few atoms: the later
  // stages get more of them for the faces' layout.
  FacemodelBoostPlan planL;
  planL.minAtoms[1] = 8;
  planL.minAtoms[2] = 16;
  planL.maxAtoms[2] = 40;
  // Every training face stays alive: the faces at the ends of a channel's
  // rolls are the first a share would drop.
  planL.dropFaces = 0.0;
  const FacemodelBoost boostL = facemodelBoost(binsL, candL.size(), facesL, planL);
  vcf_RectFeature fL;
  fL.patchWidthE = fL.patchHeightE = fpSide;
  fL.invAreaE = fpInvArea;
  fL.minVarianceE = minVarianceA;
  const int32 stagesL = static_cast<int32>(boostL.stages.size());
  fL.stageSizeArrE.size(stagesL);
  fL.rejThrArrE.size(stagesL);
  fL.fprArrE.size(stagesL);
  int32 atomsL = 0;
  for (const auto& stageL : boostL.stages) atomsL += static_cast<int32>(stageL.size());
  fL.dataArrE.size(atomsL);
  int32 iL = 0;
  for (int32 k = 0; k < stagesL; ++k) {
    fL.stageSizeArrE[k] = static_cast<int16>(boostL.stages[k].size());
    fL.rejThrArrE[k] = boostL.rejThr[k];
    fL.fprArrE[k] = std::pow(0.5f, static_cast<float>(k + 1));
    for (const FacemodelBoostAtom& bL : boostL.stages[k]) {
      fL.dataArrE[iL] = candL[bL.candidate];
      std::copy(bL.act, bL.act + 16, fL.dataArrE[iL].actArr);
      ++iL;
    }
  }
  fpSpecs(fL.specsE, 0.0f);
  fL.resetActiveStages();
  fL.checkIntegrity();
  // The cascade as the detector runs it, on the training samples.
  size_t facesInL = 0, facesPassL = 0, backPassL = 0;
  for (size_t i = 0; i < nL; ++i) {
    vcf_Opinion opinionL;
    const bool passL = fL.evaluate(patchesL[i], opinionL) >= 0;
    (facesL[i] ? facesPassL : backPassL) += passL;
    facesInL += facesL[i];
  }
  std::printf("%s: %d atoms in %d stages; %zu of %zu faces and %zu of %zu background windows pass\n",
              whatA.c_str(), atomsL, stagesL, facesPassL, facesInL, backPassL, nL - facesInL);
  return fL;
}

// Adds the background windows of the scenes of |dirA| as the detector
// sees them, in work images of scales 1.6 to 4 (where no face of the
// training scenes, 19 to 30 pixels, fills a window): every window |firstA|
// passes and one of |gridA|² of the others.
void fpAddScaledBackground(FpSet& setA, const std::string& dirA, const vcf_RectFeature& firstA,
                           float minVarianceA, int32 gridA) {
  ebs_IntArr workL;
  size_t passL = 0;
  for (int32 k = 0; k < 100; ++k) {
    char sceneL[32];
    std::snprintf(sceneL, sizeof sceneL, "/scene_%03d", k);
    const std::string yL = dirA + sceneL + ".pgm";
    if (!std::ifstream(yL)) break;
    const eim_SegmLCByteImage colourL = tarselLoadColourImage(yL.c_str(), (dirA + sceneL + "_uv.pgm").c_str());
    for (const float scaleL : {1.6f, 2.2f, 3.0f, 4.0f}) {
      setA.images.emplace_back();
      FpImage& iL = setA.images.back();
      iL.image.create(colourL, 0, 0, 0, colourL.rect(), scaleL, 1, 0.5f, workL);
      iL.image.integralImages(iL.sum, iL.sqr);
      iL.patch.init(fpSide, fpSide, iL.sum, iL.sqr);
      const int32 indexL = static_cast<int32>(setA.images.size()) - 1;
      for (int32 y = 0; y + fpSide <= iL.image.heightE; ++y) {
        for (int32 x = 0; x + fpSide <= iL.image.widthE; ++x) {
          FacemodelSample sL{indexL, x, y, false, 0, 0.0f};
          sL.norm = fpNorm(setA.patch(sL), minVarianceA);
          if (sL.norm == 0) continue;
          const bool hardL = firstA.test(setA.patch(sL)) >= 0;
          passL += hardL;
          if (hardL || (y % gridA == 0 && x % gridA == (y / gridA) % gridA)) setA.samples.push_back(sL);
        }
      }
    }
  }
  std::printf("%s: %zu scaled background windows pass the first cascade\n", dirA.c_str(), passL);
}

// The main cascade of a roll channel: a colour rectangle cascade boosted
// on the samples of |dirA|, then one boosted on its faces against the
// background windows of the scenes' work images (scales 1.6 to 4), all
// those the first passes (the hard negatives) among them.
vcf_Sequence fpTrainColourSequence(const std::string& dirA, const std::vector<std::string>& othersA,
                                   float rollA, float minVarianceA) {
  FpSet setL = fpTrainingSet(dirA, othersA, rollA, minVarianceA);
  const vcf_RectFeature firstL = fpBoostColourRect(setL, dirA, minVarianceA);
  fpAddScaledBackground(setL, dirA, firstL, minVarianceA, 5);
  vcf_Sequence sequenceL;
  sequenceL.append(firstL);
  sequenceL.append(fpBoostColourRect(setL, dirA + " (scaled backgrounds)", minVarianceA));
  sequenceL.resetActiveStages();
  return sequenceL;
}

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
  graphL.position(0) = ets_Float3DVec(7.5f, 9.5f, 0.0f);
  graphL.position(1) = ets_Float3DVec(16.5f, 9.5f, 0.0f);
  graphL.spatialNode(1).idE = 1;
  dL.refGraphE.assign(graphL);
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
  // split at a larger overlap and need four members. A face rolled between
  // two channels (30 degrees apart) is taken by both: their members are
  // averaged into its roll rather than left out as outliers.
  dL.overlapThrE = 0.5f;
  dL.internalSensitivityE = -3;
  dL.outlierRollDevE = 35.0f;
  dL.preChannelsE = vcf_ChannelArr();
  dL.mainChannelsE = vcf_ChannelArr();
  const struct {
    float roll;
    const char* dir;
  } channelsL[] = {{-30.0f, "roll-30"}, {0.0f, "roll0"}, {30.0f, "roll30"}};
  for (const auto& cL : channelsL) {
    std::vector<std::string> othersL;
    for (const auto& oL : channelsL) {
      if (&oL != &cL) othersL.push_back(synthDirA + "/" + oL.dir);
    }
    vcf_Sequence mainL = fpTrainColourSequence(synthDirA + "/" + cL.dir, othersL, cL.roll, dL.minVarianceE);
    const vcf_RectFeature& trainedL = dynamic_cast<const vcf_RectFeature&>(mainL.member(0));
    vcf_RectFeature preL = trainedL;
    preL.stageSizeArrE.size(1, true);
    preL.rejThrArrE.size(1, true);
    preL.fprArrE.size(1, true);
    preL.dataArrE.size(trainedL.stageSizeArrE[0], true);
    preL.specsE.rollE = cL.roll;
    preL.resetActiveStages();
    dL.preChannelsE.append(preL);
    vcf_Specs specsL = trainedL.specsE;
    specsL.rollE = cL.roll;
    specsL.panDevE = 15.0f;
    mainL.specs(specsL);
    dL.mainChannelsE.append(mainL);
  }
  dL.save(outA.c_str(), esm_IO_ASCII);
}

void facemodelBuildPrecision(const std::string& dirA) {
  const vcf_PrecisionDetector dL = facemodelPrecisionDetector();
  dL.save((dirA + "/precision.txt").c_str(), esm_IO_ASCII);
  dL.save((dirA + "/precision.bin").c_str(), esm_IO_BINARY);
}
