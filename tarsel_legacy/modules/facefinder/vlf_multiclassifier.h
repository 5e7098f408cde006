// A multi-class patch classifier: one trained feature per raw score, each
// scored over the windows of a patch cut around the landmark graph, the
// score vector optionally mapped, squashed into -1 ... 1 with a bipolar
// sigmoid, and turned into a class value and a confidence by optional
// scalar maps.
#ifndef TARSEL_FACEFINDER_VLF_MULTICLASSIFIER_H_
#define TARSEL_FACEFINDER_VLF_MULTICLASSIFIER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlist.h"
#include "tarsel_legacy/modules/classifier/vcl_multiclassifier.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchwindows.h"

class vlf_MultiClassifier : public vcl_MultiClassifier {
 public:
  vlf_MultiClassifier() = default;
  vlf_MultiClassifier(const vlf_MultiClassifier& classifierA)
      : ert_RefCounted(), vcl_MultiClassifier() {
    operator=(classifierA);
  }
  ~vlf_MultiClassifier() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcl_MultiClassifier& operator=(const vcl_MultiClassifier& classifierA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, labels padded to 16 ("tag list = " to 11).
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A patch too large is refused; a failure leaves the classifier as it
  // was.
  esm_InStream& read(esm_InStream& inA) override;

  int32 classes() const override { return tagListE.size(); }
  // The tag of class |classIdxA|; an index outside 0 ... classes - 1
  // throws "index (%i) out of range [0,%i]".
  const char* tag(int32 classIdxA) const override;
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA, ebs_FloatArr& valueArrA,
                int32* classIdxPtrA, float* classValuePtrA) const override;
  // Every stored field, references cloned; not the work state.
  virtual vlf_MultiClassifier& operator=(const vlf_MultiClassifier& classifierA);

  // The record "vlf_MultiClassifier" (0x425016).
  static const ebs_ClassId& staticClassId();

  vlf_PatchSize patchSizeE;
  int32 borderE = 0;
  ebs_ObjectRef patchTrafoE;
  float stageBaseE = 0.0f;
  ebs_ObjectRef featureArrE;
  ebs_ObjectRef vectorMapE;
  float confFactorE = 0.0f;
  float confOffsetE = 0.0f;
  ebs_StringList tagListE;
  ebs_ObjectRef classValMapE;
  ebs_ObjectRef confMapE;

 private:
  mutable vlf_PatchWindows windowsE;
};

#endif  // TARSEL_FACEFINDER_VLF_MULTICLASSIFIER_H_
