/*
 * Stored forms and text reading of the string class. The three readers clear the string and then
 * share readUpTo, differing only in the stop byte, whether it is put back and which byte is left
 * out.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

#include <cstring>

esm_OutStream& ebs_String::print(esm_OutStream& outA) const {
  outA.write(cStr());
  return outA;
}

esm_OutStream& ebs_String::write(esm_OutStream& outA) const {
  if (outA.ascii()) {
    outA.write("\"");
    outA.write(cStr());
    outA.write("\"");
  } else {
    // The extra byte is the terminating zero, which read() needs to find the end.
    outA._write(cStr(), static_cast<int64>(lengthE) + 1);
  }
  return outA;
}

namespace {

bool stringStopAtQuote(uint8 byteA) { return byteA == '"'; }
bool stringStopAtZero(uint8 byteA) { return byteA == 0; }
bool stringStopAtLineFeed(uint8 byteA) { return byteA == '\n'; }
bool stringStopAtWhite(uint8 byteA) {
  return byteA == ' ' || byteA == '\t' || byteA == '\n' || byteA == '\r';
}

}  // namespace

void ebs_String::readUpTo(esm_InStream& inA, bool (*stopA)(uint8),
                          bool putBackA, uint8 skippedA) {
  // Bytes are gathered here and appended in pieces, with one place kept for the zero: 600
  // characters go in as 255, 255 and 90.
  char chunkL[256];
  int32 countL = 0;
  while (!inA.eof()) {
    uint8 byteL = inA._get();
    // The stop test comes before the skip test, so a stop byte ends the read even if it is also
    // the skipped one.
    if (stopA(byteL)) {
      if (putBackA) inA._putBack(byteL);
      break;
    }
    if (skippedA != 0 && byteL == skippedA) continue;
    chunkL[countL++] = static_cast<char>(byteL);
    if (countL == static_cast<int32>(sizeof(chunkL)) - 1) {
      chunkL[countL] = 0;
      *this += chunkL;
      countL = 0;
    }
  }
  // Appends what is left, which may be empty, after a stop byte or the stream's end.
  chunkL[countL] = 0;
  *this += chunkL;
}

esm_InStream& ebs_String::read(esm_InStream& inA) {
  clear();
  if (inA.ascii()) {
    inA.check("\"");
    readUpTo(inA, stringStopAtQuote, false, 0);
  } else {
    readUpTo(inA, stringStopAtZero, false, 0);
  }
  return inA;
}

esm_InStream& ebs_String::readLine(esm_InStream& inA) {
  clear();
  readUpTo(inA, stringStopAtLineFeed, false, '\r');
  return inA;
}

esm_InStream& ebs_String::readWord(esm_InStream& inA) {
  clear();
  // Otherwise a leading blank would stop the read at once and give an empty word.
  esm_skipWhite(inA);
  readUpTo(inA, stringStopAtWhite, true, 0);
  return inA;
}

const ebs_ClassId& ebs_String::classId() const { return ebs_classIdArr[14]; }
