// The face-code converter: the carrier's face normalised to a trained
// reference graph, one square patch cut about each selected landmark, the
// radially weighted magnitude spectrum of the patch in a frequency band as
// the landmark's feature vector, post-processed and quantised into float,
// 1-bit or compact sub-cues with per-landmark thresholds and weights. The
// code is a vfr_SivCue, or its vfh_BitVecArrCue when asked, stored as an
// id cue under the carrier's main visual cue.
#ifndef TARSEL_FACECODE_VFH_CONVERTER_H_
#define TARSEL_FACECODE_VFH_CONVERTER_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_fft2d.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/modules/facecode/vfh_patchframe.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfh_Converter : public epi_Module {
 public:
  vfh_Converter() = default;
  vfh_Converter(const vfh_Converter& cnvA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(cnvA));
  }
  ~vfh_Converter() override = default;
  vfh_Converter& operator=(const vfh_Converter& cnvA) {
    operator=(static_cast<const ebs_Object&>(cnvA));
    return *this;
  }

  // This class and derived ones: the module part and every parameter
  // (references cloned); the work members stay.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.08 unlabelled, the 24 parameters.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions up to 1.08; the fields added since 1.00 are read from the
  // versions that have them (warp image 1.01, uni map 1.02, zero avg and
  // normalize 1.03, sub dim and the fermi values 1.04, region analyzer
  // 1.05, min eye distance 1.06, cue vectors 1.07, min confidence and
  // create bit vec arr cue 1.08).
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The per-landmark parameters at landmark |indexA| (its place among the
  // patch landmarks): the default for an empty reference (0, 2π, 0, 0), the
  // value of an ebs_FloatObj, element |indexA| of an ebs_FloatArr (an index
  // outside it throws); another class throws "<field> is invalid".
  float fMin(int32 indexA) const;
  float fMax(int32 indexA) const;
  float thr(int32 indexA) const;
  float eer(int32 indexA) const;

  // The record "vfh_Converter" (0x415001).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef lmRefE;
  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 0.0f;
  int32 patchWidthE = 0;
  int32 patchBitE = 0;
  bool warpImageE = true;
  ebs_ObjectRef fMinE;
  ebs_ObjectRef fMaxE;
  ebs_ObjectRef uniMapE;
  ebs_ObjectRef vectorMapArrE;
  ebs_ObjectRef eerE;
  ebs_ObjectRef thrE;
  ebs_ObjectRef regionAnalyzerE;
  int32 subDimE = -1;
  int32 cueVectorsE = -1;
  bool zeroAvgE = false;
  bool normalizeE = true;
  int32 cueBitsE = 0;
  int32 cueFormatIdE = 0;
  float fermiCenterE = 0.5f;
  float fermiFactorE = 4.0f;
  float minEyeDistanceE = -1.0f;
  float minConfidenceE = -1.0f;
  bool createBitVecArrCueE = false;

 private:
  // Steps of inProcess: the kept landmark indices, one landmark's vector.
  void selectLandmarks(int32 countA, std::vector<int32>& indicesA) const;
  void landmarkVector(int32 indexA, ets_FloatVec& vecA) const;

  mutable vfh_PatchFrame frameE;
  mutable eim_FloatImage patchE;
  mutable eim_FloatImage spectrumE;
  mutable egc_FFT2D fftE;
  mutable std::vector<ets_FloatVec> vecArrE;
};

// The radially weighted band of a magnitude spectrum: for rows j < half
// and columns c < 2 · half (rows outer), d = |(half − c, half − j)| and
// f = d / half · π; d times the value at (c, j) is appended where
// loA ≤ f < hiA.
void vfh_spectrumBand(const eim_FloatImage& spectrumA, int32 halfA, float loA, float hiA, ets_FloatVec& vecA);

// Refuses patch widths that the transform does not take, with its texts:
// below 8 "transformXXX : image width < 8: not implemented", otherwise not
// a power of two "width : width is not a power of 2 : %d".
void vfh_checkPatchWidth(int32 patchWidthA);

#endif  // TARSEL_FACECODE_VFH_CONVERTER_H_
