// Turns a face image and the landmark graph found on it into a feature
// vector: the image is warped so that the landmarks land on the reference
// graph's nodes and resampled to width × height, its pixels become a
// zero-mean unit-length vector, and the vector map maps that vector.
#ifndef TARSEL_FEATURESPACE_VFS_IMAGEPROJECTOR_H_
#define TARSEL_FEATURESPACE_VFS_IMAGEPROJECTOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

class vfs_ImageProjector : public ebs_Object {
 public:
  vfs_ImageProjector() = default;
  vfs_ImageProjector(const vfs_ImageProjector& objectA) : ert_RefCounted(), ebs_Object() { operator=(objectA); }
  ~vfs_ImageProjector() override = default;

  // Accepts this class and derived ones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version 1.02, then "width =", "height =", "graph =", "vector map ="
  // and "normalize landmarks =". Version 1.00 held an ets_FloatAlt under
  // "alt =" first, which becomes the vector map, and neither of the last
  // two fields; 1.01 no "normalize landmarks =". Reading refuses sides
  // beyond 4096 and a vector map of another class, and leaves the
  // projector as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Copies every field (clones the vector map); the checks of read.
  virtual vfs_ImageProjector& operator=(const vfs_ImageProjector& projectorA);

  // The vector map of the normalised pixel vector of |imageA| warped by
  // |graphA| onto the reference graph. Without a vector map it throws
  // "vector map missing"; errors of the fit, the warp and the map pass
  // through.
  void project(const eim_Image& imageA, const egp_SpatialGraph& graphA,
               ets_FloatVec& vecA) const;
  // The pixel vector alone (before the vector map).
  void pixelVec(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const;

  // The record "vfs_ImageProjector" (0x413002).
  static const ebs_ClassId& staticClassId();

  int32 widthE = 64;
  int32 heightE = 64;
  egp_SpatialGraph graphE;
  ebs_ObjectRef vectorMapE;
  bool normalizeLandmarksE = true;
};

#endif  // TARSEL_FEATURESPACE_VFS_IMAGEPROJECTOR_H_
