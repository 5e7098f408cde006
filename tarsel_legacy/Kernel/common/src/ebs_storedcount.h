// Counts read from a stream size arrays and drive loops: they are bounded
// by the bytes a stream still holds when the stream knows its length, where
// they could be taken as stored. A corrupt count would size an array of
// gigabytes, or drive a loop far past the stream's end.
#ifndef TARSEL_COMMON_EBS_STOREDCOUNT_H_
#define TARSEL_COMMON_EBS_STOREDCOUNT_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"

// Bytes left in a memory or file stream; -1 for streams of unknown length.
int64 ebs_bytesLeft(esm_InStream& inA);
// Throws ert_Error "<signatureA>: stored count %i is out of range" when the
// count is negative or larger than the bytes left.
void ebs_checkStoredCount(esm_InStream& inA, int32 countA,
                          const char* signatureA);

#endif  // TARSEL_COMMON_EBS_STOREDCOUNT_H_
