// The face-finder module over a bit-feature detector: windows and
// activities of the whole grey image, the roll searched by the module in
// slant steps, faces handed out best first one per out.
#ifndef TARSEL_FACEFINDER_VFR_VBFFACEFINDER_H_
#define TARSEL_FACEFINDER_VFR_VBFFACEFINDER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/bitfeature/vbf_detector.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfr_VbfFaceFinder : public epi_Module {
 public:
  vfr_VbfFaceFinder() = default;
  vfr_VbfFaceFinder(const vfr_VbfFaceFinder& otherA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(otherA));
  }
  ~vfr_VbfFaceFinder() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, the bare version 1.01, "detector =" and the three
  // slant fields (from 1.01).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  void outProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }
  // "set range" (two floats), "set roll" (one float), "set roll step range"
  // (two floats).
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  using epi_Module::execute;
  bool canExecute(const ebs_String& commandA) const override;

  // The record "vfr_VbfFaceFinder" (0x40102E).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef detectorE;
  float slantStartAngleDegE = 0.0f;
  float slantStepAngleDegE = 0.0f;
  int32 slantStepsE = 0;

  // All windows of the last inProcess, their activities and slant angles
  // (radians), and the output order.
  mutable ets_Float3DVecArr ulsArrE;
  mutable ebs_FloatArr actArrE;
  mutable ebs_FloatArr angleArrE;
  mutable ebs_IntArr rankArrE;

 private:
  vbf_Detector& detector(const char* signatureA) const;

  mutable eim_ByteImage workImageE;
  mutable ets_Float3DVecArr stepUlsArrE;
  mutable ebs_FloatArr stepActArrE;
  mutable int32 nextE = 0;
  mutable ebs_ObjectSet inputSetE;
};

#endif  // TARSEL_FACEFINDER_VFR_VBFFACEFINDER_H_
