// A symmetric binary patch classifier: the window scores of a feature
// trained for the positive class less those of one trained for the
// negative class, averaged over the windows of the patch and mapped by an
// optional conf operator.
#ifndef TARSEL_FACEFINDER_VLF_BINSYMCLASSIFIER_H_
#define TARSEL_FACEFINDER_VLF_BINSYMCLASSIFIER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/modules/classifier/vcl_binclassifier.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchwindows.h"

class vlf_BinSymClassifier : public vcl_BinClassifier {
 public:
  vlf_BinSymClassifier() = default;
  vlf_BinSymClassifier(const vlf_BinSymClassifier& classifierA)
      : ert_RefCounted(), vcl_BinClassifier() {
    operator=(classifierA);
  }
  ~vlf_BinSymClassifier() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcl_BinClassifier& operator=(const vcl_BinClassifier& classifierA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.01, labels padded to 16 characters ("tag = " to 6).
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions up to 1.01; version 1.00 is converted as for vlf_BinClassifier
  // but keeps its conf offset. A failure leaves the classifier as it was.
  esm_InStream& read(esm_InStream& inA) override;

  const char* tag() const override { return tagE.cStr() != nullptr ? tagE.cStr() : ""; }
  float process(eim_Image& imageA, const egp_SpatialGraph& graphA) const override;
  // Every stored field, references cloned; not the work state.
  virtual vlf_BinSymClassifier& operator=(const vlf_BinSymClassifier& classifierA);

  // The record "vlf_BinSymClassifier" (0x425013).
  static const ebs_ClassId& staticClassId();

  ebs_String tagE;
  vlf_PatchSize patchSizeE;
  int32 borderE = 0;
  ebs_ObjectRef patchTrafoE;
  ebs_ObjectRef posFeatureE;
  ebs_ObjectRef negFeatureE;
  float stageBaseE = 0.0f;
  ebs_ObjectRef confOperatorE;

 private:
  mutable vlf_PatchWindows windowsE;
};

#endif  // TARSEL_FACEFINDER_VLF_BINSYMCLASSIFIER_H_
