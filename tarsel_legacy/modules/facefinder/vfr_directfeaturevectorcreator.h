// The feature-vector creator of plain pixels: the face is warped onto the
// normalised reference graph and the grey levels of the square work image,
// less their mean, form the vector (optionally the left halves of the rows
// first, then the mirrored right halves).
#ifndef TARSEL_FACEFINDER_VFR_DIRECTFEATUREVECTORCREATOR_H_
#define TARSEL_FACEFINDER_VFR_DIRECTFEATUREVECTORCREATOR_H_

#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"

class vfr_DirectFeatureVectorCreator : public vfr_FeatureVectorCreator {
 public:
  vfr_DirectFeatureVectorCreator() = default;
  vfr_DirectFeatureVectorCreator(const vfr_DirectFeatureVectorCreator& creatorA)
      : ert_RefCounted(), vfr_FeatureVectorCreator() {
    operator=(creatorA);
  }
  ~vfr_DirectFeatureVectorCreator() override = default;

  // This class and derived ones only; the stored fields.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.01, the seven labelled fields; 1.00 lacks
  // "separate symmetric halves =".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vfr_FeatureVectorCreator& operator=(const vfr_FeatureVectorCreator& creatorA) override {
    operator=(static_cast<const ebs_Object&>(creatorA));
    return *this;
  }
  // Returns 1.
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  virtual vfr_DirectFeatureVectorCreator& operator=(const vfr_DirectFeatureVectorCreator& creatorA);

  // The normalised face and reference graph of the last process.
  const eim_ByteImage& workImage() const { return workImageE; }
  const egp_SpatialGraph& workReference() const { return workRefGraphE; }

  // The record "vfr_DirectFeatureVectorCreator" (0x401023).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 100.0f;
  int32 imageWidthE = 128;
  bool normalizeLandmarksE = false;
  bool separateSymmetricHalvesE = false;
  bool normalizeVectorE = true;
  ebs_ObjectRef vectorMapE;

 private:
  mutable egp_SpatialGraph workRefGraphE;
  mutable ege_RBFMap2D rbfMapE;
  mutable eim_ByteImage workImageE;
};

// The pixels of the image as floats, row by row; with |halvesA| the left
// halves of all rows first, then the right halves read from the right
// edge inwards (the width must be even).
void vfr_pixelVector(const eim_ByteImage& imageA, bool halvesA, ets_FloatVec& vecA,
                     const char* signatureA);

#endif  // TARSEL_FACEFINDER_VFR_DIRECTFEATUREVECTORCREATOR_H_
