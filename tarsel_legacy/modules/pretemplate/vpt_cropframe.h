// What both pre-template creators share: the check of the input image, the
// roll-dependent crop size and the reference distance of the reference
// graph.
#ifndef TARSEL_PRETEMPLATE_VPT_CROPFRAME_H_
#define TARSEL_PRETEMPLATE_VPT_CROPFRAME_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmat.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"

// The grey image of a byte or segmented image (|colourA| gets the segmented
// one, else null); any other class throws "unsupported imageA (%s); must be
// eim_ByteImage or eim_SegmLCByteImage" with |signatureA|.
const eim_ByteImage& vpt_greyOf(const eim_Image& imageA, const char* signatureA,
                                const eim_SegmLCByteImage** colourA);
// w = cos²a · widthA + sin²a · heightA and h the other way round, a the
// roll of |matA| (Euler convention 1).
void vpt_rollCropSize(const ets_Float3DMat& matA, float widthA, float heightA, float& wA, float& hA);
// |distanceA| when positive, else "reference graph has no reference nodes"
// with |signatureA|.
float vpt_referenceDistance(float distanceA, const char* signatureA);
// The nearest integer of a crop size, 0 for what is no positive size within
// 65536.
int32 vpt_cropPixels(double sizeA);

#endif  // TARSEL_PRETEMPLATE_VPT_CROPFRAME_H_
