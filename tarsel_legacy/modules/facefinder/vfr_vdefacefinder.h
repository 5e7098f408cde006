// The face-finder module over any face detector: it scans the carrier's grey
// (or colour) image in a region, lets the detector search the roll range or
// turns the image itself in slant steps and maps the windows back, ranks
// the faces by falling activity and hands out one per out as a landmark
// graph, a box, a pose, a confidence and an approval.
#ifndef TARSEL_FACEFINDER_VFR_VDEFACEFINDER_H_
#define TARSEL_FACEFINDER_VFR_VDEFACEFINDER_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/detector/vde_detector.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfr_VdeFaceFinder : public epi_Module {
 public:
  vfr_VdeFaceFinder() = default;
  vfr_VdeFaceFinder(const vfr_VdeFaceFinder& otherA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(otherA));
  }
  ~vfr_VdeFaceFinder() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, the bare version 1.04 and the seven fields; reads 1.00
  // to 1.03 with the fields of their time.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void freeWorkMemory() override;
  void inProcess() const override;
  void outProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }
  // "set range" (two floats), "set roll" (one float), "set roll step range"
  // (two floats), "set region" (four int32), "set sensitivity" (one float);
  // the result is null.
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  using epi_Module::execute;
  bool canExecute(const ebs_String& commandA) const override;

  // The record "vfr_VdeFaceFinder" (0x401001).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef detectorE;
  float slantStartAngleDegE = 0.0f;
  float slantStepAngleDegE = 22.5f;
  int32 slantStepsE = 0;
  bool allowColorE = false;
  bool placeGraphListIntoDcrE = false;
  ets_IntRect scanRegionE;

  // All detections of the last inProcess and their output order.
  mutable vde_DetInfoArr detInfoArrE;
  mutable ebs_IntArr rankArrE;
  // With the roll searched by the module: each slant step's records as the
  // detector found them on that step's turned image (its own coordinates).
  mutable std::vector<vde_DetInfoArr> slantResultArrE;

 private:
  vde_Detector& detector(const char* signatureA) const;
  egp_SpatialGraph recordGraph(const vde_Detector& detectorA, const vde_DetInfo& infoA,
                               bool withPoseA) const;

  mutable eim_ByteImage workImageE;
  mutable int32 nextE = 0;
  mutable ebs_ObjectSet inputSetE;
};

#endif  // TARSEL_FACEFINDER_VFR_VDEFACEFINDER_H_
