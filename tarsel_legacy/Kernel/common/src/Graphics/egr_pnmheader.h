// The header of the binary PGM ("P5") and PPM ("P6") files that egr_Pgm and
// egr_Ppm share: magic, width, height and maximum value, with white space
// and "#" comments between them.
#ifndef TARSEL_GRAPHICS_EGR_PNMHEADER_H_
#define TARSEL_GRAPHICS_EGR_PNMHEADER_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

// Whether the next two bytes (not consumed) are 'P' or 'p' and |digitA|.
bool egr_isPnm(esm_InStream& inA, char digitA);
// Reads the header of a file that egr_isPnm recognised, up to the single
// white byte after the maximum value. A carriage return takes the line feed
// after it along, unless the bytes after the carriage return are exactly
// the pixels (|samplesA| bytes a pixel) of a stream of known length: then
// the byte 10 is a pixel. A size or a maximum value that does not parse, a
// size above 2^31 - 1 and a maximum value above 255 (two bytes a sample
// are not read) throw ert_NotImplementedError "<signatureA>:
// <corruptA>".
void egr_readPnmHeader(esm_InStream& inA, const char* signatureA, const char* corruptA,
                       int32 samplesA, int32& widthA, int32& heightA);
// "P<digit>\n#\n<width> <height>\n255\n".
void egr_writePnmHeader(esm_OutStream& outA, char digitA, int32 widthA, int32 heightA);
// Throws ert_Error "<signatureA>: <width> x <height> pixels are more than
// the stream holds" when |bytesA| exceeds the bytes the stream has left.
void egr_checkPnmData(esm_InStream& inA, const char* signatureA, int32 widthA, int32 heightA,
                      int64 bytesA);
// Reads exactly |sizeA| bytes, else throws ert_Error "<signatureA>: the
// pixel data ends early".
void egr_readPnmBytes(esm_InStream& inA, const char* signatureA, uint8* toA, int64 sizeA);

#endif  // TARSEL_GRAPHICS_EGR_PNMHEADER_H_
