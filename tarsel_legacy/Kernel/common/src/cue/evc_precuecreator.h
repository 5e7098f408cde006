// The base of the objects that make pre-cues from an image and a landmark
// graph.
#ifndef TARSEL_CUE_EVC_PRECUECREATOR_H_
#define TARSEL_CUE_EVC_PRECUECREATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_precue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"

class evc_PreCueCreator : public ebs_Object {
 public:
  evc_PreCueCreator() = default;
  evc_PreCueCreator(const evc_PreCueCreator&) : ert_RefCounted(), ebs_Object() {}
  ~evc_PreCueCreator() override = default;

  // This class (and derived ones) only; nothing is copied.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for this class and derived classes.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The class's own operations, in slot order; the assignment does
  // nothing.
  virtual evc_PreCueCreator& operator=(const evc_PreCueCreator& creatorA);
  // A new pre-cue of preCueClassId() filled by the third operation; a
  // class that is no pre-cue throws.
  virtual ebs_ObjectPtr createPreCue(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                     int32 idA) const;
  // The class of the pre-cues this creator makes.
  virtual const ebs_ClassId& preCueClassId() const = 0;
  // Fills |preCueA|.
  virtual void createPreCue(const eim_Image& imageA, const egp_SpatialGraph& graphA, int32 idA,
                            evc_PreCue& preCueA) const = 0;
  // The first operation again.
  virtual ebs_ObjectPtr newPreCue(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                  int32 idA) const;

  // The record "evc_PreCueCreator" (0x1501A).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_CUE_EVC_PRECUECREATOR_H_
