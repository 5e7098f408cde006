#include "demo/face/facemodel/facemodel_recognition.h"

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vfr_advancedconverter.h"
#include "tarsel_legacy/modules/facefinder/vfr_converter.h"
#include "tarsel_legacy/modules/facefinder/vfr_directfeaturevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_fusedconverter.h"
#include "tarsel_legacy/modules/facefinder/vfr_gaborfeaturevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_gradphasefeaturevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_highresfeaturevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_livecheckmodule.h"
#include "tarsel_legacy/modules/facefinder/vfr_qualityfilter.h"
#include "tarsel_legacy/modules/featurespace/vfs_identitymap.h"
#include "tarsel_legacy/modules/featurespace/vfs_subvecmap.h"

namespace {

// The mean identity of synthfaces.py in its 24 x 24 box: eye half distance
// 4.5, nose 4.75, mouth half width 4.4, face half width 9.5.
struct FmrNode {
  int32 id;
  float x;
  float y;
};
constexpr FmrNode fmrMeanFace[] = {{0, 7.5f, 9.5f},    {1, 16.5f, 9.5f},   {2, 12.0f, 15.25f},
                                   {3, 7.6f, 18.5f},   {4, 16.4f, 18.5f},  {5, 7.5f, 6.3f},
                                   {6, 16.5f, 6.3f},   {9, 2.829f, 9.5f},  {10, 21.171f, 9.5f},
                                   {11, 12.0f, 24.0f}, {12, 12.0f, 1.0f},  {13, 12.0f, 9.5f},
                                   {45, 12.0f, 18.5f}};

// The group bit of the nodes inside the face (all but the face's edge,
// chin and forehead, whose surroundings are background).
constexpr int32 fmrInnerBit = 1;

bool fmrInner(int32 idA) { return idA != 9 && idA != 10 && idA != 11 && idA != 12; }

// The mean face scaled by |scaleA| about the box centre (12, 12.5), which
// goes to (|centreA|, |centreA|); the inner nodes carry fmrInnerBit, and
// with |innerOnlyA| the graph holds them alone.
egp_SpatialGraph fmrReference(float scaleA = 1.0f, float centreA = 12.0f, bool innerOnlyA = false) {
  egp_SpatialGraph graphL;
  for (const FmrNode& n : fmrMeanFace) {
    if (innerOnlyA && !fmrInner(n.id)) continue;
    vde_appendNode(graphL, n.id,
                   ets_Float3DVec(centreA + scaleA * (n.x - 12.0f), centreA + scaleA * (n.y - 12.5f), 0.0f));
    if (fmrInner(n.id)) {
      graphL.node(graphL.size() - 1)->groupsE = ebs_Flags32(0x80000000u | (1u << fmrInnerBit));
    }
  }
  return graphL;
}

// The jets of the recognition creators: 5 levels of 8 directions.
egc_GaborParam fmrGabor() {
  egc_GaborParam paramL;
  paramL.init(5, 8, 1.5708, 0.7071, 6.2832, 1.0);
  return paramL;
}

vfr_AdvancedConverter fmrAdvanced(const vfr_FeatureVectorCreator& creatorA) {
  vfr_AdvancedConverter converterL;
  converterL.featureVectorCreatorE.assign(creatorA);
  converterL.cueBitsE = 32;
  return converterL;
}

void fmrSave(const ebs_Object& objectA, const std::string& dirA, const char* nameA) {
  objectA.save((dirA + "/" + nameA).c_str(), esm_IO_ASCII);
}

}  // namespace

void facemodelBuildRecognition(const char* outDirA) {
  const std::string dirL = outDirA;
  // Eye distance 40 of a 128 x 128 work image in the creators.
  vfr_GaborFeatureVectorCreator gaborL;
  gaborL.gaborParamE = fmrGabor();
  gaborL.refGraphE.assign(fmrReference());
  gaborL.filterBitE = fmrInnerBit;
  gaborL.eyeDistanceE = 40.0f;
  gaborL.histEqualizationE = true;
  const vfr_AdvancedConverter gaborConverterL = fmrAdvanced(gaborL);
  fmrSave(gaborConverterL, dirL, "conv_gabor.txt");

  vfr_DirectFeatureVectorCreator directL;
  directL.refGraphE.assign(fmrReference());
  directL.eyeDistanceE = 12.0f;
  directL.imageWidthE = 32;
  const vfr_AdvancedConverter directConverterL = fmrAdvanced(directL);
  fmrSave(directConverterL, dirL, "conv_direct.txt");

  vfr_GradPhaseFeatureVectorCreator phaseL;
  phaseL.gaborParamE = fmrGabor();
  phaseL.refGraphE.assign(fmrReference());
  phaseL.filterBitE = fmrInnerBit;
  phaseL.eyeDistanceE = 40.0f;
  phaseL.histEqualizationE = true;
  phaseL.radiusE = 4.0f;
  phaseL.displacementsE = 6;
  fmrSave(fmrAdvanced(phaseL), dirL, "conv_gradphase.txt");

  vfr_HighResFeatureVectorCreator highResL;
  highResL.refGraphE.assign(fmrReference());
  highResL.eyeDistanceE = 40.0f;
  highResL.patchWidthE = 32;
  highResL.patchBitE = fmrInnerBit;
  fmrSave(fmrAdvanced(highResL), dirL, "conv_highres.txt");

  vfr_Converter converterL;
  converterL.refGraphE.assign(fmrReference(40.0f / 9.0f, 64.0f, true));
  converterL.gaborParamE = fmrGabor();
  converterL.createAbsFloatCueE = true;
  // The magnitude vectors of faces lie close together: the similarity's
  // logistic is centred at a dot product of 0.95.
  ebs_ObjectSet mapperL;
  mapperL.set(2, ebs_FloatObj(0.95f));
  mapperL.set(3, ebs_FloatObj(20.0f));
  converterL.cueMapperRefE.assign(mapperL);
  converterL.centerGraphE = true;
  fmrSave(converterL, dirL, "conv_jets.txt");

  vfr_FusedConverter fusedL;
  fusedL.converterListE.append(gaborConverterL);
  fusedL.converterListE.append(directConverterL);
  fmrSave(fusedL, dirL, "conv_fused.txt");

  // Scaled by the filter's 1.3 to the creators' eye distance of 40. The
  // contrast pools the dark eyes and mouth with the light nose bridge; the
  // band ratio sets the spectrum from radius 10 to the corner against the
  // radii below 10.
  vfr_QualityFilter qualityL;
  const egp_SpatialGraph qualityRefL = fmrReference(40.0f / 9.0f / 1.3f, 64.0f);
  qualityL.refGraphE.assign(qualityRefL);
  qualityL.middleFrequencyBandE = 10;
  qualityL.highFrequencyBandE = 91;
  qualityL.featureNodeOnOffE.size(qualityRefL.size());
  for (int32 i = 0; i < qualityRefL.size(); ++i) {
    const int32 idL = qualityRefL.spatialNode(i).idE;
    qualityL.featureNodeOnOffE[i] = idL == 0 || idL == 1 || idL == 13 || idL == 45 ? 1 : 0;
  }
  fmrSave(qualityL, dirL, "quality.txt");

  vfr_LiveCheckModule liveL;
  liveL.refGraphE.assign(fmrReference(40.0f / 9.0f, 64.0f));
  liveL.gaborParamE = fmrGabor();
  ebs_ObjectSet analyzerL;
  analyzerL.set(0, vfs_IdentityMap());
  vfs_SubVecMap firstL;
  firstL.sizeE = 1;
  analyzerL.set(1, firstL);
  liveL.analyzerE.assign(analyzerL);
  fmrSave(liveL, dirL, "live.txt");
}
