/*
 * Converts between the 3-byte pixels of a binary PPM file and the 4-byte pixels of a bitmap, one
 * row at a time through a small buffer. Reading checks the magic, then the header, then whether
 * the stream holds enough data, and allocates the picture after that. The parsing and header
 * output shared with other formats come from the egr_pnm helpers, which get the caller's signature
 * for their error texts.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/ppm.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_pnmheader.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// Part of the expected error texts in the unit test, closing " )" included.
constexpr const char* ppmReadSignature =
    "esm_InStream& egr_Ppm::read( esm_InStream& inA, egr_Bitmap& bitmapA ) const )";

}  // namespace

const ebs_ClassId& egr_Ppm::classId() const { return egr_classIdArr[0x09]; }

bool egr_Ppm::isPpm(esm_InStream& inA) { return egr_isPnm(inA, '6'); }

esm_InStream& egr_Ppm::read(esm_InStream& inA, egr_Bitmap& bitmapA) const {
  if (!isPpm(inA)) {
    throw ert_NotImplementedError("%s: This is not a binary PPM file", ppmReadSignature);
  }
  int32 widthL = 0, heightL = 0;
  egr_readPnmHeader(inA, ppmReadSignature, "Corrupt PPM header", 3, widthL, heightL);
  // Must come before create(), so that a header with huge dimensions fails without allocating
  // them. The product is 64-bit: 50000 x 50000 pixels need 7500000000 bytes.
  egr_checkPnmData(inA, ppmReadSignature, widthL, heightL,
                   3 * static_cast<int64>(widthL) * heightL);
  // Filled in place of bitmapA, so a throw halfway through the rows leaves the caller's picture
  // alone.
  egr_Bitmap readL;
  readL.create(egr_LONG_RGB, widthL, heightL, 2);
  ert_TmplArr<uint8> storedL;
  // A row buffer only for pictures with rows: its size is bounded by the
  // file's data then.
  storedL.size(heightL > 0 ? 3 * widthL : 0);
  for (int32 y = 0; y < readL.pixelRows(); ++y) {
    egr_readPnmBytes(inA, ppmReadSignature, storedL.dataE, storedL.sizeE);
    uint8* toL = readL.row(y);
    for (int32 x = 0; x < widthL; ++x) {
      const uint8* fromL = storedL.dataE + 3 * static_cast<int64>(x);
      // Red ends up in bits 16 to 23 and the top byte is 0: file bytes 01 02 03 give 0x010203.
      uint32 valueL = static_cast<uint32>(fromL[0]) << 16 | static_cast<uint32>(fromL[1]) << 8 |
                      fromL[2];
      // Stores the value in host byte order. On a little-endian machine 0x010203 lies in memory as
      // 03 02 01 00, the order that write() relies on.
      std::memcpy(toL + 4 * static_cast<int64>(x), &valueL, 4);
    }
  }
  bitmapA.swap(readL);
  return inA;
}

esm_OutStream& egr_Ppm::write(esm_OutStream& outA, const egr_Bitmap& bitmapA) const {
  static const char* const signatureL =
      "esm_OutStream& egr_Ppm::write( esm_OutStream& outA, const egr_Bitmap& bitmapA ) const";
  if (bitmapA.pixelTypeE != egr_LONG_RGB) {
    throw ert_Error("Function: %s\nFile    : %s\nLine    : %d\nMessage : %s\n", signatureL,
                    "Kernel/common/src/Graphics/ppm.cc", 249,
                    "ERROR.Attempting to write improper bitmap");
  }
  // The loop below steps through rows of 4-byte pixels, so other row layouts are refused before
  // anything is written.
  if (bitmapA.alignExpE != 2) {
    throw ert_NotImplementedError("%s: Handling of alignment exponents != 2 not implemented",
                                  signatureL);
  }
  egr_writePnmHeader(outA, '6', bitmapA.widthE, bitmapA.heightE);
  ert_TmplArr<uint8> rowL;
  rowL.size(bitmapA.heightE > 0 ? 3 * bitmapA.widthE : 0);
  for (int32 y = 0; y < bitmapA.pixelRows(); ++y) {
    const uint8* fromL = bitmapA.row(y);
    for (int32 x = 0; x < bitmapA.widthE; ++x) {
      const uint8* pixelL = fromL + 4 * static_cast<int64>(x);
      uint8* toL = rowL.dataE + 3 * static_cast<int64>(x);
      // Byte 2 of the stored pixel is red, so reading backwards restores the file's order; byte 3
      // is dropped.
      toL[0] = pixelL[2];
      toL[1] = pixelL[1];
      toL[2] = pixelL[0];
    }
    if (rowL.sizeE > 0 && outA.write(rowL.dataE, 1, rowL.sizeE) != rowL.sizeE) {
      throw ert_Error("%s: could not write the pixels", signatureL);
    }
  }
  return outA;
}
