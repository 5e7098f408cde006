// Refines a face graph with one trained bit feature per landmark patch
// (scan node): the scan nodes are placed through the reference graph bent
// onto the input graph, the box around them is warped into the reference
// frame and turned into one bit image, each node's neighbourhood is
// searched with its feature, and the graph is deformed so that the
// predicted nodes move onto the found ones (the best half of the nodes and
// every further one with an activity of 0 or more), optionally pulled onto
// a linear shape space. The score is (P − 1 + C) / N over the N nodes, P of
// them with an activity of 0 or more, C their mean activity.
#ifndef TARSEL_BITFEATURE_VBF_LOCALSCANDETECTOR_H_
#define TARSEL_BITFEATURE_VBF_LOCALSCANDETECTOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlist.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/modules/bitfeature/vbf_feature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localdetector.h"
#include "tarsel_legacy/modules/bitfeature/vbf_scanner.h"

// True when a patch |widthA| columns wide at column |xA| lies inside a bit
// image of |bitWidthA| columns (its row words).
inline bool vbf_patchFits(int32 xA, int32 widthA, int32 bitWidthA) {
  return xA >= 0 && widthA >= 0 && static_cast<int64>(xA) + widthA <= bitWidthA;
}

// The frame of one refinement: the input graph's alignment onto the
// reference graph followed by the shift into the crop box, the reference
// graph bent onto the input (crop coordinates), the predicted scan-node
// centres (crop coordinates) and the size of the box.
struct vbf_LocalFrame {
  ets_Float2DAlt altE;
  egp_SpatialGraph workE;
  ege_Cluster2D predictedE;
  int32 widthE = 0;
  int32 heightE = 0;
};

// Steps shared by the local detectors (signature |signatureA| in errors).
// Alignment, prediction and crop, the box widened by |marginXA|,
// |marginYA| around the predicted centres; throws "work region out of
// range" for a box beyond 16384 pixels a side.
void vbf_localFrame(const char* signatureA, const egp_SpatialGraph& inGraphA, const egp_SpatialGraph& refA,
                    const ege_Cluster2D& nodesA, int64 marginXA, int64 marginYA, vbf_LocalFrame& frameA);
// The search half-size ((|patchA| << |shiftA|) + |scanA|) / 2, taken in
// 64 bits: the stored sizes are not bounded, and in int32 the sum could
// overflow before the box check refuses it.
inline int64 vbf_searchHalf(int32 patchA, int32 shiftA, int32 scanA) {
  return (static_cast<int64>(patchA) * (int64{1} << shiftA) + scanA) / 2;
}
// The nodes that drive the deformation: all of them with |useAllA|, else
// the better half by falling activity (the first of equal ones first) and
// every further one whose activity is 0 or more. The work graph is bent
// from their predicted onto their found centres and mapped back into the
// image; the score (P − 1 + C) / N.
float vbf_localDeform(vbf_LocalFrame& frameA, const ege_Cluster2D& foundA, const ebs_FloatArr& actA, bool useAllA);
// The shape-space step with the model |pcaA| (an object set: 515 the
// projection matrix, 516 the mean shape, 2 the shape graph) keeping |dimA|
// components; nothing when |pcaA| is empty.
void vbf_localShapeStep(const char* signatureA, const ebs_ObjectRef& pcaA, int32 dimA, egp_SpatialGraph& graphA);
// The text lines of the scan nodes ("nodes = " N, then first label, second
// label and centre a line).
void vbf_writeScanNodes(esm_OutStream& outA, const ege_Cluster2D& centresA, const ebs_StringList& firstA,
                        const ebs_StringList& secondA);
// Reads them back; |olderFormA| also takes "scan nodes:" ... "end_of_nodes".
void vbf_readScanNodes(esm_InStream& inA, const char* signatureA, bool olderFormA, ege_Cluster2D& centresA,
                       ebs_StringList& firstA, ebs_StringList& secondA);
// The features of one level (a collection of one vbf_Feature per node that
// fits the patch), or an error naming |whatA|.
const ebs_ObjectCollection& vbf_localFeatures(const char* signatureA, const ebs_Object* levelA, int32 nodesA,
                                              int32 patchWidthA, int32 patchHeightA);

class vbf_LocalScanDetector : public vbf_LocalDetector {
 public:
  vbf_LocalScanDetector() = default;
  vbf_LocalScanDetector(const vbf_LocalScanDetector& detectorA) : ert_RefCounted(), vbf_LocalDetector() {
    operator=(detectorA);
  }
  ~vbf_LocalScanDetector() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vbf_LocalDetector& operator=(const vbf_LocalDetector& detectorA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 without label. A form that fails to read or to check
  // leaves the detector as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void freeWorkMemory() override;
  virtual vbf_LocalScanDetector& operator=(const vbf_LocalScanDetector& detectorA);

  const ebs_FloatArr& actArr() const override { return actArrE; }
  float process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;

  // The record "vbf_LocalScanDetector" (0x416025).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  int32 scanWidthE = 0;
  int32 scanHeightE = 0;
  ebs_ObjectRef refGraphE;
  ebs_ObjectRef featureArrE;
  ebs_ObjectRef bitParamE;
  ebs_ObjectRef pcaMapE;
  int32 dimPcaSubSpaceE = 0;
  ege_Cluster2D nodeClusterE;
  ebs_StringList nodeStr1ListE;
  ebs_StringList nodeStr2ListE;

 private:
  mutable ebs_FloatArr actArrE;
  mutable eim_ByteImage warpedE;
  mutable ert_TmplArr<uint8> warpBufferE;
  mutable vbf_Scanner scannerE;
};

// The check every stored local detector passes: one label of each kind
// per node.
void vbf_checkLocalForm(const char* signatureA, const ege_Cluster2D& centresA, const ebs_StringList& firstA,
                        const ebs_StringList& secondA);

#endif  // TARSEL_BITFEATURE_VBF_LOCALSCANDETECTOR_H_
