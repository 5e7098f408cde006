// The face-patch warp: a grey or chroma image resampled through an affine
// map (given source to destination) into a destination of a given size, in
// 16.16 fixed point, bilinear or nearest-pixel, the border repeated outside
// the source. A strongly shrinking map first reduces the source region it
// reads by repeated 2 × 2 averaging, so that no sampling step exceeds
// maxStepA source pixels (0 or less: no reduction). The work buffer is the
// caller's: repeated warps of one size allocate nothing. A singular map or
// an empty source gives a destination of zeros.
#ifndef TARSEL_IMAGE_EIM_FILTERWARP_H_
#define TARSEL_IMAGE_EIM_FILTERWARP_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"

class eim_ByteImage;
class eim_UVByteImage;
class ets_Float2DAlt;

// Interpolates when |interpolateA|, else replicates the nearest pixel.
void eim_filterWarp(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                    ert_TmplArr<uint8>& bufferA, float maxStepA, bool interpolateA);
// Interpolates both channels; replication throws ert_Error and changes
// nothing.
void eim_filterWarp(eim_UVByteImage& dstImageA, const eim_UVByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                    ert_TmplArr<uint8>& bufferA, float maxStepA, bool interpolateA);
// The same with a work buffer of their own.
void eim_filterWarp(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA, float maxStepA,
                    bool interpolateA);
void eim_filterWarp(eim_UVByteImage& dstImageA, const eim_UVByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA, float maxStepA,
                    bool interpolateA);
void eim_filterWarpInterpolate(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                               const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                               ert_TmplArr<uint8>& bufferA, float maxStepA);
void eim_filterWarpReplicate(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                             const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                             ert_TmplArr<uint8>& bufferA, float maxStepA);
void eim_filterWarpInterpolate(eim_UVByteImage& dstImageA, const eim_UVByteImage& srcImageA,
                               const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                               ert_TmplArr<uint8>& bufferA, float maxStepA);

// (width / 2) × (height / 2) pixels of (sum of a 2 × 2 block + 2) >> 2
// from |srcA| (rows |strideA| bytes apart) to |outA| (rows width / 2
// pixels); |outA| may be |srcA|. The UV form averages u and v apart.
void eim_reduce2x2(const uint8* srcA, int32 strideA, int32 widthA, int32 heightA, uint8* outA);
void eim_reduceUV2x2(const uint8* srcA, int32 strideA, int32 widthA, int32 heightA, uint8* outA);

// The section of |rectA| at the fractions |sectionA| of its size: the near
// corner measured from the near side, the far corner back from the far
// side. The integer form truncates each product toward zero.
ets_IntRect ets_subRect(const ets_IntRect& rectA, const ets_FloatRect& sectionA);
ets_FloatRect ets_subRect(const ets_FloatRect& rectA, const ets_FloatRect& sectionA);

#endif  // TARSEL_IMAGE_EIM_FILTERWARP_H_
