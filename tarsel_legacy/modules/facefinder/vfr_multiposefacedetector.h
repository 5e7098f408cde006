// The face-finder module for detectors that know several head poses: it
// runs a pyramid detector channel by channel (one pose family each), favours
// frontal detections, merges overlapping ones across channels and hands the
// faces out best first, each with its pose and the landmark graph of the
// pose that found it.
#ifndef TARSEL_FACEFINDER_VFR_MULTIPOSEFACEDETECTOR_H_
#define TARSEL_FACEFINDER_VFR_MULTIPOSEFACEDETECTOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vpf_PyramidSatDetector;

class vfr_MultiPoseFaceDetector : public epi_Module {
 public:
  vfr_MultiPoseFaceDetector() = default;
  vfr_MultiPoseFaceDetector(const vfr_MultiPoseFaceDetector& otherA)
      : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(otherA));
  }
  ~vfr_MultiPoseFaceDetector() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, "vfr_MultiPoseFaceDetector version = 1.03" and the
  // eleven fields; reads 1.00 to 1.02 with the fields of their time. After
  // reading the channels are set up when a detector is there.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void freeWorkMemory() override;
  void inProcess() const override;
  void outProcess() const override;
  void invalidate() const { initializedE = false; }
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }
  // "set range" (two floats), "set roll" (one float), "set roll step range"
  // (two floats), "set region" (four int32).
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  using epi_Module::execute;
  bool canExecute(const ebs_String& commandA) const override;

  // The record "vfr_MultiPoseFaceDetector" (0x401033).
  static const ebs_ClassId& staticClassId();

  // A vpf_PyramidSatDetector.
  ebs_ObjectRef detectorE;
  ebs_FloatArr refDistanceScaleE;
  float overlapThresholdE = 0.25f;
  float frontalAdjustFactorE = 2.0f;
  float slantStartAngleDegE = 0.0f;
  float slantStepAngleDegE = 22.5f;
  int32 slantStepsE = 0;
  ets_IntRect scanRegionE;
  bool frontalTakeOverE = false;
  float minRefDistanceE = 0.0f;
  float maxRefDistanceE = -1.0f;

  // Every channel's records of the last inProcess as the detector gave
  // them, in channel order; the detections kept of them and their output
  // order.
  mutable vde_DetInfoArr recordArrE;
  mutable vde_DetInfoArr detInfoArrE;
  mutable ebs_IntArr rankArrE;
  // The landmark graph of every pose, by a record's graph index.
  mutable ebs_ObjectList graphListE;
  mutable int32 channelCountE = 0;

 private:
  vpf_PyramidSatDetector& detector() const;
  void init(vpf_PyramidSatDetector& detectorA) const;

  mutable bool initializedE = false;
  mutable int32 nextE = 0;
  mutable ebs_ObjectSet inputSetE;
  mutable vde_DetInfoArr channelInfoArrE;
};

// The ranking of the multi-pose module on its records: frontal records
// (tilt and pan exactly 0) weighted by |frontalFactorA|, ordered by falling
// activity, then merged: a record that overlaps (|overlapA|, 28 × 28
// windows) a kept one is dropped, unless |takeOverA| lets a positive
// frontal record replace a non-frontal kept one in its place. |infoA|
// becomes the kept records, |rankA| 0, 1, … (the first alone when its
// activity is negative).
void vfr_rankPoseDetections(vde_DetInfoArr& infoA, float frontalFactorA, bool takeOverA,
                            float overlapA, ebs_IntArr& rankA);

#endif  // TARSEL_FACEFINDER_VFR_MULTIPOSEFACEDETECTOR_H_
