// Integral images of strided byte data: (width + 1) × (height + 1) entries,
// row 0 and column 0 zero, entry (r, c) the sum over rows < r and columns
// < c. The sums are formed in 32 bits and wrap, so window sums are
// differences of four entries modulo 2^32. These are the sum tables of the
// scan windows (vlf_Patch); the caller provides the arrays.
#ifndef TARSEL_DETECTOR_VLF_INTEGRALIMAGES_H_
#define TARSEL_DETECTOR_VLF_INTEGRALIMAGES_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// The sums of the pixel values and of their squares; rows of |dataA| are
// |strideA| bytes apart.
void integralImages(const uint8* dataA, int32 strideA, int32 widthA, int32 heightA, int32* sumA,
                    int32* squareSumA);
// The sums of the pixel values only.
void integralImage(const uint8* dataA, int32 strideA, int32 widthA, int32 heightA, int32* sumA);

#endif  // TARSEL_DETECTOR_VLF_INTEGRALIMAGES_H_
