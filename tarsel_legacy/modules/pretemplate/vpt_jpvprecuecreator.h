// Makes vpt_JpvPreCue pre-templates: the face is cut out of the image by
// the rigid map of a scaled and centred reference graph onto the landmark
// graph (upright, or keeping the roll in the crop's size), its contrast is
// measured inside the codec's ellipse to scale the grey quantisation, and
// the grey crop, the optional chroma crop and the mapped graph are coded.
#ifndef TARSEL_PRETEMPLATE_VPT_JPVPRECUECREATOR_H_
#define TARSEL_PRETEMPLATE_VPT_JPVPRECUECREATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_precuecreator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/modules/detector/vde_refdistance.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpvparam.h"

class vpt_JpvPreCueCreator : public evc_PreCueCreator {
 public:
  vpt_JpvPreCueCreator() = default;
  vpt_JpvPreCueCreator(const vpt_JpvPreCueCreator& creatorA) : ert_RefCounted(), evc_PreCueCreator() {
    operator=(creatorA);
  }
  ~vpt_JpvPreCueCreator() override = default;

  // This class (and derived ones) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.01, then the eleven fields; version 1.00 stored the
  // reference distance as one float (between nodes 0 and 1).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_PreCueCreator& operator=(const evc_PreCueCreator& creatorA) override;
  using evc_PreCueCreator::createPreCue;
  const ebs_ClassId& preCueClassId() const override;
  void createPreCue(const eim_Image& imageA, const egp_SpatialGraph& graphA, int32 idA,
                    evc_PreCue& preCueA) const override;
  virtual vpt_JpvPreCueCreator& operator=(const vpt_JpvPreCueCreator& creatorA);

  // The record "vpt_JpvPreCueCreator" (0x42B006).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef refGraphE;
  bool uprightE = false;
  bool allowColorE = true;
  vde_RefDistance refDistanceE{0, 1, 60.0f};
  ets_Float3DVec refCenterE{0.0f, -24.0f, 12.0f};
  float refWidthE = 200.0f;
  float refHeightE = 240.0f;
  float uvScaleE = 1.0f;
  vpt_JpvParam yParamE;
  vpt_JpvParam uvParamE;
  float yRefContrastE = -1.0f;

 private:
  mutable eim_ByteImage greyWorkE;
  mutable eim_UVByteImage uvWorkE;
};

// The contrast factor of a grey crop: the standard deviation of the pixels
// inside the ellipse of |radiusA| percent over |refContrastA|; 0 when none
// lies inside.
float vpt_cropContrastFactor(const eim_ByteImage& imageA, int32 radiusA, float refContrastA);

#endif  // TARSEL_PRETEMPLATE_VPT_JPVPRECUECREATOR_H_
