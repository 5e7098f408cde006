// The face-finder module over a scan feature: the feature slid over the
// summed-area table of the grey image (optionally with a replicated border)
// within an eye-distance range, the roll searched in slant steps, faces
// handed out best first one per out.
#ifndef TARSEL_FACEFINDER_VFR_FACEFINDER_H_
#define TARSEL_FACEFINDER_VFR_FACEFINDER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/modules/cascadefeature/erf_feature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scanparam.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfr_FaceFinder : public epi_Module {
 public:
  vfr_FaceFinder() = default;
  vfr_FaceFinder(const vfr_FaceFinder& otherA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(otherA));
  }
  ~vfr_FaceFinder() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, the bare version 1.00 and the eight fields. A border
  // fraction outside [0, 1) is refused.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void free() override;
  void inProcess() const override;
  void outProcess() const override;
  void invalidate() { initializedE = false; }
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }
  // "set range" (two floats: eye distances), "set roll" (one float).
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  // Throws "Function is not implemented".
  ebs_ObjectPtr execute(const ebs_String& commandA, const ebs_ObjectList& objectListA) override;
  bool canExecute(const ebs_String& commandA) const override;

  // The record "vfr_FaceFinder" (0x40100F).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef scanFeatureE;
  float minEyeDistanceE = 0.0f;
  float maxEyeDistanceE = 10000.0f;
  float scanImageBorderFractionE = 0.0f;
  bool denseScanIfNoDetectionE = false;
  float slantStartAngleDegE = 0.0f;
  float slantStepAngleDegE = 0.0f;
  int32 slantStepsE = 0;

  // The feature's scan parameters with the module's range, once init ran.
  mutable erf_ScanParam scanParamE;
  mutable ets_Float3DVecArr ulsArrE;
  mutable ebs_FloatArr actArrE;
  mutable ebs_FloatArr angleArrE;
  mutable ebs_IntArr rankArrE;

 private:
  // ": Wrong or missing scan feature" unless the feature is a scan feature.
  const erf_ScanFeature& init() const;
  void scan(const erf_ScanFeature& featureA, const eim_ByteImage& imageA, int32 borderXA,
            int32 borderYA, ets_Float3DVecArr& ulsA, ebs_FloatArr& actA) const;

  mutable bool initializedE = false;
  mutable eim_ByteImage workImageE;
  mutable eim_IntImage intImageE;
  mutable ets_Float3DVecArr stepUlsArrE;
  mutable ebs_FloatArr stepActArrE;
  mutable int32 nextE = 0;
  mutable ebs_ObjectSet inputSetE;
};

#endif  // TARSEL_FACEFINDER_VFR_FACEFINDER_H_
