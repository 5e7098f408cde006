// The interface of a switch: a case index for a face (its landmark graph,
// and the image when the switch needs it). It holds no data.
#ifndef TARSEL_CLASSIFIER_VCL_SWITCH_H_
#define TARSEL_CLASSIFIER_VCL_SWITCH_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

class vcl_Switch : public ebs_Object {
 public:
  vcl_Switch() = default;
  vcl_Switch(const vcl_Switch&) : ert_RefCounted(), ebs_Object() {}
  ~vcl_Switch() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The interface's own operations, in slot order.
  virtual vcl_Switch& operator=(const vcl_Switch&) { return *this; }
  // The number of cases; -1 here.
  virtual int32 cases() const { return -1; }
  // The graph-only form; the image is ignored here.
  virtual int32 process(const eim_Image& imageA, const egp_SpatialGraph& graphA) const;
  // Throws "function is not available in %s" here.
  virtual int32 process(const egp_SpatialGraph& graphA) const;

  // The record "vcl_Switch" (0x42a005).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_CLASSIFIER_VCL_SWITCH_H_
