// A stamp of a grey image that tells codes of the same image apart from
// others without keeping the image.
#ifndef TARSEL_QUANTCODE_VQC_IMAGESTAMP_H_
#define TARSEL_QUANTCODE_VQC_IMAGESTAMP_H_

#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

// The image sampled on a grid of steps width / n and height / n (each at
// least 1, n = floor(sqrt(sampleCountA))), in two interleaved half grids
// (column plus row index even, and odd); the first half's sum starts from
// the width, the second's from the height. The low 16 bits of the first sum
// above those of the second; 1 instead of 0.
uint32 computeImageStamp(const eim_ByteImage& imageA, int32 sampleCountA);

#endif  // TARSEL_QUANTCODE_VQC_IMAGESTAMP_H_
