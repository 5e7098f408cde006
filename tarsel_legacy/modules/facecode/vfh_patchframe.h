// The geometric normalisation of the patch converters: the reference graph
// scaled to the coded eye distance, the box of its patch landmarks widened
// by half a patch, the face image warped into that box (non-rigidly onto
// the reference layout, or rigidly with the landmark positions moved
// instead) and the patch positions in the warped image. The members are
// work memory: one frame serves one call at a time.
#ifndef TARSEL_FACECODE_VFH_PATCHFRAME_H_
#define TARSEL_FACECODE_VFH_PATCHFRAME_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"

// The largest normalised face (pixels) a model may ask for.
inline constexpr int64 vfh_maxFramePixels = int64{1} << 26;

struct vfh_PatchFrameParam {
  const ebs_ObjectRef* refGraphE = nullptr;
  float eyeDistanceE = 0.0f;
  int32 patchWidthE = 0;
  // The node group bit of the patch landmarks; -1 for all nodes.
  int32 patchBitE = -1;
  bool warpImageE = false;
};

class vfh_PatchFrame {
 public:
  // From the carrier's main byte image and main graph: the reference graph
  // copied and scaled (no eye nodes: "%s:\nreference graph has no eye
  // nodes"), the box W × H of the patch landmarks widened by half = patch
  // width / 2, the normalised image and the patch positions (in node
  // order). A box beyond vfh_maxFramePixels, or of no number, throws.
  void build(epi_CommonDCR& dcrA, const vfh_PatchFrameParam& paramA, const char* signatureA);

  // The square of side 2 · half about position |indexA| (rounded to the
  // nearest pixel) of the normalised image, as floats.
  void patch(int32 indexA, int32 halfA, eim_FloatImage& patchA) const;

  // The normalised face image.
  eim_ByteImage imageE;
  // The scaled reference graph in the normalised image's coordinates.
  egp_SpatialGraph graphE;
  // The patch landmarks' positions in the normalised image.
  ege_Cluster2D positionsE;

 private:
  ege_RBFMap2D rbfMapE;
  egp_SpatialGraph inputE;
};

// |vecA| less the mean of its elements (an empty vector stays).
void vfh_subtractMean(ets_FloatVec& vecA);

#endif  // TARSEL_FACECODE_VFH_PATCHFRAME_H_
