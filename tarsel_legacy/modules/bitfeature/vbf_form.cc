/*
 * Checks that packed nibbles stay below 8, formats and throws the feature errors, and sums
 * weighted 4x4 blocks. The signature functions build the text that the header's read and
 * assignment templates hand to vbf_inconsistent.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

#include <cstdarg>
#include <cstdio>

bool vbf_nibblesBelow8(const int32* wordsA, int32 countA) {
  for (int32 i = 0; i < countA; ++i) {
    // Bit 3 of a nibble is set exactly for 8 to 15. With an offset of at most 7, a 2x4 tile
    // distance of 8 gives 15, which cannot carry into the next nibble.
    if ((static_cast<uint32>(wordsA[i]) & 0x88888888u) != 0) return false;
  }
  return true;
}

void vbf_throw(const char* signatureA, const char* formatA, ...) {
  char bufferL[512];
  va_list argsL;
  va_start(argsL, formatA);
  std::vsnprintf(bufferL, sizeof(bufferL), formatA, argsL);
  va_end(argsL);
  // Passed as an argument, so a percent sign in the finished text is not read as a format again.
  throw ert_Error("%s:\n%s", signatureA, bufferL);
}

void vbf_inconsistent(const char* signatureA, const char* fieldA) {
  throw ert_Error("%s:\ninconsistent feature data (%s)", signatureA, fieldA);
}

std::string vbf_readSignature(const char* nameA) {
  return std::string("esm_InStream& ") + nameA + "::read( esm_InStream& inA )";
}

std::string vbf_assignSignature(const char* nameA) {
  return std::string(nameA) + "& " + nameA + "::operator=( const " + nameA + "& featureA )";
}

int32 vbf_compactSum4x4(const uint32* wordsA, int32 widthA, int32 xOffA, int32 yOffA,
                        const uint32* recordsA, int32 recordWordsA, int32 planesA) {
  // Width 40 gives 2 sets of 16 columns; below 16 the sum is 0.
  const int32 setsL = (widthA >> 2) >> 2;
  int32 columnL = xOffA;
  int32 sumL = 0;
  for (int32 set = 0; set < setsL; ++set, recordsA += recordWordsA) {
    uint32 blocksL = 0;
    for (int32 q = 0; q < 4; ++q) {
      uint32 countsL = 0;
      for (int32 k = 0; k < 4; ++k) {
        // 12 and more drop to 8 before the fourth column: bit 3 stays the
        // block bit and the nibble cannot overflow.
        if (k == 3) countsL &= ~((countsL >> 1) & 0x44444444u);
        countsL += vbf_nibbleCounts(wordsA[columnL] >> yOffA);
        // The wrap tests equality only, so xOffA must start below widthA.
        if (++columnL == widthA) columnL = 0;
      }
      // Bit 3 means at least 8 of the 16 pixels are set; group q moves to bit 3 - q of each
      // nibble.
      blocksL |= (countsL & 0x88888888u) >> q;
    }
    sumL += vbf_planeCount(blocksL ^ recordsA[0], recordsA + 1, planesA);
  }
  return sumL;
}
