// The flow that warps the face region of each frame into a small upright
// work image, follows a set of points there by Gabor-jet displacement
// estimation and turns their motion back into a motion of the whole graph.
#ifndef TARSEL_TRACKER_VTR_GABORFLOW_H_
#define TARSEL_TRACKER_VTR_GABORFLOW_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_alttype.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/detector/vde_refdistance.h"
#include "tarsel_legacy/modules/tracker/vtr_flow.h"

class vtr_GaborFlow : public vtr_Flow {
 public:
  // The work image's side must hold the bank's smallest window. A stored
  // width outside these bounds is refused, where it could be taken as it
  // stands: a smaller one sizes a work image no kernel fits (or none at all),
  // a larger one a square work image that exhausts memory.
  static constexpr int32 minWorkWidth = 8;
  static constexpr int32 maxWorkWidth = 1024;

  vtr_GaborFlow() = default;
  vtr_GaborFlow(const vtr_GaborFlow& flowA) : ert_RefCounted(), vtr_Flow() { operator=(flowA); }
  ~vtr_GaborFlow() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.01 and ten labelled values (labels padded to 18); a
  // 1.00 form stores the reference distance as a plain value and has no
  // track type; a binary 1.00 form carries a second version number. A
  // work width outside 8 ... 1024 is refused.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vtr_Flow& operator=(const vtr_Flow& flowA) override {
    operator=(static_cast<const ebs_Object&>(flowA));
    return *this;
  }

  // Needs a grey (or segmented colour) image and the reference graph.
  void init(const eim_Image& imageA, const egp_SpatialGraph& inGraphA) const override;
  // conf offset + the mean similarity of the points' jets to their first
  // ones (conf offset without points).
  float process(const eim_Image& imageA, egp_SpatialGraph& outGraphA) const override;
  virtual vtr_GaborFlow& operator=(const vtr_GaborFlow& flowA);

  // The record "vtr_GaborFlow" (0x429007).
  static const ebs_ClassId& staticClassId();

  egc_GaborParam gaborParamE;
  ebs_ObjectRef refGraphE;
  vde_RefDistance refDistanceE;
  int32 workWidthE = 0;
  int32 yOffsE = 0;
  ege_Cluster2D initClusterE;
  int32 dispIterationsE = 0;
  float simThrE = 0.0f;
  float confOffsetE = 0.0f;
  ets_AltType trackTypeE = ets_LINEAR;

  // The point positions in the work image and the work image itself.
  const ege_Cluster2D& points() const { return pointsE; }
  const eim_ByteImage& workImage() const { return workImageE; }
  // Image coordinates to work-image coordinates at init.
  const ets_Float2DAlt& initialTransform() const { return initialTransformE; }

 private:
  // Warps the frame through the current transform and prepares the cues.
  void prepare(const eim_Image& imageA, const char* signatureA) const;

  mutable eim_ByteImage workImageE;
  mutable ert_TmplArr<uint8> warpBufferE;
  mutable egc_APhSpcCueImg cueImageE;
  mutable ets_Float2DAlt initialTransformE;
  mutable ets_Float2DAlt currentTransformE;
  mutable egp_SpatialGraph initialGraphE;
  mutable egc_APhHomCueArr initialJetsE;
  mutable egc_APhHomCueArr currentJetsE;
  mutable ege_Cluster2D pointsE;
  mutable ege_Cluster2D matchedFromE;
  mutable ege_Cluster2D matchedToE;
};

#endif  // TARSEL_TRACKER_VTR_GABORFLOW_H_
