// The contract of the detectors that move the nodes of a placed landmark
// graph onto the landmarks of an image: the head pose they are made for and
// the placing itself, answered with a confidence (0 or more counts as
// found).
#ifndef TARSEL_DETECTOR_VDE_LOCALDETECTOR_H_
#define TARSEL_DETECTOR_VDE_LOCALDETECTOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

class vde_LocalDetector : public ebs_Object {
 public:
  vde_LocalDetector() = default;
  vde_LocalDetector(const vde_LocalDetector&) : ert_RefCounted(), ebs_Object() {}
  ~vde_LocalDetector() override = default;

  // Local detectors (and derived) only; there is nothing to copy.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The class header only.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The detector's own operations, in slot order.
  virtual vde_LocalDetector& operator=(const vde_LocalDetector&) { return *this; }
  // (tilt, pan) in degrees; the base answers (0, 0).
  virtual ets_Float2DVec pose() const { return ets_Float2DVec(0.0f, 0.0f); }
  // A derived detector replaces this form (byte images) or the next (any
  // image); the base forms reach each other. When neither is replaced, or
  // the image is no byte image, the call throws "%s is not handled in %s"
  // (image and detector class).
  virtual float process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                        egp_SpatialGraph& outGraphA) const;
  virtual float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                        egp_SpatialGraph& outGraphA) const;

  // The record "vde_LocalDetector" (0x41F004).
  static const ebs_ClassId& staticClassId();
};

// The element as a local detector, or null when it is none.
const vde_LocalDetector* vde_asLocalDetector(const ebs_Object* objectA);

#endif  // TARSEL_DETECTOR_VDE_LOCALDETECTOR_H_
