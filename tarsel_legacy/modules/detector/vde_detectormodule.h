// The processing module that puts a face detector to work on a carrier: in
// runs the detector on the carrier's image, out hands the detections out
// best first, each with its face box, confidence, approval, head pose and
// landmark graph; named commands reach the detector when their switch is on.
// vde_BoxParam turns a landmark graph into a face box.
#ifndef TARSEL_DETECTOR_VDE_DETECTORMODULE_H_
#define TARSEL_DETECTOR_VDE_DETECTORMODULE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/modules/detector/vde_detector.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vde_DetectorModule : public epi_Module {
 public:
  vde_DetectorModule() = default;
  vde_DetectorModule(const vde_DetectorModule& moduleA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(moduleA));
  }
  ~vde_DetectorModule() override = default;

  // Detector modules only; the module fields, the detector, the region and
  // the five switches (the work state stays).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.00, the seven labelled values. A stored
  // form without "scan region =" keeps the current region.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void freeWorkMemory() override;
  // Without a detector: "detector is missing"; an object that is no
  // detector: "incorrect detector attached (%s); must be vde_Detector".
  void inProcess() const override;
  void outProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }
  // "set range", "set scale range", "set roll", "set roll range", "set pan
  // range", "set tilt range", "set region", "set sensitivity" (see
  // canExecute for the switches); a command that needs the detector while
  // none is attached fails with "detector is missing", a null argument with
  // "argument missing". Any other command goes to epi_Module.
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  using epi_Module::execute;
  bool canExecute(const ebs_String& commandA) const override;

  // The record "vde_DetectorModule" (0x41F00B).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef detectorE;
  ets_IntRect scanRegionE;
  bool passColorImageE = false;
  bool allowRollChangeE = false;
  bool allowPanChangeE = false;
  bool allowTiltChangeE = false;
  bool allowSensitivityChangeE = false;

 private:
  // The attached detector; throws (in |signatureA|) without one.
  vde_Detector& detector(const char* signatureA) const;
  // The colour image of the saved input when asked for and present (made
  // in |colourA|), else its byte image.
  const eim_Image& chosenImage(eim_SegmLCByteImage& colourA) const;

  mutable vde_DetInfoArr detectionsE;
  mutable ebs_IntArr outputOrderE;
  mutable int32 outputCursorE = 0;
  mutable ebs_ObjectSet savedInputE;
};

class vde_BoxParam : public ebs_Object {
 public:
  vde_BoxParam() = default;
  vde_BoxParam(const vde_BoxParam& paramA) : ert_RefCounted(), ebs_Object() {
    operator=(static_cast<const ebs_Object&>(paramA));
  }
  ~vde_BoxParam() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_BoxParam& operator=(const vde_BoxParam& paramA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "aspect ratio = ", "scale =        ",
  // "offset =       ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The box about the nodes' mean g shifted by offset · r · scale, r the
  // nodes' root-mean-square distance from g: r · scale · aspect wide and
  // r · scale / aspect high; (0, 0, 0, 0) without nodes.
  ets_FloatRect box(const egp_SpatialGraph& graphA) const;

  // The record "vde_BoxParam" (0x41F00C).
  static const ebs_ClassId& staticClassId();

  float aspectRatioE = 1.0f;
  float scaleE = 1.0f;
  ets_Float2DVec offsetE;
};

#endif  // TARSEL_DETECTOR_VDE_DETECTORMODULE_H_
