// The lossless 4×4 block packing of grey pixels in the byte image's stored
// form. Blocks run top to bottom and left to right, narrower or lower at
// the right and bottom edges. Each block is the byte n (the significant
// bits of max - min), the byte min, and the block's pixels - min as n-bit
// values, row by row, most significant bit first, the last byte padded with
// zero bits; a flat block has no pixel bytes.
#ifndef TARSEL_IMAGE_EIM_PATCHCODEC_H_
#define TARSEL_IMAGE_EIM_PATCHCODEC_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// The largest block: the two bytes and 16 pixels of 8 bits.
inline constexpr int32 eim_maxPatchBytes = 18;

// The blocks of a |widthA| × |heightA| image (rows |widthA| bytes apart)
// into |codeA|, which is resized.
void eim_encode4x4Patches(const uint8* pixelsA, int32 widthA, int32 heightA,
                          ert_TmplArr<uint8>& codeA);
// Unpacks |sizeA| bytes of blocks into |pixelsA| (|widthA| × |heightA|,
// rows |widthA| bytes apart). A block of more than 8 bits and block data
// that ends early throw ert_Error "<signatureA>: ..."; bytes after the last
// block are ignored.
void eim_decode4x4Patches(const uint8* codeA, int64 sizeA, int32 widthA, int32 heightA,
                          uint8* pixelsA, const char* signatureA);

#endif  // TARSEL_IMAGE_EIM_PATCHCODEC_H_
