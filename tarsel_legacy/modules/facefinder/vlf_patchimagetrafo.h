// The landmark-driven patch cutter: a reference landmark graph (a 3D face
// model) placed at a set size and position in the output, aligned with the
// input landmarks by a similarity (possibly with a mirror image) or by a
// radial-basis warp, and the input resampled accordingly.
#ifndef TARSEL_FACEFINDER_VLF_PATCHIMAGETRAFO_H_
#define TARSEL_FACEFINDER_VLF_PATCHIMAGETRAFO_H_

#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intassoc.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"
#include "tarsel_legacy/modules/detector/vde_imagetrafo.h"
#include "tarsel_legacy/modules/detector/vde_refdistance.h"
#include "tarsel_legacy/modules/facefinder/vlf_configure.h"

class vlf_PatchImageTrafo : public vde_ImageTrafo {
 public:
  vlf_PatchImageTrafo() = default;
  vlf_PatchImageTrafo(const egp_SpatialGraph& refGraphA, bool fullWarpA, int32 widthA,
                      int32 heightA, const vde_RefDistance& refDistanceA,
                      const ets_Float2DVec& offsetA);
  vlf_PatchImageTrafo(const vlf_PatchImageTrafo& trafoA) : ert_RefCounted(), vde_ImageTrafo() {
    operator=(trafoA);
  }
  ~vlf_PatchImageTrafo() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_ImageTrafo& operator=(const vde_ImageTrafo& trafoA) override;
  // Every stored field (graph and id map cloned); not the work state.
  virtual vlf_PatchImageTrafo& operator=(const vlf_PatchImageTrafo& trafoA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.03, the fields with labels padded to 23 characters.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions 1.00 to 1.03; a node registry as id map becomes its left/right
  // pairs. Output sides other than -1 or 1 ... 4096 are refused ("invalid
  // output size"). A failure leaves the transform as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // Both classes grey images (or derived from them).
  bool isSupported(const ebs_ClassId& inClassA, const ebs_ClassId& outClassA,
                   int32 flagsA) const override;
  void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA, eim_Image& outImageA,
               egp_SpatialGraph& outGraphA) const override;
  void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
               eim_Image& outImageA) const override;
  // The output graph only when |outGraphPtrA| is set. Grey to grey (rigid
  // or full warp) and chroma to chroma (rigid only) are handled.
  void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA, eim_Image& outImageA,
               egp_SpatialGraph* outGraphPtrA) const;
  // Left and right landmarks exchange their ids (positions unchanged) and
  // the pan of the principal matrix changes sign.
  void flipGraph(egp_SpatialGraph& graphA) const;

  // The record "vlf_PatchImageTrafo" (0x425015).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef refGraphE;
  ebs_ObjectRef nodeIdMapE;
  bool enforcePositivePanE = false;
  bool depthFitE = true;
  bool fullWarpE = false;
  int32 widthE = -1;
  int32 heightE = -1;
  vde_RefDistance refDistanceE;
  ets_Float2DVec offsetE;
  bool histEqualizationE = false;

 private:
  mutable ebs_ByteArr warpBufferE;
  mutable ebs_ObjectRef workImageE;
  mutable eim_HistEqualization histEqualizerE;
};

#endif  // TARSEL_FACEFINDER_VLF_PATCHIMAGETRAFO_H_
