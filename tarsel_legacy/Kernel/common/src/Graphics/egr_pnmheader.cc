#include "tarsel_legacy/Kernel/common/src/Graphics/egr_pnmheader.h"

#include <cstdio>

#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 pnmMaxDigits = 1023;

// One header number: digits up to a white or control byte (put back) or a
// comment's '#' (put back); false for no digits, more than 1023 digits, any
// other byte or a value above 2^31 - 1, which would wrap into a negative
// size.
bool pnmNumber(esm_InStream& inA, int32& valueA) {
  int32 digitsL = 0;
  int64 valueL = 0;
  while (!inA.eof()) {
    uint8 byteL = inA._get();
    if (byteL >= '0' && byteL <= '9') {
      if (++digitsL > pnmMaxDigits) return false;
      valueL = valueL * 10 + (byteL - '0');
      if (valueL > INT32_MAX) valueL = INT64_C(1) << 32;
      continue;
    }
    if (byteL == '#' || byteL < '!') {
      inA._putBack(byteL);
      break;
    }
    return false;
  }
  if (digitsL == 0 || valueL > INT32_MAX) return false;
  valueA = static_cast<int32>(valueL);
  return true;
}

}  // namespace

bool egr_isPnm(esm_InStream& inA, char digitA) {
  uint8 bytesL[2] = {};
  if (inA.peek(bytesL, 1, 2) != 2) return false;
  return (bytesL[0] == 'P' || bytesL[0] == 'p') && bytesL[1] == static_cast<uint8>(digitA);
}

void egr_readPnmHeader(esm_InStream& inA, const char* signatureA, const char* corruptA,
                       int32 samplesA, int32& widthA, int32& heightA) {
  inA._get();
  inA._get();
  int32 widthL = 0, heightL = 0, maxValueL = 0;
  esm_skipWhiteAndComments(inA);
  bool goodL = pnmNumber(inA, widthL);
  esm_skipWhiteAndComments(inA);
  goodL = goodL && pnmNumber(inA, heightL);
  esm_skipWhiteAndComments(inA);
  // A maximum above 255 marks a file of two-byte samples, which this reader
  // does not take: it is refused as a corrupt header rather than read one
  // byte a pixel, which would give a picture of garbage. (Files of 16-bit
  // samples may be refused early; the value is otherwise not used.)
  goodL = goodL && pnmNumber(inA, maxValueL) && maxValueL <= 255;
  if (!goodL) throw ert_NotImplementedError("%s: %s", signatureA, corruptA);
  // After a carriage return the next byte is taken as the line feed only
  // when it is one and the stream does not hold exactly the pixels after it,
  // where it could be taken whatever it is: after a lone CR that byte is the
  // first pixel, and taking it would shift every pixel by one.
  if (inA._get() == '\r' && !inA.eof() && inA._peek() == '\n' &&
      ebs_bytesLeft(inA) != static_cast<int64>(samplesA) * widthL * heightL) {
    inA._get();
  }
  widthA = widthL;
  heightA = heightL;
}

void egr_writePnmHeader(esm_OutStream& outA, char digitA, int32 widthA, int32 heightA) {
  char textL[64];
  std::snprintf(textL, sizeof(textL), "P%c\n#\n%d %d\n255\n", digitA, widthA, heightA);
  outA.write(textL);
}

// Sizes that need more pixels than the stream holds are refused before the
// bitmap is made: a corrupt header would otherwise size gigabytes.
void egr_checkPnmData(esm_InStream& inA, const char* signatureA, int32 widthA, int32 heightA,
                      int64 bytesA) {
  int64 leftL = ebs_bytesLeft(inA);
  if (leftL >= 0 && bytesA > leftL) {
    throw ert_Error("%s: %d x %d pixels are more than the stream holds", signatureA, widthA,
                    heightA);
  }
}

void egr_readPnmBytes(esm_InStream& inA, const char* signatureA, uint8* toA, int64 sizeA) {
  if (sizeA > 0 && inA.read(toA, 1, sizeA) != sizeA) {
    throw ert_Error("%s: the pixel data ends early", signatureA);
  }
}
