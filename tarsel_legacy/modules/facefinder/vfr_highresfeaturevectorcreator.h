// The feature-vector creator of fine texture: a square patch around each
// selected reference node of the normalised face, the magnitudes of its
// Fourier transform inside a ring of spatial frequencies weighted by their
// radius, one unit part per node. The confidence compares the face's mean
// radial spectrum with a stored profile, so that blurred or noisy faces
// score low.
#ifndef TARSEL_FACEFINDER_VFR_HIGHRESFEATUREVECTORCREATOR_H_
#define TARSEL_FACEFINDER_VFR_HIGHRESFEATUREVECTORCREATOR_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_fft2d.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"

class vfr_HighResFeatureVectorCreator : public vfr_FeatureVectorCreator {
 public:
  vfr_HighResFeatureVectorCreator() = default;
  vfr_HighResFeatureVectorCreator(const vfr_HighResFeatureVectorCreator& creatorA)
      : ert_RefCounted(), vfr_FeatureVectorCreator() {
    operator=(creatorA);
  }
  ~vfr_HighResFeatureVectorCreator() override = default;

  // This class and derived ones only; the stored fields.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.02, the eleven labelled fields; 1.00 lacks "warp
  // image =", "frq profile vec =" and "conf fermi factor =", 1.01 "warp
  // image =".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vfr_FeatureVectorCreator& operator=(const vfr_FeatureVectorCreator& creatorA) override {
    operator=(static_cast<const ebs_Object&>(creatorA));
    return *this;
  }
  // The confidence in (0, 1]; 1 without a profile. The patch width must be
  // a power of two of at least 8 (the transform's errors pass through).
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  virtual vfr_HighResFeatureVectorCreator& operator=(const vfr_HighResFeatureVectorCreator& creatorA);

  // The normalised face, its reference graph and the unit radial profile
  // (empty without a stored profile) of the last process.
  const eim_ByteImage& workImage() const { return workImageE; }
  const egp_SpatialGraph& workReference() const { return workRefGraphE; }
  const ets_FloatVec& profile() const { return profileE; }

  // The record "vfr_HighResFeatureVectorCreator" (0x401025).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 100.0f;
  int32 patchWidthE = 32;
  // Group bit of the nodes that get a patch; -1 = all.
  int32 patchBitE = 12;
  bool warpImageE = true;
  float fMinE = 0.5f;
  float fMaxE = 1.5f;
  bool normalizeVectorE = true;
  ebs_ObjectRef vectorMapE;
  ets_FloatVec frqProfileVecE;
  float confFermiFactorE = 1.0f;

 private:
  mutable egp_SpatialGraph workRefGraphE;
  mutable egp_SpatialGraph inputGraphE;
  mutable ege_RBFMap2D rbfMapE;
  mutable eim_ByteImage workImageE;
  mutable eim_FloatImage patchE;
  mutable eim_FloatImage spectrumE;
  mutable egc_FFT2D fftE;
  mutable ets_FloatVec profileE;
};

// The number of spectrum pixels (X, Y), Y = 1 .. h and X = h − pw + 1 .. h
// with h = pw / 2, whose radius lies in [h·fMin/π, h·fMax/π); 0 below a
// width of 2.
int32 vfr_ringCount(int32 patchWidthA, float fMinA, float fMaxA);
// The section of the patch of half side |halfA| around a node: from the
// node's position rounded to the nearest integers (halves to even) minus
// the half side to it plus the half side.
ets_IntRect vfr_patchSection(const ets_Float2DVec& centerA, int32 halfA);
// The bin of the radial profile of |binsA| bins (at least 1) for a radius
// |rhoA| of a patch of half side |halfA|: rhoA · binsA / halfA rounded to
// the nearest integer (halves to even), at most binsA − 1.
int32 vfr_profileBin(double rhoA, int32 binsA, int32 halfA);

#endif  // TARSEL_FACEFINDER_VFR_HIGHRESFEATUREVECTORCREATOR_H_
