// What the colour patch features share: the stored fields of a staged
// cascade over an array of colour atoms, its stage bookkeeping, quarter
// turns and mirrors. The cascade loop, the stored-array checks and the
// atom kernels are the compact local features' own (stride 4 and the
// atom's channel of the interleaved table).
#ifndef TARSEL_PRECISION_VCF_CASCADEFEATURE_H_
#define TARSEL_PRECISION_VCF_CASCADEFEATURE_H_

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactcascade.h"
#include "tarsel_legacy/modules/precision/vcf_feature.h"

template <class Atom>
class vcf_CascadeFeature : public vcf_Feature {
 public:
  vcf_CascadeFeature() = default;
  vcf_CascadeFeature(const vcf_CascadeFeature&) : ert_RefCounted(), vcf_Feature() {}
  ~vcf_CascadeFeature() override = default;
  using vcf_Feature::operator=;

  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  int32 atoms() const override { return dataArrE.sizeE; }
  int32 stages() const override { return stageSizeArrE.sizeE; }
  void activeStages(int32 stagesA) override { activeStagesE = std::min(stagesA, stages()); }
  int32 activeStages() const override { return activeStagesE; }
  void specs(const vcf_Specs& specsA) override { specsE = specsA; }
  const vcf_Specs& specs() const override { return specsE; }
  void resetActiveStages() override { activeStagesE = stages(); }
  // 0 nothing; 90 a quarter turn of every atom to the right, width and
  // height swapped and 90 added to the roll; −90 to the left; ±180 two
  // right turns, 270 one left, −270 one right. Other angles throw "angleA
  // must be multiple of 90 within range -270, ..., 270".
  void roll(float angleA) override;
  // 0: every atom mirrored left-right, pan and roll negated; 90:
  // top-bottom, pan negated and roll to ±180 − roll. Other angles throw
  // "only angle values 0, 90 are allowed".
  void mirror(float angleA) override;

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  float minVarianceE = 0.0f;
  ebs_ShortArr stageSizeArrE;
  ebs_FloatArr rejThrArrE;
  ebs_FloatArr fprArrE;
  vcf_Specs specsE;
  int32 activeStagesE = 0;
  ert_TmplArr<Atom> dataArrE;

 protected:
  // The stages a cascade runs: activeStagesE within 0 … stages(). A count
  // above the stages (a feature set up outside the reader) would read
  // thresholds past their end; a negative one (all stages, for the rect
  // feature's activity) would wrap the opinion's unsigned stage count.
  int32 usedStages() const { return std::clamp(activeStagesE, 0, stages()); }
  void copyCascade(const vcf_CascadeFeature& featureA);
  // A patch of at least 1 × 1, one rejection threshold per stage, the atoms
  // the stages count, at most stages() active; else "Integrity test
  // failed" or "activeStagesE > stageSizeArrE.size()". Besides the atoms'
  // and the active stages' checks these sizes are otherwise taken as they
  // come: the detector places windows of the feature's size (a negative one
  // would pass the window's bounds test beyond the image), and evaluation
  // reads the thresholds and atoms by index.
  void checkCascade(const char* signatureA) const;
  // Transform |opA| of one atom (0 right turn, 1 left turn, 2 left-right
  // and 3 top-bottom mirror) in a patch side |sideA|; atoms on a grid of
  // their own (wave atoms) are given its size.
  void transformAtom(Atom& atomA, int32 opA, int32 sideA) const {
    if constexpr (requires { atomA.rotateRight(sideA); }) {
      if (opA == 0) atomA.rotateRight(sideA);
      if (opA == 1) atomA.rotateLeft(sideA);
      if (opA == 2) atomA.mirrorX(sideA);
      if (opA == 3) atomA.mirrorY(sideA);
    } else {
      const int32 nL = gridSize();
      if (opA == 0) atomA.rotateRight(sideA, nL);
      if (opA == 1) atomA.rotateLeft(sideA, nL);
      if (opA == 2) atomA.mirrorX(sideA, nL);
      if (opA == 3) atomA.mirrorY(sideA, nL);
    }
  }
  // The grid of the atoms that have one.
  virtual int32 gridSize() const { return 0; }
  // The used stages' activities summed by |addStageA|(first atom, atom
  // count, activity&), without thresholds.
  template <class AddStage>
  float stagesActivity(int32 stagesA, AddStage addStageA) const {
    float hL = 0.0f;
    int32 firstL = 0;
    for (int32 k = 0; k < stagesA; ++k) {
      addStageA(firstL, static_cast<int32>(stageSizeArrE[k]), hL);
      firstL += stageSizeArrE[k];
    }
    return hL;
  }
  virtual const char* rollSignature() const = 0;
  virtual const char* mirrorSignature() const = 0;

 private:
  void turn(int32 opA);
};

template <class Atom>
void vcf_CascadeFeature<Atom>::copyCascade(const vcf_CascadeFeature& featureA) {
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  minVarianceE = featureA.minVarianceE;
  stageSizeArrE = featureA.stageSizeArrE;
  rejThrArrE = featureA.rejThrArrE;
  fprArrE = featureA.fprArrE;
  specsE = featureA.specsE;
  activeStagesE = featureA.activeStagesE;
  dataArrE = featureA.dataArrE;
}

template <class Atom>
void vcf_CascadeFeature<Atom>::checkCascade(const char* signatureA) const {
  if (patchWidthE < 1 || patchHeightE < 1 || rejThrArrE.sizeE != stages() ||
      dataArrE.sizeE != stageSizeArrE.sum()) {
    throw ert_Error("%s:\nIntegrity test failed", signatureA);
  }
  if (activeStagesE > stages()) {
    throw ert_Error("%s:\nactiveStagesE > stageSizeArrE.size()", signatureA);
  }
}

template <class Atom>
void vcf_CascadeFeature<Atom>::turn(int32 opA) {
  const int32 sideL = opA == 0 ? patchHeightE : patchWidthE;
  for (int32 i = 0; i < dataArrE.sizeE; ++i) transformAtom(dataArrE[i], opA, sideL);
  std::swap(patchWidthE, patchHeightE);
  specsE.rotateRoll(opA == 0 ? 90.0f : -90.0f);
}

template <class Atom>
void vcf_CascadeFeature<Atom>::roll(float angleA) {
  vlf_rollByQuarters(angleA, rollSignature(), [this](int32 opA) { turn(opA); });
}

template <class Atom>
void vcf_CascadeFeature<Atom>::mirror(float angleA) {
  const int32 opL = vlf_mirrorOp(angleA, mirrorSignature());
  const int32 sideL = opL == 2 ? patchWidthE : patchHeightE;
  for (int32 i = 0; i < dataArrE.sizeE; ++i) transformAtom(dataArrE[i], opL, sideL);
  specsE.mirror(angleA);
}

#endif  // TARSEL_PRECISION_VCF_CASCADEFEATURE_H_
