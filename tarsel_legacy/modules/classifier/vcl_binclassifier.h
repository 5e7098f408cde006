// The interface of a binary classifier: a class tag, and the score of the
// face that a landmark graph describes in an image. It holds no data.
#ifndef TARSEL_CLASSIFIER_VCL_BINCLASSIFIER_H_
#define TARSEL_CLASSIFIER_VCL_BINCLASSIFIER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

class vcl_BinClassifier : public ebs_Object {
 public:
  vcl_BinClassifier() = default;
  vcl_BinClassifier(const vcl_BinClassifier&) : ert_RefCounted(), ebs_Object() {}
  ~vcl_BinClassifier() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The interface's own operations, in slot order.
  virtual vcl_BinClassifier& operator=(const vcl_BinClassifier&) { return *this; }
  virtual const char* tag() const = 0;
  virtual float process(eim_Image& imageA, const egp_SpatialGraph& graphA) const = 0;

  // The record "vcl_BinClassifier" (0x42a001).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_CLASSIFIER_VCL_BINCLASSIFIER_H_
