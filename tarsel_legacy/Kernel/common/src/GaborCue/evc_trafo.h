// The base of every cue transform: turns an image into a cue image of the
// class it names.
#ifndef TARSEL_GABORCUE_EVC_TRAFO_H_
#define TARSEL_GABORCUE_EVC_TRAFO_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimage.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

class evc_Trafo : public ebs_Object {
 public:
  evc_Trafo() = default;
  evc_Trafo(const evc_Trafo&) : ert_RefCounted(), ebs_Object() {}
  ~evc_Trafo() override = default;

  using ebs_Object::operator=;
  using ebs_Object::operator==;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The transform's own operations, in slot order; the base's assignment
  // does nothing.
  virtual evc_Trafo& operator=(const evc_Trafo& trafoA);
  // The same class with the same parameters.
  virtual bool operator==(const evc_Trafo& trafoA) const = 0;
  // The cue image class transform() fills.
  virtual const ebs_ClassId& cueImageClassId() const = 0;
  virtual evc_CueImage& transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const = 0;

  // The record "evc_Trafo" (0x15003).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GABORCUE_EVC_TRAFO_H_
