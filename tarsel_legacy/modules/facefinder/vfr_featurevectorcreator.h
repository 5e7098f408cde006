// The base of the feature-vector creators: objects that turn a grey face
// image and the landmark graph placed on it into a float vector of fixed
// layout, and the steps the creators share (the check of the image, the
// normalised reference graph, the fit of the face onto it, the optional
// background suppression and equalisation, the node selection by group
// bit and the last normalisation and map of the vector).
#ifndef TARSEL_FACEFINDER_VFR_FEATUREVECTORCREATOR_H_
#define TARSEL_FACEFINDER_VFR_FEATUREVECTORCREATOR_H_

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tonedownbckspp.h"

class vfr_FeatureVectorCreator : public ebs_Object {
 public:
  vfr_FeatureVectorCreator() = default;
  ~vfr_FeatureVectorCreator() override = default;

  const ebs_ClassId& classId() const override { return staticClassId(); }
  using ebs_Object::operator=;
  // Through the class-checked operator=(const ebs_Object&).
  virtual vfr_FeatureVectorCreator& operator=(const vfr_FeatureVectorCreator& creatorA) {
    operator=(static_cast<const ebs_Object&>(creatorA));
    return *this;
  }
  // The number of Gabor kernels of the creator's parameters; -1 without.
  virtual int32 kernelCount() const { return -1; }
  // Fills |vecA| from the face (|graphA| in image coordinates) and returns
  // the confidence of the vector. The work members change: one creator
  // serves one caller at a time.
  virtual float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                        ets_FloatVec& vecA) const = 0;

  // The record "vfr_FeatureVectorCreator" (0x401021).
  static const ebs_ClassId& staticClassId();
};

// |imageA| as a byte image; "imageA must be eim_ByteImage" otherwise.
const eim_ByteImage& vfr_byteImage(const eim_Image& imageA, const char* signatureA);

// |workA| becomes a copy of the reference graph; an empty reference throws
// "reference graph missing".
void vfr_copyReference(const ebs_ObjectRef& refGraphA, egp_SpatialGraph& workA, const char* signatureA);

// |workA| becomes the reference graph scaled about its centre so that its
// eye nodes (ids 0 and 1) lie |eyeDistanceA| apart. An empty reference
// throws "reference graph missing", one without both eye nodes "reference
// graph has no eye nodes".
void vfr_normalizeReference(const ebs_ObjectRef& refGraphA, float eyeDistanceA,
                            egp_SpatialGraph& workA, const char* signatureA);

// Moves the centre of all nodes to (sideA / 2, sideA / 2), integer halves.
void vfr_centerGraph(egp_SpatialGraph& graphA, int32 sideA);

// The face onto the reference: the rigid map (with mirroring) of the
// landmarks onto the reference nodes warps |imageA| into the |sideA| x
// |sideA| work image; |inputA| is a copy of |graphA| in work coordinates;
// the reference nodes then follow the landmarks through the linear RBF
// map fitted from the reference onto them.
void vfr_fitFaceToReference(const eim_Image& imageA, const egp_SpatialGraph& graphA, int32 sideA,
                            egp_SpatialGraph& referenceA, egp_SpatialGraph& inputA,
                            ege_RBFMap2D& rbfMapA, eim_ByteImage& workImageA);

// Tones the work image down outside the hull of the reference nodes, and
// equalises the section inside their bounding box (corners truncated),
// each when asked for.
void vfr_prepareFaceRegion(const egp_SpatialGraph& referenceA, bool suppressA, bool equalizeA,
                           const eim_ToneDownBckSpp& suppressionA,
                           const eim_HistEqualization& equalizationA, eim_ByteImage& workImageA);

// Equalises the section of the work image inside the bounding box of the
// reference nodes (corners truncated).
void vfr_equalizeFaceBox(const egp_SpatialGraph& referenceA, const eim_HistEqualization& equalizationA,
                         eim_ByteImage& workImageA);

// The group mask of bit |bitA|: every bit for -1, none for a bit outside
// 0 to 31.
uint32 vfr_groupMask(int32 bitA);
// Whether node |indexA| is selected by group bit |bitA| (-1 selects all).
bool vfr_nodeSelected(const egp_SpatialGraph& graphA, int32 indexA, int32 bitA);
// The positions of the selected nodes, in node order.
ege_Cluster2D vfr_selectedPositions(const egp_SpatialGraph& graphA, int32 bitA);

// Unit length (a zero vector stays), when asked for.
void vfr_normalizeIf(ets_FloatVec& vecA, bool normalizeA);
// |vecA| replaced by the image of the map, when the reference holds one.
void vfr_applyVectorMap(ets_FloatVec& vecA, const ebs_ObjectRef& mapA);

// The text label |labelA| followed by blanks up to |widthA| characters (one
// blank at least).
std::string vfr_paddedLabel(const char* labelA, size_t widthA);

#endif  // TARSEL_FACEFINDER_VFR_FEATUREVECTORCREATOR_H_
