// What the compact patch features share: the staged cascade loop (one for
// every atom kind and table layout), and the stored fields, stage
// bookkeeping, checks and quarter turns of a feature over an array of
// byte-packed atoms.
#ifndef TARSEL_FACEFINDER_VLF_COMPACTCASCADE_H_
#define TARSEL_FACEFINDER_VLF_COMPACTCASCADE_H_

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/modules/detector/vlf_opinion.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"

// Runs |countA| stages on |opinionA|: |addStageA|(first atom, atom count,
// activity&) adds a stage's activations to the running activity; a stage
// ends the cascade rejected (−1) when the activity is below its rejection
// threshold, else its margin adds to the confidence, and with acceptance
// thresholds (|accA| not null) an activity above the stage's accepts it
// early (1). stages += count; stage += the stages passed (the accepting
// one not counted).
template <class AddStage>
int32 vlf_runCascade(int32 countA, const int16* sizesA, const float* rejA, const float* accA,
                     vlf_Opinion& opinionA, AddStage addStageA) {
  float hL = opinionA.activityE;
  float gL = opinionA.confidenceE;
  opinionA.stagesE += static_cast<uint32>(countA);
  int32 statusL = 0;
  int32 passedL = countA;
  int32 firstL = 0;
  for (int32 k = 0; k < countA; ++k) {
    addStageA(firstL, static_cast<int32>(sizesA[k]), hL);
    firstL += sizesA[k];
    if (hL < rejA[k]) {
      statusL = -1;
      passedL = k;
      break;
    }
    gL += hL - rejA[k];
    if (accA != nullptr && accA[k] < hL) {
      statusL = 1;
      passedL = k;
      break;
    }
  }
  opinionA.stageE += static_cast<uint32>(passedL);
  opinionA.activityE = hL;
  opinionA.confidenceE = gL;
  opinionA.statusE = statusL;
  return statusL;
}

// The bytes between the read position and the end (the position is kept).
int64 vlf_bytesLeft(esm_InStream& inA);

// The checks of a compact feature's stored arrays before they size
// anything: stage sizes not empty ("array is empty"), none negative, their
// sum at most the bytes left, one threshold per stage in each array
// ("Integrity test failed" otherwise). The atom count. Beyond the empty
// array the stored sizes are otherwise taken as they come: a negative
// stage would size the atom array below zero, a sum beyond the stream would
// allocate atoms no stream holds, and a threshold array shorter than the
// stages would be read past its end.
int32 vlf_checkStageArrays(esm_InStream& inA, const ebs_ShortArr& sizesA,
                           std::initializer_list<const ebs_FloatArr*> thresholdsA,
                           const char* signatureA);

// Quarter turns of a roll angle: 0 none; 90 and −270 one to the right
// (|turnA|(0)), −90 and 270 one to the left (|turnA|(1)), ±180 two to the
// right. Other angles throw "angleA must be multiple of 90 within range
// -270, ..., 270" after |signatureA|.
template <class Turn>
void vlf_rollByQuarters(float angleA, const char* signatureA, Turn turnA) {
  if (angleA == 0.0f) return;
  if (angleA == 90.0f || angleA == -270.0f) {
    turnA(0);
  } else if (angleA == -90.0f || angleA == 270.0f) {
    turnA(1);
  } else if (angleA == 180.0f || angleA == -180.0f) {
    turnA(0);
    turnA(0);
  } else {
    throw ert_Error("%s:\nangleA must be multiple of 90 within range -270, ..., 270", signatureA);
  }
}

// The mirror transform of an angle (2 left-right for 0, 3 top-bottom for
// 90); other angles throw "only angle values 0, 90 are allowed".
inline int32 vlf_mirrorOp(float angleA, const char* signatureA) {
  if (angleA != 0.0f && angleA != 90.0f) {
    throw ert_Error("%s:\nonly angle values 0, 90 are allowed", signatureA);
  }
  return angleA == 0.0f ? 2 : 3;
}

// The "active stages =" line and the atoms, each followed by an empty line
// in text.
template <class Atom>
void vlf_writeStagedAtoms(esm_OutStream& outA, const char* labelA, int32 activeStagesA,
                          const ert_TmplArr<Atom>& atomsA) {
  if (outA.ascii()) outA.write(labelA);
  outA.write(activeStagesA);
  if (outA.ascii()) outA.write("\n");
  for (int32 i = 0; i < atomsA.sizeE; ++i) {
    atomsA[i].write(outA);
    if (outA.ascii()) outA.write("\n");
  }
}

template <class Atom>
void vlf_readStagedAtoms(esm_InStream& inA, int32 countA, int32& activeStagesA,
                         ert_TmplArr<Atom>& atomsA) {
  if (inA.ascii()) inA.check("active stages =");
  inA.read(activeStagesA);
  atomsA.size(countA);
  for (int32 i = 0; i < countA; ++i) atomsA[i].read(inA);
}

template <class Atom>
class vlf_CompactFeature : public vlf_Feature {
 public:
  using AtomType = Atom;

  vlf_CompactFeature() = default;
  vlf_CompactFeature(const vlf_CompactFeature&) : ert_RefCounted(), vlf_Feature() {}
  ~vlf_CompactFeature() override = default;
  using vlf_Feature::operator=;

  int32 atoms() const override { return atomArrE.sizeE; }
  int32 stages() const override { return stageSizeArrE.sizeE; }
  void activeStages(int32 stagesA) override { activeStagesE = std::min(stagesA, stages()); }
  int32 activeStages() const override { return activeStagesE; }
  void specs(const vlf_Specs& specsA) override { specsE = specsA; }
  const vlf_Specs& specs() const override { return specsE; }
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  void resetActiveStages() override { activeStagesE = stages(); }

  // 0 nothing; ±90 a quarter turn of every atom (right for 90), width and
  // height swapped and the specs' roll moved; ±180 two, ±270 the
  // other way round. Other angles throw "angleA must be multiple of 90
  // within range -270, ..., 270".
  void roll(float angleA) override;
  // 0: every atom mirrored left-right, roll and pan negated; 90:
  // top-bottom, the specs mirrored by vlf_Specs::mirror(90).
  // Other angles throw "only angle values 0, 90 are allowed".
  void mirror(float angleA) override;

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  float minVarianceE = 0.0f;
  ebs_ShortArr stageSizeArrE;
  ebs_FloatArr rejThrArrE;
  ebs_FloatArr fprArrE;
  vlf_Specs specsE;
  int32 activeStagesE = 0;
  ert_TmplArr<Atom> atomArrE;

 protected:
  // The stages evaluate() runs: min(activeStagesE, stages()), at least 0.
  // A count above the stages (a feature set up outside the reader) would
  // read thresholds past their end; a negative one (all stages, for the
  // rect feature's activity) would wrap the opinion's unsigned stage count.
  int32 usedStages() const { return std::max(0, std::min(activeStagesE, stages())); }
  // Before the atoms' own checks: a patch of at least 1 x 1 (the detectors
  // place windows of the feature's size, and a negative one would pass the
  // window's bounds test beyond the image), one rejection threshold per
  // stage and as many atoms as the stages hold, which evaluation reads by
  // index.
  bool layoutFits() const {
    return patchWidthE >= 1 && patchHeightE >= 1 && rejThrArrE.sizeE == stages() &&
           atomArrE.sizeE == stageSizeArrE.sum();
  }
  void copyCompact(const vlf_CompactFeature& featureA);
  // |opA| as vlf_rectShapeAfter's, in a patch side |sideA|.
  virtual void transformAtom(Atom& atomA, int32 opA, int32 sideA) const = 0;
  // The "active stages =" line and the atoms, each followed by an empty
  // line in text.
  void writeAtoms(esm_OutStream& outA, const char* labelA) const;
  void readAtoms(esm_InStream& inA, int32 countA);
  virtual const char* rollSignature() const = 0;
  virtual const char* mirrorSignature() const = 0;

 private:
  void turn(int32 opA);
};

template <class Atom>
void vlf_CompactFeature<Atom>::copyCompact(const vlf_CompactFeature& featureA) {
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  minVarianceE = featureA.minVarianceE;
  stageSizeArrE = featureA.stageSizeArrE;
  rejThrArrE = featureA.rejThrArrE;
  fprArrE = featureA.fprArrE;
  specsE = featureA.specsE;
  activeStagesE = featureA.activeStagesE;
  atomArrE = featureA.atomArrE;
}

template <class Atom>
void vlf_CompactFeature<Atom>::turn(int32 opA) {
  const int32 sideL = opA == 0 ? patchHeightE : patchWidthE;
  for (int32 i = 0; i < atomArrE.sizeE; ++i) transformAtom(atomArrE[i], opA, sideL);
  std::swap(patchWidthE, patchHeightE);
  specsE.rotateRoll(opA == 0 ? 90.0f : -90.0f);
}

template <class Atom>
void vlf_CompactFeature<Atom>::roll(float angleA) {
  vlf_rollByQuarters(angleA, rollSignature(), [this](int32 opA) { turn(opA); });
}

template <class Atom>
void vlf_CompactFeature<Atom>::mirror(float angleA) {
  const int32 opL = vlf_mirrorOp(angleA, mirrorSignature());
  const int32 sideL = opL == 2 ? patchWidthE : patchHeightE;
  for (int32 i = 0; i < atomArrE.sizeE; ++i) transformAtom(atomArrE[i], opL, sideL);
  specsE.mirror(angleA);
}

template <class Atom>
void vlf_CompactFeature<Atom>::writeAtoms(esm_OutStream& outA, const char* labelA) const {
  vlf_writeStagedAtoms(outA, labelA, activeStagesE, atomArrE);
}

template <class Atom>
void vlf_CompactFeature<Atom>::readAtoms(esm_InStream& inA, int32 countA) {
  vlf_readStagedAtoms(inA, countA, activeStagesE, atomArrE);
}

#endif  // TARSEL_FACEFINDER_VLF_COMPACTCASCADE_H_
