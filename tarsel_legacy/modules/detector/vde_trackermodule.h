// The processing module that runs a face tracker over a sequence of
// carriers: in hands the tracker the image and the acquisition time, out
// hands the tracked faces out one per call with their landmark graph,
// face box, confidence, approval, track id and head pose. Named commands
// reach the tracker's setters when their switch is on.
#ifndef TARSEL_DETECTOR_VDE_TRACKERMODULE_H_
#define TARSEL_DETECTOR_VDE_TRACKERMODULE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/modules/detector/vde_detectormodule.h"
#include "tarsel_legacy/modules/detector/vde_tracker.h"
#include "tarsel_legacy/modules/detector/vde_trackinfoarr.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vde_TrackerModule : public epi_Module {
 public:
  vde_TrackerModule() = default;
  vde_TrackerModule(const vde_TrackerModule& moduleA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(moduleA));
  }
  ~vde_TrackerModule() override = default;

  // Tracker modules only; the module fields, the tracker, the eight
  // switches and the box parameters (the work state stays).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.01, "tracker =", the eight switches and
  // "box param =" (labels padded to 27 characters).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void freeWorkMemory() override;
  // Without a tracker: "detector is missing"; an object that is no
  // tracker: "incorrect tracker attached (%s); must be vde_Tracker".
  void inProcess() const override;
  void outProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }
  // The detector module's commands plus "set smoothness" and "set
  // quality"; a command for a missing tracker fails with "detector is
  // missing", a null argument with "argument missing". Any other command
  // (or one whose switch is off) goes to epi_Module.
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  using epi_Module::execute;
  bool canExecute(const ebs_String& commandA) const override;

  // The record "vde_TrackerModule" (0x41F00E).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef trackerE;
  bool passColorImageE = false;
  bool allowRegionChangeE = false;
  bool allowRollChangeE = false;
  bool allowPanChangeE = false;
  bool allowTiltChangeE = false;
  bool allowSensitivityChangeE = false;
  bool allowSmoothnessChangeE = false;
  bool allowQualityChangeE = false;
  vde_BoxParam boxParamE;

 private:
  // The attached tracker; throws (in |signatureA|) without one.
  vde_Tracker& tracker(const char* signatureA) const;

  mutable vde_TrackInfoArr tracksE;
  mutable int32 outputCursorE = 0;
  mutable ebs_ObjectSet savedInputE;
};

#endif  // TARSEL_DETECTOR_VDE_TRACKERMODULE_H_
