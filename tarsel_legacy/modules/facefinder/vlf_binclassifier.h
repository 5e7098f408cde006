// A binary patch classifier: one trained feature (or, with a switch, the
// one of a collection that the switch picks for the face) scored over the
// windows of a patch cut around the landmark graph, the mean mapped by an
// optional conf operator.
#ifndef TARSEL_FACEFINDER_VLF_BINCLASSIFIER_H_
#define TARSEL_FACEFINDER_VLF_BINCLASSIFIER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/modules/classifier/vcl_binclassifier.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchwindows.h"

class vlf_BinClassifier : public vcl_BinClassifier {
 public:
  vlf_BinClassifier() = default;
  vlf_BinClassifier(const vlf_BinClassifier& classifierA)
      : ert_RefCounted(), vcl_BinClassifier() {
    operator=(classifierA);
  }
  ~vlf_BinClassifier() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcl_BinClassifier& operator=(const vcl_BinClassifier& classifierA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.02, the fields with labels padded to 17 characters.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions up to 1.02; version 1.00's reference graph and distance and
  // its conf factor and offset become a patch trafo and a logistic conf
  // operator (offset less 1). A patch too large is refused; a failure
  // leaves the classifier as it was.
  esm_InStream& read(esm_InStream& inA) override;

  const char* tag() const override { return tagE.cStr() != nullptr ? tagE.cStr() : ""; }
  float process(eim_Image& imageA, const egp_SpatialGraph& graphA) const override;
  // Every stored field, references cloned; not the work state.
  virtual vlf_BinClassifier& operator=(const vlf_BinClassifier& classifierA);
  ebs_String& tag() { return tagE; }

  // The record "vlf_BinClassifier" (0x425012).
  static const ebs_ClassId& staticClassId();

  ebs_String tagE;
  vlf_PatchSize patchSizeE;
  int32 borderE = 0;
  ebs_ObjectRef switchE;
  ebs_ObjectRef patchTrafoE;
  ebs_ObjectRef featureE;
  float stageBaseE = 0.0f;
  ebs_ObjectRef confOperatorE;

 private:
  mutable vlf_PatchWindows windowsE;
};

#endif  // TARSEL_FACEFINDER_VLF_BINCLASSIFIER_H_
