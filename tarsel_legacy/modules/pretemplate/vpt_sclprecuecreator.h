// Makes vpt_SclPreCue pre-templates: the face's crop rectangle follows
// from the rigid map of the reference graph onto the landmark graph; a
// small face is cut out at its own resolution, a face below scale 2 is
// warped to the reference size, a larger one is reduced by whole-pixel
// block means.
#ifndef TARSEL_PRETEMPLATE_VPT_SCLPRECUECREATOR_H_
#define TARSEL_PRETEMPLATE_VPT_SCLPRECUECREATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_precuecreator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"

class vpt_SclPreCueCreator : public evc_PreCueCreator {
 public:
  vpt_SclPreCueCreator() = default;
  vpt_SclPreCueCreator(const vpt_SclPreCueCreator& creatorA) : ert_RefCounted(), evc_PreCueCreator() {
    operator=(creatorA);
  }
  ~vpt_SclPreCueCreator() override = default;

  // This class (and derived ones) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "ref graph = ", "ref distance = ", "ref center = ",
  // "ref width = ", "ref height = ", "scl thr = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_PreCueCreator& operator=(const evc_PreCueCreator& creatorA) override;
  using evc_PreCueCreator::createPreCue;
  const ebs_ClassId& preCueClassId() const override;
  void createPreCue(const eim_Image& imageA, const egp_SpatialGraph& graphA, int32 idA,
                    evc_PreCue& preCueA) const override;
  virtual vpt_SclPreCueCreator& operator=(const vpt_SclPreCueCreator& creatorA);

  // The record "vpt_SclPreCueCreator" (0x42B002).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef refGraphE;
  float refDistanceE = 0.0f;
  ets_Float3DVec refCenterE{0.0f, 0.0f, 0.0f};
  float refWidthE = 0.0f;
  float refHeightE = 0.0f;
  float sclThrE = 0.0f;
};

#endif  // TARSEL_PRETEMPLATE_VPT_SCLPRECUECREATOR_H_
