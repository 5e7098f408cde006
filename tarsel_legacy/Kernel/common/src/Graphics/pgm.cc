/*
 * Reads and writes binary greyscale PGM files of one byte a pixel, using the shared PNM helpers
 * for header and data; a read fills a local bitmap that reaches the caller only when complete.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/pgm.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_pnmheader.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr const char* pgmReadSignature =
    "esm_InStream& egr_Pgm::read( esm_InStream& inA, egr_Bitmap& bitmapA ) const )";

}  // namespace

const ebs_ClassId& egr_Pgm::classId() const { return egr_classIdArr[0x07]; }

bool egr_Pgm::isPgm(esm_InStream& inA) { return egr_isPnm(inA, '5'); }

esm_InStream& egr_Pgm::read(esm_InStream& inA, egr_Bitmap& bitmapA) const {
  if (!isPgm(inA)) {
    throw ert_NotImplementedError("%s: This is not a binary PGM file", pgmReadSignature);
  }
  int32 widthL = 0, heightL = 0;
  egr_readPnmHeader(inA, pgmReadSignature, "Corrupt PGM header", 1, widthL, heightL);
  // The cast comes before the product, since 65536 x 65536 would overflow an int32. The check
  // precedes create(), which takes its size from the header.
  egr_checkPnmData(inA, pgmReadSignature, widthL, heightL, static_cast<int64>(widthL) * heightL);
  egr_Bitmap readL;
  readL.create(egr_BYTE_GRAY, widthL, heightL, 2);
  // File rows are packed, while bitmap rows are padded to multiples of 4 bytes. Width 4 allows one
  // read of the whole block; width 3 needs a read for each row.
  if (readL.bytesPerRowE == widthL) {
    egr_readPnmBytes(inA, pgmReadSignature, readL.dataE, readL.sizeE);
  } else {
    for (int32 y = 0; y < heightL; ++y) {
      egr_readPnmBytes(inA, pgmReadSignature, readL.row(y), widthL);
    }
  }
  // Last step, so an exception above leaves |bitmapA| unchanged.
  bitmapA.swap(readL);
  return inA;
}

esm_OutStream& egr_Pgm::write(esm_OutStream& outA, const egr_Bitmap& bitmapA) const {
  static const char* const signatureL =
      "esm_OutStream& egr_Pgm::write( esm_OutStream& outA, const egr_Bitmap& bitmapA ) const";
  if (bitmapA.pixelTypeE != egr_BYTE_GRAY) {
    throw ert_Error("Function: %s\nFile    : %s\nLine    : %d\nMessage : %s\n", signatureL,
                    "Kernel/common/src/Graphics/pgm.cc", 250,
                    "ERROR.Attempting to write non-greyscale bitmap");
  }
  egr_writePnmHeader(outA, '5', bitmapA.widthE, bitmapA.heightE);
  for (int32 y = 0; y < bitmapA.pixelRows(); ++y) {
    // Writes only the pixels, leaving out row padding; a short write throws.
    if (bitmapA.widthE > 0 && outA.write(bitmapA.row(y), 1, bitmapA.widthE) != bitmapA.widthE) {
      throw ert_Error("%s: could not write the pixels", signatureL);
    }
  }
  return outA;
}
