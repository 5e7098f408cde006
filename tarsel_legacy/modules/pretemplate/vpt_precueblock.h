// The binary block of the stored pre-templates: the fields written into a
// memory stream, stored as its length (int32), its bytes and the 32-bit sum
// of the bytes; reading checks the sum before the fields are read from the
// bytes.
#ifndef TARSEL_PRETEMPLATE_VPT_PRECUEBLOCK_H_
#define TARSEL_PRETEMPLATE_VPT_PRECUEBLOCK_H_

#include <functional>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

void vpt_writeBlock(esm_OutStream& outA, const std::function<void(esm_OutStream&)>& fieldsA);
// The fields read by |fieldsA| from the block; a length beyond the stream
// or below 0 ("corrupt pre-template") and a wrong sum ("checksum test
// failed") throw with |signatureA|, as does a block whose fields do not use
// it up exactly.
void vpt_readBlock(esm_InStream& inA, const char* signatureA,
                   const std::function<void(esm_InStream&)>& fieldsA);
// The length of the complete binary stored form of |writeA|'s object.
int32 vpt_binaryLength(const std::function<void(esm_OutStream&)>& writeA,
                       std::vector<uint8>* bytesA = nullptr);

#endif  // TARSEL_PRETEMPLATE_VPT_PRECUEBLOCK_H_
