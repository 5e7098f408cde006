// A staged cascade of quad atoms: 4 × 4 sign patterns, each normalised by
// its own region's deviation and quantised by 15 thresholds.
#ifndef TARSEL_FACEFINDER_VLF_COMPACTQUADFEATURE_H_
#define TARSEL_FACEFINDER_VLF_COMPACTQUADFEATURE_H_

#include "tarsel_legacy/modules/facefinder/vlf_compactcascade.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactquaddata.h"

class vlf_CompactQuadFeature : public vlf_CompactFeature<vlf_CompactQuadData> {
 public:
  vlf_CompactQuadFeature() = default;
  vlf_CompactQuadFeature(const vlf_CompactQuadFeature& featureA)
      : ert_RefCounted(), vlf_CompactFeature<vlf_CompactQuadData>() {
    operator=(featureA);
  }
  ~vlf_CompactQuadFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_Feature& operator=(const vlf_Feature& featureA) override {
    return static_cast<vlf_Feature&>(operator=(static_cast<const ebs_Object&>(featureA)));
  }
  vlf_CompactQuadFeature& operator=(const vlf_CompactQuadFeature& featureA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Bounded before anything is sized; ends with checkIntegrity(). A
  // failure leaves the feature as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // Every atom inside the patch, at most stages() active, one threshold per
  // stage; else "Integrity test failed" or "activeStagesE >
  // stageSizeArrE.size()".
  void checkIntegrity() const override;
  // The summed activations of the used stages, without thresholds.
  float activity(const vlf_Patch& patchA) const override;
  using vlf_Feature::evaluate;
  using vlf_Feature::test;
  // Every atom normalised on its own region; the stage loop of the
  // rectangle feature (status −1 or 0).
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override;

  // The record "vlf_CompactQuadFeature" (0x425009).
  static const ebs_ClassId& staticClassId();

 protected:
  void transformAtom(vlf_CompactQuadData& atomA, int32 opA, int32 sideA) const override;
  const char* rollSignature() const override;
  const char* mirrorSignature() const override;

 private:
  // Adds the activations of atoms first … first + count − 1 to |hA|.
  void addAtoms(const vlf_Patch& patchA, int32 firstA, int32 countA, float& hA) const;
};

#endif  // TARSEL_FACEFINDER_VLF_COMPACTQUADFEATURE_H_
