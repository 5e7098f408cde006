// The feature-vector creator of Gabor jets: the face is normalised onto the
// reference graph, one jet is taken at each selected reference node (jets
// of the mirror group reversed in direction), and the magnitudes and/or
// phases of all jet elements form the vector.
#ifndef TARSEL_FACEFINDER_VFR_GABORFEATUREVECTORCREATOR_H_
#define TARSEL_FACEFINDER_VFR_GABORFEATUREVECTORCREATOR_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/vfr_simnorm.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"

class vfr_GaborFeatureVectorCreator : public vfr_FeatureVectorCreator {
 public:
  vfr_GaborFeatureVectorCreator() = default;
  vfr_GaborFeatureVectorCreator(const vfr_GaborFeatureVectorCreator& creatorA)
      : ert_RefCounted(), vfr_FeatureVectorCreator() {
    operator=(creatorA);
  }
  ~vfr_GaborFeatureVectorCreator() override = default;

  // This class and derived ones only; the stored fields.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.04, the eleven labelled fields; older versions lack
  // "filter bit =" (1.01 and before), "mirror bit =" (1.02), "background
  // suppression =" (1.03) and "cmpl vec data type =" (1.00).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vfr_FeatureVectorCreator& operator=(const vfr_FeatureVectorCreator& creatorA) override {
    operator=(static_cast<const ebs_Object&>(creatorA));
    return *this;
  }
  int32 kernelCount() const override { return gaborParamE.size(); }
  // Returns 1.
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  virtual vfr_GaborFeatureVectorCreator& operator=(const vfr_GaborFeatureVectorCreator& creatorA);

  // The record "vfr_GaborFeatureVectorCreator" (0x401022).
  static const ebs_ClassId& staticClassId();

  egc_GaborParam gaborParamE;
  ebs_ObjectRef refGraphE;
  int32 filterBitE = -1;
  int32 mirrorBitE = -1;
  float eyeDistanceE = 100.0f;
  int32 workWidthE = 128;
  bool backgroundSuppressionE = false;
  bool histEqualizationE = false;
  vfr_CmplVecDataType cmplVecDataTypeE = vfr_ABS_ONLY;
  bool normalizeVectorE = true;
  ebs_ObjectRef vectorMapE;

 private:
  mutable egp_SpatialGraph inputGraphE;
  mutable egp_SpatialGraph workRefGraphE;
  mutable ege_RBFMap2D rbfMapE;
  mutable eim_ByteImage workImageE;
  mutable eim_HistEqualization histEqualizationWorkE;
  mutable eim_ToneDownBckSpp toneDownE;
  mutable egc_APhSpcCueImg cueImageE;
  mutable egc_APhHomCueArr jetArrE;
};

// Reverses directions 1 .. D-1 in each of the |levelsA| blocks of
// |directionsA| elements of the jet and negates the phase of element 0 of
// each block (16-bit negation).
void vfr_mirrorJet(ebs_AbsPhase* jetA, int32 levelsA, int32 directionsA);

// The vector of |countA| jet elements in the layout |typeA| (phases in
// radians).
void vfr_jetVector(const ebs_AbsPhase* elementsA, int32 countA, vfr_CmplVecDataType typeA,
                   ets_FloatVec& vecA);

#endif  // TARSEL_FACEFINDER_VFR_GABORFEATUREVECTORCREATOR_H_
