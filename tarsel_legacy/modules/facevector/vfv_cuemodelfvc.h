// The base of the feature-vector creators that sample a cue model, and the
// checks they share: the image, the cue model, and the empty model that
// gives an empty vector.
#ifndef TARSEL_FACEVECTOR_VFV_CUEMODELFVC_H_
#define TARSEL_FACEVECTOR_VFV_CUEMODELFVC_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"
#include "tarsel_legacy/modules/facevector/vfv_cuemodel.h"

class vfv_CueModelFvc : public vfr_FeatureVectorCreator {
 public:
  vfv_CueModelFvc() = default;
  vfv_CueModelFvc(const vfv_CueModelFvc&) : ert_RefCounted(), vfr_FeatureVectorCreator() {}
  ~vfv_CueModelFvc() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True when both objects are of the same class.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  using vfr_FeatureVectorCreator::operator=;

  // The creator's own operations, in slot order.
  // Copies nothing here.
  virtual vfv_CueModelFvc& operator=(const vfv_CueModelFvc& creatorA);
  // Stores a clone of the model.
  virtual void setCueModel(const ebs_Object& modelA) = 0;
  // The referenced model, or null.
  virtual const ebs_Object* cueModel() const = 0;
  // The vector entries of cue |indexA|: the model's cue dimension.
  virtual int32 cueDimension(int32 indexA) const;

  // The record "vfv_CueModelFvc" (0x428004).
  static const ebs_ClassId& staticClassId();
};

// The model of |refA|: "cue model missing" when empty, "invalid cue model"
// for another class.
const vfv_CueModel& vfv_cueModelOf(const ebs_ObjectRef& refA, const char* signatureA);

#endif  // TARSEL_FACEVECTOR_VFV_CUEMODELFVC_H_
