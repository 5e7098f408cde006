// The interface of a multi-class classifier: the classes and their tags,
// and one value per class for the face that a landmark graph describes in
// an image. It holds no data.
#ifndef TARSEL_CLASSIFIER_VCL_MULTICLASSIFIER_H_
#define TARSEL_CLASSIFIER_VCL_MULTICLASSIFIER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

class vcl_MultiClassifier : public ebs_Object {
 public:
  vcl_MultiClassifier() = default;
  vcl_MultiClassifier(const vcl_MultiClassifier&) : ert_RefCounted(), ebs_Object() {}
  ~vcl_MultiClassifier() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The interface's own operations, in slot order.
  virtual vcl_MultiClassifier& operator=(const vcl_MultiClassifier&) { return *this; }
  virtual int32 classes() const = 0;
  virtual const char* tag(int32 classIdxA) const = 0;
  // Fills |valueArrA| with one value per class; the winning class index
  // and a class value go to the pointers that are set. Returns the
  // confidence.
  virtual float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                        ebs_FloatArr& valueArrA, int32* classIdxPtrA,
                        float* classValuePtrA) const = 0;

  // The record "vcl_MultiClassifier" (0x42a003).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_CLASSIFIER_VCL_MULTICLASSIFIER_H_
