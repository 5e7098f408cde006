// The image enumerations' names and stored forms: image kinds (a pixel
// kind in the low byte, +256 pyramidal, +512 stereo, +1024 sequence), pixel
// averaging and compression.
#ifndef TARSEL_IMAGE_EIM_IMAGETYPES_H_
#define TARSEL_IMAGE_EIM_IMAGETYPES_H_

#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"

enum eim_ImageType : int32 {};
enum eim_PixelAvgType : int32 { eim_PixelAvgBackground = 0, eim_PixelAvgNodes = 1 };
enum eim_CompressionType : int32 { eim_UNCOMPRESSED = 1, eim_4x4_PATCH = 2 };

// The string becomes the name; an undefined value throws.
ebs_String& operator<<(ebs_String& stringA, eim_ImageType imageTypeA);
ebs_String& operator<<(ebs_String& stringA, eim_PixelAvgType pixelAvgTypeA);
ebs_String& operator<<(ebs_String& stringA, eim_CompressionType compressionTypeA);
ebs_String eim_toString(eim_ImageType imageTypeA);
ebs_String eim_toString(eim_PixelAvgType pixelAvgTypeA);
ebs_String eim_toString(eim_CompressionType compressionTypeA);
// The value of exactly that name; others throw.
const ebs_String& operator>>(const ebs_String& stringA, eim_PixelAvgType& pixelAvgTypeA);
const ebs_String& operator>>(const ebs_String& stringA,
                             eim_CompressionType& compressionTypeA);

// The name without quotes in every stream kind; read back as one word.
esm_OutStream& operator<<(esm_OutStream& outA, eim_PixelAvgType pixelAvgTypeA);
esm_OutStream& operator<<(esm_OutStream& outA, eim_CompressionType compressionTypeA);
esm_InStream& operator>>(esm_InStream& inA, eim_PixelAvgType& pixelAvgTypeA);
esm_InStream& operator>>(esm_InStream& inA, eim_CompressionType& compressionTypeA);

#endif  // TARSEL_IMAGE_EIM_IMAGETYPES_H_
