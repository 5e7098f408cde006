// The module that finds objects such as faces in the carrier's byte image:
// a trained scan feature slid over the image's summed-area table at a range
// of scales (optionally under mirror codes and over an image with a
// replicated border), overlapping hits removed, the rest handed out one
// per out, best first, as a landmark graph, a box, a confidence and an
// approval; an optional slant detector turns each graph by the face's roll.
#ifndef TARSEL_PROCESSING_EPI_RFOBJECTFINDER_H_
#define TARSEL_PROCESSING_EPI_RFOBJECTFINDER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/modules/cascadefeature/erf_feature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scanparam.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class erf_SlantDetector;

class epi_RFObjectFinder : public epi_Module {
 public:
  epi_RFObjectFinder() = default;
  epi_RFObjectFinder(const epi_RFObjectFinder& finderA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(finderA));
  }
  ~epi_RFObjectFinder() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.03, the six labelled fields; reads 1.00 to
  // 1.02 with the fields of their time. A border fraction outside [0, 1)
  // is refused.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void free() override;
  // Without a scan feature: "no feature attached".
  void inProcess() const override;
  void outProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }
  // "set range" with two ebs_FloatObj (min, max ref distance in image
  // pixels): the min is raised to the feature's preferred min.
  ebs_ObjectPtr execute(const ebs_String& commandA, const ebs_ObjectList& objectListA) override;
  // "set range" with a pointer to two floats.
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;

  // The record "epi_RFObjectFinder" (0xB015).
  static const ebs_ClassId& staticClassId();

  // An erf_ScanFeature.
  ebs_ObjectRef featureRefE;
  erf_ScanParam scanParamE;
  ebs_IntArr mirrorArrE;
  // An erf_SlantDetector, or empty.
  ebs_ObjectRef slantDetectorRefE;
  bool denseSearchIfNoDetectionE = false;
  float imageBorderFractionE = 0.0f;

 private:
  const erf_ScanFeature& feature() const;
  const erf_SlantDetector* slantDetector() const;

  mutable eim_IntImage satE;
  mutable ets_Float3DVecArr posArrE;
  mutable ebs_FloatArr actArrE;
  mutable ebs_IntArr modeArrE;
  mutable ebs_IntArr orderE;
  mutable int32 nextE = 0;
  mutable ebs_ObjectSet savedItemsE;
  mutable ets_Float2DVec borderOffsetE;
};

#endif  // TARSEL_PROCESSING_EPI_RFOBJECTFINDER_H_
