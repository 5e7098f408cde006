/*
 * Finds how much a stream still holds by its concrete type, and uses that to reject impossible
 * counts before a caller allocates.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"

int64 ebs_bytesLeft(esm_InStream& inA) {
  if (auto* memL = dynamic_cast<esm_InMemStream*>(&inA)) {
    // A position at or past the end counts as nothing left.
    return memL->sizeE > memL->positionE ? memL->sizeE - memL->positionE : 0;
  }
  if (auto* fileL = dynamic_cast<esm_InFStream*>(&inA)) {
    int64 leftL = fileL->length() - fileL->tell();
    return leftL > 0 ? leftL : 0;
  }
  return -1;
}

void ebs_checkStoredCount(esm_InStream& inA, int32 countA,
                          const char* signatureA) {
  int64 leftL = countA < 0 ? 0 : ebs_bytesLeft(inA);
  // Each counted item must take at least one byte: with 10 bytes left, 10 passes and 11 throws. A
  // result of -1 leaves only the sign check.
  if (countA < 0 || (leftL >= 0 && countA > leftL)) {
    std::string formatL =
        std::string(signatureA) + ": stored count %i is out of range";
    throw ert_Error(formatL.c_str(), countA);
  }
}
