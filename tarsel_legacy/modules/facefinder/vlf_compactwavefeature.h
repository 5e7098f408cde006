// A staged cascade of wave atoms on a cols × cols grid: windowed wave
// energies normalised per atom and quantised by 15 thresholds; a stage
// whose activity exceeds its acceptance threshold accepts early.
#ifndef TARSEL_FACEFINDER_VLF_COMPACTWAVEFEATURE_H_
#define TARSEL_FACEFINDER_VLF_COMPACTWAVEFEATURE_H_

#include "tarsel_legacy/modules/facefinder/vlf_compactcascade.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactwavedata.h"

class vlf_CompactWaveFeature : public vlf_CompactFeature<vlf_CompactWaveData> {
 public:
  vlf_CompactWaveFeature() = default;
  vlf_CompactWaveFeature(const vlf_CompactWaveFeature& featureA)
      : ert_RefCounted(), vlf_CompactFeature<vlf_CompactWaveData>() {
    operator=(featureA);
  }
  ~vlf_CompactWaveFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_Feature& operator=(const vlf_Feature& featureA) override {
    return static_cast<vlf_Feature&>(operator=(static_cast<const ebs_Object&>(featureA)));
  }
  vlf_CompactWaveFeature& operator=(const vlf_CompactWaveFeature& featureA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Bounded before anything is sized; ends with checkIntegrity(). A
  // failure leaves the feature as it was.
  // An empty acceptance array becomes one largest float per stage (never
  // accepts).
  esm_InStream& read(esm_InStream& inA) override;

  // Every atom inside the patch, at most stages() active, one threshold per
  // stage; else "Integrity test failed" or "activeStagesE >
  // stageSizeArrE.size()".
  void checkIntegrity() const override;
  // The summed activations of the used stages, without thresholds.
  float activity(const vlf_Patch& patchA) const override;
  using vlf_Feature::evaluate;
  using vlf_Feature::test;
  // Every atom normalised on its own region; stages += count first; a
  // stage above its acceptance threshold ends with status 1, its own index
  // not counted in stage.
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override;

  // The record "vlf_CompactWaveFeature" (0x42500B).
  static const ebs_ClassId& staticClassId();

  int32 colsE = 0;
  ebs_FloatArr accThrArrE;

 protected:
  void transformAtom(vlf_CompactWaveData& atomA, int32 opA, int32 sideA) const override;
  const char* rollSignature() const override;
  const char* mirrorSignature() const override;

 private:
  // Adds the activations of atoms first … first + count − 1 to |hA|.
  void addAtoms(const vlf_Patch& patchA, int32 firstA, int32 countA, float& hA) const;
};

#endif  // TARSEL_FACEFINDER_VLF_COMPACTWAVEFEATURE_H_
