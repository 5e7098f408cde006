// An image transform driven by a landmark graph: from an input image and
// the landmark graph of a face in it, an output image (normally a small
// normalised patch) and, on request, the graph mapped into the output.
#ifndef TARSEL_DETECTOR_VDE_IMAGETRAFO_H_
#define TARSEL_DETECTOR_VDE_IMAGETRAFO_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

class vde_ImageTrafo : public ebs_Object {
 public:
  vde_ImageTrafo() = default;
  vde_ImageTrafo(const vde_ImageTrafo&) : ert_RefCounted(), ebs_Object() {}
  ~vde_ImageTrafo() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // Assigns nothing.
  virtual vde_ImageTrafo& operator=(const vde_ImageTrafo& trafoA);
  // Whether the pair of image classes is handled; false here.
  virtual bool isSupported(const ebs_ClassId& inClassA, const ebs_ClassId& outClassA,
                           int32 flagsA) const;
  // Throw "function is not implemented in <class>" here.
  virtual void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
                       eim_Image& outImageA, egp_SpatialGraph& outGraphA) const;
  virtual void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
                       eim_Image& outImageA) const;

  // The record "vde_ImageTrafo" (0x41F011).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_DETECTOR_VDE_IMAGETRAFO_H_
