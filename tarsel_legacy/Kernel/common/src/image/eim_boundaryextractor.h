// The settings and work data of a boundary extractor: the largest arc
// error, a region, a 3 × 3 filter kernel and a float work image. Only its
// object behaviour is here; of its fields only the arc error is stored.
#ifndef TARSEL_IMAGE_EIM_BOUNDARYEXTRACTOR_H_
#define TARSEL_IMAGE_EIM_BOUNDARYEXTRACTOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"

class eim_BoundaryExtractor : public ebs_Object {
 public:
  // Arc error 2, an empty region, the kernel -0.125 around a centre of 1.
  eim_BoundaryExtractor();
  ~eim_BoundaryExtractor() override = default;

  // Accepts boundary extractors; others throw.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for boundary extractors.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "eim_BoundaryExtractor version = 1.00 \nmax arc error = %g\n";
  // binary the version and the float. Reading refuses a newer version.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Copies the arc error only.
  virtual eim_BoundaryExtractor& operator=(const eim_BoundaryExtractor& extractorA);

  // The record "eim_BoundaryExtractor" (0x401c).
  static const ebs_ClassId& staticClassId();

  float maxArcErrorE = 2.0f;
  eim_ImagePtr imageE;
  ets_IntRect regionE;
  eim_FloatImage kernelE;
  eim_FloatImage workImageE;
};

#endif  // TARSEL_IMAGE_EIM_BOUNDARYEXTRACTOR_H_
