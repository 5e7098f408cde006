// Image and geometry helpers shared by the detectors, patch classifiers and
// face-code modules: standardisation and soft circular masking of float
// images, the preparation of a patch for a Fourier transform, rotation of an
// image into its rotated bounding box, a quick image signature and the
// composition of 2D affine maps. The integral images of byte data are the
// scan windows' (tarsel_legacy/modules/detector/vlf_integralimages.h).
#ifndef TARSEL_FACEFINDER_VFR_IMAGEHELPERS_H_
#define TARSEL_FACEFINDER_VFR_IMAGEHELPERS_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_fft2d.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_compleximage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"

// Every pixel becomes (p − mean) / standard deviation over all pixels; all
// become 0 when the deviation is 0.
void standardizeImage(eim_FloatImage& imageA);
// Blends each pixel towards the image's mean with the weight
// 1 / (1 + e^(k (d − r0))) of its distance d from (W / 2, H / 2): radius
// r0 = f − f / 4 and slope k = 8 / f with f = W / 2 (integer halves).
void softCircleMask(eim_FloatImage& imageA);
// The bytes (|widthA| × |heightA|, rows of |widthA| bytes) into |workA|,
// masked and standardised, then transformed forward by |fftA| into |outA|,
// which keeps the first heightA / 2 rows of the spectrum (widthA ×
// heightA / 2) in place. The transform takes square sides of a power of
// two.
void prepareFourierPatch(const uint8* dataA, int32 widthA, int32 heightA, const egc_FFT2D& fftA,
                         eim_FloatImage& workA, eim_ComplexImage& outA);
// |dstA| becomes |srcA| turned by |angleA| radians about its centre (W / 2,
// H / 2, integer halves) into the bounding box of the turned corners, whose
// minimum corner is moved to the origin; |mapA| receives that map from
// source to destination.
void rotateWithExtent(eim_Image& dstA, const eim_Image& srcA, ets_Float2DAlt& mapA, float angleA);
// A cheap 32-bit signature of the pixels on a sparse grid of about |nA|
// points (nA below 1 counts as 1): the width plus the pixels of the even
// grid rows in the high half, the height plus those of the odd rows, offset
// by half a column step, in the low half; 1 when both halves are 0.
uint32 imageSignature(const eim_ByteImage& imageA, int32 nA);
// The map p → A(B(p)).
ets_Float2DAlt compose(const ets_Float2DAlt& aA, const ets_Float2DAlt& bA);

#endif  // TARSEL_FACEFINDER_VFR_IMAGEHELPERS_H_
