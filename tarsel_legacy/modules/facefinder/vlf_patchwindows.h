// The work state that the patch classifiers share: the patch cut out of an
// image around a landmark graph (with a border), its integral tables, and
// the mean score of a feature over the (2 * border + 1)^2 windows of the
// patch, rejected windows weighted by stage base ^ (active stages - stage).
#ifndef TARSEL_FACEFINDER_VLF_PATCHWINDOWS_H_
#define TARSEL_FACEFINDER_VLF_PATCHWINDOWS_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/detector/vde_imagetrafo.h"
#include "tarsel_legacy/modules/detector/vlf_opinion.h"
#include "tarsel_legacy/modules/detector/vlf_patch.h"
#include "tarsel_legacy/modules/detector/vlf_patchsize.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"

// The largest patch side plus both borders that a stored classifier may
// ask for.
inline constexpr int32 vlf_patchWindowsMaxSide = 4096;

// Refuses a patch size or border whose bordered patch is negative or
// larger than vlf_patchWindowsMaxSide ("invalid patch size %i x %i with
// border %i").
void vlf_checkPatchLayout(const vlf_PatchSize& sizeA, int32 borderA, const char* signatureA);

// The checks every classifier makes first: a grey image ("imageA must be
// eim_ByteImage"), a patch trafo ("patch trafo missing", "invalid patch
// trafo"). Returns the trafo.
const vde_ImageTrafo& vlf_checkImageTrafo(const eim_Image& imageA, const ebs_ObjectRef& trafoA,
                                          const char* signatureA);

class vlf_PatchWindows {
 public:
  // Cuts the (pw + 2b) x (ph + 2b) patch with |trafoA| and builds its
  // tables; a trafo that gives another size is refused.
  void prepare(const vde_ImageTrafo& trafoA, const eim_Image& imageA,
               const egp_SpatialGraph& graphA, const vlf_PatchSize& sizeA, int32 borderA,
               const char* signatureA);
  // A feature reaching beyond the patch would read outside the tables
  // ("feature patch %i x %i exceeds the classifier patch %i x %i").
  void checkFeature(const vlf_Feature& featureA, const char* signatureA) const;
  // The mean window score of |featureA| with |activeStagesA| as A.
  float score(const vlf_Feature& featureA, int32 activeStagesA, float stageBaseA) const;
  // The sum of the window scores of |posA| less those of |negA|, over the
  // window count (both with A = |activeStagesA|).
  float scoreDifference(const vlf_Feature& posA, const vlf_Feature& negA, int32 activeStagesA,
                        float stageBaseA) const;

  const eim_ByteImage& patchImage() const { return patchImageE; }
  // The side 2 * border + 1 of the square of windows.
  int32 windowSide() const { return 2 * borderE + 1; }
  // The opinion of |featureA| on the window at (x, y) of the square,
  // evaluated from a reset opinion, as the scores take it; a window
  // outside the square is refused.
  const vlf_Opinion& opinion(const vlf_Feature& featureA, int32 xA, int32 yA) const;

 private:
  // The window at (x, y) of the square.
  vlf_Patch window(int32 xA, int32 yA) const;
  const vlf_Opinion& evaluate(const vlf_Feature& featureA, const vlf_Patch& patchA) const;
  float windowScore(const vlf_Feature& featureA, const vlf_Patch& patchA, int32 activeStagesA,
                    float stageBaseA) const;

  eim_ByteImage patchImageE;
  ebs_IntArr sumE;
  ebs_IntArr sqSumE;
  vlf_Patch baseE;
  int32 borderE = 0;
  mutable vlf_Opinion opinionE;
};


// The fields of the first stored form that later forms replaced, read and
// converted: "ref graph =" and "ref distance =" into a patch image trafo
// (full warp off, output size -1, node ids 0 and 1), and "conf factor ="
// and "conf offset =" into a logistic conf operator from 0 to 1 whose
// offset is the stored one plus |offsetShiftA|.
void vlf_readOldPatchTrafo(esm_InStream& inA, ebs_ObjectRef& trafoA);
void vlf_readOldConfOperator(esm_InStream& inA, float offsetShiftA, ebs_ObjectRef& operatorA);

// The score mapped by the conf operator when there is one ("invalid conf
// operator" when it is no scalar operator).
float vlf_mapConfidence(const ebs_ObjectRef& operatorA, float scoreA, const char* signatureA);

#endif  // TARSEL_FACEFINDER_VLF_PATCHWINDOWS_H_
