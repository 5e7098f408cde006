// The interface of the scan-feature library's window features: a feature
// rates one patch of patchWidth × patchHeight pixels, from its grey values
// (normalised by the patch's mean and inverse deviation) or from a
// summed-area table; a negative activity rejects the window. The defaults
// of the optional operations throw.
#ifndef TARSEL_SCANFEATURE_VPF_FEATURE_H_
#define TARSEL_SCANFEATURE_VPF_FEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

class vpf_Sample;

class vpf_Feature : public ebs_Object {
 public:
  vpf_Feature() = default;
  vpf_Feature(const vpf_Feature&) : ert_RefCounted(), ebs_Object() {}
  ~vpf_Feature() override = default;

  // Any feature of this library; the typed assignment copies nothing.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any object whose class derives from vpf_Feature.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  virtual vpf_Feature& operator=(const vpf_Feature&) { return *this; }
  virtual int32 patchWidth() const = 0;
  virtual int32 patchHeight() const = 0;
  virtual bool hasGraph() const { return false; }
  // Throws "function is not implemented in <class>".
  virtual const egp_SpatialGraph& graph() const;
  virtual bool handlesRoll() const { return false; }
  // The grey-patch form on the sample's pixels (row length patchWidth)
  // with its stored mean and inverse deviation. A sample with fewer
  // pixels than the patch throws.
  virtual float activity(const vpf_Sample& sampleA) const;
  // Computes mean and inverse deviation of the patch (rows |imageWidthA|
  // apart) and calls the next form.
  virtual float activity(const uint8* patchA, int32 imageWidthA) const;
  virtual float activity(const uint8* patchA, int32 imageWidthA, float avgA,
                         float invDevA) const = 0;
  // The window whose upper-left table entry is |iPatchA| in a summed-area
  // table of rows |iWidthA| long. Throws "function is not implemented in
  // '<class>'".
  virtual float activity(const uint32* iPatchA, int32 iWidthA, float invDevA) const;
  // Throw "Function is not implemented in <class>".
  virtual void rotateRight90();
  virtual void rotateLeft90();
  virtual void mirrorX();
  virtual void mirrorY();

  // The record "vpf_Feature" (0x41C001).
  static const ebs_ClassId& staticClassId();
};

// |objectA| as a feature, or null when its class is not derived from
// vpf_Feature.
const vpf_Feature* vpf_asFeature(const ebs_Object* objectA);

// The feature |objectA| stands for: its first element when it is a
// collection, else itself; null when that is no feature.
const vpf_Feature* vpf_firstFeature(const ebs_Object* objectA);

#endif  // TARSEL_SCANFEATURE_VPF_FEATURE_H_
