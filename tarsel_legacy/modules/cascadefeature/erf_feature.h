// The two interfaces of the cascade-feature library's window classifiers.
// Every activity takes an integral image (element (x, y) the sum of the
// grey values at x' <= x, y' <= y, row stride the width). The orientation
// flags of the oriented form: bit 0 mirrors the window's x axis, bit 1
// flips its y axis, bit 2 then transposes it.
#ifndef TARSEL_CASCADEFEATURE_ERF_FEATURE_H_
#define TARSEL_CASCADEFEATURE_ERF_FEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"

class erf_ScanParam;

class erf_Feature : public ebs_Object {
 public:
  erf_Feature() = default;
  erf_Feature(const erf_Feature&) : ert_RefCounted(), ebs_Object() {}
  ~erf_Feature() override = default;

  // Accepts the library's features (the class registry's derivation), else
  // the conversion error; the typed assignment copies nothing.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Same class id; the contents are not compared.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The base has no fields: the object stays as it is.
  virtual erf_Feature& operator=(const erf_Feature& featureA);
  // The defaults throw "Function is not available in <class>".
  virtual const ege_Cluster2D& refCluster() const;
  virtual const ebs_IntArr& refIdArr() const;
  virtual int32 patchWidth() const;
  virtual int32 patchHeight() const;
  virtual void paint(eim_FloatImage& imageA) const;
  // A patch given as its own integral image.
  virtual float activity(const eim_IntImage& patchA, float scaleA) const;
  // The window at (x, y) of |imageA|, the trained window scaled by |scaleA|.
  virtual float activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA) const = 0;
  // The same window with the geometry reoriented by the low 3 bits of
  // |mirrorA|.
  virtual float activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA,
                         uint32 mirrorA) const;

  // The record "erf_Feature" (0x1F001).
  static const ebs_ClassId& staticClassId();
};

class erf_ScanFeature : public erf_Feature {
 public:
  erf_ScanFeature() = default;
  erf_ScanFeature(const erf_ScanFeature&) : ert_RefCounted(), erf_Feature() {}
  ~erf_ScanFeature() override = default;

  using erf_Feature::operator=;
  // Accepts scan features only (by the class registry).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  void paint(eim_FloatImage& imageA) const override;
  // The ebs_Object part only.
  virtual erf_ScanFeature& operator=(const erf_ScanFeature& featureA);
  virtual const erf_ScanParam& preferredScanParam() const;

  // The record "erf_ScanFeature" (0x1F002).
  static const ebs_ClassId& staticClassId();
};

// Throws "<signatureA>:\nFunction is not available in <class of objectA>"
// followed by |tailA|.
[[noreturn]] void erf_notAvailable(const char* signatureA, const ebs_Object& objectA,
                                   const char* tailA = "");

#endif  // TARSEL_CASCADEFEATURE_ERF_FEATURE_H_
