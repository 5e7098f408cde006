// A staged cascade of rectangle atoms: one contrast factor per patch
// (16384 / deviation) scales every atom's integer response; the top four
// bits of the 28-bit argument pick the activation.
#ifndef TARSEL_FACEFINDER_VLF_COMPACTRECTFEATURE_H_
#define TARSEL_FACEFINDER_VLF_COMPACTRECTFEATURE_H_

#include "tarsel_legacy/modules/facefinder/vlf_compactcascade.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectdata.h"

class vlf_CompactRectFeature : public vlf_CompactFeature<vlf_CompactRectData> {
 public:
  vlf_CompactRectFeature() = default;
  vlf_CompactRectFeature(const vlf_CompactRectFeature& featureA)
      : ert_RefCounted(), vlf_CompactFeature<vlf_CompactRectData>() {
    operator=(featureA);
  }
  ~vlf_CompactRectFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_Feature& operator=(const vlf_Feature& featureA) override {
    return static_cast<vlf_Feature&>(operator=(static_cast<const ebs_Object&>(featureA)));
  }
  vlf_CompactRectFeature& operator=(const vlf_CompactRectFeature& featureA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Bounded before anything is sized; ends with checkIntegrity(). A
  // failure leaves the feature as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // Every atom inside the patch, at most stages() active, one rejection
  // threshold per stage; else "Integrity test failed" or
  // "activeStagesE > stageSizeArrE.size()".
  void checkIntegrity() const override;
  // The stages' summed activations without thresholds; a variance below the
  // minimum is raised to it (0 for a flat patch).
  float activity(const vlf_Patch& patchA) const override;
  // Without the variance test, the factor from |invDevA|.
  int32 evaluate(const vlf_Patch& patchA, float invDevA, vlf_Opinion& opinionA) const override;
  int32 test(const vlf_Patch& patchA, float invDevA) const override;
  int32 test(const vlf_Patch& patchA) const override;
  // A patch of variance below the minimum, or of none, is rejected with
  // nothing else of the opinion changed.
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override;

  // The atom's rounded-down index: (v >> 24) clamped to 0 … 15.
  static int32 index(int32 vA);

  // The record "vlf_CompactRectFeature" (0x425007).
  static const ebs_ClassId& staticClassId();

  float invAreaE = 0.0f;

 protected:
  void transformAtom(vlf_CompactRectData& atomA, int32 opA, int32 sideA) const override;
  const char* rollSignature() const override;
  const char* mirrorSignature() const override;

 private:
  // The patch's pixel variance (float, from the two tables).
  float variance(const vlf_Patch& patchA) const;
  // The stage loop with contrast factor |normA|.
  int32 run(const vlf_Patch& patchA, int32 normA, vlf_Opinion& opinionA) const;
  int32 stageSum(const vlf_Patch& patchA, int32 normA, int32 firstA, int32 countA) const;
};

#endif  // TARSEL_FACEFINDER_VLF_COMPACTRECTFEATURE_H_
